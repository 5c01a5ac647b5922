#pragma once
// Fetching the SteamCMD archive with a ceiling on its size, so that a wrong or hostile answer
// can never make the program hold more than the ceiling.

#include <cstddef>
#include <string>

namespace hw {

struct DownloadLimits {
  std::size_t ceiling = 0;              // the most body bytes taken
  unsigned connectTimeoutSeconds = 15;  // the connection phase
  unsigned timeoutSeconds = 300;        // the whole transfer
};

// The body of `url` when the answer is complete, has the status 200 and holds at most
// `limits.ceiling` bytes. An answer that announces more (Content-Length) or delivers more is
// stopped at once. False with the reason in `error` (the address is not part of it) otherwise.
bool DownloadBounded(const std::string& url, const DownloadLimits& limits, std::string& body, std::string& error);

}  // namespace hw
