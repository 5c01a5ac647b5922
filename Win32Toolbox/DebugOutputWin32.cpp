// Win32 debugger output for the debug trace lines.
#include <windows.h>

#include "Win32Toolbox/DebugTrace.h"
#include "Win32Toolbox/Wide.h"

namespace kv::sys {

void WriteDebuggerOutput(const std::string& line) { ::OutputDebugStringW(kv::win32::Widen(line).c_str()); }

}  // namespace kv::sys
