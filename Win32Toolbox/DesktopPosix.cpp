// Native build: no desktop. No file is picked, no browser opens; the command line is read from
// the process's own record when the system has one.
#include "Win32Toolbox/Desktop.h"

#include <fstream>
#include <iterator>

namespace kv::win32 {

std::string PickExistingFile(WindowHandle, const std::vector<FileTypeFilter>&, const std::string&) { return {}; }

bool OpenInDefaultBrowser(const std::string&) { return false; }

std::string GetOwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  for (char& c : arguments)
    if (c == '\0') c = ' ';
  return arguments;
}

}  // namespace kv::win32
