// Stand-ins for the process and desktop tools in the native build: nothing is found, nothing
// can be opened or started. The native unit tests script processes through ProcessApi instead.
#include "Win32Toolbox/ProcessTools.h"

#include <cstdlib>

namespace kv::win32 {

void EnumerateProcesses(const ProcessVisitor&) {}

std::string GetProcessImagePath(std::uint32_t) { return {}; }

std::uint32_t FindProcessByImagePath(const std::string&, std::string& foundPath) {
  // Emptied even though nothing is searched, so a caller that reuses its string does not keep the
  // path of an earlier result.
  foundPath.clear();
  return 0;
}

bool IsProcessRunning(std::uint32_t) { return false; }

std::uint32_t GetParentProcessId(std::uint32_t) { return kNoProcessId; }

WindowHandle FindProcessWindow(std::uint32_t) { return nullptr; }

bool PostCloseMessage(WindowHandle) { return false; }

bool CloseOrTerminateProcess(std::uint32_t, unsigned) { return false; }

bool StartProcessGetOutput(const std::string& commandLine, std::string&, std::uint32_t&) {
  // The output and exit code stay untouched; the reason for the failure goes to the calling
  // thread's error context, where TakeErrorContext collects it.
  AddErrorContext("StartProcessGetOutput is not available here: '" + commandLine + "'");
  return false;
}

bool StartProcessGetOutput(const std::string& commandLine, std::string&, std::uint32_t&, unsigned, bool& timedOut) {
  // Cleared so that the caller can tell a command that never started from one that ran out of
  // time.
  timedOut = false;
  AddErrorContext("StartProcessGetOutput is not available here: '" + commandLine + "'");
  return false;
}

std::string TestCaptureConsole(std::uint32_t) { return {}; }

std::vector<AdapterInfo> ListAdapters() { return {}; }

bool GetClipboardText(std::string&) { return false; }

bool SetClipboardText(const std::string&) { return false; }

std::string BrowseForFolder(WindowHandle, const std::string&, const std::string&) { return {}; }

void ShowInExplorer(const std::string&, bool) {}

// Any value up to 32 counts as a failure for callers of ShellOpen.
std::uintptr_t ShellOpen(WindowHandle, const std::string&, const std::string&) { return 2; }  // file not found

// Unlike its neighbours this one does real work: the variable is changed in the own process. The
// last argument of 1 overwrites an existing value, and setenv refuses a name that is empty or
// contains "=", which gives false here.
bool SetEnvironmentText(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::unique_ptr<OpenedProcess> OpenProcessFullAccess(std::uint32_t) { return nullptr; }

std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string&) { return nullptr; }

}  // namespace kv::win32
