// Loading the settings record from its INI documents through the settings table.
#include "Tools/Hostwarden/Settings/Settings.h"

#include <fmt/printf.h>

#include <algorithm>
#include <set>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Win32Toolbox/DebugTrace.h"

namespace hw {

namespace {

using kv::e_Hostwarden;
using kv::IMPORTANT;
namespace codec = settings_codec;

constexpr const char* kServerSection = "[ServerSettings]";

// Trace lines carry no secret: a password shows as asterisks when it is set.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : std::string(8, '*'); }

// Strips only spaces and tabs, so that "A, B" and "A,B" give the same map names in RebuildMapList.
std::string Blank(std::string_view text) { return kv::Trim(text, " \t"); }

// Writes the value as it is given; callers pass passwords through Masked first.
void TraceLoaded(const char* source, const std::string& member, const std::string& value) {
  kv::DebugTrace(fmt::sprintf("LoadIniStuffFileCheck: %s -> %s=%s", source, member, value));
}

}  // namespace

Settings::Settings(std::uint64_t systemAffinityMask) : m_SystemAffinityMask(systemAffinityMask) {}

// The file name is appended directly, so baseFolder must end with a path separator. The same holds
// for SetConfigFolder.
void Settings::SetRootFolder(const std::string& baseFolder) {
  Document(SettingsDocument::RootLauncher).SetPath(baseFolder + "Hostwarden.ini");
}

void Settings::SetConfigFolder(const std::string& configFolder) {
  Document(SettingsDocument::Launcher).SetPath(configFolder + "Hostwarden.ini");
  Document(SettingsDocument::Engine).SetPath(configFolder + "Engine.ini");
  Document(SettingsDocument::ServerSettings).SetPath(configFolder + "ServerSettings.ini");
  Document(SettingsDocument::Game).SetPath(configFolder + "Game.ini");
}

// Decodes one table row into the record. The row's encoding picks both the decoder and the member
// type given to FieldValue, so a row's encoding and the type of its member have to be changed
// together.
void Settings::LoadField(const SettingField& f, const kv::IniFile& ini) {
  const std::string text = ini.GetValue(f.section, f.key);
  SettingsRecord& r = m_Record;
  switch (f.encoding) {
    case SettingEncoding::Flag:
      FieldValue<FlagField>(f, r) = codec::DecodeFlag(text);
      break;
    case SettingEncoding::StrictNumber:
      FieldValue<NumberField>(f, r) = codec::DecodeStrictNumber(text, static_cast<int>(f.defaultValue));
      break;
    case SettingEncoding::Port: {
      int& value = FieldValue<NumberField>(f, r);
      // An unusable port becomes the row's default. Only non-empty text is worth a warning,
      // because an empty one simply means that no port was set.
      if (!codec::DecodePort(text, value)) {
        value = static_cast<int>(f.defaultValue);
        if (!text.empty())
          kv::Log(kv::DATAWARNING, e_Hostwarden, "%s %s is not a port from 1 to 65535: using %d instead of '%s'",
                  f.section, f.key, value, text);
      }
      break;
    }
    // The two limits act differently: a number below the minimum is replaced by the default, while
    // one above the maximum is cut to the maximum. With limits 1 to 100 and default 10, 0 gives 10
    // and 500 gives 100.
    case SettingEncoding::PlainNumber: {
      const int n = codec::DecodePlainNumber(text);
      FieldValue<NumberField>(f, r) =
          n < f.minimum ? static_cast<int>(f.defaultValue) : static_cast<int>(std::min<std::int64_t>(n, f.maximum));
      break;
    }
    case SettingEncoding::Duration:
      FieldValue<TicksField>(f, r) = codec::DecodeDuration(text, f.defaultValue);
      break;
    case SettingEncoding::Mask: {
      std::uint64_t& value = FieldValue<TicksField>(f, r);
      // One shared processor is enough to keep the mask unchanged. On a system mask of 0x0F, a
      // stored 0x1F stays 0x1F, while 0xF0 has no bit in common and is replaced by the default.
      value = codec::DecodeMask(text);
      // A mask that selects no available processor means processors 0 to 7.
      if (value == 0 || (value & m_SystemAffinityMask) == 0) value = static_cast<std::uint64_t>(f.defaultValue);
      break;
    }
    case SettingEncoding::Text:
      FieldValue<TextField>(f, r) = text;
      break;
    case SettingEncoding::QuotedText:
    case SettingEncoding::AllQuotedText:
      FieldValue<TextField>(f, r) = codec::DecodeQuoted(text, f.encoding == SettingEncoding::AllQuotedText);
      break;
    case SettingEncoding::SlashPath:
      FieldValue<TextField>(f, r) = codec::DecodeSlashPath(text);
      break;
  }
}

// Loads the ids from first to last, both included, in the order of the SettingId enumeration. That
// order therefore matters: an id inserted inside a range is read from this range's document as
// well.
void Settings::LoadFields(SettingsDocument document, SettingId first, SettingId last) {
  const kv::IniFile& ini = Document(document);
  for (int id = static_cast<int>(first); id <= static_cast<int>(last); ++id)
    LoadField(FieldOf(static_cast<SettingId>(id)), ini);
}

// Like the other Reload methods, returns false and leaves the record alone when the document has
// not changed, and true after loading. The launcher options share this document, so they are
// refreshed in the same step.
bool Settings::ReloadBranchSettings() {
  kv::IniFile& ini = Document(SettingsDocument::RootLauncher);
  if (!ini.ReloadIfChanged()) return false;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded Hostwarden.ini file (root folder)");
  LoadFields(SettingsDocument::RootLauncher, SettingId::UsePublicBetaBranch, SettingId::UseLiveModsOnPublicBeta);
  m_Options = ReadLauncherOptions(ini);
  return true;
}

bool Settings::ReloadLauncherSettings() {
  kv::IniFile& ini = Document(SettingsDocument::Launcher);
  if (!ini.ReloadIfChanged()) return false;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded Hostwarden.ini file (config folder)");

  // The stored list goes first; the built-in maps follow unless an entry of that name exists.
  const SettingField& maps = FieldOf(SettingId::MapList);
  std::string list = ini.GetValue(maps.section, maps.key);
  if (list.empty()) list = SettingsRecord::kBuiltInMapList;
  // Stored entries win over built-in ones of the same name because they come first. Stored "B|/b"
  // with built-in "A|/a,B|/x" gives "B|/b,A|/a". When the text already equals the current list,
  // the rebuild is skipped and the startup map stays as it is; a rebuild would set it to the first
  // entry.
  if (list != m_Record.m_MapList) RebuildMapList(list + "," + SettingsRecord::kBuiltInMapList, "");

  LoadFields(SettingsDocument::Launcher, SettingId::ZombieCheckEnabled, SettingId::WebPagePassword);
  return true;
}

bool Settings::ReloadEngineSettings() {
  kv::IniFile& ini = Document(SettingsDocument::Engine);
  if (!ini.ReloadIfChanged()) return false;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded engine.ini file");
  SettingsRecord& r = m_Record;

  LoadField(FieldOf(SettingId::ServerName), ini);
  TraceLoaded("[OnlineSubsystem] ServerName", "m_ServerName", r.m_ServerName);
  LoadField(FieldOf(SettingId::ServerPassword), ini);
  TraceLoaded("[OnlineSubsystem] ServerPassword", "m_ServerPassword", Masked(r.m_ServerPassword));

  LoadField(FieldOf(SettingId::GamePort), ini);
  // Derived from the game port just loaded, so it has to follow that load: 7777 gives 7778.
  r.m_RawUdpPort = r.m_GamePort + 1;
  LoadField(FieldOf(SettingId::QueryPort), ini);

  // The multihome address must be an IPv4 address; anything else switches multihome off (the
  // text read is kept, and the launch passes no address).
  LoadFields(SettingsDocument::Engine, SettingId::MultihomeEnabled, SettingId::MultihomeIP);
  // Must come after the load, which sets the flag from the file and would otherwise switch
  // multihome on again.
  if (!kv::IsValidIpv4Address(r.m_MultihomeIP)) r.m_MultihomeEnabled = false;

  LoadField(FieldOf(SettingId::MaxTickRate), ini);
  return true;
}

bool Settings::ReloadServerSettings() {
  kv::IniFile& ini = Document(SettingsDocument::ServerSettings);
  if (!ini.ReloadIfChanged()) return false;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded serversettings.ini file");
  SettingsRecord& r = m_Record;

  LoadField(FieldOf(SettingId::AdminPassword), ini);
  TraceLoaded("[ServerSettings] AdminPassword", "m_AdminPassword", Masked(r.m_AdminPassword));
  LoadFields(SettingsDocument::ServerSettings, SettingId::ModList, SettingId::WarningMessage3);

  // The user messages: the non-empty ones of the numbered keys, in key order.
  const SettingField& messages = FieldOf(SettingId::UserMessages);
  // Cleared first, since the loop appends and a second reload would otherwise double the messages.
  // Gaps are closed up: with only keys 1 and 3 filled, the list has two entries, so a position
  // does not tell the key number.
  r.m_UserMessages.clear();
  for (int i = 1; i <= SettingsRecord::kUserMessageCount; ++i) {
    std::string message = codec::DecodeQuoted(ini.GetValue(messages.section, fmt::sprintf("%s%d", messages.key, i)), false);
    if (!message.empty()) r.m_UserMessages.push_back(std::move(message));
  }

  LoadFields(SettingsDocument::ServerSettings, SettingId::WarningDelay1, SettingId::BackupTrimmingLimit);

  // Script mode; files of older versions only have the flag HostwardenScriptEnabled.
  if (ini.GetValue(kServerSection, FieldOf(SettingId::ScriptExecute).key).empty()) {
    // The old flag counts only while the newer key is empty; once that key has text, the flag is
    // ignored.
    r.m_ScriptExecute = ini.GetBool(kServerSection, "HostwardenScriptEnabled") ? kRunScriptOnStartup : kDontRunScripts;
  } else {
    LoadField(FieldOf(SettingId::ScriptExecute), ini);
  }
  LoadField(FieldOf(SettingId::ScriptPath), ini);

  // Update policy; files of older versions only have HostwardenSteamCMDDisabled.
  if (ini.GetValue(kServerSection, FieldOf(SettingId::AutoUpdateStrategy).key).empty()) {
    LoadField(FieldOf(SettingId::SteamCMDDisabled), ini);
    // Both branches leave the two members in agreement: m_SteamCMDDisabled is true exactly when
    // the strategy is kDontUpdateOnRestart. Here the strategy follows the flag, below the flag
    // follows the strategy.
    r.m_AutoUpdateStrategy = r.m_SteamCMDDisabled ? kDontUpdateOnRestart : kUpdateOnRestart;
  } else {
    LoadField(FieldOf(SettingId::AutoUpdateStrategy), ini);
    r.m_SteamCMDDisabled = r.m_AutoUpdateStrategy == kDontUpdateOnRestart;
  }

  LoadFields(SettingsDocument::ServerSettings, SettingId::BackgroundCheckDelay, SettingId::VACEnabled);
  return true;
}

bool Settings::ReloadGameSettings() {
  kv::IniFile& ini = Document(SettingsDocument::Game);
  if (!ini.ReloadIfChanged()) return false;
  kv::Log(IMPORTANT, e_Hostwarden, "Reloaded game.ini file");

  // The window shows the limit as written (an empty one as 40); the record holds it clamped.
  const SettingField& maxPlayers = FieldOf(SettingId::MaxPlayers);
  m_MaxPlayersText = ini.GetValue(maxPlayers.section, maxPlayers.key);
  if (m_MaxPlayersText.empty()) m_MaxPlayersText = "40";
  // Decoded here rather than through LoadField because a number below the minimum is raised to the
  // minimum, where LoadField would take the default. m_MaxPlayersText keeps the unclamped text.
  m_Record.m_MaxPlayers = std::clamp(codec::DecodePlainNumber(m_MaxPlayersText), static_cast<int>(maxPlayers.minimum),
                                     static_cast<int>(maxPlayers.maximum));

  LoadFields(SettingsDocument::Game, SettingId::RconEnabled, SettingId::RconMessageMethod);
  return true;
}

// Rebuilds the map list from comma-separated "name|path" entries, keeping the first entry of each
// name. "A|/a, B ,A|/z" becomes "A|/a,B". With an empty excludedName the first kept entry also
// becomes the startup map; with a name given, that entry is left out and the startup map is not
// touched. The list argument must not refer to m_MapList itself, which is cleared before the
// argument is read.
void Settings::RebuildMapList(const std::string& list, const std::string& excludedName) {
  SettingsRecord& r = m_Record;
  r.m_MapList.clear();
  if (excludedName.empty()) {
    r.m_StartupMapName.clear();
    r.m_StartupMapPath.clear();
  }
  // Seeding the set makes the excluded name look like a duplicate, so it needs no test of its own.
  // An empty excludedName drops blank names in the same way: "A,,B" gives "A,B".
  std::set<std::string> taken{excludedName};
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t bar = piece.find('|');
    const std::string name = Blank(piece.substr(0, bar));
    const std::string path = bar == std::string::npos ? std::string() : Blank(piece.substr(bar + 1));
    if (taken.insert(name).second) {
      // An empty result means that this is the first kept entry: it gets no comma in front and may
      // become the startup map.
      if (!r.m_MapList.empty()) {
        r.m_MapList += ',';
      } else if (excludedName.empty()) {
        r.m_StartupMapName = name;
        r.m_StartupMapPath = path;
      }
      r.m_MapList += path.empty() ? name : name + "|" + path;
    }
    // Tested only after the piece is handled, because the last entry has no comma behind it.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void Settings::AddUserMessage(const std::string& text) {
  // Erasing before inserting moves a repeated message to the front instead of listing it twice.
  // The text must not refer to an element of this list, since erasing shifts the elements.
  std::erase(m_Record.m_UserMessages, text);
  m_Record.m_UserMessages.insert(m_Record.m_UserMessages.begin(), text);
}

}  // namespace hw
