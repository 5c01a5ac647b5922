#pragma once
// Process and desktop tools: finding a process by its executable path, watching one process by
// id, asking it to close, running a command for its output, reading another process's console,
// the network adapters, the clipboard, the folder picker and Explorer.
//
// The free functions are implemented for Win32 in ProcessToolsWin32.cpp and as
// "nothing found" stand-ins in ProcessToolsPosix.cpp. The program reaches the parts the
// status poll needs through ProcessApi, so that unit tests can script processes and counters.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/System.h"
#include "Win32Toolbox/SystemTools.h"

namespace kv::win32 {

// ---- Processes ----

// Calls visitor(processId, imagePath) for every process until it returns false. The image path
// is the full path of the process's executable, empty when the process cannot be opened.
using ProcessVisitor = std::function<bool(std::uint32_t processId, const std::string& imagePath)>;
void EnumerateProcesses(const ProcessVisitor& visitor);

// The full image path of one process; empty when it cannot be opened or has ended.
std::string GetProcessImagePath(std::uint32_t processId);

// The first process whose image path ends with `path` (case-insensitive; an empty `path`
// matches nothing). `foundPath` receives that process's image path, or is emptied; 0 when none.
std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath);

// True when the process exists and has not ended (checked without waiting).
bool IsProcessRunning(std::uint32_t processId);

// The parent of a process from a snapshot of the process list; kNoProcessId when unknown.
inline constexpr std::uint32_t kNoProcessId = 0xFFFFFFFFu;
std::uint32_t GetParentProcessId(std::uint32_t processId);

// The first visible, ownerless top-level window of the process; null when there is none.
WindowHandle FindProcessWindow(std::uint32_t processId);

// Posts a close message (WM_CLOSE) to a window; false when it cannot be posted.
bool PostCloseMessage(WindowHandle window);

// Posts a close message to every top-level window of the process, waits up to `timeoutMs` for
// it to end and terminates it (exit code 0) when it has not. True when it ended in time or the
// termination succeeded; false when the process cannot be opened.
bool CloseOrTerminateProcess(std::uint32_t processId, unsigned timeoutMs);

// Runs a command line in a hidden console and waits for it to end; its standard output and
// standard error are collected in `output`. False when it cannot be started: `output` is left
// alone and the failure text is added to the calling thread's error context.
bool StartProcessGetOutput(const std::string& commandLine, std::string& output, std::uint32_t& exitCode);

// No time limit for a process run.
inline constexpr unsigned kNoTimeLimit = 0xFFFFFFFFu;
// The same, bounded: a process that has not ended within `timeLimitMs` is ended together with
// the processes it started, `timedOut` is set, `exitCode` is kTimedOutExitCode and `output` holds
// what had been written by then. With kNoTimeLimit it waits as long as the process runs.
inline constexpr std::uint32_t kTimedOutExitCode = 1460;  // the system's "timeout" error code
bool StartProcessGetOutput(const std::string& commandLine, std::string& output, std::uint32_t& exitCode,
                           unsigned timeLimitMs, bool& timedOut);

// The visible text of the console the process writes to: one line per non-empty row, trailing
// white space cut, each followed by CR LF. Empty when the process has no console.
std::string TestCaptureConsole(std::uint32_t processId);

// The calling thread's error context: texts added by failing toolbox functions, oldest first.
void AddErrorContext(std::string text);
std::vector<std::string> TakeErrorContext();

// ---- Desktop ----

struct AdapterInfo {
  std::vector<std::string> addresses;  // IPv4, dotted, system order, "0.0.0.0" left out
  std::string hardwareAddress;         // "%02X" bytes joined by "-"
  std::string description;
  std::string gateway;     // the first gateway address
  std::string dhcpServer;  // the first DHCP server when DHCP is on, else empty
};

// The network adapters with at least one non-zero IPv4 address, in the system's order.
std::vector<AdapterInfo> ListAdapters();

// The clipboard's text (the system's ANSI text, converted to UTF-8 and back).
bool GetClipboardText(std::string& text);
bool SetClipboardText(const std::string& text);

// The folder picker; empty when cancelled.
std::string BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& initialFolder);

// Opens Explorer on the folder of `path` with `path` selected, or (openFolderOnly, or when the
// path cannot be resolved) opens the folder that contains it.
void ShowInExplorer(const std::string& path, bool openFolderOnly);

// ---- Shell, environment and libraries ----

// The shell's "open" verb on a file with parameters; returns the shell's result (more than 32
// on success).
std::uintptr_t ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters);

// Sets a variable in the own process's environment (inherited by processes started later).
bool SetEnvironmentText(const std::string& name, const std::string& value);

// ---- One process, as the status poll watches it ----

// Priority classes (the system's values).
inline constexpr std::uint32_t kNormalPriorityClass = 0x20;
inline constexpr std::uint32_t kIdlePriorityClass = 0x40;
inline constexpr std::uint32_t kHighPriorityClass = 0x80;
inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::uint32_t kBelowNormalPriorityClass = 0x4000;
inline constexpr std::uint32_t kAboveNormalPriorityClass = 0x8000;

// The system's process memory counters record.
struct ProcessMemoryCounters {
  std::uint32_t pageFaultCount = 0;
  std::uint64_t peakWorkingSetSize = 0;
  std::uint64_t workingSetSize = 0;
  std::uint64_t quotaPeakPagedPoolUsage = 0;
  std::uint64_t quotaPagedPoolUsage = 0;
  std::uint64_t quotaPeakNonPagedPoolUsage = 0;
  std::uint64_t quotaNonPagedPoolUsage = 0;
  std::uint64_t pagefileUsage = 0;
  std::uint64_t peakPagefileUsage = 0;
  std::uint64_t privateUsage = 0;
};

// Times in 100-ns units: creation and exit since 1601-01-01 UTC, kernel and user as durations.
struct ProcessTimes {
  std::uint64_t creation = 0;
  std::uint64_t exit = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

struct ProcessIoCounters {
  std::uint64_t readOperations = 0;
  std::uint64_t writeOperations = 0;
  std::uint64_t otherOperations = 0;
  std::uint64_t readBytes = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t otherBytes = 0;
};

// An open process; the handle is closed when the object goes.
class OpenedProcess {
 public:
  virtual ~OpenedProcess() = default;
  // The process's executable path; empty when it cannot be read or the process has ended.
  virtual std::string GetImagePath() = 0;
  virtual bool GetMemoryCounters(ProcessMemoryCounters& counters) = 0;
  virtual bool GetTimes(ProcessTimes& times) = 0;
  virtual bool GetIoCounters(ProcessIoCounters& counters) = 0;
  virtual std::uint32_t GetPriority() = 0;  // 0 when it cannot be read
  virtual bool SetPriority(std::uint32_t priorityClass) = 0;
  virtual bool GetAffinity(std::uint64_t& processMask, std::uint64_t& systemMask) = 0;
  virtual bool SetAffinity(std::uint64_t processMask) = 0;
};

// Opens a process with full access (inheritable handle); null when that fails.
std::unique_ptr<OpenedProcess> OpenProcessFullAccess(std::uint32_t processId);

// A library loaded into the own process; unloaded when the object goes.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  virtual void* GetSymbol(const char* name) = 0;  // null when not exported
};

// Loads a library; null when it cannot be loaded.
std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& path);

// What the server control needs of the operating system, in one replaceable place. The system
// implementation forwards to the functions above; tests derive their own.
class ProcessApi {
 public:
  virtual ~ProcessApi() = default;
  virtual std::string GetProcessImagePath(std::uint32_t processId) = 0;
  virtual std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) = 0;
  // The processes whose image file name (without its folder) matches `namePattern` ("*" and "?"
  // wildcards, letter case ignored), wherever they run from: id and full image path.
  virtual std::vector<std::pair<std::uint32_t, std::string>> FindProcessesByImageName(const std::string& namePattern) = 0;
  virtual bool IsProcessRunning(std::uint32_t processId) = 0;
  virtual WindowHandle FindProcessWindow(std::uint32_t processId) = 0;
  virtual bool PostCloseMessage(WindowHandle window) = 0;
  virtual std::unique_ptr<OpenedProcess> OpenProcess(std::uint32_t processId) = 0;
  virtual std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& path) = 0;
  virtual std::uintptr_t ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters) = 0;
  virtual bool SetEnvironmentText(const std::string& name, const std::string& value) = 0;
  // Runs a program through the shell and waits until it has ended, at most `timeLimitMs` (then
  // it is terminated). May block for long: only on a worker.
  virtual sys::ShellRun ShellExecuteAndWait(WindowHandle owner, const std::string& program,
                                            const std::string& parameters, unsigned timeLimitMs) = 0;
  // Closes the process's windows, waits up to `timeoutMs` and terminates it when it has not ended.
  virtual bool CloseOrTerminateProcess(std::uint32_t processId, unsigned timeoutMs) = 0;
};

// The operating system's implementation (one per process).
ProcessApi& SystemProcessApi();

}  // namespace kv::win32
