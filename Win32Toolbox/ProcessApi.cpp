// The system's ProcessApi (forwarding to the platform's process tools) and the per-thread
// error context.
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/SystemTools.h"

#include <memory>
#include <utility>

#include "Core/String/StringTools.h"

namespace kv::win32 {

namespace {

// Calls to functions that share a member's name carry the win32:: or sys:: prefix; without it the
// name would resolve to the member itself and recurse without end.
class SystemApi final : public ProcessApi {
 public:
  std::string GetProcessImagePath(std::uint32_t processId) override { return win32::GetProcessImagePath(processId); }
  std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) override {
    return win32::FindProcessByImagePath(path, foundPath);
  }
  std::vector<std::pair<std::uint32_t, std::string>> FindProcessesByImageName(const std::string& namePattern) override {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    EnumerateProcesses([&](std::uint32_t processId, const std::string& imagePath) {
      const std::size_t slash = imagePath.find_last_of("\\/");
      const std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
      // Only the part after the last slash or backslash is compared, so "C:\srv\game.exe" matches
      // "game*.exe" whatever its folder. Processes that cannot be opened arrive with an empty path
      // and are skipped, as a pattern of "*" could otherwise match them.
      if (!imagePath.empty() && MatchesWildcardNoCase(name, namePattern)) found.emplace_back(processId, imagePath);
      // Returning true keeps the enumeration going, so all matches are collected and not just the
      // first.
      return true;
    });
    return found;
  }
  bool IsProcessRunning(std::uint32_t processId) override { return win32::IsProcessRunning(processId); }
  WindowHandle FindProcessWindow(std::uint32_t processId) override { return win32::FindProcessWindow(processId); }
  bool PostCloseMessage(WindowHandle window) override { return win32::PostCloseMessage(window); }
  std::unique_ptr<OpenedProcess> OpenProcess(std::uint32_t processId) override {
    return OpenProcessFullAccess(processId);
  }
  std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& path) override { return win32::OpenLibrary(path); }
  std::uintptr_t ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters) override {
    return win32::ShellOpen(owner, file, parameters);
  }
  bool SetEnvironmentText(const std::string& name, const std::string& value) override {
    return win32::SetEnvironmentText(name, value);
  }
  sys::ShellRun ShellExecuteAndWait(WindowHandle owner, const std::string& program, const std::string& parameters,
                                    unsigned timeLimitMs) override {
    return sys::ShellExecuteAndWait(owner, program, parameters, timeLimitMs);
  }
  bool CloseOrTerminateProcess(std::uint32_t processId, unsigned timeoutMs) override {
    return win32::CloseOrTerminateProcess(processId, timeoutMs);
  }
};

// A pointer, not the vector itself: with this runtime a thread_local object's destructor runs on
// storage already freed when its thread ends, and corrupts the heap (the workers' threads end
// whenever they have been idle a while). Allocated when the first text comes, freed when taken; a
// thread that ends with texts not taken leaves them behind.
thread_local std::vector<std::string>* t_ErrorContext = nullptr;

}  // namespace

ProcessApi& SystemProcessApi() {
  // Built on the first call, which the language makes safe when several threads arrive together;
  // later calls return the same object.
  static SystemApi api;
  return api;
}

void AddErrorContext(std::string text) {
  if (!t_ErrorContext) t_ErrorContext = new std::vector<std::string>;
  t_ErrorContext->push_back(std::move(text));
}

std::vector<std::string> TakeErrorContext() {
  std::unique_ptr<std::vector<std::string>> context(std::exchange(t_ErrorContext, nullptr));
  return context ? std::move(*context) : std::vector<std::string>{};
}

}  // namespace kv::win32
