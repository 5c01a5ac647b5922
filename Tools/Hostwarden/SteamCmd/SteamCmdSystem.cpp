// The operating system's SteamCmdSystem: the toolbox's process tools, the shell, the embedded
// resource, the URL loader and the steady clock.
#include <chrono>

#include "Core/IO/URLLoader.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdSystem.h"
#include "Win32Toolbox/ConsoleLaunch.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

namespace {

constexpr unsigned kDownloadConnectTimeoutSeconds = 15;
constexpr unsigned kDownloadTimeoutSeconds = 300;
constexpr unsigned kEndGraceMs = 5000;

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
    kv::URLLoader loader;
    loader.SetConnectTimeout(kDownloadConnectTimeoutSeconds);
    loader.SetTimeout(kDownloadTimeoutSeconds);
    // The status of the last response (redirects bring several).
    int status = 0;
    loader.SetHeaderCallback([&status](std::string_view line) {
      if (kv::StartsWithNoCase(line, "HTTP/")) {
        const std::size_t blank = line.find(' ');
        status = blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
      }
      return line.size();
    });
    if (!loader.Load(url) || status != 200) return false;
    body = loader.GetResponseText();
    return true;
  }
  std::uint64_t MonotonicMs() override {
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
  static SystemSteamCmdImpl system;
  return system;
}

}  // namespace hw
