#pragma once
// The program's subsystems wired as the program wires them, over fakes: a scripted process table
// (FakeProcessApi), a scripted SteamCMD (FakeSteamCmdSystem), a clock the test moves, a task worker
// that runs its jobs at once (their completions wait until the test runs them) and a notice worker
// the test may hold. SubsystemRig stops there (tests of one subsystem drive it themselves);
// SupervisorRig adds the supervisor (driven without a window, as a test hands it window values);
// WindowRig adds the main window over in-memory controls and drives it as its timers would.
//
// Notices go to a web hook address of a scheme no transfer supports, so every notice fails at
// once and is logged with its expanded text: SentNotices() reads them back in order.
//
// Only one rig may live at a time (it installs the program's clock, the message box handler and
// the log capture).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeDesktop.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "ManualWorker.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/SettingsView.h"
#include "Tools/Hostwarden/Network/NetworkJobs.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Tools/Hostwarden/Supervisor/Supervisor.h"
#include "Win32Toolbox/DialogControls.h"
#include "Win32Toolbox/MessageBox.h"

namespace hwtest {

inline constexpr std::uint32_t kServerId = 4242;
inline constexpr std::uint32_t kConsoleId = 700;   // the command interpreter of a SteamCMD run
inline constexpr std::uint32_t kSteamCmdId = 701;  // SteamCMD itself
// A web hook no transfer can reach: the notice fails at once and its text is logged.
inline constexpr const char* kNoticeHook = "hwtest://notices/webhooks/1/x";

// The notices that went out, in order: the expanded text of every notice logged as failed at
// the unreachable web hook.
inline std::vector<std::string> NoticesIn(const std::vector<CapturedLine>& lines) {
  static const std::string kBefore = "SendDiscordWebhookMessage: Failed sending the message '";
  static const std::string kAfter = "' to the Discord Webhook URL '";
  std::vector<std::string> notices;
  for (const CapturedLine& line : lines) {
    if (line.message.compare(0, kBefore.size(), kBefore) != 0) continue;
    const std::size_t end = line.message.rfind(kAfter);
    if (end == std::string::npos || end < kBefore.size()) continue;
    notices.push_back(line.message.substr(kBefore.size(), end - kBefore.size()));
  }
  return notices;
}

class SubsystemRig {
 public:
  SubsystemRig() {
    kv::SetClockForTesting([this] { return clock.NowUtc(); });
    hw::LayoutInputs inputs;
    inputs.baseFolder = folder / "Base" + "\\";
    MakeFolder(inputs.baseFolder);
    installation.SetInputs(inputs);
    settings.SetRootFolder(inputs.baseFolder);
    settings.SetConfigFolder(Layout().m_ConfigFolder);

    steamCmd.batchPath = Layout().m_SteamCmdBatchPath;
    steamCmd.steamCmdImage = Layout().m_SteamCmdPath;
    steamCmd.launchedConsole = kConsoleId;
    steamCmd.steamCmdId = kSteamCmdId;
    steamCmd.parentOfSteamCmd = kConsoleId;
    PutFileAt(Layout().m_SteamCmdPath, "program");
  }
  virtual ~SubsystemRig() { kv::SetClockForTesting({}); }
  SubsystemRig(const SubsystemRig&) = delete;
  SubsystemRig& operator=(const SubsystemRig&) = delete;

  const hw::InstallationLayout& Layout() const { return installation.Layout(); }

  // The server's files as SteamCMD installs them (the running image and the engine library).
  void InstallServer() {
    PutFileAt(ServerImage(), "x");
    PutFileAt(Layout().m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\Kelvane.dll", "x");
  }
  void UninstallServer() { std::filesystem::remove_all(SystemPath(Layout().m_ServerFolder)); }
  // The image path as the installed-file search reports it.
  std::string ServerImage() const {
    return Layout().m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe";
  }
  // A server process of this installation, up for an hour, with a window that takes close
  // requests.
  FakeProcess& RunServer(std::uint32_t id = kServerId) {
    FakeProcess& p = api.processes[id];
    p.image = ServerImage();
    p.window = reinterpret_cast<kv::WindowHandle>(static_cast<std::uintptr_t>(0x1000 + id));
    p.times.creation = clock.NowUtc() - 3600 * kv::kTicksPerSecond;
    return p;
  }
  void EndServer(std::uint32_t id = kServerId) { api.processes.erase(id); }
  // SteamCMD's console closes: the run is over.
  void EndSteamCmd() {
    steamCmd.running.erase(kConsoleId);
    steamCmd.started = false;
  }
  // Launches of the server's starter handed to the shell.
  std::size_t Launches() const {
    const std::string prefix = Layout().m_ServerExePath + "|";
    return static_cast<std::size_t>(std::count_if(api.shellOpens.begin(), api.shellOpens.end(), [&](const std::string& s) {
      return s.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  // The command line of the last launch.
  std::string LastLaunchParameters() const {
    const std::string prefix = Layout().m_ServerExePath + "|";
    for (auto it = api.shellOpens.rbegin(); it != api.shellOpens.rend(); ++it)
      if (it->compare(0, prefix.size(), prefix) == 0) return it->substr(prefix.size());
    return {};
  }
  // A second of the clocks (the program's and SteamCMD's).
  void AdvanceSecond() {
    clock.Advance(kv::kTicksPerSecond);
    steamCmd.nowMs += 1000;
  }
  void AdvanceSeconds(unsigned seconds) {
    for (unsigned i = 0; i < seconds; ++i) AdvanceSecond();
  }
  std::vector<std::string> SentNotices() { return NoticesIn(log.Lines()); }

  ScratchFolder folder;
  LogCapture log;
  kv::ManualClock clock{kv::FromUnixSeconds(1'750'000'000)};
  FakeProcessApi api;
  FakeSteamCmdSystem steamCmd;
  FakeDesktop desktop;  // clipboard, pickers, adapters and registry of the window's commands
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker taskWorker{completions};
  ManualWorker noticeWorker{completions};
  hw::Installation installation;
  hw::Settings settings{kSystemMask};
  hw::ServerProcess server{api, clock, installation.Layout()};
  hw::SteamCmdRunner steamCmdRunner{steamCmd, taskWorker, clock, installation.Layout()};
  hw::ServerLogMonitor logMonitor{installation.Layout()};
  hw::Notifier notifier{noticeWorker, clock};
  hw::RestartScheduler scheduler;
  hw::Lifecycle lifecycle{server, steamCmdRunner, logMonitor, notifier,          scheduler,
                          taskWorker, api,         clock,      installation.Layout()};
};

// The supervisor over the subsystems, without a window.
class SupervisorRig : public SubsystemRig {
 public:
  hw::StatusBoard statusBoard;
  hw::Supervisor supervisor{hw::SupervisorParts{"1.7.3", installation, settings, server, steamCmdRunner, logMonitor,
                                                scheduler, lifecycle, statusBoard, completions, clock, nullptr,
                                                kv::IsQuestionOpen}};
};

// The application the window takes its title and version from.
class RigApplication final : public kv::Application {
 public:
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override { return "1.7.3"; }
};

// The main window over the subsystems, created as the program creates it (its start-up values
// shown, the first refresh and second done). Message boxes are answered by `answer` and recorded;
// `onMessage` runs while a box is open. Only one rig may live at a time (it installs the message
// box handler).
class WindowRig : public SupervisorRig {
 public:
  WindowRig() { Create(); }
  // `prepare` runs on the subsystems before the window is created (adapters, registry values).
  template <typename Prepare>
  explicit WindowRig(Prepare prepare) {
    prepare(static_cast<SubsystemRig&>(*this));
    Create();
  }
  ~WindowRig() override { kv::SetMessageBoxHandlerForTesting({}); }

  // One second of the window's timer, then what the workers finished.
  void Second() {
    AdvanceSecond();
    window.Second();
    window.RunCompletions();
  }
  void Seconds(unsigned count) {
    for (unsigned i = 0; i < count; ++i) Second();
  }
  // A click (or menu item) and a drop-down's selection change, as the window receives them.
  void Click(int id) { window.OnCommand(id, 0); }
  void SelectItem(int id, int index) {
    controls->SetSelection(id, index);
    window.OnCommand(id, 1);
  }

  // Changes the saved settings and shows them in the window, as a load of the files would.
  void Save(const std::function<void(SettingsRecord&)>& change) {
    change(settings.Record());
    hw::SettingsView view(*controls, settings);
    for (SettingsDocument document : {SettingsDocument::RootLauncher, SettingsDocument::Launcher,
                                      SettingsDocument::Engine, SettingsDocument::ServerSettings,
                                      SettingsDocument::Game})
      view.ShowDocument(document, settings);
  }
  // Notices go to the unreachable web hook (saved and shown). A notice takes the window's values
  // as the last second read them.
  void RecordNotices() {
    Save([](SettingsRecord& r) {
      r.m_DiscordEnabled = true;
      r.m_DiscordWebHooks = kNoticeHook;
    });
  }

  int StartStopIcon() const { return controls->GetIcon(IDC_START_STOP); }
  bool StartStopEnabled() const { return controls->IsEnabled(IDC_START_STOP); }

  // The network diagnostics over scripted operations, their jobs on workers the test may hold:
  // a fetch answers `fetchAnswer` (nothing until set) and notes the local address it left
  // through; the port test notes its plan and reports `portOutcome`, port by port.
  std::optional<std::string> fetchAnswer;
  std::vector<std::string> fetchedThrough;
  hw::PortTestOutcome portOutcome;
  std::vector<hw::PortTestPlan> portPlans;
  std::vector<std::string> serviceBases;  // of every request, fetches and tests
  ManualWorker addressWorker{completions};
  ManualWorker portWorker{completions};
  hw::NetworkJobs network{addressWorker, portWorker, completions, NetworkOperations()};

  RigApplication application;
  hw::LauncherLog launcherLog;
  std::vector<int> exits;  // the program's ends the window asked for (it is never ended here)
  hw::MainWindow window{hw::MainWindowParts{application, supervisor, installation, settings, server, steamCmdRunner,
                                            logMonitor, scheduler, launcherLog, completions, &desktop,
                                            [this](int code) { exits.push_back(code); }, &network}};
  kv::win32::MemoryDialogControls* controls = nullptr;
  std::vector<std::string> messages;
  std::function<void()> onMessage;
  int answer = kv::sys::mb::kAnswerYes;

 private:
  hw::NetworkJobs::Operations NetworkOperations() {
    hw::NetworkJobs::Operations operations;
    operations.fetchAddress = [this](const std::string& serviceBase, const std::string& localIp) {
      serviceBases.push_back(serviceBase);
      fetchedThrough.push_back(localIp);
      return fetchAnswer;
    };
    operations.testPorts = [this](const std::string& serviceBase, const hw::PortTestPlan& plan,
                                  const hw::PortResultCallback& onResult) {
      serviceBases.push_back(serviceBase);
      portPlans.push_back(plan);
      for (int port = 0; port < hw::kPortTestCount; ++port)
        onResult(static_cast<hw::PortTestPort>(port), portOutcome.results[port]);
      return portOutcome;
    };
    return operations;
  }

  void Create() {
    auto memory = std::make_unique<kv::win32::MemoryDialogControls>();
    controls = memory.get();
    window.SetControls(std::move(memory));
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned) {
      messages.push_back(text);
      if (onMessage) onMessage();
      return answer;
    });
    window.OnInitWindow();
  }
};

}  // namespace hwtest
