#pragma once
// The main window over the program's subsystems on fakes (process table, SteamCMD, clock,
// workers that run at once), with in-memory controls and a scripted desktop, created as the
// program creates it. For tests of the window's own commands: message boxes are answered with
// `answer` and recorded. Only one rig may live at a time (it installs the message box handler).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeDesktop.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/App/StatusSnapshot.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Win32Toolbox/DialogControls.h"
#include "Win32Toolbox/MessageBox.h"

namespace hwtest {

class CommandRigApplication final : public kv::Application {
 public:
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override { return "1.7.3"; }
};

// The subsystems, built before the window (members are built in order).
struct CommandRigParts {
  CommandRigParts() {
    hw::LayoutInputs inputs;
    inputs.baseFolder = folder / "Base" + "\\";
    MakeFolder(inputs.baseFolder);
    installation.SetInputs(inputs);
    settings.SetRootFolder(inputs.baseFolder);
    settings.SetConfigFolder(installation.Layout().m_ConfigFolder);
  }

  ScratchFolder folder;
  kv::ManualClock clock{kv::FromUnixSeconds(1'750'000'000)};
  FakeProcessApi api;
  FakeSteamCmdSystem steamCmd;
  FakeDesktop desktop;
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker taskWorker{completions};
  kv::ImmediateWorker noticeWorker{completions};
  hw::Installation installation;
  hw::Settings settings{kSystemMask};
  hw::ServerProcess server{api, clock, installation.Layout()};
  hw::SteamCmdRunner steamCmdRunner{steamCmd, taskWorker, clock, installation.Layout()};
  hw::ServerLogMonitor logMonitor{installation.Layout()};
  hw::Notifier notifier{noticeWorker, clock};
  hw::RestartScheduler scheduler;
  hw::Lifecycle lifecycle{server, steamCmdRunner, logMonitor, notifier, scheduler,
                          taskWorker, api, clock, installation.Layout()};
  CommandRigApplication application;
  hw::LauncherLog launcherLog;
  hw::StatusBoard statusBoard;
};

class CommandWindowRig : public CommandRigParts {
 public:
  // `prepare` runs before the window is created (adapters, registry values).
  template <typename Prepare>
  explicit CommandWindowRig(Prepare prepare) {
    prepare(static_cast<CommandRigParts&>(*this));
    Create();
  }
  CommandWindowRig() { Create(); }
  ~CommandWindowRig() { kv::SetMessageBoxHandlerForTesting({}); }
  CommandWindowRig(const CommandWindowRig&) = delete;
  CommandWindowRig& operator=(const CommandWindowRig&) = delete;

  const hw::InstallationLayout& Layout() const { return installation.Layout(); }
  // A click (or menu item) and a drop-down's selection change, as the window receives them.
  void Click(int id) { window.OnCommand(id, 0); }
  void SelectItem(int id, int index) {
    controls->SetSelection(id, index);
    window.OnCommand(id, 1);
  }

  hw::MainWindow window{hw::MainWindowParts{application, installation, settings, server, steamCmdRunner, logMonitor,
                                            scheduler, lifecycle, launcherLog, statusBoard, completions, nullptr,
                                            &desktop}};
  kv::win32::MemoryDialogControls* controls = nullptr;
  std::vector<std::string> messages;
  int answer = kv::sys::mb::kAnswerYes;

 private:
  void Create() {
    auto memory = std::make_unique<kv::win32::MemoryDialogControls>();
    controls = memory.get();
    window.SetControls(std::move(memory));
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned) {
      messages.push_back(text);
      return answer;
    });
    window.OnInitWindow();
  }
};

}  // namespace hwtest
