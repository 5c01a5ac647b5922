#pragma once
// A scripted process table for tests of the server control: processes by id with their image,
// priority, processors and times, and a record of every change the program asks for.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/String/StringTools.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hwtest {

namespace win32 = kv::win32;

// Bits 0 to 3 are set, one for each processor. It is both the system mask reported to callers and
// the affinity a new fake process starts with.
constexpr std::uint64_t kSystemMask = 0xF;  // four processors

struct FakeProcess {
  std::string image;
  std::uint32_t priority = win32::kNormalPriorityClass;
  std::uint64_t affinity = kSystemMask;
  win32::ProcessTimes times;
  std::uint64_t workingSet = 123456;
  win32::ProcessIoCounters io;  // what the hang check reads
  // The fail flags belong to one process, so a test can make a call fail for it while others still
  // succeed.
  bool failIoCounters = false;
  bool failSetPriority = false;
  bool failGetAffinity = false;
  kv::WindowHandle window = nullptr;
};

// What a script run through the shell did.
inline kv::sys::ShellRun Started() {
  kv::sys::ShellRun run;
  run.started = true;
  return run;
}
// Leaves `started` at its default and sets just the error code.
inline kv::sys::ShellRun NotStarted(std::uint32_t error) {
  kv::sys::ShellRun run;
  run.error = error;
  return run;
}

// Declared ahead because the handle keeps a reference to it; handle members that touch the table
// are defined at the end, once the class is complete.
class FakeProcessApi;

class FakeOpenedProcess final : public win32::OpenedProcess {
 public:
  FakeOpenedProcess(FakeProcessApi& api, std::uint32_t id);
  ~FakeOpenedProcess() override;
  std::string GetImagePath() override { return Process().image; }
  bool GetMemoryCounters(win32::ProcessMemoryCounters& counters) override {
    counters.workingSetSize = Process().workingSet;
    return true;
  }
  bool GetTimes(win32::ProcessTimes& times) override {
    times = Process().times;
    return true;
  }
  bool GetIoCounters(win32::ProcessIoCounters& counters) override {
    if (Process().failIoCounters) return false;
    counters = Process().io;
    return true;
  }
  std::uint32_t GetPriority() override { return Process().priority; }
  bool SetPriority(std::uint32_t priorityClass) override;
  bool GetAffinity(std::uint64_t& processMask, std::uint64_t& systemMask) override {
    if (Process().failGetAffinity) return false;
    processMask = Process().affinity;
    systemMask = kSystemMask;
    return true;
  }
  bool SetAffinity(std::uint64_t mask) override;

 private:
  // Looks the entry up again on each call instead of keeping a pointer, so changes a test makes to
  // the table are seen at once.
  FakeProcess& Process();
  FakeProcessApi& m_Api;
  std::uint32_t m_Id;
};

// Processes by id (the id order is the process list's order) and a record of every change.
class FakeProcessApi final : public win32::ProcessApi {
 public:
  std::map<std::uint32_t, FakeProcess> processes;
  std::set<std::uint32_t> otherRunning;  // running processes that are not the server
  int sweeps = 0;
  int openHandles = 0;
  std::vector<std::uint32_t> prioritySets;
  std::vector<std::uint64_t> affinitySets;
  std::vector<kv::WindowHandle> closeMessages;
  std::vector<std::string> environment;
  std::vector<std::string> shellOpens;
  std::uintptr_t shellResult = 42;
  // Programs and files that do not exist: the shell refuses them (error 2, file not found).
  std::set<std::string> missingFiles;
  int opens = 0;         // OpenProcess calls
  int imageQueries = 0;  // GetProcessImagePath calls (each opens the process by itself)
  std::vector<std::string> librariesOpened;
  std::function<std::unique_ptr<win32::LoadedLibrary>()> library;

  std::string GetProcessImagePath(std::uint32_t id) override {
    ++imageQueries;
    const auto it = processes.find(id);
    return it == processes.end() ? std::string() : it->second.image;
  }
  std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) override {
    ++sweeps;
    foundPath.clear();
    if (path.empty()) return 0;
    for (const auto& [id, p] : processes) {
      if (kv::EndsWithNoCase(p.image, path)) {
        foundPath = p.image;
        return id;
      }
    }
    return 0;
  }
  std::vector<std::pair<std::uint32_t, std::string>> FindProcessesByImageName(const std::string& namePattern) override {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    for (const auto& [id, process] : processes) {
      const std::size_t slash = process.image.find_last_of("\\/");
      const std::string name = slash == std::string::npos ? process.image : process.image.substr(slash + 1);
      if (!process.image.empty() && kv::MatchesWildcardNoCase(name, namePattern)) found.emplace_back(id, process.image);
    }
    return found;
  }
  bool IsProcessRunning(std::uint32_t id) override { return processes.count(id) || otherRunning.count(id); }
  kv::WindowHandle FindProcessWindow(std::uint32_t id) override {
    const auto it = processes.find(id);
    return it == processes.end() ? nullptr : it->second.window;
  }
  bool PostCloseMessage(kv::WindowHandle window) override {
    closeMessages.push_back(window);
    return true;
  }
  std::unique_ptr<win32::OpenedProcess> OpenProcess(std::uint32_t id) override {
    ++opens;
    if (!processes.count(id)) return nullptr;
    return std::make_unique<FakeOpenedProcess>(*this, id);
  }
  std::unique_ptr<win32::LoadedLibrary> OpenLibrary(const std::string& path) override {
    librariesOpened.push_back(path);
    return library ? library() : nullptr;
  }
  std::uintptr_t ShellOpen(kv::WindowHandle, const std::string& file, const std::string& parameters) override {
    shellOpens.push_back(file + "|" + parameters);
    return missingFiles.count(file) ? 2 : shellResult;
  }
  bool SetEnvironmentText(const std::string& name, const std::string& value) override {
    environment.push_back(name + "=" + value);
    return true;
  }
  // Scripts run through the shell: each run is recorded; `scriptRunner` (when set) decides
  // (Started() or NotStarted(error)).
  std::vector<std::string> scriptRuns;
  // The time limit of the last run.
  unsigned scriptTimeLimitMs = 0;
  std::function<kv::sys::ShellRun(const std::string& program, const std::string& parameters)> scriptRunner;
  kv::sys::ShellRun ShellExecuteAndWait(kv::WindowHandle, const std::string& program, const std::string& parameters,
                                        unsigned timeLimitMs) override {
    scriptRuns.push_back(program + "|" + parameters);
    scriptTimeLimitMs = timeLimitMs;
    if (missingFiles.count(program)) return NotStarted(2);
    if (scriptRunner) return scriptRunner(program, parameters);
    kv::sys::ShellRun run;
    run.started = true;
    return run;
  }
  // Processes ended by the hang detection.
  std::vector<std::uint32_t> closedOrTerminated;
  bool closeOrTerminateResult = true;
  unsigned closeGraceMs = 0;  // the grace of the last one
  bool CloseOrTerminateProcess(std::uint32_t processId, unsigned timeoutMs) override {
    closedOrTerminated.push_back(processId);
    closeGraceMs = timeoutMs;
    if (!processes.count(processId)) return false;  // nothing to end
    if (closeOrTerminateResult) processes.erase(processId);
    return closeOrTerminateResult;
  }
};

inline FakeOpenedProcess::FakeOpenedProcess(FakeProcessApi& api, std::uint32_t id) : m_Api(api), m_Id(id) { ++m_Api.openHandles; }
inline FakeOpenedProcess::~FakeOpenedProcess() { --m_Api.openHandles; }
// Throws std::out_of_range when the process has left the table while its handle is still open, for
// example after CloseOrTerminateProcess. Destroying such a handle is still fine, because the
// destructor does not look the process up.
inline FakeProcess& FakeOpenedProcess::Process() { return m_Api.processes.at(m_Id); }
inline bool FakeOpenedProcess::SetPriority(std::uint32_t priorityClass) {
  // A refused change is not recorded, so prioritySets holds just the priorities that took effect.
  if (Process().failSetPriority) return false;
  m_Api.prioritySets.push_back(priorityClass);
  Process().priority = priorityClass;
  return true;
}
inline bool FakeOpenedProcess::SetAffinity(std::uint64_t mask) {
  // The mask is stored as given, without a check against kSystemMask, and the next GetAffinity
  // returns it.
  m_Api.affinitySets.push_back(mask);
  Process().affinity = mask;
  return true;
}

}  // namespace hwtest
