// The process tools against real processes: the simulated game server (from the payload the
// build lays out), the command interpreter and the test itself. Run under Wine with a display.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/Wide.h"
#include "tests/win32/BuildTreePath.h"
#include "Win32Toolbox/SystemTools.h"

namespace {

namespace fs = std::filesystem;
namespace win32 = kv::win32;
namespace facts = hw::facts;
using namespace std::chrono_literals;

using hwtest::BuildPath;

// Goes through the wide form because path.string() would use the ANSI code page on Windows, while
// the toolbox functions take UTF-8.
std::string Utf8(const fs::path& path) { return win32::Narrow(path.wstring()); }

// A copy of the game server payload in a fresh folder, removed afterwards:
// <root>\TarvokVeylDedicatedServer\...
class Installation {
 public:
  // create_directory returns false for a folder that already exists, so the loop draws numbers
  // until the folder is new and no two runs share one. The recursive copy then creates the server
  // folder inside it.
  Installation() {
    std::random_device seed;
    for (;;) {
      m_Root = fs::temp_directory_path() / ("hw-pt-" + std::to_string(seed()));
      if (fs::create_directory(m_Root)) break;
    }
    fs::copy(BuildPath(HW_GAMESERVER_PAYLOAD), ServerFolder(), fs::copy_options::recursive);
  }
  // Tries up to 20 times, 100 ms apart, so a file still held delays the clean-up by about two
  // seconds at most. The error_code overload of remove_all keeps a failed attempt from throwing
  // out of the destructor.
  ~Installation() {
    std::error_code ignored;
    for (int attempt = 0; attempt < 20 && fs::exists(m_Root); ++attempt) {
      fs::remove_all(m_Root, ignored);
      if (fs::exists(m_Root)) std::this_thread::sleep_for(100ms);  // a just-ended process may hold a file
    }
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  fs::path Root() const { return m_Root; }
  fs::path ServerFolder() const { return m_Root / facts::kGameFolder; }
  fs::path Image() const {
    return ServerFolder() / "TarvokSandbox" / "Binaries" / "Win64" / "TarvokSandboxServer-Win64-Shipping.exe";
  }
  fs::path Saved() const { return ServerFolder() / "TarvokSandbox" / "Saved"; }
  // Reads the whole log afresh on each call, so a test sees what the server has written so far. A
  // log that does not exist yet gives an empty string.
  std::string ServerLog() const {
    std::ifstream in(Saved() / "Logs" / "TarvokSandbox.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Appends, so earlier commands stay in the file. The stream closes on return, which puts the
  // full line on disk before the caller starts to wait for its effect.
  void Control(const std::string& line) const {
    std::ofstream out(Saved() / "SimControl.txt", std::ios::binary | std::ios::app);
    out << line << "\r\n";
  }

 private:
  fs::path m_Root;
};

// A child process that is always gone when the object goes.
class Child {
 public:
  // The executable is quoted because the temporary folder's path may contain spaces.
  // CreateProcessW may write into its command line, hence the local, modifiable string. A null
  // hProcess is what Started() and the destructor take to mean that there is no child.
  Child(const fs::path& exe, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &m_Info)) {
      // The thread handle is not needed. The process handle stays open for the life of the object,
      // which also keeps Windows from giving the id to another process after the child has ended.
      CloseHandle(m_Info.hThread);
      m_Info.hThread = nullptr;
    }
  }
  ~Child() {
    if (!m_Info.hProcess) return;
    // A wait of 0 ms just asks whether the child still runs. TerminateProcess returns before the
    // process is gone, so the second wait gives it up to 5 s to let go of its files.
    if (WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_Info.hProcess, 1);
      WaitForSingleObject(m_Info.hProcess, 5000);
    }
    CloseHandle(m_Info.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t Id() const { return m_Info.dwProcessId; }
  bool Started() const { return m_Info.hProcess != nullptr; }
  bool WaitEnd(DWORD ms) const { return WaitForSingleObject(m_Info.hProcess, ms) == WAIT_OBJECT_0; }
  // Call it after WaitEnd() has returned true: for a process that still runs, Windows reports 259
  // (STILL_ACTIVE) as the code.
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(m_Info.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION m_Info{};
};

// Tests the predicate before the clock, so it is evaluated at least once even with a limit of
// zero. After that it polls every 50 ms, and may overrun the limit by about one poll.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// One installation and its running simulated server, with fast ready and close delays.
class SimulatedServerTest : public ::testing::Test {
 protected:
  // The child inherits this process's environment when it is created, so both delays must be set
  // before the server starts.
  SimulatedServerTest() {
    SetEnvironmentVariableW(L"HW_SIM_READY_DELAY_MS", L"100");
    SetEnvironmentVariableW(L"HW_SIM_CLOSE_DELAY_MS", L"100");
    server = std::make_unique<Child>(install.Image(), L"/Game/Maps/Test -MaxPlayers=4");
  }
  // The checks stand here because an ASSERT macro returns from its function, which a constructor
  // does not allow. A fatal failure in SetUp also keeps the test body from running without a
  // server.
  void SetUp() override {
    ASSERT_TRUE(server->Started()) << "cannot start " << Utf8(install.Image());
    ASSERT_TRUE(WaitFor([&] { return win32::FindProcessWindow(server->Id()) != nullptr; }, 15s))
        << "the server's window did not appear";
  }

  // The order matters: the server is started from the installed image, and members are destroyed
  // in reverse, so the child has ended before its folder is removed.
  Installation install;
  std::unique_ptr<Child> server;
};

// A path matches when it is the tail of the image path, in any letter case. "\Other\..." has the
// right file name but the wrong folder before it, and an empty path matches nothing instead of
// everything.
TEST_F(SimulatedServerTest, FindsTheServerByItsImagePathTail) {
  const std::string image = Utf8(install.Image());
  std::string upper = image;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path;
    bool found;
  } cases[] = {
      {image, true},
      {upper, true},
      {"\\binaries\\win64\\tarvoksandboxserver-win64-shipping.exe", true},
      {"TarvokSandboxServer-Win64-Shipping.exe", true},
      {"\\Other\\TarvokSandboxServer-Win64-Shipping.exe", false},
      {image + "x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The old value shows that a search without a result clears the output.
    std::string found = "previous";
    const std::uint32_t id = win32::FindProcessByImagePath(c.path, found);
    if (c.found) {
      EXPECT_EQ(id, server->Id()) << c.path;
      EXPECT_TRUE(kv::EqualsNoCase(found, image)) << found;
    } else {
      EXPECT_EQ(id, 0u) << c.path;
      EXPECT_EQ(found, "");
    }
  }
  EXPECT_TRUE(kv::EqualsNoCase(win32::GetProcessImagePath(server->Id()), image));
}

TEST_F(SimulatedServerTest, ProcessFacts) {
  EXPECT_TRUE(win32::IsProcessRunning(server->Id()));
  EXPECT_EQ(win32::GetParentProcessId(server->Id()), GetCurrentProcessId());
  EXPECT_EQ(win32::GetParentProcessId(0xFFFFFFF0u), win32::kNoProcessId);
  EXPECT_EQ(win32::FindProcessWindow(GetCurrentProcessId()), nullptr);
  EXPECT_EQ(win32::TestCaptureConsole(server->Id()), "") << "a windowed process has no console";

  auto process = win32::OpenProcessFullAccess(server->Id());
  ASSERT_TRUE(process);
  win32::ProcessMemoryCounters memory;
  ASSERT_TRUE(process->GetMemoryCounters(memory));
  EXPECT_GT(memory.workingSetSize, 0u);
  win32::ProcessTimes times;
  ASSERT_TRUE(process->GetTimes(times));
  FILETIME nowFt;
  GetSystemTimeAsFileTime(&nowFt);
  // File times count units of 100 ns in two 32-bit halves. 600 * 10,000,000 units are ten minutes,
  // so the server must have been created within the last ten minutes and not after now.
  const std::uint64_t now = (std::uint64_t{nowFt.dwHighDateTime} << 32) | nowFt.dwLowDateTime;
  EXPECT_GT(times.creation, now - 600ull * 10'000'000);
  EXPECT_LE(times.creation, now);

  EXPECT_EQ(process->GetPriority(), win32::kNormalPriorityClass);
  ASSERT_TRUE(process->SetPriority(win32::kHighPriorityClass));
  EXPECT_EQ(process->GetPriority(), win32::kHighPriorityClass);
  std::uint64_t mask = 0, system = 0;
  ASSERT_TRUE(process->GetAffinity(mask, system));
  EXPECT_NE(system, 0u);
  // Mask 1 has just the lowest bit set, which confines the server to the first processor.
  ASSERT_TRUE(process->SetAffinity(1));
  ASSERT_TRUE(process->GetAffinity(mask, system));
  EXPECT_EQ(mask, 1u);

  EXPECT_FALSE(win32::IsProcessRunning(0xFFFFFFF0u));
}

// With a close delay of 100 ms the server should be gone long before the 10 s time-out, so the 8 s
// bound tells a proper close from a termination. The exit code cannot: the hung server below also
// ends with 0. The log line is the proof.
TEST_F(SimulatedServerTest, ClosingServerEndsByItselfInTime) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(win32::CloseOrTerminateProcess(server->Id(), 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "waited for the time-out instead";
  ASSERT_TRUE(server->WaitEnd(2000));
  EXPECT_EQ(server->ExitCode(), 0u);
  EXPECT_NE(install.ServerLog().find("LogExit: Exiting."), std::string::npos) << "it was terminated, not closed";
  EXPECT_FALSE(win32::IsProcessRunning(server->Id()));
}

TEST_F(SimulatedServerTest, HungServerIsTerminatedAfterTheTimeout) {
  install.Control("hang");
  // 800 ms covers about four reads of the control file, so the server hangs before it is asked to
  // close.
  std::this_thread::sleep_for(800ms);  // the control file is read every 200 ms
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(win32::CloseOrTerminateProcess(server->Id(), 1000));
  // The bound is 50 ms below the 1000 ms time-out, to allow for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
  ASSERT_TRUE(server->WaitEnd(5000));
  EXPECT_EQ(server->ExitCode(), 0u);
  EXPECT_EQ(install.ServerLog().find("LogExit: Exiting."), std::string::npos);
  EXPECT_FALSE(win32::CloseOrTerminateProcess(0xFFFFFFF0u, 100)) << "no such process";
}

// The whole poll on the real server: found in its installation, adopted, then steered.
TEST_F(SimulatedServerTest, PollFindsAndSteersTheServer) {
  hw::Installation installation;
  hw::LayoutInputs inputs;
  inputs.baseFolder = Utf8(install.Root()) + "\\";
  installation.SetInputs(inputs);
  hw::ServerProcess poll(win32::SystemProcessApi(), kv::SystemClock(), installation.Layout());

  {
    // The engine library reports these instead of its built-in values.
    std::ofstream version(install.Image().parent_path() / "Kelvane.version", std::ios::binary);
    // Must be written before the first poll, whose revision and snapshot are checked below. The
    // enclosing block closes the stream, so the text is on disk by then.
    version << "Revision=60606\r\nSnapshot=1.2.3\r\n";
  }

  const hw::PollResult first = poll.PollServerProcess(false, false, hw::ServerWishes{});
  ASSERT_TRUE(first.running);
  EXPECT_EQ(poll.ServerProcessId(), server->Id());
  EXPECT_TRUE(kv::StartsWithNoCase(poll.ServerProcessPath(), installation.Layout().m_ServerFolder))
      << poll.ServerProcessPath();
  EXPECT_EQ(poll.ServerRevision(), "60606");
  EXPECT_EQ(poll.ServerSnapshot(), "1.2.3");
  EXPECT_TRUE(poll.ServerMemoryInfoValid());
  // The server was started without a priority flag and runs in the normal class, which the poll
  // reports as index 0. Index 1 in the next poll is above normal.
  ASSERT_TRUE(first.adoptedPriorityIndex);
  EXPECT_EQ(*first.adoptedPriorityIndex, 0);

  // The window's choice: above normal.
  (void)poll.PollServerProcess(false, false, hw::ServerWishes{1, 0, {}});
  // Reads the priority through a handle of its own, so the check rests on the system's answer and
  // not on what the poll remembers.
  auto process = win32::OpenProcessFullAccess(server->Id());
  ASSERT_TRUE(process);
  EXPECT_EQ(process->GetPriority(), win32::kAboveNormalPriorityClass);

  // Stop: the server is asked to close through its window and ends by itself.
  EXPECT_TRUE(poll.RequestClose());
  ASSERT_TRUE(server->WaitEnd(10000));
  // Ended, though this test still holds a handle to it: no longer found.
  EXPECT_FALSE(poll.PollServerProcess(false, false, hw::ServerWishes{}).running);
  EXPECT_EQ(win32::GetProcessImagePath(server->Id()), "");
  EXPECT_NE(install.ServerLog().find("LogExit: Exiting."), std::string::npos);
}

TEST(ProcessTools, StartProcessGetOutputCollectsOutputAndExitCode) {
  std::string output = "unchanged";
  std::uint32_t exitCode = 77;
  // Drops messages left by earlier calls, so that exactly one is found after the failed start.
  win32::TakeErrorContext();
  EXPECT_FALSE(win32::StartProcessGetOutput("hw-no-such-program-4711.exe /x", output, exitCode));
  EXPECT_EQ(output, "unchanged");
  const auto context = win32::TakeErrorContext();
  ASSERT_EQ(context.size(), 1u);
  // rfind with position 0 is a prefix test. Code 2 is "file not found"; the system's text in the
  // parentheses is left out because it depends on the language of Windows.
  EXPECT_EQ(context[0].rfind("StartProcessGetOutput failed with error code 2 (", 0), 0u) << context[0];
  EXPECT_NE(context[0].find(") when trying to execute 'hw-no-such-program-4711.exe /x'"), std::string::npos);

  ASSERT_TRUE(win32::StartProcessGetOutput("cmd /c echo hello from cmd", output, exitCode));
  EXPECT_EQ(output, "hello from cmd\r\n");
  EXPECT_EQ(exitCode, 0u);

  // The echo goes to standard error, so this shows that both streams are collected. An exit code
  // other than 0 is a result and not a failure of the call.
  ASSERT_TRUE(win32::StartProcessGetOutput("cmd /c echo to-error 1>&2 & exit 3", output, exitCode));
  EXPECT_NE(output.find("to-error"), std::string::npos);
  EXPECT_EQ(exitCode, 3u);
}

TEST(ProcessTools, AdaptersHaveAddressesAndHardwareAddressShape) {
  const std::regex dotted(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
  // Pairs of upper-case hex digits joined by dashes, such as "00-1A-2B". The outer group is
  // optional, so an adapter without a hardware address may give an empty string.
  const std::regex hardware(R"(([0-9A-F]{2}(-[0-9A-F]{2})*)?)");
  for (const win32::AdapterInfo& adapter : win32::ListAdapters()) {
    ASSERT_FALSE(adapter.addresses.empty()) << adapter.description;
    for (const std::string& address : adapter.addresses) {
      EXPECT_NE(address, "0.0.0.0") << adapter.description;
      EXPECT_TRUE(std::regex_match(address, dotted)) << address;
    }
    EXPECT_TRUE(std::regex_match(adapter.hardwareAddress, hardware)) << adapter.hardwareAddress;
  }
}

// The clipboard is shared by the whole session, so this replaces what it held, and a program
// copying at the same moment could disturb the result.
TEST(ProcessTools, ClipboardRoundTrip) {
  ASSERT_TRUE(win32::SetClipboardText("Hostwarden clipboard 42"));
  std::string text;
  ASSERT_TRUE(win32::GetClipboardText(text));
  EXPECT_EQ(text, "Hostwarden clipboard 42");
}

TEST(ProcessTools, ShellEnvironmentAndLibrarySeams) {
  // ShellExecute reports success with a value above 32, so 32 or less means that the missing file
  // was refused.
  EXPECT_LE(win32::ShellOpen(nullptr, "Z:\\no\\such\\file-4711.exe", ""), 32u);

  ASSERT_TRUE(win32::SetEnvironmentText("HW_PROCESS_TOOLS_TEST", ":~0x20000000"));
  wchar_t value[64] = {};
  // Reads the value back with the Windows call, to show that the colon and tilde arrive unchanged.
  // The buffer is zeroed, so a variable that was not set would compare as an empty string.
  GetEnvironmentVariableW(L"HW_PROCESS_TOOLS_TEST", value, 64);
  EXPECT_EQ(std::wstring(value), L":~0x20000000");

  EXPECT_EQ(win32::OpenLibrary(Utf8(BuildPath(HW_GAMESERVER_PAYLOAD) / "missing.dll")), nullptr);
  // The library is loaded straight from the payload in the build tree, so this test needs neither
  // an installation nor a running server.
  auto library = win32::OpenLibrary(
      Utf8(BuildPath(HW_GAMESERVER_PAYLOAD) / "TarvokSandbox" / "Binaries" / "Win64" / facts::kEngineLibraryName));
  ASSERT_TRUE(library);
  EXPECT_NE(library->GetSymbol(facts::kVersionInfoExport), nullptr);
  EXPECT_NE(library->GetSymbol(facts::kVersionInfoFreeExport), nullptr);
  EXPECT_EQ(library->GetSymbol("NoSuchExport"), nullptr);
}

// Bytes in use in a heap, walked while it is locked.
std::size_t BusyBytes(HANDLE heap) {
  std::size_t busy = 0;
  PROCESS_HEAP_ENTRY entry{};
  HeapLock(heap);
  while (HeapWalk(heap, &entry))
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
  HeapUnlock(heap);
  return busy;
}

// The version is probed once for every run of the server, for months on end: each probe loads
// the engine library into this process and unloads it again. That must leave the C runtime's
// heap and the process heap as they were (a library carrying its own C++ runtime left 73 KB
// behind for every load).
TEST(ProcessTools, VersionProbesLeaveTheHeapsAsTheyWere) {
  const std::string library =
      Utf8(BuildPath(HW_GAMESERVER_PAYLOAD) / "TarvokSandbox" / "Binaries" / "Win64" / facts::kEngineLibraryName);
  const HANDLE heaps[] = {reinterpret_cast<HANDLE>(_get_heap_handle()), GetProcessHeap()};
  const char* const names[] = {"C runtime heap", "process heap"};
  ASSERT_TRUE(hw::ProbeServerVersion(win32::SystemProcessApi(), library).read);  // what a first load sets up
  std::size_t before[2];
  for (int i = 0; i < 2; ++i) before[i] = BusyBytes(heaps[i]);
  constexpr int kProbes = 40;
  for (int probe = 0; probe < kProbes; ++probe) {
    const hw::ServerVersion version = hw::ProbeServerVersion(win32::SystemProcessApi(), library);
    ASSERT_TRUE(version.read);
    ASSERT_FALSE(version.revision.empty());
  }
  for (int i = 0; i < 2; ++i) {
    const std::size_t after = BusyBytes(heaps[i]);
    EXPECT_LT(after > before[i] ? after - before[i] : 0, 64u * 1024)
        << names[i] << ": " << before[i] << " bytes in use before " << kProbes << " probes, " << after << " after";
  }
}

}  // namespace

// The error context is kept per thread. Threads that have used it end all the time (a worker's
// thread ends when it has been idle a while): their ends must leave the heap whole.
TEST(ProcessTools, ErrorContextSurvivesItsThreadsEnding) {
  for (int round = 0; round < 200; ++round) {
    std::thread user([round] {
      if (round % 2 == 0) win32::AddErrorContext(std::string(64 + round, 'x'));  // left behind
      if (round % 3 == 0) {
        win32::AddErrorContext("taken");
        (void)win32::TakeErrorContext();
      }
    });
    user.join();
    std::vector<std::string> churn(32, std::string(48, 'y'));  // reuses what a thread's end freed
  }
  EXPECT_TRUE(win32::TakeErrorContext().empty());
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}
