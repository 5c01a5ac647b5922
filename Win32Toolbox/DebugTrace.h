#pragma once
// Debug trace lines: written to the system's debugger output (not to the log), each as "[",
// the UTC time as year-month-day hour:minute:second.milliseconds, "] ", the text and a line end.
// Nothing else reads them; callers never put secrets in them.

#include <functional>
#include <string>
#include <string_view>

namespace kv {

void DebugTrace(std::string_view text);

// Replaces the debugger output (tests inspect the lines); an empty function restores it.
void SetDebugTraceSinkForTesting(std::function<void(const std::string& line)> sink);

namespace sys {
// The platform's debugger output (OutputDebugString on Win32; nothing natively).
void WriteDebuggerOutput(const std::string& line);
}  // namespace sys

}  // namespace kv
