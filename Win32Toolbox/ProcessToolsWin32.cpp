// Win32 implementation of the process and desktop tools declared in
// Win32Toolbox/ProcessTools.h.
#include "Win32Toolbox/ProcessTools.h"

#include <windows.h>

#include <iphlpapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/printf.h>

#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

namespace {

using kv::UniqueHandle;

// Wraps Windows calls for processes, consoles, adapters, clipboard, shell and libraries behind
// functions that take and return narrow strings and plain integers, converting with Widen and
// Narrow at the border. Process lookups start from a system-wide list or snapshot, then open
// single processes by id to learn their image path. Window searches pass a small search record
// through EnumWindows to a shared callback. Nothing is cached between calls; the objects handed
// out by OpenProcessFullAccess and OpenLibrary own their handle or module until they are
// destroyed.
std::uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A debugger trace: "[" local time "] " text and a line feed.
void Trace(const std::string& text) {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  // Fields are zero-padded to a fixed width, so 7 milliseconds print as 007 and trace lines stay
  // aligned.
  const std::string line = fmt::sprintf("[%04u-%02u-%02u %02u:%02u:%02u.%03u] %s\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                                        t.wMinute, t.wSecond, t.wMilliseconds, text);
  ::OutputDebugStringW(Widen(line).c_str());
}

// Asks with a growing buffer, because the call reports only that the buffer was too small, not the
// size it needs. With MAX_PATH at 260 the four attempts offer 260, 1040, 4160 and 16640
// characters. Any other error, or a fourth failure, gives an empty string.
std::string ImagePathOf(HANDLE process) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (::QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
      // On success size holds the length without the terminator, so this cuts off the unused rest
      // of the buffer.
      buffer.resize(size);
      return Narrow(buffer);
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

// The image of a process that still runs; empty once it has ended (an ended process stays
// openable while anyone holds a handle to it).
std::string RunningImagePathOf(HANDLE process) {
  if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return {};
  return ImagePathOf(process);
}

// The process ids of the system's process list; the buffer starts at 1024 bytes and doubles
// until the list fits.
std::vector<DWORD> ProcessIds() {
  std::vector<DWORD> ids(1024 / sizeof(DWORD));
  for (;;) {
    DWORD bytes = 0;
    const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!::EnumProcesses(ids.data(), capacity, &bytes)) return {};
    // EnumProcesses does not say when the buffer was too small, so a completely filled one counts
    // as possibly cut off. The first try has room for 256 ids; if all 1024 bytes come back used,
    // the next try has room for 512.
    if (bytes < capacity) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
    ids.resize(ids.size() * 2);
  }
}

// Input and result of one EnumWindows pass. The caller sets the process id and the mode,
// CollectWindow appends the matches, and the record must outlive the enumeration because only its
// address is passed.
struct WindowsOfProcess {
  DWORD processId = 0;
  bool visibleOwnerlessOnly = false;
  std::vector<HWND> windows;
};

// Returning TRUE continues the enumeration and FALSE ends it. An early end makes EnumWindows
// itself return zero, so callers look at the collected windows and not at that result.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowsOfProcess*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (search->visibleOwnerlessOnly) {
    // Owned windows such as dialogs, and hidden ones, are passed over, which leaves a main window
    // a user could see.
    if (::GetWindow(window, GW_OWNER) != nullptr || !::IsWindowVisible(window)) return TRUE;
    search->windows.push_back(window);
    return FALSE;  // the first one is enough
  }
  search->windows.push_back(window);
  return TRUE;
}

// The kernel plus user time of a process by summing its threads' times (some systems report
// zero process times for other processes).
bool SumThreadTimes(DWORD processId, std::uint64_t& kernel, std::uint64_t& user) {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return false;
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  kernel = user = 0;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    UniqueHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    if (!thread) continue;
    FILETIME creation, exit, k, u;
    if (::GetThreadTimes(thread.get(), &creation, &exit, &k, &u)) {
      kernel += FromFileTime(k);
      user += FromFileTime(u);
    }
  }
  return true;
}

class Win32OpenedProcess final : public OpenedProcess {
 public:
  Win32OpenedProcess(UniqueHandle handle, DWORD processId) : m_Handle(std::move(handle)), m_ProcessId(processId) {}

  std::string GetImagePath() override { return RunningImagePathOf(m_Handle.get()); }

  bool GetMemoryCounters(ProcessMemoryCounters& counters) override {
    // The extended structure is needed for PrivateUsage. The call takes a pointer to the basic
    // type and tells the two apart by the size passed.
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    if (!::GetProcessMemoryInfo(m_Handle.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
      return false;
    counters.pageFaultCount = pmc.PageFaultCount;
    counters.peakWorkingSetSize = pmc.PeakWorkingSetSize;
    counters.workingSetSize = pmc.WorkingSetSize;
    counters.quotaPeakPagedPoolUsage = pmc.QuotaPeakPagedPoolUsage;
    counters.quotaPagedPoolUsage = pmc.QuotaPagedPoolUsage;
    counters.quotaPeakNonPagedPoolUsage = pmc.QuotaPeakNonPagedPoolUsage;
    counters.quotaNonPagedPoolUsage = pmc.QuotaNonPagedPoolUsage;
    counters.pagefileUsage = pmc.PagefileUsage;
    counters.peakPagefileUsage = pmc.PeakPagefileUsage;
    counters.privateUsage = pmc.PrivateUsage;
    return true;
  }

  bool GetTimes(ProcessTimes& times) override {
    FILETIME creation, exit, kernel, user;
    if (!::GetProcessTimes(m_Handle.get(), &creation, &exit, &kernel, &user)) return false;
    times.creation = FromFileTime(creation);
    times.exit = FromFileTime(exit);
    times.kernel = FromFileTime(kernel);
    times.user = FromFileTime(user);
    // Both times at zero is taken as a sign that the system withheld them. The result is ignored
    // on purpose of the flow here: if the snapshot fails, the zeros stay and the call still
    // succeeds.
    if (times.kernel == 0 && times.user == 0) SumThreadTimes(m_ProcessId, times.kernel, times.user);
    return true;
  }

  bool GetIoCounters(ProcessIoCounters& counters) override {
    IO_COUNTERS io{};
    if (!::GetProcessIoCounters(m_Handle.get(), &io)) return false;
    counters.readOperations = io.ReadOperationCount;
    counters.writeOperations = io.WriteOperationCount;
    counters.otherOperations = io.OtherOperationCount;
    counters.readBytes = io.ReadTransferCount;
    counters.writeBytes = io.WriteTransferCount;
    counters.otherBytes = io.OtherTransferCount;
    return true;
  }

  // Zero means that the query failed, since no priority class has that value.
  std::uint32_t GetPriority() override { return ::GetPriorityClass(m_Handle.get()); }

  bool SetPriority(std::uint32_t priorityClass) override {
    return ::SetPriorityClass(m_Handle.get(), priorityClass) != 0;
  }

  bool GetAffinity(std::uint64_t& processMask, std::uint64_t& systemMask) override {
    // The API writes pointer-sized masks, so locals of that type receive them before they are
    // widened to 64 bits. On failure the caller's masks are left as they were.
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(m_Handle.get(), &process, &system)) return false;
    processMask = process;
    systemMask = system;
    return true;
  }

  bool SetAffinity(std::uint64_t processMask) override {
    return ::SetProcessAffinityMask(m_Handle.get(), static_cast<DWORD_PTR>(processMask)) != 0;
  }

 private:
  UniqueHandle m_Handle;
  DWORD m_ProcessId;
};

// Owns one reference to a loaded module and gives it back on destruction. Pointers from GetSymbol
// must not be used after that, as the module may then be unloaded. Copying is disabled because two
// copies would free the same reference twice.
class Win32Library final : public LoadedLibrary {
 public:
  explicit Win32Library(HMODULE module) : m_Module(module) {}
  ~Win32Library() override { ::FreeLibrary(m_Module); }
  Win32Library(const Win32Library&) = delete;
  Win32Library& operator=(const Win32Library&) = delete;

  void* GetSymbol(const char* name) override {
    return reinterpret_cast<void*>(::GetProcAddress(m_Module, name));
  }

 private:
  HMODULE m_Module;
};

// Global memory owned until handed to the clipboard.
struct GlobalMemoryTraits {
  using Handle = HGLOBAL;
  // GlobalAlloc reports failure with null, so null is the value that stands for no memory.
  static Handle Invalid() { return nullptr; }
  static void Close(Handle memory) { ::GlobalFree(memory); }
};
using UniqueGlobal = kv::UniqueResource<GlobalMemoryTraits>;

// The clipboard, open for the lifetime of the object.
class OpenClipboardScope {
 public:
  OpenClipboardScope() : m_Open(::OpenClipboard(nullptr) != 0) {}
  ~OpenClipboardScope() {
    if (m_Open) ::CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool IsOpen() const { return m_Open; }

 private:
  bool m_Open;
};

std::string AnsiToUtf8(std::string_view ansi) {
  // The conversion call treats a length of zero as an error, so empty text is answered before it.
  // Otherwise the first call measures and the second one fills; a failed measurement yields an
  // empty string.
  if (ansi.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
  return Narrow(wide);
}

// Goes through UTF-16, as there is no direct conversion. Characters that the ANSI code page lacks
// are replaced by the system's default character, so the round trip with AnsiToUtf8 can lose text.
std::string Utf8ToAnsi(std::string_view text) {
  const std::wstring wide = Widen(text);
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, nullptr, nullptr);
  return ansi;
}

// Accepts both kinds of slash and drops the last one with what follows: C:\logs\a.txt gives
// C:\logs. A path without a slash comes back unchanged.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

// ---- Processes ----

std::string GetProcessImagePath(std::uint32_t processId) {
  if (processId == 0) return {};
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
  return process ? RunningImagePathOf(process.get()) : std::string();
}

// The visitor stops the walk by returning false. It is also called for processes whose path could
// not be read, with an empty path, so it must expect that.
void EnumerateProcesses(const ProcessVisitor& visitor) {
  for (DWORD id : ProcessIds()) {
    if (!visitor(id, GetProcessImagePath(id))) return;
  }
}

std::uint32_t FindProcessByImagePath(const std::string& path, std::string& foundPath) {
  foundPath.clear();
  if (path.empty()) return 0;
  // An image path that ends with `path` has a file name that ends with the file name of `path`.
  // One snapshot of the process list names every process's file: only those that can match are
  // opened (opening every process costs milliseconds, and the poll looks every second while the
  // server is stopped).
  const std::size_t slash = path.find_last_of("\\/");
  // Only a suffix of the file name is compared, as the final test is a suffix test too. For path
  // "server.exe" both "server.exe" and "myserver.exe" become candidates; demanding equal names
  // here would drop matches that the final test accepts.
  const std::wstring fileName = Widen(slash == std::string::npos ? path : path.substr(slash + 1));
  std::vector<DWORD> candidates;
  bool listed = false;
  if (UniqueHandle snapshot{::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)}) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
      // Set by the first entry, so a snapshot that was taken but could not be read also leads to
      // the fallback below.
      listed = true;
      const std::wstring exe = entry.szExeFile;
      const std::size_t exeSlash = exe.find_last_of(L"\\/");
      const std::wstring exeName = exeSlash == std::wstring::npos ? exe : exe.substr(exeSlash + 1);
      if (exeName.size() >= fileName.size() &&
          ::CompareStringOrdinal(exeName.c_str() + (exeName.size() - fileName.size()), static_cast<int>(fileName.size()),
                                 fileName.c_str(), static_cast<int>(fileName.size()), TRUE) == CSTR_EQUAL)
        candidates.push_back(entry.th32ProcessID);
    }
  }
  if (!listed) candidates = ProcessIds();  // no snapshot: every process is a candidate
  for (DWORD id : candidates) {
    const std::string image = GetProcessImagePath(id);
    // The snapshot gives just the file name, so the full path decides here. Processes that ended
    // meanwhile or cannot be opened have an empty image and are skipped; the first match in list
    // order wins.
    if (image.empty() || !EndsWithNoCase(image, path)) continue;
    foundPath = image;
    return id;
  }
  return 0;
}

// A process that may not be opened for waiting gives false, just like one that does not exist.
bool IsProcessRunning(std::uint32_t processId) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Reads the parent id from a snapshot, so the process itself need not be opened. kNoProcessId
// stands for both a failed snapshot and an unknown id.
std::uint32_t GetParentProcessId(std::uint32_t processId) {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return kNoProcessId;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == processId) return entry.th32ParentProcessID;
  }
  return kNoProcessId;
}

WindowHandle FindProcessWindow(std::uint32_t processId) {
  WindowsOfProcess search;
  search.processId = processId;
  search.visibleOwnerlessOnly = true;
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.windows.empty() ? nullptr : search.windows.front();
}

// Posts and returns at once: true means that the message was queued, not that the window has
// closed.
bool PostCloseMessage(WindowHandle window) {
  return window != nullptr && ::PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0) != 0;
}

bool CloseOrTerminateProcess(std::uint32_t processId, unsigned timeoutMs) {
  // Opened before any message is posted. While this handle is held the id cannot pass to another
  // process, so the wait and the termination are sure to hit the same one.
  UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
  if (!process) return false;
  // visibleOwnerlessOnly stays false, so every top-level window of the process gets the message,
  // hidden and owned ones included.
  WindowsOfProcess search;
  search.processId = processId;
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.windows) ::PostMessageW(window, WM_CLOSE, 1, 2);
  // A process without windows received no message, yet still gets the full timeout to end by
  // itself before it is terminated.
  if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) return true;
  if (!::TerminateProcess(process.get(), 0)) return false;
  ::WaitForSingleObject(process.get(), 500);  // termination completes asynchronously
  return true;
}

// Runs without a time limit, so it returns only when the command has ended; the timeout flag can
// never be set and is dropped.
bool StartProcessGetOutput(const std::string& commandLine, std::string& output, std::uint32_t& exitCode) {
  bool timedOut = false;
  return StartProcessGetOutput(commandLine, output, exitCode, kNoTimeLimit, timedOut);
}

bool StartProcessGetOutput(const std::string& commandLine, std::string& output, std::uint32_t& exitCode,
                           unsigned timeLimitMs, bool& timedOut) {
  timedOut = false;
  const bool bounded = timeLimitMs != kNoTimeLimit;
  // 1. A temporary file, inheritable, deleted when the last handle closes.
  wchar_t folder[MAX_PATH + 1] = {};
  wchar_t name[MAX_PATH + 1] = {};
  // With a zero number GetTempFileNameW picks a unique name and creates the file, so it already
  // exists when it is opened below. That is why the failure path there deletes it by name.
  if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"KV_", 0, name)) {
    // Read first, because later calls may overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    AddErrorContext(fmt::sprintf("StartProcessGetOutput failed with error code %u (%s) when trying to execute '%s'",
                                 error, kv::sys::GetErrorText(error), commandLine));
    return false;
  }
  // The TRUE makes the file handle inheritable; without it the child could not use it as its
  // output.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Sharing must include deletion, since a file marked delete-on-close can be opened again only by
  // those who share it that way, and the reader below does so.
  UniqueHandle file(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(name);
    AddErrorContext(fmt::sprintf("StartProcessGetOutput failed with error code %u (%s) when trying to execute '%s'",
                                 error, kv::sys::GetErrorText(error), commandLine));
    return false;
  }

  // 2. The command in a new, hidden console, writing to the file.
  std::wstring buffer = Widen(commandLine);
  // CreateProcessW may write into the command line, so it needs a buffer of its own. The size is
  // the API's limit of 32768 characters including the terminator; a longer command is cut at
  // 32767.
  buffer.resize(32768, L'\0');
  buffer.back() = L'\0';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  // Both streams share one handle and thus one file position, so normal and error output land in
  // the file in the order they are written.
  startup.hStdOutput = file.get();
  startup.hStdError = file.get();
  PROCESS_INFORMATION info{};
  // A bounded run starts suspended, so that it is in its job (which ends the processes it starts
  // too) before it runs.
  const DWORD flags = CREATE_NEW_CONSOLE | (bounded ? CREATE_SUSPENDED : 0);
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &info)) {
    const DWORD error = ::GetLastError();
    AddErrorContext(fmt::sprintf("StartProcessGetOutput failed with error code %u (%s) when trying to execute '%s'",
                                 error, kv::sys::GetErrorText(error), commandLine));
    return false;  // closing the file deletes it
  }
  // The caller owns both handles from CreateProcessW; wrapping them at once closes them on every
  // path out.
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  UniqueHandle job;
  if (bounded) {
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    // If the process cannot join the job, the job is dropped, and a timeout then ends only the
    // process itself. It is resumed either way, or it would stay suspended for ever.
    if (job && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ::ResumeThread(thread.get());
  }

  // 3. Wait (within the bound), collect the exit code and the whole file.
  DWORD code = 0;
  if (::WaitForSingleObject(process.get(), bounded ? timeLimitMs : INFINITE) == WAIT_TIMEOUT) {
    timedOut = true;
    // Ending the job reaches the started processes as well; the single termination is the fallback
    // when there is no job or ending it failed.
    if (!job || !::TerminateJobObject(job.get(), kTimedOutExitCode))
      ::TerminateProcess(process.get(), kTimedOutExitCode);
    ::WaitForSingleObject(process.get(), 5000);
    code = kTimedOutExitCode;
  } else {
    ::GetExitCodeProcess(process.get(), &code);
  }
  exitCode = code;
  std::string collected;
  // A second handle has its own position, starting at zero. The child's inherited handle shares
  // its position with file, which therefore stands behind the last output.
  UniqueHandle reader(::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE source = reader ? reader.get() : file.get();
  // Fallback only: the shared position must be moved back to the start, or the read would find
  // nothing.
  if (!reader) ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    // A successful read of zero bytes is the end of the file. A read error also ends the loop and
    // keeps what was collected so far.
    if (!::ReadFile(source, chunk, sizeof chunk, &got, nullptr) || got == 0) break;
    collected.append(chunk, got);
  }
  output = std::move(collected);
  // True means that the command was started, even if it timed out or failed, so callers must look
  // at timedOut and exitCode too. Output written before a timeout is still returned.
  return true;
}

// Attaches to the other process's console, copies its whole screen buffer as text and detaches
// again. A process can have only one console at a time, so attaching fails if the caller already
// has one. Each failure is traced and gives an empty result.
std::string TestCaptureConsole(std::uint32_t processId) {
  std::string result;
  if (!::AttachConsole(processId)) {
    Trace("TestCaptureConsole: AttachConsole failed");
  } else {
    UniqueHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    bool read = false;
    std::vector<CHAR_INFO> cells;
    SHORT width = 0, height = 0;
    if (console && ::GetConsoleScreenBufferInfo(console.get(), &screen)) {
      width = screen.dwSize.X;
      height = screen.dwSize.Y;
      cells.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      // The region's edges are inclusive: a buffer of 80 columns runs from 0 to 79.
      SMALL_RECT region{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
      read = !cells.empty() &&
             ::ReadConsoleOutputW(console.get(), cells.data(), COORD{width, height}, COORD{0, 0}, &region) != 0;
    }
    if (!read) {
      Trace(fmt::sprintf("ReadConsoleOutput failed - (%u)", static_cast<unsigned>(::GetLastError())));
    } else {
      for (SHORT row = 0; row < height; ++row) {
        std::wstring line;
        line.reserve(static_cast<std::size_t>(width));
        for (SHORT column = 0; column < width; ++column)
          line.push_back(cells[static_cast<std::size_t>(row) * width + column].Char.UnicodeChar);
        // Rows are padded to the full width, so trailing blanks are cut. Blank rows are left out
        // entirely, which means that line numbers in the result need not match screen rows.
        const std::size_t end = line.find_last_not_of(L" \t\r\n\f\v");
        if (end == std::wstring::npos) continue;
        line.resize(end + 1);
        result += Narrow(line);
        result += "\r\n";
      }
    }
    // Closed before FreeConsole, while the console it belongs to is still attached.
    console.reset();
    ::FreeConsole();
  }
  Trace(fmt::sprintf("TestCaptureConsole id=%u capturedDataSize=%u", processId, static_cast<unsigned>(result.size())));
  return result;
}

// ---- Desktop ----

std::vector<AdapterInfo> ListAdapters() {
  std::vector<AdapterInfo> adapters;
  ULONG size = sizeof(IP_ADAPTER_INFO);
  std::vector<unsigned char> buffer(size);
  DWORD result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return adapters;
  // The entries are linked by pointers into buffer, which must not be resized or released during
  // the walk.
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
    AdapterInfo info;
    for (const IP_ADDR_STRING* address = &a->IpAddressList; address; address = address->Next) {
      const std::string text = address->IpAddress.String;
      if (!text.empty() && text != "0.0.0.0") info.addresses.push_back(text);
    }
    if (info.addresses.empty()) continue;
    for (UINT i = 0; i < a->AddressLength; ++i) {
      // The dash goes before each byte but the first: bytes 0, 26 and 43 become 00-1A-2B.
      if (i) info.hardwareAddress += '-';
      info.hardwareAddress += fmt::sprintf("%02X", static_cast<unsigned>(a->Address[i]));
    }
    info.description = a->Description;
    info.gateway = a->GatewayList.IpAddress.String;
    if (a->DhcpEnabled) info.dhcpServer = a->DhcpServer.IpAddress.String;
    adapters.push_back(std::move(info));
  }
  return adapters;
}

bool GetClipboardText(std::string& text) {
  OpenClipboardScope clipboard;
  if (!clipboard.IsOpen()) return false;
  // The handle still belongs to the clipboard, so it is locked and unlocked but never freed here.
  HANDLE data = ::GetClipboardData(CF_TEXT);
  if (!data) return false;
  const char* ansi = static_cast<const char*>(::GlobalLock(data));
  if (!ansi) return false;
  // The block's size bounds the search for the terminator, so text without one is not read past
  // its end.
  const std::size_t limit = ::GlobalSize(data);
  std::size_t length = 0;
  while (length < limit && ansi[length] != '\0') ++length;
  text = AnsiToUtf8(std::string_view(ansi, length));
  ::GlobalUnlock(data);
  return true;
}

bool SetClipboardText(const std::string& text) {
  const std::string ansi = Utf8ToAnsi(text);
  OpenClipboardScope clipboard;
  if (!clipboard.IsOpen() || !::EmptyClipboard()) return false;
  // The extra byte holds the terminator: "abc" takes 4 bytes. Clipboard data must be movable
  // memory. Until the clipboard accepts it, each early return frees it, with the old clipboard
  // content already gone.
  UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1));
  if (!memory.get()) return false;
  char* target = static_cast<char*>(::GlobalLock(memory.get()));
  if (!target) return false;
  std::copy(ansi.begin(), ansi.end(), target);
  target[ansi.size()] = '\0';
  ::GlobalUnlock(memory.get());
  if (!::SetClipboardData(CF_TEXT, memory.get())) return false;
  memory.release();  // the clipboard owns it now
  return true;
}

namespace {
// The data argument is the lParam set in BrowseForFolder. The selection can be set only once the
// dialog reports that it is initialised; TRUE says that the data is a path and not an item list.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data) ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}
}  // namespace

std::string BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& initialFolder) {
  std::printf("path: %s\n", initialFolder.c_str());
  std::fflush(stdout);
  // The new dialog style needs COM in a single-threaded apartment. Success includes the case where
  // COM was already initialised that way, and each success needs its own CoUninitialize; a failure
  // must not be balanced.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring wideTitle = Widen(title);
  const std::wstring wideInitial = Widen(initialFolder);
  BROWSEINFOW info{};
  info.hwndOwner = static_cast<HWND>(owner);
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  // The dialog keeps raw pointers to the title and the initial folder, so both wide strings must
  // live until it returns.
  info.lParam = reinterpret_cast<LPARAM>(wideInitial.c_str());
  // Stays empty when the user cancels or the chosen item has no file system path.
  std::string result;
  if (PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH * 4] = {};
    if (::SHGetPathFromIDListW(list, path)) result = Narrow(path);
    ::CoTaskMemFree(list);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return result;
}

void ShowInExplorer(const std::string& path, bool openFolderOnly) {
  if (!openFolderOnly) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool shown = false;
    if (PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(Widen(path).c_str())) {
      // With no child items given, the item itself is selected in a window of its parent folder.
      shown = SUCCEEDED(::SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
      ::ILFree(item);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    // If the item could not be shown, for instance because it no longer exists, control falls
    // through and just the folder is opened.
    if (shown) return;
  }
  ShellOpen(nullptr, FolderOf(path), "");
}

// ---- Shell, environment and libraries ----

std::uintptr_t ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters) {
  const std::wstring wideFile = Widen(file);
  const std::wstring wideParameters = Widen(parameters);
  HINSTANCE result = ::ShellExecuteW(static_cast<HWND>(owner), L"open", wideFile.c_str(),
                                     wideParameters.empty() ? nullptr : wideParameters.c_str(), nullptr, SW_SHOWDEFAULT);
  return reinterpret_cast<std::uintptr_t>(result);
}

// Changes this process's environment, which processes started later inherit by default. An empty
// value sets an empty variable and does not remove it, as only a null pointer would.
bool SetEnvironmentText(const std::string& name, const std::string& value) {
  return ::SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str()) != 0;
}

// Null unless all the requested rights are granted. On success the handle moves into the returned
// object, which closes it.
std::unique_ptr<OpenedProcess> OpenProcessFullAccess(std::uint32_t processId) {
  if (processId == 0) return nullptr;
  UniqueHandle process(::OpenProcess(PROCESS_ALL_ACCESS, TRUE, processId));
  if (!process) return nullptr;
  return std::make_unique<Win32OpenedProcess>(std::move(process), processId);
}

// The returned object holds the module's reference, so it must be kept as long as symbols from it
// are in use.
std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  HMODULE module = ::LoadLibraryW(Widen(path).c_str());
  if (!module) return nullptr;
  return std::make_unique<Win32Library>(module);
}

}  // namespace kv::win32
