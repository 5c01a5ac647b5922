#pragma once
// Starting a console program visibly through the shell, and reading a raw-data resource of the
// own executable. Implemented for Win32 in ConsoleLaunchWin32.cpp; the native build's
// stand-ins (ConsoleLaunchPosix.cpp) start nothing and carry no resources.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/System.h"

namespace kv::win32 {

struct ConsoleLaunch {
  std::uintptr_t shellResult = 0;  // the shell's result: more than 32 on success
  std::uint32_t processId = 0;     // the started process, 0 when the shell names none
};

// The shell's "open" verb on `program` with `parameters`: owner window `owner`, no working
// folder, the default show state (a console program gets its own console window). The id of
// the process the shell started is kept; its handle is closed at once.
ConsoleLaunch ShellOpenConsole(WindowHandle owner, const std::string& program, const std::string& parameters);

// UTF-8 `text` in the code page a new console window reads batch files in (the OEM code page);
// false when a character has no form there. The native stand-in's console reads UTF-8.
bool ToConsoleCodePage(std::string_view text, std::string& bytes);

// The bytes of the own executable's raw-data (RCDATA) resource `id`; false when there is none.
bool LoadRawDataResource(int id, std::string& bytes);

}  // namespace kv::win32
