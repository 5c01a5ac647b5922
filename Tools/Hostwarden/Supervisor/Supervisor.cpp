// The supervisor: the once-a-second cycle, the five-second refresh, the operator's and the status
// page's operations, and the status published for other threads.
#include "Tools/Hostwarden/Supervisor/Supervisor.h"

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"

namespace hw {

using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

const char* BranchName(bool publicBeta) { return publicBeta ? "Public Beta" : "Live"; }

// Remote operations waiting for a question's answer: a few at most (a page reloaded many times
// repeats what it already asked).
constexpr std::size_t kMostDeferredRemote = 8;

}  // namespace

bool Supervisor::QuestionOpen() const { return m_Parts.questionOpen && m_Parts.questionOpen(); }

Supervisor::Supervisor(const SupervisorParts& parts)
    : m_Parts(parts), m_Self(std::make_shared<Supervisor*>(this)) {
  m_Window = SavedAsWindowValues(m_Parts.settings);
  BuildInputs(m_Window, InputMode::WindowWhereItCounts);
}

Supervisor::~Supervisor() { *m_Self = nullptr; }

SupervisorEvents Supervisor::TakeEvents() {
  GatherLifecycleEvents();
  return std::exchange(m_Events, SupervisorEvents{});
}

void Supervisor::GatherLifecycleEvents() {
  LifecycleEvents e = m_Parts.lifecycle.TakeEvents();
  LifecycleEvents& mine = m_Events.lifecycle;
  for (OperatorMessage& message : e.messages) mine.messages.push_back(std::move(message));
  mine.showSteamCmdTab = mine.showSteamCmdTab || e.showSteamCmdTab;
  mine.refreshLogView = mine.refreshLogView || e.refreshLogView;
  mine.uncheckValidateFiles = mine.uncheckValidateFiles || e.uncheckValidateFiles;
  if (e.uncheckValidateFiles) {
    // The update run took the validation: it is not asked for again.
    m_Parts.settings.Record().m_ValidateFiles = false;
    m_Window.record.m_ValidateFiles = false;
  }
  m_Events.refreshWindow = m_Events.refreshWindow || e.refreshWindow;
}

// ---- Inputs ----

void Supervisor::BuildInputs(const WindowValues& window, InputMode mode) {
  if (&window != &m_Window) m_Window = window;
  m_Inputs = BuildSupervisorInputs(m_Parts.settings, m_Window, mode);
  // What is not a setting: the program's and the server's state.
  const ServerProcess& server = m_Parts.server;
  MessageTemplateValues& v = m_Inputs.notice.values;
  v.externalIP = m_ExternalIP;
  v.serverRevision = server.ServerRevision();
  v.serverSnapshot = server.ServerSnapshot();
  v.serverProcessId = server.ServerProcessId();
  v.branchName = "";  // the SteamCMD beta name: no setting fills it
  v.version = m_Parts.version;
}

void Supervisor::ExternalAddressChanged(const std::string& address, const std::string& changeLine) {
  m_ExternalIP = address;
  m_Inputs.notice.values.externalIP = address;
  if (!changeLine.empty() && m_Parts.server.IsRunning()) m_Parts.lifecycle.SendServerReadyNotice(changeLine, address);
}

LifecycleInputs Supervisor::TickInputs() const {
  LifecycleInputs in;
  in.questionOpen = QuestionOpen();
  in.settings = m_Inputs.lifecycle;
  in.notice = m_Inputs.notice;
  in.launch = m_Inputs.Launch();
  in.validateFiles = m_Inputs.validateFiles;
  in.longestWarningDelaySeconds = m_Inputs.LongestWarningDelaySeconds();
  in.owner = nullptr;  // the shell's windows have no owner: the supervisor has no window
  return in;
}

// ---- The poll ----

PollResult Supervisor::Poll() {
  const PollResult poll =
      m_Parts.server.PollServerProcess(false, m_Parts.steamCmd.CheckRunInProgress(), m_Inputs.wishes);
  ApplyPoll(poll);
  return poll;
}

void Supervisor::ApplyPoll(const PollResult& poll) {
  // The window takes over what changed on the process from outside; so do the wishes, so the
  // next poll does not undo it.
  if (poll.adoptedPriorityIndex) {
    m_Events.adoptedPriorityIndex = poll.adoptedPriorityIndex;
    m_Window.record.m_ProcessPriority = *poll.adoptedPriorityIndex;
    m_Inputs.wishes.priorityIndex = *poll.adoptedPriorityIndex;
  }
  if (poll.adoptedAffinityMask) {
    m_Events.adoptedAffinityMask = poll.adoptedAffinityMask;
    m_Window.record.m_ServerAffinityMask = *poll.adoptedAffinityMask;
    m_Inputs.wishes.affinityMask = *poll.adoptedAffinityMask;
  }
  if (poll.started) {
    m_Events.titleChanged = true;
    m_Events.serverStarted = true;
  }
  if (poll.stopped) {
    m_Parts.log.ClearRunningMap();
    m_Events.titleChanged = true;
    // A branch switch that waited for the server goes ahead now.
    if (m_BranchSwitchPending) ApplyBranchChoice();
  }
  if (poll.processChanged) m_Events.titleChanged = true;
}

PollResult Supervisor::FindServer() {
  return m_Parts.server.PollServerProcess(true, m_Parts.steamCmd.CheckRunInProgress(), ServerWishes{});
}

bool Supervisor::PollNow(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  return Poll().running;
}

// ---- Every second ----

LifecycleView Supervisor::Second(const WindowValues& window) {
  m_System.Sample();
  // A completion whose wake-up was lost runs now at the latest.
  if (m_Parts.completions) m_Parts.completions->RunPending();
  BuildInputs(window, InputMode::WindowWhereItCounts);
  RunDeferredRemote();
  Poll();
  const LifecycleView view = m_Parts.lifecycle.LifecycleTick(TickInputs());
  RecordHistory();
  PublishSnapshot();
  GatherLifecycleEvents();
  return view;
}

void Supervisor::RecordHistory() {
  const std::int64_t now = kv::ToUnixSeconds(m_Parts.clock.NowUtc());
  bool changed = !m_PublishedHistory;
  m_CpuLoadSum += m_System.CpuLoad();
  ++m_CpuLoadSeconds;
  const Lifecycle& lifecycle = m_Parts.lifecycle;
  for (; m_RestartsSeen < lifecycle.Restarts(); ++m_RestartsSeen, changed = true)
    m_History.AddEvent(now, DayEventKind::Restart);
  for (; m_CrashesSeen < lifecycle.Crashes(); ++m_CrashesSeen, changed = true)
    m_History.AddEvent(now, DayEventKind::Crash);
  if (m_History.WantsSample(now)) {
    const ServerProcess& server = m_Parts.server;
    DaySample sample;
    sample.players = m_Parts.log.PlayerCount();
    // The mean of the minute's once-a-second loads.
    sample.cpuLoad = static_cast<float>(m_CpuLoadSum / m_CpuLoadSeconds);
    sample.serverRunning = server.IsRunning() && server.ServerMemoryInfoValid();
    if (sample.serverRunning)
      sample.memoryMB = static_cast<std::uint32_t>(server.ServerMemoryInfo().workingSetSize >> 20);
    m_History.AddSample(now, sample);
    m_CpuLoadSum = 0;
    m_CpuLoadSeconds = 0;
    changed = true;
  }
  if (changed) m_PublishedHistory = std::make_shared<const DayHistory>(m_History);
}

void Supervisor::PublishSnapshot() {
  const SettingsRecord& saved = m_Parts.settings.Record();
  const ServerProcess& server = m_Parts.server;
  const Lifecycle& lifecycle = m_Parts.lifecycle;
  auto s = std::make_shared<StatusSnapshot>();
  s->sequence = ++m_SnapshotSequence;
  s->takenAt = m_Parts.clock.NowUtc();
  s->version = m_Parts.version;
  s->publicBeta = m_Parts.installation.Layout().m_UsePublicBetaBranch;
  s->serverName = saved.m_ServerName;
  s->operatingSystem = m_System.OperatingSystemName();
  s->systemUptime = m_System.Uptime();
  s->cpuLoad = m_System.CpuLoad();
  s->mapName = saved.m_StartupMapName;
  s->playerCount = m_Parts.log.PlayerCount();
  s->maxPlayers = saved.m_MaxPlayers;
  s->serverRevision = server.ServerRevision();
  s->serverSnapshot = server.ServerSnapshot();
  s->steamCmdRunning = m_Parts.steamCmd.IsUpdating();
  s->shuttingDown = lifecycle.IsShuttingDown();
  s->serverProcessId = server.ServerProcessId();
  s->memoryValid = server.ServerMemoryInfoValid();
  s->workingSetBytes = server.ServerMemoryInfo().workingSetSize;
  s->peakWorkingSetBytes = server.ServerMemoryInfo().peakWorkingSetSize;
  s->serverUptime = server.ServerUptime();
  s->statusText = lifecycle.StatusText();
  s->restartStatusText = m_Parts.scheduler.RestartStatusText();
  s->nextRestartTime = m_Parts.scheduler.NextRestartTime();
  s->zombieText = server.ZombieText();
  s->hangCheckNote = server.HangCheckNote();
  s->restartsTotal = lifecycle.Launches();
  s->autoStartPaused = lifecycle.IsAutoStartPaused();
  s->history = m_PublishedHistory;
  m_Parts.statusBoard.Publish(std::move(s));
}

// ---- Every five seconds ----

void Supervisor::ComputeRestartSchedule(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  const ScheduleChoice& choice = m_Inputs.schedule;
  RestartScheduleInputs in;
  in.autoRestartEnabled = choice.autoRestartEnabled;
  in.restartsPerDay = choice.restartsPerDay;
  in.baseTime = choice.baseTime;
  in.minimumUpTime = choice.minimumUpTime;
  in.warningDelays = choice.warningDelays;
  in.serverRunning = m_Parts.server.IsRunning();
  in.serverUptime = m_Parts.server.ServerUptime();
  in.nowUtc = m_Parts.clock.NowUtc();
  in.nowLocal = LocalWallClock(in.nowUtc);
  m_Parts.scheduler.Compute(in);
}

LogRefresh Supervisor::ReadServerLog() {
  const LogRefresh refresh = m_Parts.log.Refresh(m_Parts.server.IsRunning());
  if (refresh.mapNameChanged) m_Events.titleChanged = true;
  if (refresh.ready) m_Parts.lifecycle.OnServerReadyLogged();
  return refresh;
}

RefreshOutcome Supervisor::Refresh(const WindowValues& window) {
  RefreshOutcome outcome;
  BuildInputs(window, InputMode::WindowWhereItCounts);
  // Changing the auto-start box without saving keeps the server down until the next start.
  if (m_Inputs.startIfNotRunningShown != m_Parts.settings.Record().m_StartIfNotRunning)
    m_Parts.lifecycle.SetManuallyStopped();
  ReloadSettings(outcome);
  if (m_Parts.lifecycle.IsRunningSteadily()) {
    m_Parts.lifecycle.CheckRequiresRestart(m_Inputs.LongestWarningDelaySeconds());
  } else {
    m_Parts.lifecycle.CancelDelayedRestartUnlessRunning();
  }
  GatherLifecycleEvents();
  return outcome;
}

void Supervisor::ReloadSettings(RefreshOutcome& outcome) {
  Settings& settings = m_Parts.settings;
  if (settings.ReloadBranchSettings()) {
    outcome.reloaded.push_back(SettingsDocument::RootLauncher);
    if (m_Parts.webPage) m_Parts.webPage->ApplyLauncherOptions(settings.Options());
    ApplyBranchChoice();
  } else if (m_BranchSwitchPending) {
    ApplyBranchChoice();
  }
  if (settings.ReloadLauncherSettings()) {
    outcome.reloaded.push_back(SettingsDocument::Launcher);
    ApplyWebPageSettings();
  }
  if (settings.ReloadEngineSettings()) outcome.reloaded.push_back(SettingsDocument::Engine);
  if (settings.ReloadServerSettings()) outcome.reloaded.push_back(SettingsDocument::ServerSettings);
  if (settings.ReloadGameSettings()) outcome.reloaded.push_back(SettingsDocument::Game);
}

void Supervisor::ApplyWebPageSettings() {
  const SettingsRecord& r = m_Parts.settings.Record();
  if (m_Parts.webPage) m_Parts.webPage->ApplyWebPageSettings(r.m_WebPageEnabled, r.m_WebPagePort, r.m_WebPagePassword);
}

void Supervisor::ApplyBranchChoice() {
  const SettingsRecord& r = m_Parts.settings.Record();
  Installation& installation = m_Parts.installation;
  const InstallationLayout& layout = installation.Layout();
  const bool branchChanges = r.m_UsePublicBetaBranch != layout.m_UsePublicBetaBranch;
  if (branchChanges && m_Parts.server.IsRunning()) {
    // The running server belongs to the installation in use: it stays managed until it stops.
    if (!m_BranchSwitchPending)
      kv::Log(IMPORTANT, e_Hostwarden, "The branch changes to '%s' once the running server has stopped",
              BranchName(r.m_UsePublicBetaBranch));
    m_BranchSwitchPending = true;
    return;
  }
  m_BranchSwitchPending = false;
  if (!installation.ApplyBranch(r.m_UsePublicBetaBranch, r.m_UseLiveModsOnPublicBeta)) return;
  m_Parts.settings.SetConfigFolder(layout.m_ConfigFolder);
  if (branchChanges) {
    // What was found and probed belongs to the other installation.
    m_Parts.server.ForgetInstallation();
    m_Parts.log.Restart();
    m_Events.branchChanged = true;
    m_Events.titleChanged = true;
  }
}

// ---- The operator's commands ----

void Supervisor::StartFromWindow(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  // A save with redeploy reasons has requested the start already.
  if (m_Parts.lifecycle.IsStartPending()) return;
  m_Parts.lifecycle.StartGameServer(m_Inputs.Launch(), Lifecycle::StartSource::Operator);
  Poll();
  GatherLifecycleEvents();
}

void Supervisor::StopFromWindow(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  Lifecycle& lifecycle = m_Parts.lifecycle;
  lifecycle.SetRestartReason("Manual Shutdown of the Game Server has been requested");
  lifecycle.AnnounceAndStop(m_Inputs.shutdownMessage.empty() ? lifecycle.RestartReason() : m_Inputs.shutdownMessage);
  m_Events.refreshWindow = true;
  GatherLifecycleEvents();
}

void Supervisor::RestartFromWindow(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  Lifecycle& lifecycle = m_Parts.lifecycle;
  lifecycle.SetRestartReason("Manual Restart of the Game Server has been requested");
  lifecycle.AnnounceAndRestart(m_Inputs.restartMessage.empty() ? lifecycle.RestartReason() : m_Inputs.restartMessage,
                               m_Inputs.Launch());
  GatherLifecycleEvents();
}

void Supervisor::ToggleDelayedRestart(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  m_Parts.lifecycle.ToggleDelayedRestart(m_Inputs.LongestWarningDelaySeconds());
  m_Events.refreshWindow = true;
}

void Supervisor::SendMessageToPlayers(const std::string& message, const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  m_Parts.lifecycle.SendNotice(message);
}

void Supervisor::RestartForRedeploy(const std::string& message, const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  Lifecycle& lifecycle = m_Parts.lifecycle;
  lifecycle.SetRestartReason(message);
  kv::Log(IMPORTANT, e_Hostwarden, "%s", message);
  lifecycle.SendDiscordNotice(message);
  // Restarted whether or not every file was saved.
  lifecycle.RestartGameServer(m_Inputs.Launch());
  GatherLifecycleEvents();
}

bool Supervisor::SwitchBranch(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  Lifecycle& lifecycle = m_Parts.lifecycle;
  const bool fromBeta = m_Parts.installation.Layout().m_UsePublicBetaBranch;
  lifecycle.SetRestartReason(
      fmt::sprintf("The server is switching from '%s' to '%s'", BranchName(fromBeta), BranchName(!fromBeta)));
  // The players hear it before their server is asked to close.
  if (m_Parts.server.IsRunning())
    lifecycle.AnnounceAndStop(lifecycle.RestartReason());
  else
    lifecycle.SendNotice(lifecycle.RestartReason());

  m_Parts.settings.Record().m_UsePublicBetaBranch = !fromBeta;
  const bool saved = m_Parts.settings.SaveField(SettingId::UsePublicBetaBranch);
  // The other installation and its files (a running server keeps the installation it belongs to
  // until it has stopped).
  ApplyBranchChoice();
  m_Events.titleChanged = true;
  m_Events.refreshWindow = true;
  GatherLifecycleEvents();
  return saved;
}

bool Supervisor::ToggleLiveModsOnPublicBeta() {
  SettingsRecord& r = m_Parts.settings.Record();
  r.m_UseLiveModsOnPublicBeta = !r.m_UseLiveModsOnPublicBeta;
  const bool saved = m_Parts.settings.SaveField(SettingId::UseLiveModsOnPublicBeta);
  // The Workshop follows at once; the installation, its server and its settings files stay.
  Installation& installation = m_Parts.installation;
  const std::string configFolder = installation.Layout().m_ConfigFolder;
  if (installation.ApplyBranch(installation.Inputs().usePublicBetaBranch, r.m_UseLiveModsOnPublicBeta) &&
      installation.Layout().m_ConfigFolder != configFolder)
    m_Parts.settings.SetConfigFolder(installation.Layout().m_ConfigFolder);
  return saved;
}

// ---- The status page's operations ----

bool Supervisor::Post(RemoteOperation operation) {
  if (!m_Parts.completions) return false;
  std::weak_ptr<Supervisor*> self = m_Self;
  m_Parts.completions->Post([self, operation] {
    if (const auto alive = self.lock(); alive && *alive) (*alive)->RunRemote(operation);
  });
  return true;
}

void Supervisor::RunRemote(RemoteOperation operation) {
  // A question on the screen holds every operation until it is answered.
  if (QuestionOpen()) {
    if (m_DeferredRemote.size() < kMostDeferredRemote) m_DeferredRemote.push_back(operation);
    return;
  }
  // The status page never sees the window's unsaved values: everything comes from the saved
  // settings, and nothing asks a question on the server's desktop.
  BuildInputs(m_Window, InputMode::SavedOnly);
  Lifecycle& lifecycle = m_Parts.lifecycle;
  // The page may be old: the server's state is read afresh, then the path for that state runs.
  const bool running = Poll().running;
  switch (operation) {
    case RemoteOperation::Start:
      if (running || !lifecycle.IsIdle()) {
        kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: START ignored: the server is %s",
                running ? "running" : "starting or stopping");
        break;
      }
      lifecycle.StartGameServer(m_Inputs.Launch(), Lifecycle::StartSource::Operator);
      break;
    case RemoteOperation::Stop:
      if (!running || lifecycle.IsShuttingDown()) {
        kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: STOP ignored: the server is %s",
                running ? "stopping already" : "not running");
        break;
      }
      lifecycle.SetRestartReason("Manual Shutdown of the Game Server has been requested");
      lifecycle.AnnounceAndStop(m_Inputs.shutdownMessage.empty() ? lifecycle.RestartReason()
                                                                 : m_Inputs.shutdownMessage);
      break;
    case RemoteOperation::Restart:
      kv::Log(kv::CODEWARNING, kv::e_Server, "Message Loop: MESSAGE_RESTART_SERVER");
      // A restart acts only on a server that runs and is not stopping already.
      if (!lifecycle.IsRunningSteadily()) {
        kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: RESTART ignored: the server is not running steadily");
        break;
      }
      lifecycle.AnnounceAndRestart("Manual Restart initiated from web status page", m_Inputs.Launch());
      break;
  }
  m_Events.refreshWindow = true;
  GatherLifecycleEvents();
  // The cycle goes on with the window's values.
  BuildInputs(m_Window, InputMode::WindowWhereItCounts);
}

void Supervisor::RunDeferredRemote() {
  while (!m_DeferredRemote.empty() && !QuestionOpen()) {
    const RemoteOperation operation = m_DeferredRemote.front();
    m_DeferredRemote.pop_front();
    RunRemote(operation);
  }
}

}  // namespace hw
