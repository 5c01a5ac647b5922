#pragma once
// A scripted operating system for SteamCMD runs: a clock that the polling advances, SteamCMD
// appearing and disappearing at given times, and a record of every start.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdSystem.h"

namespace hwtest {

class FakeSteamCmdSystem final : public hw::SteamCmdSystem {
 public:
  // What the next start does.
  std::uintptr_t shellResult = 42;
  std::uint32_t launchedConsole = 700;
  // The SteamCMD process is visible from `appearsAtMs` (after the start) until `endsAtMs`.
  std::uint64_t appearsAtMs = 1'000;
  std::uint64_t endsAtMs = 60'000;
  bool neverAppears = false;
  std::uint32_t steamCmdId = 701;
  std::uint32_t parentOfSteamCmd = 700;
  std::string steamCmdImage;  // image path reported for it
  std::map<std::uint32_t, std::string> running;  // other processes, by id, with their images
  std::string resource;       // the embedded program; empty: none
  std::map<std::string, std::string> downloads;  // url -> body
  std::vector<std::string> screens;  // console captures, one per call (the last repeats)
  std::set<std::string> missingFiles;  // programs the shell cannot find (error 2)

  struct Start {
    std::string program, parameters;
    std::string batchAtStart;  // the batch file's content when the shell was asked
  };
  std::vector<Start> starts;
  std::vector<std::string> downloadRequests;
  std::vector<std::uint32_t> captured;
  std::string batchPath;
  std::uint64_t nowMs = 5'000'000;
  std::uint64_t startedAtMs = 0;
  bool started = false;
  unsigned passes = 0;

  Launch OpenConsoleProgram(kv::WindowHandle, const std::string& program, const std::string& parameters) override {
    std::string batch;
    (void)kv::ReadWholeFile(batchPath, batch);
    starts.push_back({program, parameters, batch});
    if (missingFiles.count(program)) return {2, 0};
    if (shellResult > 32) {
      started = true;
      startedAtMs = nowMs;
      running[launchedConsole] = "C:\\windows\\system32\\cmd.exe";
      return {shellResult, launchedConsole};
    }
    return {shellResult, 0};
  }
  bool SteamCmdVisible() const {
    if (!started || neverAppears) return false;
    return nowMs - startedAtMs >= appearsAtMs && nowMs - startedAtMs < endsAtMs;
  }
  std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) override {
    ++passes;
    nowMs += 3;  // a sweep takes a moment
    if (SteamCmdVisible() && kv::EndsWithNoCase(steamCmdImage, path)) {
      foundPath = steamCmdImage;
      return steamCmdId;
    }
    foundPath.clear();
    return 0;
  }
  std::uint32_t GetParentProcessId(std::uint32_t id) override { return id == steamCmdId ? parentOfSteamCmd : 0; }
  bool IsProcessRunning(std::uint32_t id) override { return running.count(id) != 0; }
  std::string GetProcessImagePath(std::uint32_t id) override {
    const auto it = running.find(id);
    return it == running.end() ? std::string() : it->second;
  }
  std::string CaptureConsole(std::uint32_t id) override {
    captured.push_back(id);
    if (screens.empty()) return {};
    std::string screen = screens.front();
    if (screens.size() > 1) screens.erase(screens.begin());
    return screen;
  }
  bool LoadEmbeddedSteamCmd(std::string& bytes) override {
    bytes = resource;
    return !resource.empty();
  }
  bool Download(const std::string& url, std::string& body) override {
    downloadRequests.push_back(url);
    const auto it = downloads.find(url);
    if (it == downloads.end()) return false;
    body = it->second;
    return true;
  }
  std::uint64_t MonotonicMs() override { return nowMs; }
  void SleepMs(unsigned ms) override { nowMs += ms; }
  // Processes ended because they stopped working.
  std::vector<std::uint32_t> ended;
  bool EndProcess(std::uint32_t processId) override {
    ended.push_back(processId);
    running.erase(processId);
    return true;
  }
};

}  // namespace hwtest
