// Which value counts where: the saved settings or the window's values.
#include "Tools/Hostwarden/Supervisor/SupervisorInputs.h"

#include "Core/Net/Ipv4Address.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"

namespace hw {

namespace {

using S = ValueSource;

#define HW_INPUT(statement) +[](SupervisorInputs& in, const WindowValues& v) { statement; }

// clang-format off
constexpr SupervisorInputRow kRows[] = {
    // The poll acts on the running server within a second of a change in the window.
    {"wishes.priorityIndex",                  S::Window, HW_INPUT(in.wishes.priorityIndex = v.record.m_ProcessPriority)},
    {"wishes.affinityMask",                   S::Window, HW_INPUT(in.wishes.affinityMask = v.record.m_ServerAffinityMask)},
    {"wishes.zombieCheck.killEnabled",         S::Window, HW_INPUT(in.wishes.zombieCheck.killEnabled = v.record.m_ZombieCheckEnabled)},
    {"wishes.zombieCheck.killDelay",           S::Window, HW_INPUT(in.wishes.zombieCheck.killDelay = v.record.m_ZombieCheckTimeDelay)},

    // The schedule follows the restart settings as they are typed.
    {"schedule.autoRestartEnabled",           S::Window, HW_INPUT(in.schedule.autoRestartEnabled = v.record.m_AutoRestartEnabled)},
    {"schedule.restartsPerDay",               S::Window, HW_INPUT(in.schedule.restartsPerDay = v.record.m_AutoRestartsPerDay)},
    {"schedule.baseTime",                     S::Window, HW_INPUT(in.schedule.baseTime = v.record.m_AutoRestartTime)},
    {"schedule.minimumUpTime",                S::Window, HW_INPUT(in.schedule.minimumUpTime = v.record.m_AutoRestartMinimumUpTime)},
    {"schedule.warningDelays",                S::Window, HW_INPUT(in.schedule.warningDelays = v.record.m_WarningDelay)},
    // The delayed restart waits for the longest warning the pickers show.
    {"warningDelays",                         S::Window, HW_INPUT(in.warningDelays = v.record.m_WarningDelay)},

    // The restart step counts with what was saved.
    {"lifecycle.autoRestartsPerDay",          S::Saved,  HW_INPUT(in.lifecycle.autoRestartsPerDay = v.record.m_AutoRestartsPerDay)},
    {"lifecycle.autoRestartMinimumUpTime",    S::Saved,  HW_INPUT(in.lifecycle.autoRestartMinimumUpTime = v.record.m_AutoRestartMinimumUpTime)},
    {"lifecycle.warningMessages",             S::Saved,  HW_INPUT(in.lifecycle.warningMessages = v.record.m_WarningMessage)},

    // The life cycle's own steps act on what was saved.
    {"lifecycle.scriptExecute",               S::Saved,  HW_INPUT(in.lifecycle.scriptExecute = v.record.m_ScriptExecute)},
    {"lifecycle.scriptPath",                  S::Saved,  HW_INPUT(in.lifecycle.scriptPath = v.record.m_ScriptPath)},
    {"lifecycle.backupEnabled",               S::Saved,  HW_INPUT(in.lifecycle.backupEnabled = v.record.m_BackupEnabled)},
    {"lifecycle.backupPath",                  S::Saved,  HW_INPUT(in.lifecycle.backupPath = v.record.m_BackupPath)},
    {"lifecycle.backupTrimmingEnabled",       S::Saved,  HW_INPUT(in.lifecycle.backupTrimmingEnabled = v.record.m_BackupTrimmingEnabled)},
    {"lifecycle.backupTrimmingLimit",         S::Saved,  HW_INPUT(in.lifecycle.backupTrimmingLimit = v.record.m_BackupTrimmingLimit)},
    {"lifecycle.autoUpdateStrategy",          S::Saved,  HW_INPUT(in.lifecycle.autoUpdateStrategy = v.record.m_AutoUpdateStrategy)},
    {"lifecycle.startIfNotRunning",           S::Saved,  HW_INPUT(in.lifecycle.startIfNotRunning = v.record.m_StartIfNotRunning)},
    {"lifecycle.modList",                     S::Saved,  HW_INPUT(in.lifecycle.modList = v.record.m_ModList)},

    // A start launches what the window shows; the multihome address is the saved one.
    {"launch.mapEntry",                       S::Window, HW_INPUT(in.launch.mapEntry = v.mapEntry)},
    {"launch.extraParameters",                S::Window, HW_INPUT(in.launch.extraParameters = v.record.m_ExtraCommandLineParameters)},
    {"launch.multihomeIP",                    S::Saved,  HW_INPUT(in.launch.multihomeIP = v.record.m_MultihomeIP)},
    {"launch.useAllAvailableCores",           S::Window, HW_INPUT(in.launch.useAllAvailableCores = v.record.m_UseAllAvailableCores)},
    {"launch.maxPlayersText",                 S::Window, HW_INPUT(in.launch.maxPlayersText = v.maxPlayersText)},
    // Whether the start-up script runs is the saved choice of the script drop-down.
    {"launch.scriptExecute",                  S::Saved,  HW_INPUT(in.launch.scriptExecute = v.record.m_ScriptExecute)},
    {"validateFiles",                         S::Window, HW_INPUT(in.validateFiles = v.record.m_ValidateFiles)},

    // Notices go out as the window is set up; the RCON connection and the placeholders' values
    // are the saved ones.
    {"notice.rconEnabled",                    S::Window, HW_INPUT(in.notice.rconEnabled = v.record.m_RconEnabled)},
    {"notice.rconMessageMethod",              S::Window, HW_INPUT(in.notice.rconMessageMethod = v.record.m_RconMessageMethod)},
    {"notice.discordEnabled",                 S::Window, HW_INPUT(in.notice.discordEnabled = v.record.m_DiscordEnabled)},
    {"notice.discordTimeStamps",              S::Window, HW_INPUT(in.notice.discordTimeStamps = v.record.m_DiscordTimeStampsEnabled)},
    {"notice.discordUsername",                S::Window, HW_INPUT(in.notice.discordUsername = v.record.m_DiscordUsername)},
    {"notice.discordWebHook",                 S::Window, HW_INPUT(in.notice.discordWebHook = v.record.m_DiscordWebHooks)},
    {"notice.serverReadyMessage",             S::Window, HW_INPUT(in.notice.serverReadyMessage = v.record.m_ServerReadyMessage)},
    {"notice.rconHost",                       S::Saved,  HW_INPUT(in.notice.rconHost = v.record.m_MultihomeEnabled && kv::IsValidIpv4Address(v.record.m_MultihomeIP) ? v.record.m_MultihomeIP : std::string("127.0.0.1"))},
    {"notice.rconPort",                       S::Saved,  HW_INPUT(in.notice.rconPort = v.record.m_RconPort)},
    {"notice.rconPassword",                   S::Saved,  HW_INPUT(in.notice.rconPassword = v.record.m_RconPassword)},
    {"notice.values.queryPort",               S::Saved,  HW_INPUT(in.notice.values.queryPort = v.record.m_QueryPort)},
    {"notice.values.gamePort",                S::Saved,  HW_INPUT(in.notice.values.gamePort = v.record.m_GamePort)},
    {"notice.values.rconPort",                S::Saved,  HW_INPUT(in.notice.values.rconPort = v.record.m_RconPort)},
    {"notice.values.serverPassword",          S::Saved,  HW_INPUT(in.notice.values.serverPassword = v.record.m_ServerPassword)},
    {"notice.values.adminPassword",           S::Saved,  HW_INPUT(in.notice.values.adminPassword = v.record.m_AdminPassword)},
    {"notice.values.rconPassword",            S::Saved,  HW_INPUT(in.notice.values.rconPassword = v.record.m_RconPassword)},
    {"notice.values.serverName",              S::Saved,  HW_INPUT(in.notice.values.serverName = v.record.m_ServerName)},
    {"notice.values.mapName",                 S::Saved,  HW_INPUT(in.notice.values.mapName = v.record.m_StartupMapName)},

    // The operator's own messages, as typed.
    {"shutdownMessage",                       S::Window, HW_INPUT(in.shutdownMessage = v.record.m_ServerShutdownMessage)},
    {"restartMessage",                        S::Window, HW_INPUT(in.restartMessage = v.record.m_ServerRestartedMessage)},
    // Changing the auto-start box without saving keeps the server down until the next start.
    {"startIfNotRunningShown",                S::Window, HW_INPUT(in.startIfNotRunningShown = v.record.m_StartIfNotRunning)},

    // The update checks look at the mod list and the strategy as shown.
    {"modListShown",                          S::Window, HW_INPUT(in.modListShown = v.record.m_ModList)},
    {"updateStrategyShown",                   S::Window, HW_INPUT(in.updateStrategyShown = v.record.m_AutoUpdateStrategy)},
};
// clang-format on

#undef HW_INPUT

}  // namespace

std::span<const SupervisorInputRow> SupervisorInputRows() { return kRows; }

std::int64_t SupervisorInputs::LongestWarningDelaySeconds() const { return LongestWarningDelay(warningDelays); }

ServerLaunch SupervisorInputs::Launch() const {
  ServerLaunch l;
  l.parameters = BuildServerParameters(launch);
  l.runScriptOnStart = launch.scriptExecute == kRunScriptOnStartup;
  return l;
}

WindowValues SavedAsWindowValues(const Settings& saved) {
  WindowValues v;
  v.record = saved.Record();
  const std::string& list = v.record.m_MapList;
  v.mapEntry = list.substr(0, list.find(','));
  v.maxPlayersText = saved.MaxPlayersText();
  v.userMessage = v.record.m_UserMessages.empty() ? std::string() : v.record.m_UserMessages.front();
  return v;
}

SupervisorInputs BuildSupervisorInputs(const Settings& saved, const WindowValues& window, InputMode mode) {
  const WindowValues savedValues = SavedAsWindowValues(saved);
  SupervisorInputs in;
  for (const SupervisorInputRow& row : kRows) {
    const bool fromWindow = row.source == ValueSource::Window && mode == InputMode::WindowWhereItCounts;
    row.take(in, fromWindow ? window : savedValues);
  }
  const LauncherOptions& options = saved.Options();
  in.lifecycle.scriptTimeLimitSeconds = options.UserScriptTimeLimitSeconds();
  in.lifecycle.crashLoopCrashes = options.crashLoopCrashes;
  in.lifecycle.crashLoopSeconds = options.crashLoopSeconds;
  return in;
}

std::string BuildServerParameters(const LaunchChoice& launch) {
  std::string parameters;
  // The map: the path after the first vertical bar of the map drop-down's entry.
  const std::size_t bar = launch.mapEntry.find('|');
  if (bar != std::string::npos) parameters += launch.mapEntry.substr(bar + 1);
  if (!launch.extraParameters.empty()) parameters += " " + launch.extraParameters;
  // The address goes on the command line whether or not multihome is switched on.
  if (kv::IsValidIpv4Address(launch.multihomeIP)) parameters += " -MULTIHOME=" + launch.multihomeIP;
  if (launch.useAllAvailableCores) parameters += " -useallavailablecores";
  parameters += " -MaxPlayers=" + launch.maxPlayersText;
  return parameters;
}

}  // namespace hw
