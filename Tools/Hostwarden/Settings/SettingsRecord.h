#pragma once
// The settings record: one member per server setting the operator edits in the main window, and
// the settings table that describes each stored member once: its INI document, section, key,
// encoding, default and normalisation, and whether the operator edits it in the window. Loading,
// saving and the change detection go through the same rows, so a field cannot be loaded but
// forgotten elsewhere; which control shows a field is the window's own mapping of these rows.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct SettingsRecord {
  // The two built-in maps, joined by a comma: the map list of a fresh installation.
  static constexpr const char* kBuiltInMapList =
      "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox,"
      "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak";
  static constexpr int kUserMessageCount = 49;  // HostwardenUserMessage1 .. 49
  static constexpr int kWarningCount = 3;

  // Root launcher file (Hostwarden.ini in the base folder): the branch choice.
  bool m_UsePublicBetaBranch = false;
  bool m_UseLiveModsOnPublicBeta = false;

  // Config launcher file (Hostwarden.ini beside the game's INI files).
  std::string m_MapList;         // "name|path" entries separated by commas; the first is the startup map
  std::string m_StartupMapName;  // derived from the first entry of m_MapList
  std::string m_StartupMapPath;
  bool m_ZombieCheckEnabled = false;
  // Durations: 100-ns ticks. The hang delay starts at the five minutes a missing key gives (a
  // picker cannot show less than a minute, so no delay would read as an unsaved change).
  std::uint64_t m_ZombieCheckTimeDelay = 300ULL * 10'000'000;
  bool m_WebPageEnabled = false;
  int m_WebPagePort = 80;
  std::string m_WebPagePassword;  // secret: never logged

  // Engine.ini
  std::string m_ServerName;
  std::string m_ServerPassword;  // secret
  int m_GamePort = 7777;
  int m_RawUdpPort = 7778;  // always m_GamePort + 1
  int m_QueryPort = 27015;
  bool m_MultihomeEnabled = false;
  std::string m_MultihomeIP;
  int m_MaxTickRate = 30;

  // ServerSettings.ini
  std::string m_AdminPassword;  // secret
  std::string m_ModList;
  int m_ServerRegion = 0;
  bool m_AutoRestartEnabled = false;
  bool m_StartIfNotRunning = false;
  std::uint64_t m_AutoRestartTime = 0;
  std::uint64_t m_AutoRestartMinimumUpTime = 0;
  int m_AutoRestartsPerDay = 1;
  std::string m_ServerReadyMessage;
  std::string m_ServerRestartedMessage;
  std::string m_ServerShutdownMessage;
  std::array<std::string, kWarningCount> m_WarningMessage;
  std::vector<std::string> m_UserMessages;  // most recently sent first
  std::array<std::uint64_t, kWarningCount> m_WarningDelay{};
  bool m_BackupEnabled = false;
  std::string m_BackupPath;
  bool m_BackupTrimmingEnabled = false;
  int m_BackupTrimmingLimit = 7;
  int m_ScriptExecute = 0;
  std::string m_ScriptPath;
  int m_AutoUpdateStrategy = 1;
  bool m_SteamCMDDisabled = false;  // older form of the update policy: (m_AutoUpdateStrategy == 0)
  std::uint64_t m_BackgroundCheckDelay = 0;
  bool m_UseAllAvailableCores = false;
  std::uint64_t m_ServerAffinityMask = ~std::uint64_t{0};
  int m_ProcessPriority = 0;
  std::string m_ExtraCommandLineParameters;
  bool m_DiscordEnabled = false;
  bool m_DiscordTimeStampsEnabled = false;
  std::string m_DiscordWebHooks;
  std::string m_DiscordUsername;
  bool m_BattlEyeEnabled = false;
  bool m_VACEnabled = false;

  // Game.ini
  int m_MaxPlayers = 40;
  bool m_RconEnabled = false;
  int m_RconPort = 25575;
  std::string m_RconPassword;  // secret
  int m_RconMaxKarma = 60;
  int m_RconMessageMethod = 0;

  // Not stored in any file: the next server start validates the installed files.
  bool m_ValidateFiles = false;
};

// Values of the script drop-down (m_ScriptExecute) and of the update drop-down
// (m_AutoUpdateStrategy).
enum ScriptExecution : int {
  kDontRunScripts = 0,
  kRunScriptOnStartup = 1,
  kRunScriptBeforeBackups = 2,
  kRunScriptAfterBackups = 3,
};
enum UpdateStrategy : int {
  kDontUpdateOnRestart = 0,
  kUpdateOnRestart = 1,
  kCheckForUpdatesAndRestart = 2,
};

// ---- The settings table ----

enum class SettingsDocument { RootLauncher, Launcher, Engine, ServerSettings, Game };
inline constexpr int kSettingsDocumentCount = 5;

// Every stored field, in the order of the table (grouped by document, in loading order).
enum class SettingId {
  UsePublicBetaBranch, UseLiveModsOnPublicBeta,
  MapList, ZombieCheckEnabled, ZombieCheckTimeDelay, WebPageEnabled, WebPagePort, WebPagePassword,
  ServerName, ServerPassword, GamePort, QueryPort, MultihomeEnabled, MultihomeIP, MaxTickRate,
  AdminPassword, ModList, ServerRegion, AutoRestartEnabled, StartIfNotRunning, AutoRestartTime,
  AutoRestartMinimumUpTime, AutoRestartsPerDay, ServerReadyMessage, ServerRestartedMessage,
  ServerShutdownMessage, WarningMessage1, WarningMessage2, WarningMessage3, UserMessages, WarningDelay1,
  WarningDelay2, WarningDelay3, BackupEnabled, BackupPath, BackupTrimmingEnabled, BackupTrimmingLimit,
  ScriptExecute, ScriptPath, AutoUpdateStrategy, SteamCMDDisabled, BackgroundCheckDelay, UseAllAvailableCores,
  ServerAffinityMask, ProcessPriority, ExtraCommandLineParameters, DiscordEnabled, DiscordTimeStampsEnabled,
  DiscordWebHooks, DiscordUsername, BattlEyeEnabled, VACEnabled,
  MaxPlayers, RconEnabled, RconPort, RconPassword, RconMaxKarma, RconMessageMethod,
};

enum class SettingEncoding {
  Flag,          // "True"/"False"; true only for "True", "true", "1"
  StrictNumber,  // whole text a decimal integer (leading blanks and sign allowed), else the default
  PlainNumber,   // leading decimal integer, 0 when none; then the limits of the row
  Port,          // a strict number of 1 to 65535, else the default (and a data warning)
  Duration,      // seconds, 0 = absent = default; held as 100-ns ticks; written + 86400
  Text,          // as it is
  QuotedText,    // one leading and one trailing double quote removed; written inside quotes
  AllQuotedText, // every leading and trailing double quote removed; written inside quotes
  SlashPath,     // '/' read as '\'; '\' written as '/'
  Mask,          // unsigned 64-bit decimal, whole text, else 0
};


// Which member a row stands for, as an accessor of the record.
using FlagField = bool& (*)(SettingsRecord&);
using NumberField = int& (*)(SettingsRecord&);
using TicksField = std::uint64_t& (*)(SettingsRecord&);  // durations and the mask
using TextField = std::string& (*)(SettingsRecord&);
using UserMessagesField = std::vector<std::string>& (*)(SettingsRecord&);
using SettingMember = std::variant<FlagField, NumberField, TicksField, TextField, UserMessagesField>;

struct SettingField {
  SettingId id;
  std::string_view member;  // the member's name, e.g. "m_GamePort" or "m_WarningDelay[0]"
  SettingsDocument document;
  std::string_view section;  // with brackets
  std::string_view key;      // for the user messages: the prefix of the numbered keys
  SettingEncoding encoding;
  // Strict numbers, ports and durations (in seconds): the value that replaces an unreadable or
  // absent one. Plain numbers: the value that replaces one below `minimum`.
  std::int64_t defaultValue;
  std::int64_t minimum;  // plain numbers only
  std::int64_t maximum;  // plain numbers only: larger values become this
  // The operator edits the field in the window, so the change detection compares it (the branch
  // flags are menu commands that save at once; a field without a control is never compared).
  bool inWindow;
  bool secret;  // a password: never in a log or trace line in the clear
  SettingMember field;
};

// Every stored field, grouped by document in loading order.
std::span<const SettingField> SettingFields();
// The row of a field.
const SettingField& FieldOf(SettingId id);

// The row's member in a record.
template <typename Accessor>
auto& FieldValue(const SettingField& field, SettingsRecord& record) {
  return std::get<Accessor>(field.field)(record);
}
template <typename Accessor>
const auto& FieldValue(const SettingField& field, const SettingsRecord& record) {
  return std::get<Accessor>(field.field)(const_cast<SettingsRecord&>(record));
}

// The value decoders of the encodings, usable on their own.
namespace settings_codec {
bool DecodeFlag(std::string_view text);
// The number when the whole text is one decimal integer of the int range, else the default.
int DecodeStrictNumber(std::string_view text, int defaultValue);
// The leading decimal integer (blanks and a sign allowed before it), saturated to the int range.
int DecodePlainNumber(std::string_view text);
// A port: a strict number within 1 to 65535. False when the text is something else.
bool DecodePort(std::string_view text, int& port);
// 100-ns ticks of a stored number of seconds; 0, negative or no number gives the default.
std::uint64_t DecodeDuration(std::string_view text, std::int64_t defaultSeconds);
std::string DecodeQuoted(std::string_view text, bool allQuotes);
std::string DecodeSlashPath(std::string_view text);
std::uint64_t DecodeMask(std::string_view text);
}  // namespace settings_codec
