// The window's mapping of the settings table onto its controls.
#include "Tools/Hostwarden/MainWindow/SettingControls.h"

#include "Tools/Hostwarden/Resources/Resource.h"

namespace hw {

namespace {

// Ties each field of the settings table to the window control that shows it and to the way that
// control is read and written. The rows form a compile-time array indexed by SettingId, so
// ControlOf is a plain array access, and a static_assert checks the order it depends on.
// SettingsView looks up the row of a field and switches on its kind, while EditableRowOfControl
// goes the other way, from a control id to its row. Nothing here changes at run time, so the
// spans, references and pointers handed out stay valid for the whole program.
constexpr SettingControl kControls[] = {
    {SettingId::UsePublicBetaBranch, IDM_USE_PUBLIC_BETA, ControlKind::MenuCheck},
    {SettingId::UseLiveModsOnPublicBeta, IDM_LIVE_MODS_ON_PUBLIC_BETA, ControlKind::MenuCheck},
    {SettingId::MapList, IDC_STARTUP_MAP, ControlKind::EditDropDown},
    {SettingId::ZombieCheckEnabled, IDC_ZOMBIE_CHECK, ControlKind::CheckBox},
    {SettingId::ZombieCheckTimeDelay, IDC_ZOMBIE_CHECK_DELAY, ControlKind::TimePicker},
    {SettingId::WebPageEnabled, IDC_WEB_PAGE_ENABLE, ControlKind::CheckBox},
    {SettingId::WebPagePort, IDC_WEB_PAGE_PORT, ControlKind::Edit},
    {SettingId::WebPagePassword, IDC_WEB_PAGE_PASSWORD, ControlKind::Edit},
    {SettingId::ServerName, IDC_SERVER_NAME, ControlKind::Edit},
    {SettingId::ServerPassword, IDC_SERVER_PASSWORD, ControlKind::Edit},
    {SettingId::GamePort, IDC_GAME_PORT, ControlKind::Edit},
    {SettingId::QueryPort, IDC_QUERY_PORT, ControlKind::Edit},
    {SettingId::MultihomeEnabled, IDC_MULTIHOME, ControlKind::CheckBox},
    {SettingId::MultihomeIP, IDC_MULTIHOME_IP, ControlKind::Edit},
    {SettingId::MaxTickRate, IDC_MAX_TICK_RATE, ControlKind::Edit},
    {SettingId::AdminPassword, IDC_ADMIN_PASSWORD, ControlKind::Edit},
    {SettingId::ModList, IDC_MOD_LIST, ControlKind::Edit},
    {SettingId::ServerRegion, IDC_SERVER_REGION, ControlKind::DropDown},
    {SettingId::AutoRestartEnabled, IDC_RESTART_DAILY, ControlKind::CheckBox},
    {SettingId::StartIfNotRunning, IDC_START_IF_NOT_RUNNING, ControlKind::CheckBox},
    {SettingId::AutoRestartTime, IDC_RESTART_TIME, ControlKind::TimePicker},
    {SettingId::AutoRestartMinimumUpTime, IDC_MINIMUM_UPTIME, ControlKind::TimePicker},
    {SettingId::AutoRestartsPerDay, IDC_RESTARTS_PER_DAY, ControlKind::Edit},
    {SettingId::ServerReadyMessage, IDC_READY_MESSAGE, ControlKind::Edit},
    {SettingId::ServerRestartedMessage, IDC_RESTARTED_MESSAGE, ControlKind::Edit},
    {SettingId::ServerShutdownMessage, IDC_SHUTDOWN_MESSAGE, ControlKind::Edit},
    {SettingId::WarningMessage1, IDC_WARNING_MESSAGE_1, ControlKind::Edit},
    {SettingId::WarningMessage2, IDC_WARNING_MESSAGE_2, ControlKind::Edit},
    {SettingId::WarningMessage3, IDC_WARNING_MESSAGE_3, ControlKind::Edit},
    {SettingId::UserMessages, IDC_USER_MESSAGE, ControlKind::EditDropDown},
    {SettingId::WarningDelay1, IDC_WARNING_DELAY_1, ControlKind::TimePicker},
    {SettingId::WarningDelay2, IDC_WARNING_DELAY_2, ControlKind::TimePicker},
    {SettingId::WarningDelay3, IDC_WARNING_DELAY_3, ControlKind::TimePicker},
    {SettingId::BackupEnabled, IDC_BACKUP_ON_SHUTDOWN, ControlKind::CheckBox},
    {SettingId::BackupPath, IDC_BACKUP_PATH, ControlKind::Edit},
    {SettingId::BackupTrimmingEnabled, IDC_BACKUP_TRIMMING, ControlKind::CheckBox},
    {SettingId::BackupTrimmingLimit, IDC_BACKUP_DAYS, ControlKind::Edit},
    {SettingId::ScriptExecute, IDC_SCRIPT_EXECUTE, ControlKind::DropDown},
    {SettingId::ScriptPath, IDC_SCRIPT_PATH, ControlKind::Edit},
    {SettingId::AutoUpdateStrategy, IDC_UPDATE_STRATEGY, ControlKind::DropDown},
    {SettingId::SteamCMDDisabled, 0, ControlKind::None},
    {SettingId::BackgroundCheckDelay, IDC_BACKGROUND_CHECK_PERIOD, ControlKind::TimePicker},
    {SettingId::UseAllAvailableCores, IDC_USE_ALL_CORES, ControlKind::CheckBox},
    {SettingId::ServerAffinityMask, IDC_AFFINITY_FIRST, ControlKind::AffinityBoxes},
    {SettingId::ProcessPriority, IDC_PROCESS_PRIORITY, ControlKind::DropDown},
    {SettingId::ExtraCommandLineParameters, IDC_EXTRA_PARAMETERS, ControlKind::Edit},
    {SettingId::DiscordEnabled, IDC_DISCORD_ENABLE, ControlKind::CheckBox},
    {SettingId::DiscordTimeStampsEnabled, IDC_DISCORD_TIME_STAMPS, ControlKind::CheckBox},
    {SettingId::DiscordWebHooks, IDC_DISCORD_WEB_HOOKS, ControlKind::Edit},
    {SettingId::DiscordUsername, IDC_DISCORD_NAME, ControlKind::Edit},
    {SettingId::BattlEyeEnabled, IDC_BATTLEYE, ControlKind::CheckBox},
    {SettingId::VACEnabled, IDC_VAC, ControlKind::CheckBox},
    {SettingId::MaxPlayers, IDC_MAX_PLAYERS, ControlKind::Edit},
    {SettingId::RconEnabled, IDC_RCON_ENABLE, ControlKind::CheckBox},
    {SettingId::RconPort, IDC_RCON_PORT, ControlKind::Edit},
    {SettingId::RconPassword, IDC_RCON_PASSWORD, ControlKind::Edit},
    {SettingId::RconMaxKarma, IDC_RCON_KARMA, ControlKind::Edit},
    {SettingId::RconMessageMethod, IDC_RCON_MESSAGE_METHOD, ControlKind::DropDown},
};

// Row i stands for the field of table row i: a field added to the table without a control row
// (or in another order) does not compile.
constexpr bool RowsFollowTheTable() {
  // Compares each row's id with its own index. A field inserted in the middle of SettingId without
  // a row here pushes the ids behind it up by one, so from that place on row i holds id i + 1 and
  // the check fails.
  for (std::size_t i = 0; i < std::size(kControls); ++i)
    if (static_cast<std::size_t>(kControls[i].id) != i) return false;
  // The loop proves the order but not the length: an array that had lost its last rows would still
  // pass it. Comparing the size with the position after RconMessageMethod catches that.
  return std::size(kControls) == static_cast<std::size_t>(SettingId::RconMessageMethod) + 1;
}
// Evaluated by the compiler, so the check costs nothing at run time. ControlOf has no check of its
// own and relies on this one.
static_assert(RowsFollowTheTable(), "one control row per settings field, in the table's order");

}  // namespace

// The span views the static array directly, so no copy is made and the caller has nothing to
// release.
std::span<const SettingControl> SettingControls() { return kControls; }

// The id is used as the index without a range check, so it must be one of the named fields.
// MapList, for example, has the value 2 and gets the third row. Swapping two rows would make this
// return the wrong control for both fields, which is what the static_assert above prevents.
const SettingControl& ControlOf(SettingId id) { return kControls[static_cast<std::size_t>(id)]; }

// Searches by control id, which has no relation to the order of the rows, so this is a linear scan
// where ControlOf is a direct access. Callers must expect null for controls that belong to no
// editable field, such as buttons.
const SettingControl* EditableRowOfControl(int control) {
  for (const SettingControl& row : kControls) {
    if (row.control != control) continue;
    // An id can match and still not be editable. Control id 0 matches the SteamCMDDisabled row,
    // whose kind is None, and must not yield a row without a control. The processor boxes share a
    // single row that carries just the first box's id, so refusing that kind makes the first box
    // behave like the others, which have no row of their own.
    if (row.kind == ControlKind::None || row.kind == ControlKind::MenuCheck || row.kind == ControlKind::AffinityBoxes)
      continue;
    return &row;
  }
  return nullptr;
}

}  // namespace hw
