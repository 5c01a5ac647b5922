// The cost of the one-second status poll: how long finding the server among many processes
// takes with a full sweep of the process list, and with the known process revalidated first.
//
//   hw_poll_bench [idle processes, default 300] [polls per figure, default 40]
//
// Starts the idle processes (hw_poll_sleeper.exe beside this program) and the simulated game
// server from a copy of the payload, prints wall-clock and own-CPU milliseconds per call, and
// ends every process it started (they are also in a kill-on-close job).
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/Debug/Logger.h"
#include "TestState.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/Wide.h"
#include "tests/win32/BuildTreePath.h"
#include "Win32Toolbox/SystemTools.h"

namespace {

namespace fs = std::filesystem;
namespace win32 = kv::win32;

using hwtest::BuildPath;

// Joins the two 32-bit halves into one count of 100 ns units; the high half is widened to 64 bits
// before the shift, which would otherwise lose it.
std::uint64_t Ticks(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

// Kernel and user time of all threads of this process so far, in milliseconds: 10,000 units of 100
// ns make one, so 156,250 units give 15.625. Returns 0 if the times can't be read.
double OwnCpuMs() {
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
  return static_cast<double>(Ticks(kernel) + Ticks(user)) / 10'000.0;
}

// Means per call, not totals.
struct Figure {
  double wallMs;
  double cpuMs;
};

// Runs the call count + 1 times and averages the last count runs, so count must be above zero.
// Windows usually advances process times in clock-tick steps of about 15.6 ms: over 40 calls one
// step shows as 0.39 ms, so small CPU figures need many polls.
Figure Measure(int count, const std::function<void()>& call) {
  call();  // warm up
  // The CPU readings lie outside the two clock readings, so their own cost does not enter the wall
  // time.
  const double cpu0 = OwnCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) call();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count() / count, (OwnCpuMs() - cpu0) / count};
}

// Every process started here dies with the job when this program ends, however it ends.
class Job {
 public:
  Job() : m_Job(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The limit acts when the last handle to the job closes, which the system also does if this
    // program crashes. Without a job the processes still run and the destructor ends them.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (m_Job) SetInformationJobObject(m_Job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  // Termination is asynchronous, so each process gets up to 2 seconds to be gone; a running image
  // can't be deleted, and main removes the server's folder right after this.
  ~Job() {
    for (HANDLE process : m_Processes) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 2000);
      CloseHandle(process);
    }
    if (m_Job) CloseHandle(m_Job);
  }
  // A copy would terminate the processes and close the handles a second time.
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Returns the process id, or 0 if the process could not be started. The process handle stays
  // open until the destructor, which also keeps the system from giving the id to another process
  // meanwhile.
  DWORD Start(const fs::path& exe, const std::wstring& arguments) {
    // The quotes keep a path with spaces as one argument. The string must be writable, as
    // CreateProcessW may modify it in place.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
      return 0;
    if (m_Job) AssignProcessToJobObject(m_Job, info.hProcess);
    CloseHandle(info.hThread);
    m_Processes.push_back(info.hProcess);
    return info.dwProcessId;
  }

 private:
  HANDLE m_Job;
  std::vector<HANDLE> m_Processes;
};

// The sweep as the process list with module paths (query-information and read-memory access).
std::uint32_t SweepWithModulePaths(const std::string& path) {
  std::vector<DWORD> ids(256);
  DWORD bytes = 0;
  for (;;) {
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return 0;
    // EnumProcesses does not report a buffer that is too small. A completely filled one (256 ids,
    // 1024 bytes) may be cut short, so it is doubled and read again until some room is left over.
    if (bytes < ids.size() * sizeof(DWORD)) break;
    ids.resize(ids.size() * 2);
  }
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD id : ids) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    // Processes that refuse this access, such as protected system ones, are passed over.
    if (!process) continue;
    wchar_t image[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameExW(process, nullptr, image, MAX_PATH * 2);
    CloseHandle(process);
    // Matches the end of the path regardless of case, and the first match in list order wins.
    if (n && kv::EndsWithNoCase(win32::Narrow(std::wstring(image, n)), path)) return id;
  }
  return 0;
}

// The sweep as a snapshot of the process list: only processes whose executable name matches
// are opened for their full path.
std::uint32_t SweepWithSnapshot(const std::string& path) {
  // Without a backslash, npos + 1 wraps to 0 and the whole path is taken as the name.
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // This call reports failure with INVALID_HANDLE_VALUE, not null.
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set.
  entry.dwSize = sizeof entry;
  std::uint32_t found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    if (!kv::EqualsNoCase(win32::Narrow(entry.szExeFile), name)) continue;
    if (kv::EndsWithNoCase(win32::GetProcessImagePath(entry.th32ProcessID), path)) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle = argc > 1 ? std::atoi(argv[1]) : 300;
  const int polls = argc > 2 ? std::atoi(argv[2]) : 40;

  wchar_t self[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  const fs::path sleeper = fs::path(self).parent_path() / "hw_poll_sleeper.exe";

  std::random_device seed;
  // The random number gives each run a folder, and so a server image path, of its own.
  const fs::path root = fs::temp_directory_path() / ("hw-bench-" + std::to_string(seed()));
  const fs::path serverFolder = root / hw::facts::kGameFolder;
  fs::create_directories(root);
  fs::copy(BuildPath(HW_GAMESERVER_PAYLOAD), serverFolder, fs::copy_options::recursive);
  const fs::path image = serverFolder / "TarvokSandbox" / "Binaries" / "Win64" / "TarvokSandboxServer-Win64-Shipping.exe";

  kv::StartLogging(0);
  int status = 0;
  {
    // The inner scope ends the processes before the folder is removed below.
    Job job;
    int started = 0;
    for (int i = 0; i < idle; ++i) started += job.Start(sleeper, L"") != 0;
    // Set before the server starts, because a child gets its copy of the environment at creation.
    SetEnvironmentVariableW(L"HW_SIM_READY_DELAY_MS", L"100");
    const DWORD serverId = job.Start(image, L"/Game/Maps/Bench -MaxPlayers=4");
    // Waits at most 300 × 50 ms = 15 s for the server's window, then goes on regardless.
    for (int i = 0; i < 300 && !win32::FindProcessWindow(serverId); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::size_t processes = 0;
    win32::EnumerateProcesses([&](std::uint32_t, const std::string&) { return ++processes, true; });
    std::printf("idle processes started: %d of %d; processes in the list: %zu; server id %lu; polls per figure: %d\n",
                started, idle, processes, serverId, polls);

    hw::Installation installation;
    hw::LayoutInputs inputs;
    inputs.baseFolder = win32::Narrow(root.wstring()) + "\\";
    installation.SetInputs(inputs);
    hw::ServerProcess server(win32::SystemProcessApi(), kv::SystemClock(), installation.Layout());
    const hw::ServerWishes wishes{0, 0, {}};
    // Goes on only if the poll found the very process started above; this also leaves its id known
    // for the revalidating rows.
    if (!server.PollServerProcess(false, false, wishes).running || server.ServerProcessId() != serverId) {
      std::printf("the poll did not find the server (found %u)\n", server.ServerProcessId());
      status = 1;
    } else {
      const std::string path = server.ServerProcessImagePath();
      std::string found;
      struct Row {
        const char* name;
        std::function<void()> call;
      } rows[] = {
          {"sweep: process ids + full image name (FindProcessByImagePath)",
           [&] { win32::FindProcessByImagePath(path, found); }},
          {"sweep: process ids + module file name (query + read access)", [&] { SweepWithModulePaths(path); }},
          {"sweep: snapshot, open only name matches", [&] { SweepWithSnapshot(path); }},
          {"revalidate: open the known id, read its image path", [&] { win32::GetProcessImagePath(serverId); }},
          {"PollServerProcess: known process revalidated", [&] { server.PollServerProcess(false, false, wishes); }},
          {"PollServerProcess: forced full sweep",
           [&] {
             // Forgets the id before each call; otherwise the first poll would find it again and
             // the rest would only revalidate.
             hw::TestState::SetProcessId(server, 0);
             server.PollServerProcess(false, false, wishes);
           }},
      };
      std::printf("%-66s %10s %10s\n", "", "wall ms", "own CPU ms");
      for (const Row& row : rows) {
        const Figure f = Measure(polls, row.call);
        std::printf("%-66s %10.3f %10.3f\n", row.name, f.wallMs, f.cpuMs);
      }
      // Both times are in 100 ns units, 10,000,000 to the second.
      std::printf("uptime %llu s, cpu %llu s, working set %llu KB\n",
                  static_cast<unsigned long long>(server.ServerUptime() / 10'000'000),
                  static_cast<unsigned long long>(server.ServerCpuTime() / 10'000'000),
                  static_cast<unsigned long long>(server.ServerMemoryInfo().workingSetSize / 1024));
    }
  }
  kv::StopLogging();
  std::error_code ignored;
  // Files may stay locked briefly after their process ends, so removal is tried up to 20 times,
  // 100 ms apart. A folder that remains does not change the exit status.
  for (int attempt = 0; attempt < 20 && fs::exists(root); ++attempt) {
    fs::remove_all(root, ignored);
    if (fs::exists(root)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return status;
}
