// The operating system's SteamCmdSystem: the toolbox's process tools, the shell, the embedded
// resource, the URL loader and the steady clock.
#include <chrono>
#include <new>
#include <stdexcept>

#include "Core/Debug/Logger.h"
#include "Core/IO/HttpResponseHead.h"
#include "Core/IO/URLLoader.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdSystem.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdDownload.h"
#include "Win32Toolbox/ConsoleLaunch.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

namespace {

// Implements the operating-system side of a SteamCMD run behind the SteamCmdSystem interface,
// which callers reach through one shared object. Process, console and resource calls are forwarded
// to the Win32 toolbox, with small conversions to the interface's own types. The download does its
// own work: a header callback follows the response status and the announced length, a data
// callback gathers the body under a ceiling, and the outcome is then turned into one error text
// that ends up in the log.
constexpr unsigned kDownloadConnectTimeoutSeconds = 15;
constexpr unsigned kDownloadTimeoutSeconds = 300;
constexpr unsigned kEndGraceMs = 5000;

}  // namespace

// On true, `body` holds the whole answer and `error` is empty; on false, `body` is empty and
// `error` names the cause.
bool DownloadBounded(const std::string& url, const DownloadLimits& limits, std::string& body, std::string& error) {
  body.clear();
  error.clear();
  kv::URLLoader loader;
  loader.SetConnectTimeout(limits.connectTimeoutSeconds);
  loader.SetTimeout(limits.timeoutSeconds);
  // The status of the last response (an interim "100 Continue" comes first).
  int status = 0;
  bool tooLarge = false;
  bool outOfMemory = false;
  loader.SetHeaderCallback([&](std::string_view line) -> std::size_t {
    if (kv::IsHttpStatusLine(line)) {
      status = kv::HttpStatusOfLine(line);
      // Each new status line starts a new response, so bytes gathered for an earlier one must not
      // stay in front of this body.
      body.clear();
    }
    // Only a 200 has its length checked: a refusal with a long error page is then reported by its
    // status, not as too large.
    const long long announced = status == 200 ? kv::HttpContentLengthOfLine(line) : -1;
    if (announced >= 0 && static_cast<unsigned long long>(announced) > limits.ceiling) {
      tooLarge = true;
      return 0;  // stops the transfer before any of the body arrives
    }
    return line.size();
  });
  loader.SetDataCallback([&](std::string_view chunk) -> std::size_t {
    if (status != 200) return 0;  // the body of a refusal is not wanted
    // Counts what really arrives, since a response may announce no length. `body` never grows past
    // the ceiling, so the subtraction cannot wrap: with a ceiling of 100 and 90 bytes held, a
    // chunk of 11 is refused and one of 10 still fits.
    if (chunk.size() > limits.ceiling - body.size()) {
      tooLarge = true;
      return 0;
    }
    try {
      body.append(chunk);
    } catch (const std::exception&) {  // no exception may pass through the transfer's C code
      outOfMemory = true;
      return 0;
    }
    return chunk.size();
  });
  const bool completed = loader.Load(url);
  // A callback that returns 0 also makes the load fail, so the specific causes are tested before
  // the general one. Status 0 means that no status line was seen, which counts as a failed
  // transfer.
  if (tooLarge) {
    error = "the answer is larger than the " + std::to_string(limits.ceiling) + " bytes accepted; the transfer was stopped";
  } else if (outOfMemory) {
    error = "not enough memory for the download";
  } else if (status != 200 && status != 0) {
    error = "the server answered with the status " + std::to_string(status);
  } else if (!completed || status != 200) {
    error = "the transfer failed (outcome " + std::to_string(loader.GetOutcome()) + ")";
  } else {
    return true;
  }
  body.clear();
  body.shrink_to_fit();
  return false;
}

namespace {

class SystemSteamCmdImpl final : public SteamCmdSystem {
 public:
  Launch OpenConsoleProgram(kv::WindowHandle owner, const std::string& program,
                            const std::string& parameters) override {
    const kv::win32::ConsoleLaunch launch = kv::win32::ShellOpenConsole(owner, program, parameters);
    return Launch{launch.shellResult, launch.processId};
  }
  std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) override {
    return kv::win32::FindProcessByImagePath(path, foundPath);
  }
  std::uint32_t GetParentProcessId(std::uint32_t processId) override {
    const std::uint32_t parent = kv::win32::GetParentProcessId(processId);
    // The interface promises 0 for an unknown parent, so the toolbox's own marker is translated
    // here.
    return parent == kv::win32::kNoProcessId ? 0 : parent;
  }
  bool IsProcessRunning(std::uint32_t processId) override { return kv::win32::IsProcessRunning(processId); }
  std::string GetProcessImagePath(std::uint32_t processId) override {
    return kv::win32::GetProcessImagePath(processId);
  }
  std::string CaptureConsole(std::uint32_t processId) override { return kv::win32::TestCaptureConsole(processId); }
  bool LoadEmbeddedSteamCmd(std::string& bytes) override {
    return kv::win32::LoadRawDataResource(kSteamCmdResourceId, bytes);
  }
  bool Download(const std::string& url, std::string& body) override {
    const DownloadLimits limits{kSteamCmdArchiveCeiling, kDownloadConnectTimeoutSeconds, kDownloadTimeoutSeconds};
    std::string error;
    if (DownloadBounded(url, limits, body, error)) return true;
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Download from '%s' failed: %s", url, error);
    return false;
  }
  std::uint64_t MonotonicMs() override {
    // The steady clock does not jump when the system time is changed; only differences between two
    // readings mean anything.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void SleepMs(unsigned milliseconds) override { kv::sys::SleepMs(milliseconds); }
  bool EndProcess(std::uint32_t processId) override {
    return kv::win32::CloseOrTerminateProcess(processId, kEndGraceMs);
  }
};

}  // namespace

SteamCmdSystem& SystemSteamCmd() {
  // Built on the first call and kept until the program ends, so the reference stays valid for
  // callers that store it.
  static SystemSteamCmdImpl system;
  return system;
}

}  // namespace hw
