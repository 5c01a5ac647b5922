#pragma once
// The supervisor decides what happens to the server, each second and each five seconds, with
// nobody at the desk: the status poll, the life-cycle tick with the restart schedule and the
// hang check, the server log, the settings files edited outside the program, the branch in use,
// the status published for other threads, and the operations the status page asks for. It has no
// window: the main window hands it the values it shows (WindowValues), forwards what the
// operator does, and shows what the supervisor decided (its view and its events).
//
// Which of the window's values count and where the saved settings count instead is decided in
// one place, BuildSupervisorInputs. Everything here runs on the owner's thread (the window's);
// other threads reach the supervisor only through Post (RemoteControl), which goes through the
// completion queue, and read the status board.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/Status/DayHistory.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Tools/Hostwarden/Supervisor/SupervisorInputs.h"
#include "Tools/Hostwarden/Updates/UpdateChecker.h"
#include "Win32Toolbox/SystemInfo.h"

namespace hw {

// Who takes the web page settings over when they were loaded (the status page's server).
class WebPageSettingsListener {
 public:
  virtual ~WebPageSettingsListener() = default;
  virtual void ApplyWebPageSettings(bool enabled, int port, const std::string& password) = 0;
  // The launcher's options of the root file (the sessions' limits, the host names).
  virtual void ApplyLauncherOptions(const LauncherOptions& options) { (void)options; }
};

// The subsystems the supervisor drives, all owned by the program's composition.
struct SupervisorParts {
  std::string version;  // the program's version, for the notices and the status page
  Installation& installation;
  Settings& settings;
  ServerProcess& server;
  SteamCmdRunner& steamCmd;
  ServerLogMonitor& log;
  RestartScheduler& scheduler;
  Lifecycle& lifecycle;
  StatusBoard& statusBoard;
  std::shared_ptr<kv::CompletionQueue> completions;
  const kv::Clock& clock;
  WebPageSettingsListener* webPage = nullptr;
  // Whether a question waits for the operator's answer: the life cycle and remote operations
  // wait for it (empty: never).
  std::function<bool()> questionOpen;
};

// What the window must do besides showing the view, gathered since it last asked.
struct SupervisorEvents {
  LifecycleEvents lifecycle;     // messages for the operator, the SteamCMD tab, Validate Files
  bool refreshWindow = false;    // a stop or restart was carried out: the window refreshes
  bool titleChanged = false;     // the caption's parts changed (server, map, branch)
  bool serverStarted = false;    // the server was found running: its log comes to the front
  bool branchChanged = false;    // another installation is in use: its log and players
  // The server's priority or processors changed from outside: the window adopts them.
  std::optional<int> adoptedPriorityIndex;
  std::optional<std::uint64_t> adoptedAffinityMask;
  // An update check started or ended (the check button follows IsCheckingForUpdates).
  bool updateCheckChanged = false;
  // The operator's update check has finished: its report (the window adds its own lines).
  std::optional<std::string> updateCheckReport;
};

// What the five-second refresh read.
struct RefreshOutcome {
  // The documents that were read again (their fields are new in the record).
  std::vector<SettingsDocument> reloaded;
  LogRefresh log;
};

class Supervisor final : public RemoteControl {
 public:
  explicit Supervisor(const SupervisorParts& parts);
  ~Supervisor() override;

  // ---- The cycle ----

  // Every second: the machine's sample, the operations that waited for a question's answer,
  // the status poll, the life-cycle tick, the last day's record (a sample once a minute) and
  // the status published. `window` is what the window
  // shows now.
  LifecycleView Second(const WindowValues& window);
  // Every five seconds (and after commands): the auto-start box, the restart request file or
  // the end of a delayed restart, the settings files edited outside the program and the branch.
  // The restart schedule is computed by ComputeRestartSchedule, which the window's change
  // detection runs as values are typed.
  RefreshOutcome Refresh(const WindowValues& window);
  // The server log's new lines (the window shows them).
  LogRefresh ReadServerLog();
  // The restart schedule from the window's restart settings.
  void ComputeRestartSchedule(const WindowValues& window);
  // The start-up check: finds the server without applying anything.
  PollResult FindServer();
  SupervisorEvents TakeEvents();

  // ---- The operator's commands (the window asks its questions first) ----

  // Polls afresh: what runs now. Commands decide on it.
  bool PollNow(const WindowValues& window);
  void StartFromWindow(const WindowValues& window);
  void StopFromWindow(const WindowValues& window);
  void RestartFromWindow(const WindowValues& window);
  void ToggleDelayedRestart(const WindowValues& window);
  void SendMessageToPlayers(const std::string& message, const WindowValues& window);
  // A save whose changes need the server to redeploy: Discord hears why, and the server restarts.
  void RestartForRedeploy(const std::string& message, const WindowValues& window);
  // The branch in use changes to the other one (saved at once); a running server is stopped first.
  // False when the choice could not be saved.
  [[nodiscard]] bool SwitchBranch(const WindowValues& window);
  [[nodiscard]] bool ToggleLiveModsOnPublicBeta();
  // The branch flags of the record applied to the installation (at once, or once a running
  // server of the installation in use has stopped).
  void ApplyBranchChoice();
  // The web page settings of the record handed to the status page.
  void ApplyWebPageSettings();

  // ---- Update checks (UpdateChecks.cpp) ----

  // The checker that runs the checks on its own worker (none: no check starts).
  void SetUpdateChecker(UpdateChecker* checker) { m_UpdateChecker = checker; }
  // At an expiry of the background check's timer: whether a check is to start now, with the
  // window's values (the strategy as shown, the warning pickers) and the restart schedule.
  bool BackgroundCheckDue(const WindowValues& window);
  // Starts an update check of the server and of the mod list as the window shows it. The
  // operator's check (`byOperator`) hands its report back through the events. False when no
  // check starts (one runs already: logged).
  bool StartUpdateCheck(const WindowValues& window, bool byOperator);
  bool IsCheckingForUpdates() const { return m_UpdateChecker && m_UpdateChecker->IsChecking(); }

  // ---- Other threads ----

  // RemoteControl: the status page's operations. Any thread; carried out on the owner's thread.
  bool Post(RemoteOperation operation) override;

  // ---- What the window shows ----

  const kv::sys::SystemMonitor& System() const { return m_System; }
  // The status line's first part.
  const std::string& StatusText() const { return m_Parts.lifecycle.StatusText(); }
  bool IsRunning() const { return m_Parts.server.IsRunning(); }
  bool IsRunningSteadily() const { return m_Parts.lifecycle.IsRunningSteadily(); }
  // The after-stop work (script, backup) or the start-up script runs.
  bool IsWorkRunning() const { return m_Parts.lifecycle.IsWorkRunning(); }
  bool IsDelayedRestartPending() const { return m_Parts.scheduler.IsDelayedRestartPending(); }
  // The external address the notices and the status page show; empty until known.
  // A fetched address that differs from the one held: the notices use it at once, and
  // `changeLine` (set when it replaced an earlier address) goes to Discord as the extra line of
  // the ready notice while the server runs, so the players get the new connection link.
  void ExternalAddressChanged(const std::string& address, const std::string& changeLine);
  const std::string& ExternalAddress() const { return m_ExternalIP; }
  // The inputs as the last cycle built them.
  const SupervisorInputs& Inputs() const { return m_Inputs; }

 private:
  bool QuestionOpen() const;
  void BuildInputs(const WindowValues& window, InputMode mode);
  LifecycleInputs TickInputs() const;
  void ApplyPoll(const PollResult& poll);
  PollResult Poll();
  void RunRemote(RemoteOperation operation);
  void RunDeferredRemote();
  void ReloadSettings(RefreshOutcome& outcome);
  // The minute's sample and the restarts and crashes since the last second, into the last day.
  void RecordHistory();
  void PublishSnapshot();
  void GatherLifecycleEvents();
  UpdateCheckRequest BuildUpdateCheckRequest();
  void ApplyUpdateCheckResult(const UpdateCheckResult& result, bool byOperator, std::int64_t longestWarningDelaySeconds);

  SupervisorParts m_Parts;
  kv::sys::SystemMonitor m_System;
  WindowValues m_Window;      // the window's values as last handed in
  SupervisorInputs m_Inputs;  // built from them for the cycle under way
  std::string m_ExternalIP;
  bool m_BranchSwitchPending = false;
  std::deque<RemoteOperation> m_DeferredRemote;  // waiting for a question's answer
  std::uint64_t m_SnapshotSequence = 0;
  // The last day: recorded here, handed to the snapshots as one shared copy that is replaced
  // only when something was recorded.
  DayHistory m_History;
  std::shared_ptr<const DayHistory> m_PublishedHistory;
  double m_CpuLoadSum = 0;  // the machine's load of the seconds since the last sample
  unsigned m_CpuLoadSeconds = 0;
  std::uint64_t m_RestartsSeen = 0;
  std::uint64_t m_CrashesSeen = 0;
  SupervisorEvents m_Events;
  // Remote operations posted from other threads reach the owner through the completion queue
  // while the supervisor lives; afterwards they are dropped.
  std::shared_ptr<Supervisor*> m_Self;
  UpdateChecker* m_UpdateChecker = nullptr;
};

}  // namespace hw
