// Native stand-ins: no shell to start console programs, no resources in the executable.
#include "Win32Toolbox/ConsoleLaunch.h"

namespace kv::win32 {

ConsoleLaunch ShellOpenConsole(WindowHandle, const std::string&, const std::string&) {
  return ConsoleLaunch{2, 0};  // the shell's "file not found"
}

bool ToConsoleCodePage(std::string_view text, std::string& bytes) {
  bytes.assign(text);
  return true;
}

bool LoadRawDataResource(int, std::string& bytes) {
  bytes.clear();
  return false;
}

}  // namespace kv::win32
