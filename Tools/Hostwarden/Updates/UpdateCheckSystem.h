#pragma once
// What the update check needs of the operating system and the network, in one replaceable
// place: the hidden SteamCMD run for app information, whether SteamCMD runs already, and one page
// load. The system's implementation (SystemUpdateCheck) forwards to the toolbox and to URLLoader;
// tests derive their own to script SteamCMD's output and the pages.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hw {

class UpdateCheckSystem {
 public:
  struct HiddenRun {
    bool started = false;   // false: the process could not be created
    bool timedOut = false;  // it ran past its bound and was ended
    std::string output;     // standard output and standard error together
  };
  struct PageRequest {
    std::string url;
    std::string cookie;
    unsigned connectTimeoutSeconds = 0;
    unsigned timeoutSeconds = 0;  // the whole transfer
    std::size_t maxBytes = 0;     // a longer body ends the transfer as failed
  };
  struct Page {
    bool loaded = false;        // the transfer went through (any HTTP status)
    std::uint32_t outcome = 0;  // URLLoader's outcome code
    std::string body;
  };

  virtual ~UpdateCheckSystem() = default;
  // Runs a command line without a window, its output collected; a run still going after
  // `timeLimitMs` is ended. Blocks until then.
  virtual HiddenRun RunHidden(const std::string& commandLine, unsigned timeLimitMs) = 0;
  // Whether a process runs from that executable (its full path, letter case ignored).
  virtual bool IsProgramRunning(const std::string& imagePath) = 0;
  // One GET; blocks for at most the request's time-out.
  virtual Page LoadPage(const PageRequest& request) = 0;
};

// The operating system's and the network's implementation.
UpdateCheckSystem& SystemUpdateCheck();

}  // namespace hw
