// Fuzz target: the port-check service's external-address answer.
#include <cstdio>
#include <cstdlib>

#include "Core/Debug/Logger.h"
#include "external_address/ExternalAddressCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::StartLogging(0);  // a writer that drains the log queue; nothing is written anywhere
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = fuzz::CheckExternalAddressAnswer(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
