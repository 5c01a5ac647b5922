// Loading the settings record from the INI documents into the record and the window. Each
// document is read again only when its file changed on disk, so the same calls make the first
// load and import edits made outside the program.
#include <fmt/printf.h>

#include <algorithm>
#include <set>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/DebugTrace.h"

using kv::IMPORTANT;
using kv::e_Hostwarden;
namespace codec = settings_codec;

namespace {

// Log-view tabs that show a settings document.
constexpr int kEngineTab = 6;
constexpr int kServerSettingsTab = 7;
constexpr int kGameTab = 8;

// Trace lines carry no secret: a password shows as asterisks when it is set.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : std::string(8, '*'); }

// Applied to both halves of a map entry, so "Map A | path" and "Map A|path" give the same name and
// count as duplicates.
std::string Blank(std::string_view text) { return kv::Trim(text, " \t"); }

}  // namespace

// Finds the row by its member text, which must match the table exactly, index included, as in
// "m_WarningMessage[0]". An unknown name is skipped without a message and the member keeps its
// value.
void Hostwarden::LoadSettingField(std::string_view member, const kv::IniFile& ini) {
  if (const SettingField* field = FindSettingField(member)) LoadSettingField(*field, ini);
}

// The encoding picks both the decoder and the accessor type, and the decoded value goes to the
// member first and then to the control. A row whose accessor does not fit its encoding makes
// std::get throw.
void Hostwarden::LoadSettingField(const SettingField& f, const kv::IniFile& ini) {
  const std::string text = ini.GetValue(f.section, f.key);
  kv::win32::DialogControls& controls = Controls();
  switch (f.encoding) {
    case SettingEncoding::Flag: {
      bool& value = std::get<FlagField>(f.field)(*this);
      value = codec::DecodeFlag(text);
      if (f.controlKind == ControlKind::CheckBox) controls.SetChecked(f.control, value);
      if (f.controlKind == ControlKind::MenuCheck) controls.SetMenuChecked(f.control, value);
      break;
    }
    case SettingEncoding::StrictNumber:
    case SettingEncoding::PlainNumber: {
      int& value = std::get<NumberField>(f.field)(*this);
      if (f.encoding == SettingEncoding::StrictNumber) {
        value = codec::DecodeStrictNumber(text, static_cast<int>(f.defaultValue));
      } else {
        const int n = codec::DecodePlainNumber(text);
        // Below the minimum the row's default applies, above the maximum the maximum. For the
        // backup trimming limit (default 7, minimum 1) "0" and "abc" both give 7; for the script
        // mode (0 to 3) "9" gives 3.
        value = n < f.minimum ? static_cast<int>(f.defaultValue) : static_cast<int>(std::min<std::int64_t>(n, f.maximum));
      }
      if (f.controlKind == ControlKind::Edit) controls.SetText(f.control, std::to_string(value));
      // The number itself is the list index, so the order of the drop-down's entries has to match
      // the stored values.
      if (f.controlKind == ControlKind::DropDown) controls.SetSelection(f.control, value);
      break;
    }
    case SettingEncoding::Duration: {
      std::uint64_t& value = std::get<TicksField>(f.field)(*this);
      // The member receives ticks, not seconds, and the time picker is given the same ticks.
      value = codec::DecodeDuration(text, f.defaultValue);
      if (f.controlKind == ControlKind::TimePicker) controls.SetTime(f.control, value);
      break;
    }
    case SettingEncoding::Mask: {
      std::uint64_t& value = std::get<TicksField>(f.field)(*this);
      // The result is checked against m_SystemAffinityMask, so that member has to be set before
      // this document loads. Unreadable text arrives as 0 and takes the same fallback as a mask
      // for absent processors, the row's default of 255.
      value = codec::DecodeMask(text);
      // A mask that selects no available processor means processors 0 to 7.
      if (value == 0 || (value & m_SystemAffinityMask) == 0) value = static_cast<std::uint64_t>(f.defaultValue);
      if (f.controlKind == ControlKind::AffinityBoxes) ShowAffinityMask(value);
      break;
    }
    case SettingEncoding::Text:
    case SettingEncoding::QuotedText:
    case SettingEncoding::AllQuotedText:
    case SettingEncoding::SlashPath: {
      std::string& value = std::get<TextField>(f.field)(*this);
      // Plain text is taken over exactly as the document returns it, quotes and slashes included.
      // The other three encodings go through their decoder.
      if (f.encoding == SettingEncoding::Text) value = text;
      if (f.encoding == SettingEncoding::QuotedText) value = codec::DecodeQuoted(text, false);
      if (f.encoding == SettingEncoding::AllQuotedText) value = codec::DecodeQuoted(text, true);
      if (f.encoding == SettingEncoding::SlashPath) value = codec::DecodeSlashPath(text);
      if (f.controlKind == ControlKind::Edit) controls.SetText(f.control, value);
      break;
    }
  }
}

// Refreshes the log view only while it shows this document's tab, so a reload does not replace the
// text of another tab.
void Hostwarden::ShowSettingsDocumentIfSelected(int tab, kv::IniFile& ini) {
  if (m_LogTab == tab) Controls().SetText(IDC_LOG_VIEW, ini.GetText());
}

// Returns before touching anything when the file is unchanged, so repeated calls do not overwrite
// values changed in memory or in the window since the last read.
void Hostwarden::ReloadLauncherSettings() {
  if (!m_LauncherIni.ReloadIfChanged()) return;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded Hostwarden.ini file (config folder)");
  const kv::IniFile& ini = m_LauncherIni;

  // The stored list goes first; the built-in maps follow unless an entry of that name exists.
  std::string maps = ini.GetValue("[GameSettings]", "StartupMap");
  if (maps.empty()) maps = kBuiltInMapList;
  // The built-in maps are appended to every list, which is harmless because RebuildMapList keeps
  // the first entry of a name: a stored entry wins over the built-in one. The empty second
  // argument makes the first entry the startup map.
  if (maps != m_MapList) RebuildMapList(maps + "," + kBuiltInMapList, "");

  LoadSettingField("m_ZombieCheckEnabled", ini);
  LoadSettingField("m_ZombieCheckTimeDelay", ini);
  LoadSettingField("m_WebPageEnabled", ini);
  LoadSettingField("m_WebPagePort", ini);
  LoadSettingField("m_WebPagePassword", ini);
  ApplyWebPageSettings();
}

void Hostwarden::ReloadEngineSettings() {
  if (!m_EngineIni.ReloadIfChanged()) return;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded engine.ini file");
  const kv::IniFile& ini = m_EngineIni;
  kv::win32::DialogControls& controls = Controls();

  LoadSettingField("m_ServerName", ini);
  kv::DebugTrace(fmt::sprintf("LoadIniStuffFileCheck: [OnlineSubsystem] ServerName -> m_ServerName=%s", m_ServerName));
  LoadSettingField("m_ServerPassword", ini);
  kv::DebugTrace(fmt::sprintf("LoadIniStuffFileCheck: [OnlineSubsystem] ServerPassword -> m_ServerPassword=%s",
                              Masked(m_ServerPassword)));

  LoadSettingField("m_GamePort", ini);
  // Derived from the game port and not read from a key: a game port of 7777 gives 7778.
  m_RawUdpPort = m_GamePort + 1;
  LoadSettingField("m_QueryPort", ini);
  controls.SetText(IDC_RAW_UDP_PORT, std::to_string(m_RawUdpPort));

  // The multihome address must be an IPv4 address; anything else switches multihome off.
  m_MultihomeEnabled = codec::DecodeFlag(ini.GetValue("[OnlineSubsystem]", "HostwardenMultihomeEnabled"));
  // Flag and address are read here by hand because they depend on each other: the check box may be
  // set only once the address has proved valid.
  m_MultihomeIP = ini.GetValue("[OnlineSubsystem]", "HostwardenMultihomeIP");
  if (kv::IsValidIpv4Address(m_MultihomeIP)) {
    controls.SetText(IDC_MULTIHOME_IP, m_MultihomeIP);
    SelectAdapterForAddress(m_MultihomeIP);
    controls.SetChecked(IDC_MULTIHOME, m_MultihomeEnabled);
  } else {
    controls.SetText(IDC_MULTIHOME_IP, "");
    // Overrides the flag just read, so "True" beside an address like "abc" leaves multihome off.
    // The member m_MultihomeIP keeps the text from the file; only the edit box is emptied.
    m_MultihomeEnabled = false;
    controls.SetChecked(IDC_MULTIHOME, false);
  }

  LoadSettingField("m_MaxTickRate", ini);
  ShowSettingsDocumentIfSelected(kEngineTab, m_EngineIni);
}

void Hostwarden::ReloadServerSettings() {
  if (!m_ServerSettingsIni.ReloadIfChanged()) return;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded serversettings.ini file");
  const kv::IniFile& ini = m_ServerSettingsIni;
  constexpr const char* kSection = "[ServerSettings]";

  LoadSettingField("m_AdminPassword", ini);
  kv::DebugTrace(fmt::sprintf("LoadIniStuffFileCheck: [ServerSettings] AdminPassword -> m_AdminPassword=%s",
                              Masked(m_AdminPassword)));
  for (const char* member :
       {"m_ModList", "m_ServerRegion", "m_AutoRestartEnabled", "m_StartIfNotRunning", "m_AutoRestartTime",
        "m_AutoRestartMinimumUpTime", "m_AutoRestartsPerDay", "m_ServerReadyMessage", "m_ServerRestartedMessage",
        "m_ServerShutdownMessage", "m_WarningMessage[0]", "m_WarningMessage[1]", "m_WarningMessage[2]"})
    LoadSettingField(member, ini);

  // The user messages: the non-empty ones of the numbered keys, in key order.
  m_UserMessages.clear();
  for (int i = 1; i <= kUserMessageCount; ++i) {
    // The table row holds the key without its number, so the numbered keys are built here,
    // starting at 1. Decoding comes before the test for emptiness, so a value of just two quotes
    // counts as empty and is left out.
    std::string message =
        codec::DecodeQuoted(ini.GetValue(kSection, fmt::sprintf("HostwardenUserMessage%d", i)), false);
    if (!message.empty()) m_UserMessages.push_back(std::move(message));
  }
  RefreshUserMessageBox();

  for (const char* member : {"m_WarningDelay[0]", "m_WarningDelay[1]", "m_WarningDelay[2]", "m_BackupEnabled",
                             "m_BackupPath", "m_BackupTrimmingEnabled", "m_BackupTrimmingLimit"})
    LoadSettingField(member, ini);

  // Script mode; files of older versions only have the flag HostwardenScriptEnabled.
  if (ini.GetValue(kSection, "HostwardenScriptExecute").empty()) {
    // The old flag knows only on and off, which become modes 1 and 0. The control is set here
    // because the table's loader is bypassed in this branch.
    m_ScriptExecute = ini.GetBool(kSection, "HostwardenScriptEnabled") ? 1 : 0;
    Controls().SetSelection(IDC_SCRIPT_EXECUTE, m_ScriptExecute);
  } else {
    LoadSettingField("m_ScriptExecute", ini);
  }
  LoadSettingField("m_ScriptPath", ini);

  // Update policy; files of older versions only have HostwardenSteamCMDDisabled.
  if (ini.GetValue(kSection, "HostwardenAutoUpdateStrategy").empty()) {
    m_SteamCMDDisabled = ini.GetBool(kSection, "HostwardenSteamCMDDisabled");
    // The old flag maps to strategy 0 when updates are disabled and 1 otherwise, so strategy 2 can
    // come only from the newer key.
    m_AutoUpdateStrategy = m_SteamCMDDisabled ? 0 : 1;
    Controls().SetSelection(IDC_UPDATE_STRATEGY, m_AutoUpdateStrategy);
  } else {
    LoadSettingField("m_AutoUpdateStrategy", ini);
    // Keeps the old flag in step with the strategy, so code that reads either member sees the same
    // decision: 0 means disabled, 1 and 2 mean enabled.
    m_SteamCMDDisabled = m_AutoUpdateStrategy == 0;
  }

  for (const char* member :
       {"m_BackgroundCheckDelay", "m_UseAllAvailableCores", "m_ServerAffinityMask", "m_ProcessPriority",
        "m_ExtraCommandLineParameters", "m_DiscordEnabled", "m_DiscordTimeStampsEnabled", "m_DiscordWebHooks",
        "m_DiscordUsername", "m_BattlEyeEnabled", "m_VACEnabled"})
    LoadSettingField(member, ini);
  ShowSettingsDocumentIfSelected(kServerSettingsTab, m_ServerSettingsIni);
}

void Hostwarden::ReloadGameSettings() {
  if (!m_GameIni.ReloadIfChanged()) return;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded game.ini file");
  const kv::IniFile& ini = m_GameIni;

  // The edit box shows the limit as written (an empty one as 40); the record holds it clamped.
  std::string maxPlayers = ini.GetValue("[/Script/Engine.GameSession]", "MaxPlayers");
  if (maxPlayers.empty()) maxPlayers = "40";
  // Clamps a copy for the record while the text stays as written: "20000" is held as 9999 and "0"
  // as 1, yet the box shows "20000" and "0". The general loader would show the clamped number.
  m_MaxPlayers = std::clamp(codec::DecodePlainNumber(maxPlayers), 1, 9999);
  Controls().SetText(IDC_MAX_PLAYERS, maxPlayers);

  for (const char* member : {"m_RconEnabled", "m_RconPort", "m_RconPassword", "m_RconMaxKarma", "m_RconMessageMethod"})
    LoadSettingField(member, ini);
  ShowSettingsDocumentIfSelected(kGameTab, m_GameIni);
}

// Cuts the list at commas and each piece at its first bar into name and path, then rebuilds
// m_MapList and the combo box in the same order. "A|x,B,A|y" becomes "A|x,B", since the first
// entry of a name wins.
void Hostwarden::RebuildMapList(const std::string& list, const std::string& excludedName) {
  kv::win32::DialogControls& controls = Controls();
  m_MapList.clear();
  // With an excluded name the startup map members keep their values; without one they are cleared
  // and filled from the first entry kept below.
  if (excludedName.empty()) {
    m_StartupMapName.clear();
    m_StartupMapPath.clear();
  }
  controls.ClearItems(IDC_STARTUP_MAP);

  // Seeding the set with the excluded name lets the duplicate test drop that entry too. Without an
  // excluded name the set holds the empty name, so empty pieces, as from a doubled comma, are
  // dropped as well. Names compare with case.
  std::set<std::string> taken{excludedName};
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t bar = piece.find('|');
    const std::string name = Blank(piece.substr(0, bar));
    const std::string path = bar == std::string::npos ? std::string() : Blank(piece.substr(bar + 1));
    if (taken.insert(name).second) {
      // An m_MapList that is still empty marks the first kept entry, which gets no comma in front
      // and may become the startup map.
      if (!m_MapList.empty()) {
        m_MapList += ',';
      } else if (excludedName.empty()) {
        m_StartupMapName = name;
        m_StartupMapPath = path;
      }
      const std::string entry = path.empty() ? name : name + "|" + path;
      m_MapList += entry;
      controls.AddItem(IDC_STARTUP_MAP, entry);
    }
    // The test stands at the end of the loop so that the last piece, which no comma follows, is
    // still handled.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  controls.SetSelection(IDC_STARTUP_MAP, 0);
  controls.SetText(IDC_STARTUP_MAP, controls.GetItemText(IDC_STARTUP_MAP, 0));
  UpdateSaveButton();  // the edit part reports its new text
}

// Removing equal entries first means that a repeated message moves to the front: adding "b" to
// "a", "b" gives "b", "a". `text` must not refer to an element of m_UserMessages, because the
// removal would change it before it is inserted.
void Hostwarden::AddUserMessage(const std::string& text) {
  std::erase(m_UserMessages, text);
  m_UserMessages.insert(m_UserMessages.begin(), text);
  RefreshUserMessageBox();
}

void Hostwarden::RefreshUserMessageBox() {
  kv::win32::DialogControls& controls = Controls();
  controls.ClearItems(IDC_USER_MESSAGE);
  for (const std::string& message : m_UserMessages) controls.AddItem(IDC_USER_MESSAGE, message);
  // The newest message goes into the edit part. With an empty list no text is set here, which also
  // avoids calling front() on an empty vector.
  if (!m_UserMessages.empty()) controls.SetText(IDC_USER_MESSAGE, m_UserMessages.front());
}

void Hostwarden::ShowAffinityMask(std::uint64_t mask) {
  kv::win32::DialogControls& controls = Controls();
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) {
    // The one is 64 bits wide because shifting a plain int would fail from processor 31 on.
    const std::uint64_t bit = std::uint64_t{1} << i;
    controls.Enable(IDC_AFFINITY_FIRST + i, (m_SystemAffinityMask & bit) != 0);
    // A box is checked only for a processor the system has. With mask 255 and a system mask of 15,
    // boxes 0 to 3 are enabled and checked and the rest are disabled and unchecked, while the
    // stored mask remains 255.
    controls.SetChecked(IDC_AFFINITY_FIRST + i, (mask & m_SystemAffinityMask & bit) != 0);
  }
}

void Hostwarden::SelectAdapterForAddress(const std::string& address) {
  if (!kv::IsValidIpv4Address(address)) return;
  const auto it = std::find(m_AdapterAddresses.begin(), m_AdapterAddresses.end(), address);
  // The position in m_AdapterAddresses serves as the list index, which holds only while the list
  // was filled from the same vector in the same order. An address of no adapter leaves the
  // selection as it was.
  if (it != m_AdapterAddresses.end())
    Controls().SetSelection(IDC_ADAPTER_LIST, static_cast<int>(it - m_AdapterAddresses.begin()));
}

void Hostwarden::ShowAdapterAddresses() {
  kv::win32::DialogControls& controls = Controls();
  controls.ClearItems(IDC_ADAPTER_LIST);
  // Adds the addresses in vector order, which SelectAdapterForAddress relies on. After
  // m_AdapterAddresses changes, the list has to be filled again before an address is selected.
  for (const std::string& address : m_AdapterAddresses) controls.AddItem(IDC_ADAPTER_LIST, address);
}

void Hostwarden::UpdateSaveButton() {
  // Change detection comes with saving; until then "Save Changes" keeps its state.
}
