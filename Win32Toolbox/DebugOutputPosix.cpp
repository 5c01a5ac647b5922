// Native build: there is no debugger output; trace lines are dropped (tests install a sink).
#include "Win32Toolbox/DebugTrace.h"

namespace kv::sys {

void WriteDebuggerOutput(const std::string&) {}

}  // namespace kv::sys
