// The system's ProcessApi (forwarding to the platform's process tools) and the per-thread
// error context.
#include "Win32Toolbox/ProcessTools.h"

#include <utility>

namespace kv::win32 {

namespace {

class SystemApi final : public ProcessApi {
 public:
  std::string GetProcessImagePath(std::uint32_t processId) override { return win32::GetProcessImagePath(processId); }
  std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) override {
    return win32::FindProcessByImagePath(path, foundPath);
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
};

thread_local std::vector<std::string> t_ErrorContext;

}  // namespace

ProcessApi& SystemProcessApi() {
  static SystemApi api;
  return api;
}

void AddErrorContext(std::string text) { t_ErrorContext.push_back(std::move(text)); }

std::vector<std::string> TakeErrorContext() { return std::exchange(t_ErrorContext, {}); }

}  // namespace kv::win32
