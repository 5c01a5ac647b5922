// Fuzz target: the server log parser gives the same results however its input is split, as the
// log's lines worked out the plain way, in whichever way it looks at the bytes (the top two bits
// of the first byte choose one of those this machine has).
#include <cstdio>
#include <cstdlib>

#include "server_log/ServerLogChunking.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<hw::ServerLogScan> scans = hw::AvailableServerLogScans();
  hw::UseServerLogScan(scans[(size > 0 ? data[0] >> 6 : 0) % scans.size()]);
  const std::string problem = fuzz::CheckServerLogChunking(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
