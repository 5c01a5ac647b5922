// Fuzz target: the RCON client's reading of replies agrees however the bytes arrive and only
// yields packets the protocol allows.
#include <cstdio>
#include <cstdlib>

#include "Core/Debug/Logger.h"
#include "rcon_reply/RconReplyCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::StartLogging(0);  // a writer that drains the log queue; nothing is written anywhere
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckRconReply(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
