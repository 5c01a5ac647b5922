// Saving the settings record into its INI documents, and comparing the window with the record:
// both go through the rows of the settings table that loading uses, so a field that is loaded
// is also saved and compared.
#include <fmt/printf.h>

#include <algorithm>
#include <climits>
#include <type_traits>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Win32Toolbox/DebugTrace.h"

namespace hw {

namespace {

using kv::e_Hostwarden;
using kv::IMPORTANT;
namespace codec = settings_codec;

constexpr std::uint64_t kTicksPerDay = 86'400ULL * kv::kTicksPerSecond;

// The order in which a save sets the keys: document by document in saving order, and within
// each document the order its file has always been written in.
constexpr SettingId kWriteOrder[] = {
    // Root launcher file.
    SettingId::UsePublicBetaBranch, SettingId::UseLiveModsOnPublicBeta,
    // Config launcher file.
    SettingId::MapList, SettingId::ZombieCheckEnabled, SettingId::ZombieCheckTimeDelay, SettingId::WebPageEnabled,
    SettingId::WebPagePort, SettingId::WebPagePassword,
    // Engine.ini
    SettingId::ServerName, SettingId::ServerPassword, SettingId::GamePort, SettingId::QueryPort,
    SettingId::MultihomeEnabled, SettingId::MultihomeIP, SettingId::MaxTickRate,
    // ServerSettings.ini
    SettingId::AdminPassword, SettingId::ServerRegion, SettingId::ModList, SettingId::AutoRestartEnabled,
    SettingId::StartIfNotRunning, SettingId::AutoRestartTime, SettingId::AutoRestartMinimumUpTime,
    SettingId::BackupEnabled, SettingId::AutoRestartsPerDay, SettingId::BackupPath, SettingId::BackupTrimmingEnabled,
    SettingId::BackupTrimmingLimit, SettingId::ScriptExecute, SettingId::ScriptPath, SettingId::WarningMessage1,
    SettingId::WarningMessage2, SettingId::WarningMessage3, SettingId::UserMessages, SettingId::WarningDelay1,
    SettingId::WarningDelay2, SettingId::WarningDelay3, SettingId::ServerReadyMessage,
    SettingId::ServerRestartedMessage, SettingId::ServerShutdownMessage, SettingId::AutoUpdateStrategy,
    SettingId::SteamCMDDisabled, SettingId::BackgroundCheckDelay, SettingId::UseAllAvailableCores,
    SettingId::ServerAffinityMask, SettingId::ProcessPriority, SettingId::DiscordEnabled,
    SettingId::DiscordTimeStampsEnabled, SettingId::DiscordWebHooks, SettingId::DiscordUsername,
    SettingId::ExtraCommandLineParameters, SettingId::BattlEyeEnabled, SettingId::VACEnabled,
    // Game.ini
    SettingId::MaxPlayers, SettingId::RconEnabled, SettingId::RconPort, SettingId::RconPassword,
    SettingId::RconMaxKarma, SettingId::RconMessageMethod,
};

// Every field of the table is written exactly once.
constexpr bool WriteOrderNamesEveryFieldOnce() {
  constexpr std::size_t count = static_cast<std::size_t>(SettingId::RconMessageMethod) + 1;
  if (std::size(kWriteOrder) != count) return false;
  for (std::size_t id = 0; id < count; ++id) {
    std::size_t seen = 0;
    for (SettingId written : kWriteOrder)
      if (static_cast<std::size_t>(written) == id) ++seen;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(WriteOrderNamesEveryFieldOnce(), "every field of the settings table must be saved exactly once");

constexpr SettingsDocument kSaveOrder[] = {SettingsDocument::RootLauncher, SettingsDocument::Launcher,
                                           SettingsDocument::Engine, SettingsDocument::ServerSettings,
                                           SettingsDocument::Game};

// Trace lines carry no secret: a password shows as asterisks when it is set.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : std::string(8, '*'); }

void TraceSaved(const char* control, const char* member, const std::string& value) {
  kv::DebugTrace(fmt::sprintf("SaveIniFiles: GetItemText(%s) -> %s=%s", control, member, value));
}

// The INI class's setters may report that a value cannot be stored so that it reads back the
// same; older forms of them report nothing.
template <typename Set>
bool Stored(Set set) {
  if constexpr (std::is_void_v<std::invoke_result_t<Set>>) {
    set();
    return true;
  } else {
    return static_cast<bool>(set());
  }
}

// A value is one line of its file: a line break or a zero byte in it would end the entry and
// start lines of its own (a key or a section the program never set).
bool FitsOnOneLine(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string SlashPath(const std::string& path) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// "name|path" split at the first bar, both trimmed of blanks as the map list keeps them.
void SplitMapEntry(const std::string& entry, std::string& name, std::string& path) {
  const std::size_t bar = entry.find('|');
  name = kv::Trim(std::string_view(entry).substr(0, bar), " \t");
  path = bar == std::string::npos ? std::string() : kv::Trim(std::string_view(entry).substr(bar + 1), " \t");
}

bool SameValue(const SettingField& f, const SettingsRecord& a, const SettingsRecord& b) {
  return std::visit(
      [&](auto member) {
        return member(const_cast<SettingsRecord&>(a)) == member(const_cast<SettingsRecord&>(b));
      },
      f.field);
}

void CopyValue(const SettingField& f, const SettingsRecord& from, SettingsRecord& to) {
  std::visit([&](auto member) { member(to) = member(const_cast<SettingsRecord&>(from)); }, f.field);
}

// Makes the next reload read the document's file, whatever the file system's clock says (a file
// rewritten within one tick of that clock keeps its write time).
void ForgetReadTime(kv::IniFile& ini) { ini.SetPath(std::string(ini.GetPath())); }

bool InPortRange(int port, int highest) { return port >= 1 && port <= highest; }

const char* FileNameOf(SettingsDocument document) {
  switch (document) {
    case SettingsDocument::RootLauncher:
      return "Hostwarden.ini (root folder)";
    case SettingsDocument::Launcher:
      return "Hostwarden.ini (config folder)";
    case SettingsDocument::Engine:
      return "Engine.ini";
    case SettingsDocument::ServerSettings:
      return "ServerSettings.ini";
    case SettingsDocument::Game:
      return "Game.ini";
  }
  return "";
}

}  // namespace

bool UnsavedChanges::Has(SettingId id) const { return std::find(fields.begin(), fields.end(), id) != fields.end(); }

std::string SaveOutcome::RedeployMessage() const {
  return fmt::sprintf("The server needs to redeploy and restart for the following reasons:\r\n %s", reasons);
}

// ---- Saving ----

SaveOutcome Settings::SaveIniFiles(const WindowValues& window) {
  kv::Log(IMPORTANT, e_Hostwarden, "Saving ini files");
  SaveOutcome outcome;
  TakeWindowValues(window);
  TakeMapEntry(window.mapEntry, outcome.reasons);
  m_Record.m_ValidateFiles = window.record.m_ValidateFiles;
  if (m_Record.m_ValidateFiles) outcome.reasons += "Server content need to validate\r\n";

  // Files edited outside the program since their last read: their values replace the window's
  // for their file, and the documents hold their current content (keys the program does not
  // manage included).
  (void)ReloadBranchSettings();
  (void)ReloadLauncherSettings();
  (void)ReloadEngineSettings();
  (void)ReloadServerSettings();
  (void)ReloadGameSettings();

  outcome.written = WriteIniFiles();
  return outcome;
}

void Settings::TakeWindowValues(const WindowValues& window) {
  const SettingsRecord& w = window.record;
  SettingsRecord& r = m_Record;
  for (const SettingField& f : SettingFields()) {
    switch (f.id) {
      case SettingId::UsePublicBetaBranch:
      case SettingId::UseLiveModsOnPublicBeta:
      case SettingId::MapList:
      case SettingId::UserMessages:
        continue;  // the menu's flags, the map list and the messages have their own ways
      case SettingId::SteamCMDDisabled:
        r.m_SteamCMDDisabled = w.m_AutoUpdateStrategy == kDontUpdateOnRestart;
        continue;
      default:
        break;
    }
    CopyValue(f, w, r);
    switch (f.id) {
      case SettingId::ServerName:
        TraceSaved("IDC_SERVER_NAME", "m_ServerName", r.m_ServerName);
        break;
      case SettingId::ServerPassword:
        TraceSaved("IDC_SERVER_PASSWORD", "m_ServerPassword", Masked(r.m_ServerPassword));
        break;
      case SettingId::AdminPassword:
        TraceSaved("IDC_ADMIN_PASSWORD", "m_AdminPassword", Masked(r.m_AdminPassword));
        break;
      case SettingId::GamePort:
        // An impossible port is saved as typed (the loader replaces it); its raw port is meaningless.
        r.m_RawUdpPort = r.m_GamePort < INT_MAX ? r.m_GamePort + 1 : r.m_GamePort;
        break;
      case SettingId::MaxPlayers:
        // The limit goes into the file as typed (its number); the file's text follows it.
        m_MaxPlayersText = std::to_string(r.m_MaxPlayers);
        break;
      default:
        break;
    }
  }
}

void Settings::TakeMapEntry(const std::string& entry, std::string& reasons) {
  std::string name;
  std::string path;
  SplitMapEntry(entry, name, path);
  // An entry without a name names no map (the list would drop it): the startup map stays.
  if (name.empty()) return;
  SettingsRecord& r = m_Record;
  if (path != r.m_StartupMapPath)
    reasons += fmt::sprintf("Map path has changed from '%s' to '%s'\r\n", r.m_StartupMapPath, path);
  // The chosen entry goes to the front and replaces an older entry of the same name.
  const std::string list = (path.empty() ? name : name + "|" + path) + "," + r.m_MapList;
  RebuildMapList(list, "");
}

bool Settings::HoldsFileContent(SettingsDocument document) {
  kv::IniFile& ini = Document(document);
  const std::uint64_t fileTime = kv::sys::GetFileWriteTime(ini.GetPath());
  // A missing file has nothing to keep; a file read at its current time is held already.
  if (fileTime == 0 || fileTime == ini.GetLoadedTime()) return true;
  // The document was re-pointed or the file changed: take in its content only (the record is
  // not touched), so that writing keeps what the program does not manage.
  return ini.ReloadIfChanged();
}

bool Settings::WriteField(const SettingField& f) {
  kv::IniFile& ini = Document(f.document);
  const SettingsRecord& r = m_Record;
  const auto setText = [&](std::string_view key, const std::string& value) {
    if (!FitsOnOneLine(value)) {
      // The value itself is not logged: it may be a password.
      kv::Log(kv::DATAERROR, e_Hostwarden, "%s %s %s: a value of several lines cannot be saved; the file keeps the old one",
              FileNameOf(f.document), f.section, key);
      return false;
    }
    return Stored([&] { return ini.SetValue(f.section, key, value); });
  };
  bool stored = true;
  switch (f.encoding) {
    case SettingEncoding::Flag:
      stored = Stored([&] { return ini.SetBool(f.section, f.key, FieldValue<FlagField>(f, r)); });
      break;
    case SettingEncoding::StrictNumber:
    case SettingEncoding::PlainNumber:
    case SettingEncoding::Port:
      stored = Stored([&] { return ini.SetInt(f.section, f.key, FieldValue<NumberField>(f, r)); });
      break;
    case SettingEncoding::Duration:
      // Every user of a duration takes it as a time of day: the whole days a picker or a file
      // carried are dropped, so repeated saves do not grow the stored number (each save adds one).
      stored = Stored([&] { return ini.SetDuration(f.section, f.key, FieldValue<TicksField>(f, r) % kTicksPerDay); });
      break;
    case SettingEncoding::Mask:
      stored = setText(f.key, std::to_string(FieldValue<TicksField>(f, r)));
      break;
    case SettingEncoding::Text:
      // Blanks at either end never read back (the reader trims values).
      stored = setText(f.key, kv::Trim(FieldValue<TextField>(f, r)));
      break;
    case SettingEncoding::SlashPath:
      stored = setText(f.key, kv::Trim(SlashPath(FieldValue<TextField>(f, r))));
      break;
    case SettingEncoding::QuotedText:
    case SettingEncoding::AllQuotedText:
      if (f.id == SettingId::UserMessages) {
        // Numbered keys in list order, then the keys above the list are removed.
        const std::vector<std::string>& messages = FieldValue<UserMessagesField>(f, r);
        for (std::size_t i = 0; i < messages.size(); ++i)
          stored = setText(fmt::sprintf("%s%u", f.key, i + 1), Quoted(messages[i])) && stored;
        for (std::size_t n = messages.size() + 1; n <= static_cast<std::size_t>(SettingsRecord::kUserMessageCount); ++n)
          ini.RemoveKey(f.section, fmt::sprintf("%s%u", f.key, n));
      } else {
        stored = setText(f.key, Quoted(FieldValue<TextField>(f, r)));
      }
      break;
  }
  return stored;
}

bool Settings::WriteIniFiles() {
  std::array<bool, kSettingsDocumentCount> readable{};
  std::array<bool, kSettingsDocumentCount> complete{};
  for (SettingsDocument document : kSaveOrder) {
    const auto index = static_cast<std::size_t>(document);
    readable[index] = HoldsFileContent(document);
    complete[index] = true;
  }
  for (SettingId id : kWriteOrder) {
    const SettingField& f = FieldOf(id);
    const auto index = static_cast<std::size_t>(f.document);
    if (readable[index] && !WriteField(f)) complete[index] = false;
  }
  bool all = true;
  for (SettingsDocument document : kSaveOrder) {
    const auto index = static_cast<std::size_t>(document);
    kv::IniFile& ini = Document(document);
    // Until its file holds the record, the document counts as unsaved.
    m_SaveFailed[index] = true;
    if (!readable[index]) {
      // Writing what little the document holds would lose the file's other keys.
      kv::Log(kv::DATAERROR, e_Hostwarden, "The settings were not saved to '%s': the file could not be read",
              ini.GetPath());
    } else if (!ini.Save()) {
      kv::Log(kv::DATAERROR, e_Hostwarden, "The settings were not saved to '%s'", ini.GetPath());
    } else if (!complete[index]) {
      kv::Log(kv::DATAERROR, e_Hostwarden, "Some settings were not saved to '%s'", ini.GetPath());
    } else {
      m_SaveFailed[index] = false;
    }
    all = all && !m_SaveFailed[index];
  }
  // What was saved is read back, so the record holds the files as the loaders read them (their
  // normalisation included) and a later save imports only what changed after this one.
  for (SettingsDocument document : kSaveOrder)
    if (!m_SaveFailed[static_cast<std::size_t>(document)]) ReadBack(document);
  return all;
}

void Settings::ReadBack(SettingsDocument document) {
  ForgetReadTime(Document(document));
  switch (document) {
    case SettingsDocument::RootLauncher:
      (void)ReloadBranchSettings();
      break;
    case SettingsDocument::Launcher:
      (void)ReloadLauncherSettings();
      break;
    case SettingsDocument::Engine:
      (void)ReloadEngineSettings();
      break;
    case SettingsDocument::ServerSettings:
      (void)ReloadServerSettings();
      break;
    case SettingsDocument::Game:
      (void)ReloadGameSettings();
      break;
  }
}

bool Settings::SaveField(SettingId id) {
  const SettingField& f = FieldOf(id);
  kv::IniFile& ini = Document(f.document);
  if (!HoldsFileContent(f.document)) {
    kv::Log(kv::DATAERROR, e_Hostwarden, "The settings were not saved to '%s': the file could not be read",
            ini.GetPath());
    return false;
  }
  const bool saved = WriteField(f) && ini.Save();
  m_SaveFailed[static_cast<std::size_t>(f.document)] = !saved;
  if (saved) ReadBack(f.document);
  return saved;
}

bool Settings::SaveDocumentText(SettingsDocument document, std::string_view text) {
  kv::IniFile& ini = Document(document);
  ini.Clear();
  ini.ParseText(text);
  if (ini.Save()) {
    // The next reload imports the file as any file edited outside the program.
    ForgetReadTime(ini);
    m_SaveFailed[static_cast<std::size_t>(document)] = false;
    return true;
  }
  // The document goes back to the file as it stands; the record is not touched.
  ForgetReadTime(ini);
  (void)ini.ReloadIfChanged();
  return false;
}

// ---- Comparing ----

UnsavedChanges Settings::HasUnsavedChanges(const WindowValues& window, const ChangeCheckInputs& inputs) const {
  UnsavedChanges changes;
  for (const SettingField& f : SettingFields()) {
    if (!f.inWindow) continue;
    if (FieldDiffers(f, window, inputs, changes)) changes.fields.push_back(f.id);
  }
  changes.validateFiles = window.record.m_ValidateFiles != m_Record.m_ValidateFiles;
  for (SettingsDocument document : kSaveOrder)
    if (m_SaveFailed[static_cast<std::size_t>(document)]) changes.unsavedDocuments.push_back(document);
  return changes;
}

bool Settings::FieldDiffers(const SettingField& f, const WindowValues& window, const ChangeCheckInputs& inputs,
                            UnsavedChanges& changes) const {
  const SettingsRecord& w = window.record;
  const SettingsRecord& r = m_Record;
  switch (f.id) {
    case SettingId::MapList: {
      std::string name;
      std::string path;
      SplitMapEntry(window.mapEntry, name, path);
      return !name.empty() && (name != r.m_StartupMapName || path != r.m_StartupMapPath);
    }
    case SettingId::UserMessages:
      return window.userMessage != (r.m_UserMessages.empty() ? std::string() : r.m_UserMessages.front());
    case SettingId::ServerName:
      // An emptied name is no name to save.
      return !w.m_ServerName.empty() && w.m_ServerName != r.m_ServerName;
    case SettingId::AdminPassword:
      // The game refuses admin passwords this short.
      return w.m_AdminPassword.size() > 4 && w.m_AdminPassword != r.m_AdminPassword;
    case SettingId::GamePort:
      // The raw port is the game port plus one: the game port ends at 65534.
      if (inputs.portTestRunning || !InPortRange(w.m_GamePort, 65534) || w.m_GamePort == r.m_GamePort) return false;
      changes.clearGamePortTests = true;
      return true;
    case SettingId::QueryPort:
      if (inputs.portTestRunning || !InPortRange(w.m_QueryPort, 65535) || w.m_QueryPort == r.m_QueryPort) return false;
      changes.clearQueryPortTest = true;
      return true;
    case SettingId::RconPort:
      if (!InPortRange(w.m_RconPort, 65535) || w.m_RconPort == r.m_RconPort) return false;
      changes.clearRconPortTest = true;
      return true;
    case SettingId::WebPagePort:
      if (!InPortRange(w.m_WebPagePort, 65535) || w.m_WebPagePort == r.m_WebPagePort) return false;
      changes.clearWebPortTest = true;
      return true;
    case SettingId::MultihomeIP:
      return w.m_MultihomeEnabled && kv::IsValidIpv4Address(w.m_MultihomeIP) && w.m_MultihomeIP != r.m_MultihomeIP;
    case SettingId::ModList: {
      std::string text = w.m_ModList;
      const auto exists = [&](const std::string& path) { return inputs.pathExists && inputs.pathExists(path); };
      return NormalizeModList(text, false, inputs.workshopAppId, exists) && w.m_ModList != r.m_ModList;
    }
    case SettingId::MaxPlayers:
      // Against the limit the file holds (the record holds it clamped to 1..9999).
      return w.m_MaxPlayers != codec::DecodePlainNumber(m_MaxPlayersText);
    case SettingId::ServerAffinityMask:
      // Only the processors the system has have boxes.
      return (w.m_ServerAffinityMask & m_SystemAffinityMask) != (r.m_ServerAffinityMask & m_SystemAffinityMask);
    case SettingId::ZombieCheckTimeDelay:
      // A picker shows the time of day only: the day part of a duration is no change.
      if (w.m_ZombieCheckTimeDelay % kTicksPerDay == r.m_ZombieCheckTimeDelay % kTicksPerDay) return false;
      if (w.m_ZombieCheckTimeDelay % kTicksPerDay < 60 * kv::kTicksPerSecond) changes.zombieDelayTooShort = true;
      return true;
    default:
      if (f.encoding == SettingEncoding::Duration) {
        // A picker shows the time of day only: the day part of a duration is no change.
        bool same = true;
        std::visit(
            [&](auto member) {
              using Value = std::decay_t<decltype(member(const_cast<SettingsRecord&>(w)))>;
              if constexpr (std::is_same_v<Value, std::uint64_t>)
                same = member(const_cast<SettingsRecord&>(w)) % kTicksPerDay ==
                       member(const_cast<SettingsRecord&>(r)) % kTicksPerDay;
              else
                same = SameValue(f, w, r);
            },
            f.field);
        return !same;
      }
      return !SameValue(f, w, r);
  }
}

}  // namespace hw
