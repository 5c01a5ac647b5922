// The window's values before any settings file is read, and the two registry values.
#include <optional>
#include <string>
#include <vector>

#include "Core/String/Md5.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/Registry.h"

namespace {

// Fills the main window's controls from member values and two fixed tables, and keeps two per-user
// choices in the registry instead of an INI file. ShowStartupValues runs top to bottom: numbers,
// drop-down entries, their selections, the map list, the time pickers, then the menu mark, adapter
// addresses and affinity boxes. The login entry's name is computed in one place, so querying,
// setting and deleting it address the same value. That name comes from m_ServerFolder, which must
// be set before ShowStartupValues asks for the menu mark.
struct DropDownContents {
  int control;
  std::vector<const char*> entries;
};

// The position of an entry is the number kept in the settings: m_ScriptExecute 2 is
// kRunScriptBeforeBackups, the third text. Reordering or inserting entries would change the
// meaning of files already saved.
const DropDownContents kDropDowns[] = {
    {IDC_SERVER_REGION,
     {"0 - Europe", "1 - North America", "2 - Asia", "3 - Australia", "4 - South America", "5 - Japan"}},
    {IDC_PROCESS_PRIORITY, {"Normal Priority", "Above Normal Priority", "High Priority"}},
    {IDC_SCRIPT_EXECUTE,
     {"Don't Run Scripts", "Run .BAT on Startup", "Run .BAT before Backups", "Run .BAT after Backups"}},
    {IDC_UPDATE_STRATEGY,
     {"Don't Auto-Update on Restart", "Auto-Update On Restart", "Check for Updates and Restart"}},
    {IDC_RCON_MESSAGE_METHOD, {"broadcast", "server", "alert"}},
};

// The time pickers' formats and the times they show at creation (seconds after midnight). They
// differ from the record's zero durations on purpose: until the first save the window shows
// unsaved changes.
struct PickerDefault {
  int control;
  const char* format;
  std::uint64_t seconds;
};

// The hang check's 5 * 60 = 300 seconds equals the record's initial m_ZombieCheckTimeDelay, so
// this picker alone starts without a difference.
const PickerDefault kPickers[] = {
    {IDC_RESTART_TIME, "HH:mm:ss", 6 * 3600},
    {IDC_MINIMUM_UPTIME, "HH:mm:ss", 2 * 3600},
    {IDC_ZOMBIE_CHECK_DELAY, "HH:mm:ss", 5 * 60},
    {IDC_WARNING_DELAY_1, "HH:mm", 10 * 60},
    {IDC_WARNING_DELAY_2, "HH:mm", 5 * 60},
    {IDC_WARNING_DELAY_3, "HH:mm", 2 * 60},
    {IDC_BACKGROUND_CHECK_PERIOD, "HH:mm", 5 * 60},
};

}  // namespace

void Hostwarden::ShowStartupValues() {
  kv::win32::DialogControls& controls = Controls();
  const std::pair<int, int> numbers[] = {
      {IDC_GAME_PORT, m_GamePort},       {IDC_RAW_UDP_PORT, m_RawUdpPort},  {IDC_QUERY_PORT, m_QueryPort},
      {IDC_MAX_PLAYERS, m_MaxPlayers},   {IDC_MAX_TICK_RATE, m_MaxTickRate}, {IDC_RCON_PORT, m_RconPort},
      {IDC_WEB_PAGE_PORT, m_WebPagePort}, {IDC_BACKUP_DAYS, m_BackupTrimmingLimit},
      {IDC_RCON_KARMA, m_RconMaxKarma},  {IDC_RESTARTS_PER_DAY, m_AutoRestartsPerDay},
  };
  for (const auto& [control, value] : numbers) controls.SetText(control, std::to_string(value));

  // Clearing first keeps a repeated call from doubling the entries; the selections follow because
  // they need the entries in place.
  for (const DropDownContents& dropDown : kDropDowns) {
    controls.ClearItems(dropDown.control);
    for (const char* entry : dropDown.entries) controls.AddItem(dropDown.control, entry);
  }
  controls.SetSelection(IDC_SERVER_REGION, m_ServerRegion);
  controls.SetSelection(IDC_PROCESS_PRIORITY, m_ProcessPriority);
  controls.SetSelection(IDC_SCRIPT_EXECUTE, m_ScriptExecute);
  controls.SetSelection(IDC_UPDATE_STRATEGY, m_AutoUpdateStrategy);
  controls.SetSelection(IDC_RCON_MESSAGE_METHOD, m_RconMessageMethod);

  RebuildMapList(kBuiltInMapList, "");

  for (const PickerDefault& picker : kPickers) {
    controls.SetTimeFormat(picker.control, picker.format);
    // Pickers take 100-ns ticks: 300 seconds become 3,000,000,000, which no longer fits 32 bits,
    // hence the 64-bit seconds.
    controls.SetTime(picker.control, picker.seconds * kv::kTicksPerSecond);
  }

  controls.SetMenuChecked(IDM_LAUNCH_ON_LOGIN, IsLaunchOnLoginEnabled());
  ShowAdapterAddresses();
  ShowAffinityMask(m_ServerAffinityMask);
}

// Only the exact text "0" turns tooltips off; an absent value or other text leaves them on.
bool Hostwarden::ReadTooltipsSetting() const {
  const std::optional<std::string> value = kv::sys::ReadUserRegistryText(kRegistryKey, "Tooltips");
  return !(value && *value == "0");
}

bool Hostwarden::WriteTooltipsSetting(bool shown) {
  return kv::sys::WriteUserRegistryText(kRegistryKey, "Tooltips", shown ? "1" : "0");
}

// Hashing the folder gives installations in different folders separate login entries.
std::string Hostwarden::LaunchOnLoginValueName() const { return "Hostwarden_" + kv::Md5::HexOf(m_ServerFolder); }

// Only the presence of the value counts; its command line is not compared.
bool Hostwarden::IsLaunchOnLoginEnabled() const {
  return kv::sys::ReadUserRegistryText(kRunKey, LaunchOnLoginValueName()).has_value();
}

// The command line is used only when enabling.
bool Hostwarden::SetLaunchOnLogin(bool enabled, const std::string& commandLine) {
  const std::string name = LaunchOnLoginValueName();
  return enabled ? kv::sys::WriteUserRegistryText(kRunKey, name, commandLine)
                 : kv::sys::DeleteUserRegistryValue(kRunKey, name);
}
