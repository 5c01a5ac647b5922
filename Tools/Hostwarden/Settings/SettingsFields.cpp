// The settings table and the decoders of its value encodings.
#include <cctype>
#include <climits>

#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace {

// The accessor of one member of the record, as a plain function pointer.
#define HW_FIELD(expr) +[](SettingsRecord& r) -> auto& { return r.expr; }

using Doc = SettingsDocument;
using Enc = SettingEncoding;

// The section names keep their square brackets because the documents are queried with the
// bracketed form, as in GetValue("[GameSettings]", "StartupMap"). A name without them would be a
// different section.
constexpr const char* kBranch = "[SteamBranchSettings]";
constexpr const char* kGame = "[GameSettings]";
constexpr const char* kServer = "[ServerSettings]";
constexpr const char* kWeb = "[WebPage]";
constexpr const char* kOnline = "[OnlineSubsystem]";
constexpr const char* kNetDriver = "[/Script/OnlineSubsystemUtils.IpNetDriver]";
constexpr const char* kSession = "[/Script/Engine.GameSession]";
constexpr const char* kRcon = "[RconPlugin]";
// Upper bound for numbers that have only a minimum. The record holds numbers as int, and the plain
// decoder already clamps to the int range, so with this maximum the upper clamp changes nothing.
constexpr std::int64_t kNoMax = INT_MAX;

// Each row gives the id, the record member's name as text, the document, section and key, the
// encoding, then default, minimum and maximum, two flags and the accessor. The second flag is true
// on the four password rows only. Durations give their default in seconds, so 21600 is six hours,
// although the record holds ticks. Minimum and maximum matter to PlainNumber rows; the other
// encodings leave them at 0. The member text is also a lookup key for the loader, so renaming a
// member means changing its text and the callers that pass it.
constexpr SettingField kFields[] = {
    // Root launcher file: the branch choice.
    {SettingId::UsePublicBetaBranch, "m_UsePublicBetaBranch", Doc::RootLauncher, kBranch, "UsePublicBetaBranch", Enc::Flag, 0, 0, 0,
     false, false, HW_FIELD(m_UsePublicBetaBranch)},
    {SettingId::UseLiveModsOnPublicBeta, "m_UseLiveModsOnPublicBeta", Doc::RootLauncher, kBranch, "UseLiveModsOnPublicBeta", Enc::Flag, 0, 0, 0,
     false, false, HW_FIELD(m_UseLiveModsOnPublicBeta)},

    // Config launcher file.
    {SettingId::MapList, "m_MapList", Doc::Launcher, kGame, "StartupMap", Enc::Text, 0, 0, 0, true, false,
     HW_FIELD(m_MapList)},
    {SettingId::ZombieCheckEnabled, "m_ZombieCheckEnabled", Doc::Launcher, kServer, "ZombieCheckEnabled", Enc::Flag, 0, 0, 0, true, false, HW_FIELD(m_ZombieCheckEnabled)},
    {SettingId::ZombieCheckTimeDelay, "m_ZombieCheckTimeDelay", Doc::Launcher, kServer, "ZombieCheckTimeDelay", Enc::Duration, 300, 0, 0,
     true, false, HW_FIELD(m_ZombieCheckTimeDelay)},
    {SettingId::WebPageEnabled, "m_WebPageEnabled", Doc::Launcher, kWeb, "WebPageEnabled", Enc::Flag, 0, 0, 0, true, false, HW_FIELD(m_WebPageEnabled)},
    {SettingId::WebPagePort, "m_WebPagePort", Doc::Launcher, kWeb, "WebPagePort", Enc::Port, 80, 0, 0, true,
     false, HW_FIELD(m_WebPagePort)},
    {SettingId::WebPagePassword, "m_WebPagePassword", Doc::Launcher, kWeb, "WebPagePassword", Enc::Text, 0, 0, 0, true, true, HW_FIELD(m_WebPagePassword)},

    // Engine.ini
    {SettingId::ServerName, "m_ServerName", Doc::Engine, kOnline, "ServerName", Enc::Text, 0, 0, 0, true, false,
     HW_FIELD(m_ServerName)},
    {SettingId::ServerPassword, "m_ServerPassword", Doc::Engine, kOnline, "ServerPassword", Enc::Text, 0, 0, 0, true,
     true, HW_FIELD(m_ServerPassword)},
    {SettingId::GamePort, "m_GamePort", Doc::Engine, "[URL]", "Port", Enc::Port, 7777, 0, 0, true, false,
     HW_FIELD(m_GamePort)},
    {SettingId::QueryPort, "m_QueryPort", Doc::Engine, "[OnlineSubsystemSteam]", "GameServerQueryPort", Enc::Port, 27015, 0, 0,
     true, false, HW_FIELD(m_QueryPort)},
    {SettingId::MultihomeEnabled, "m_MultihomeEnabled", Doc::Engine, kOnline, "HostwardenMultihomeEnabled", Enc::Flag, 0, 0, 0, true, false, HW_FIELD(m_MultihomeEnabled)},
    {SettingId::MultihomeIP, "m_MultihomeIP", Doc::Engine, kOnline, "HostwardenMultihomeIP", Enc::Text, 0, 0, 0, true,
     false, HW_FIELD(m_MultihomeIP)},
    {SettingId::MaxTickRate, "m_MaxTickRate", Doc::Engine, kNetDriver, "NetServerMaxTickRate", Enc::StrictNumber, 30, 0, 0,
     true, false, HW_FIELD(m_MaxTickRate)},

    // ServerSettings.ini
    {SettingId::AdminPassword, "m_AdminPassword", Doc::ServerSettings, kServer, "AdminPassword", Enc::Text, 0, 0, 0, true, true, HW_FIELD(m_AdminPassword)},
    {SettingId::ModList, "m_ModList", Doc::ServerSettings, kServer, "HostwardenModList", Enc::SlashPath, 0, 0, 0, true,
     false, HW_FIELD(m_ModList)},
    {SettingId::ServerRegion, "m_ServerRegion", Doc::ServerSettings, kServer, "serverRegion", Enc::PlainNumber, 0, 0, 5, true, false, HW_FIELD(m_ServerRegion)},
    {SettingId::AutoRestartEnabled, "m_AutoRestartEnabled", Doc::ServerSettings, kServer, "HostwardenAutoRestartEnabled", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_AutoRestartEnabled)},
    {SettingId::StartIfNotRunning, "m_StartIfNotRunning", Doc::ServerSettings, kServer, "HostwardenStartIfNotRunningEnabled", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_StartIfNotRunning)},
    {SettingId::AutoRestartTime, "m_AutoRestartTime", Doc::ServerSettings, kServer, "HostwardenAutoRestartTime", Enc::Duration, 21600, 0, 0,
     true, false, HW_FIELD(m_AutoRestartTime)},
    {SettingId::AutoRestartMinimumUpTime, "m_AutoRestartMinimumUpTime", Doc::ServerSettings, kServer, "HostwardenAutoRestartMinimumUpTime", Enc::Duration,
     7200, 0, 0, true, false, HW_FIELD(m_AutoRestartMinimumUpTime)},
    {SettingId::AutoRestartsPerDay, "m_AutoRestartsPerDay", Doc::ServerSettings, kServer, "HostwardenAutoRestartPerDay", Enc::PlainNumber, 1, 1,
     kNoMax, true, false, HW_FIELD(m_AutoRestartsPerDay)},
    {SettingId::ServerReadyMessage, "m_ServerReadyMessage", Doc::ServerSettings, kServer, "HostwardenServerReadyMessage", Enc::QuotedText, 0, 0, 0,
     true, false, HW_FIELD(m_ServerReadyMessage)},
    {SettingId::ServerRestartedMessage, "m_ServerRestartedMessage", Doc::ServerSettings, kServer, "HostwardenServerRestartedMessage", Enc::QuotedText, 0,
     0, 0, true, false, HW_FIELD(m_ServerRestartedMessage)},
    {SettingId::ServerShutdownMessage, "m_ServerShutdownMessage", Doc::ServerSettings, kServer, "HostwardenServerShutdownMessage", Enc::QuotedText, 0,
     0, 0, true, false, HW_FIELD(m_ServerShutdownMessage)},
    {SettingId::WarningMessage1, "m_WarningMessage[0]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningMessage1", Enc::QuotedText, 0,
     0, 0, true, false, HW_FIELD(m_WarningMessage[0])},
    {SettingId::WarningMessage2, "m_WarningMessage[1]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningMessage2", Enc::QuotedText, 0,
     0, 0, true, false, HW_FIELD(m_WarningMessage[1])},
    {SettingId::WarningMessage3, "m_WarningMessage[2]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningMessage3", Enc::QuotedText, 0,
     0, 0, true, false, HW_FIELD(m_WarningMessage[2])},
    {SettingId::UserMessages, "m_UserMessages", Doc::ServerSettings, kServer, "HostwardenUserMessage", Enc::QuotedText, 0, 0, 0,
     true, false, HW_FIELD(m_UserMessages)},
    {SettingId::WarningDelay1, "m_WarningDelay[0]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningDelay1", Enc::Duration, 600, 0,
     0, true, false, HW_FIELD(m_WarningDelay[0])},
    {SettingId::WarningDelay2, "m_WarningDelay[1]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningDelay2", Enc::Duration, 300, 0,
     0, true, false, HW_FIELD(m_WarningDelay[1])},
    {SettingId::WarningDelay3, "m_WarningDelay[2]", Doc::ServerSettings, kServer, "HostwardenAutoRestartWarningDelay3", Enc::Duration, 120, 0,
     0, true, false, HW_FIELD(m_WarningDelay[2])},
    {SettingId::BackupEnabled, "m_BackupEnabled", Doc::ServerSettings, kServer, "HostwardenBackupEnabled", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_BackupEnabled)},
    {SettingId::BackupPath, "m_BackupPath", Doc::ServerSettings, kServer, "HostwardenBackupPath", Enc::SlashPath, 0, 0, 0, true, false, HW_FIELD(m_BackupPath)},
    {SettingId::BackupTrimmingEnabled, "m_BackupTrimmingEnabled", Doc::ServerSettings, kServer, "HostwardenBackupTrimmingEnabled", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_BackupTrimmingEnabled)},
    {SettingId::BackupTrimmingLimit, "m_BackupTrimmingLimit", Doc::ServerSettings, kServer, "HostwardenBackupTrimmingLimit", Enc::PlainNumber, 7, 1,
     kNoMax, true, false, HW_FIELD(m_BackupTrimmingLimit)},
    {SettingId::ScriptExecute, "m_ScriptExecute", Doc::ServerSettings, kServer, "HostwardenScriptExecute", Enc::PlainNumber, 0, 0, 3,
     true, false, HW_FIELD(m_ScriptExecute)},
    {SettingId::ScriptPath, "m_ScriptPath", Doc::ServerSettings, kServer, "HostwardenScriptPath", Enc::SlashPath, 0, 0, 0, true, false, HW_FIELD(m_ScriptPath)},
    {SettingId::AutoUpdateStrategy, "m_AutoUpdateStrategy", Doc::ServerSettings, kServer, "HostwardenAutoUpdateStrategy", Enc::PlainNumber, 0, 0, 2,
     true, false, HW_FIELD(m_AutoUpdateStrategy)},
    {SettingId::SteamCMDDisabled, "m_SteamCMDDisabled", Doc::ServerSettings, kServer, "HostwardenSteamCMDDisabled", Enc::Flag, 0, 0, 0, false, false, HW_FIELD(m_SteamCMDDisabled)},
    {SettingId::BackgroundCheckDelay, "m_BackgroundCheckDelay", Doc::ServerSettings, kServer, "HostwardenBackgroundCheckDelay", Enc::Duration, 300, 0,
     0, true, false, HW_FIELD(m_BackgroundCheckDelay)},
    {SettingId::UseAllAvailableCores, "m_UseAllAvailableCores", Doc::ServerSettings, kServer, "HostwardenUseAllAvailableCores", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_UseAllAvailableCores)},
    {SettingId::ServerAffinityMask, "m_ServerAffinityMask", Doc::ServerSettings, kServer, "HostwardenServerAffinityMask", Enc::Mask, 255, 0, 0,
     true, false, HW_FIELD(m_ServerAffinityMask)},
    {SettingId::ProcessPriority, "m_ProcessPriority", Doc::ServerSettings, kServer, "HostwardenProcessPriority", Enc::PlainNumber, 0, 0, 2,
     true, false, HW_FIELD(m_ProcessPriority)},
    {SettingId::ExtraCommandLineParameters, "m_ExtraCommandLineParameters", Doc::ServerSettings, kServer, "HostwardenExtraCommandLineParameters",
     Enc::Text, 0, 0, 0, true, false, HW_FIELD(m_ExtraCommandLineParameters)},
    {SettingId::DiscordEnabled, "m_DiscordEnabled", Doc::ServerSettings, kServer, "HostwardenDiscordEnabled", Enc::Flag, 0, 0, 0,
     true, false, HW_FIELD(m_DiscordEnabled)},
    {SettingId::DiscordTimeStampsEnabled, "m_DiscordTimeStampsEnabled", Doc::ServerSettings, kServer, "HostwardenDiscordTimeStampsEnabled", Enc::Flag, 0,
     0, 0, true, false, HW_FIELD(m_DiscordTimeStampsEnabled)},
    {SettingId::DiscordWebHooks, "m_DiscordWebHooks", Doc::ServerSettings, kServer, "HostwardenDiscordWebHooks", Enc::AllQuotedText, 0, 0, 0,
     true, false, HW_FIELD(m_DiscordWebHooks)},
    {SettingId::DiscordUsername, "m_DiscordUsername", Doc::ServerSettings, kServer, "HostwardenDiscordUsername", Enc::AllQuotedText, 0, 0, 0,
     true, false, HW_FIELD(m_DiscordUsername)},
    {SettingId::BattlEyeEnabled, "m_BattlEyeEnabled", Doc::ServerSettings, kServer, "IsBattlEyeEnabled", Enc::Flag, 0, 0, 0, true, false, HW_FIELD(m_BattlEyeEnabled)},
    {SettingId::VACEnabled, "m_VACEnabled", Doc::ServerSettings, kServer, "IsVACEnabled", Enc::Flag, 0, 0, 0, true, false,
     HW_FIELD(m_VACEnabled)},

    // Game.ini. An empty MaxPlayers counts as "40".
    {SettingId::MaxPlayers, "m_MaxPlayers", Doc::Game, kSession, "MaxPlayers", Enc::PlainNumber, 1, 1, 9999, true,
     false, HW_FIELD(m_MaxPlayers)},
    {SettingId::RconEnabled, "m_RconEnabled", Doc::Game, kRcon, "RconEnabled", Enc::Flag, 0, 0, 0, true, false,
     HW_FIELD(m_RconEnabled)},
    {SettingId::RconPort, "m_RconPort", Doc::Game, kRcon, "RconPort", Enc::Port, 25575, 0, 0, true, false,
     HW_FIELD(m_RconPort)},
    {SettingId::RconPassword, "m_RconPassword", Doc::Game, kRcon, "RconPassword", Enc::Text, 0, 0, 0, true, true,
     HW_FIELD(m_RconPassword)},
    {SettingId::RconMaxKarma, "m_RconMaxKarma", Doc::Game, kRcon, "RconMaxKarma", Enc::StrictNumber, 60, 0, 0, true,
     false, HW_FIELD(m_RconMaxKarma)},
    {SettingId::RconMessageMethod, "m_RconMessageMethod", Doc::Game, kRcon, "RconMessageMethod", Enc::PlainNumber, 0, 0, 2,
     true, false, HW_FIELD(m_RconMessageMethod)},
};

#undef HW_FIELD

// FieldOf indexes the table by id: the rows stand in the order of the ids.
constexpr bool RowsFollowTheIds() {
  // Compares each row's position with the numeric value of its id. One swapped or missing row in
  // the middle shifts everything behind it, and the first mismatch ends the check.
  for (std::size_t i = 0; i < std::size(kFields); ++i)
    if (static_cast<std::size_t>(kFields[i].id) != i) return false;
  // The order check alone would accept a table that stops early, so the row count is compared with
  // the last id as well. An id added behind RconMessageMethod has to be named here together with
  // its new row.
  return std::size(kFields) == static_cast<std::size_t>(SettingId::RconMessageMethod) + 1;
}
// The check runs at compile time, so a misplaced row stops the build instead of making FieldOf
// return the neighbour of the wanted setting.
static_assert(RowsFollowTheIds(), "the settings table's rows must follow the order of SettingId");

// Spelled out instead of using std::isspace, which depends on the locale and has undefined
// behaviour for negative char values, such as the bytes of non-ASCII text where char is signed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }

// Reads [blanks][sign]digits from `pos`; `digits` counts the digits read. Saturates at the
// int64 range (`overflow` set).
std::int64_t ReadInteger(std::string_view text, std::size_t& pos, std::size_t& digits, bool& overflow) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  // A sign is consumed even when no digit follows. The callers therefore test `digits` rather than
  // `pos` to learn whether a number was present: "-" moves `pos` to 1 but leaves `digits` at 0.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint64_t magnitude = 0;
  digits = 0;
  overflow = false;
  // The negative side reaches one further than the positive one: 9223372036854775808 is a valid
  // magnitude after a minus sign but too large without it.
  const std::uint64_t limit = negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX};
  // Stops at the first character that is not a digit and leaves `pos` there. The strict decoder
  // uses that to reject trailing text, while the plain one ignores what follows.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests before multiplying, so the magnitude cannot wrap around. For positive numbers with
    // 922337203685477580 read so far, a next digit of 7 still fits, since (limit - 7) / 10 equals
    // that value, while an 8 gives one less and sets `overflow`.
    if (overflow || magnitude > (limit - digit) / 10) {
      overflow = true;
      // The remaining digits are still consumed and counted after an overflow, so `pos` ends
      // behind the whole number and not in the middle of it.
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (overflow) magnitude = limit;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The smallest value is returned by name because its magnitude does not fit in a positive int64,
  // so negating it after the cast would overflow. A saturated negative number takes this path too.
  return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

// The span refers to the constant table itself, which has static storage, so it stays valid for
// the whole run and callers need no copy.
std::span<const SettingField> SettingFields() { return kFields; }

// A direct array access without a range check: `id` has to be one of the enumerators that have a
// row. That the row found is the right one rests on the static_assert above.
const SettingField& FieldOf(SettingId id) { return kFields[static_cast<std::size_t>(id)]; }

namespace settings_codec {

// Only these three spellings count as true. Empty text, "TRUE", "yes" or a value with a blank
// around it all give false, so a flag has no use for its row's default.
bool DecodeFlag(std::string_view text) { return text == "True" || text == "true" || text == "1"; }

// The whole text must be one number within the int range. "30" and " +30" give 30, but "30 ",
// "30fps", empty text and "3000000000" all give `defaultValue`. Leading blanks are accepted,
// trailing ones are not.
int DecodeStrictNumber(std::string_view text, int defaultValue) {
  std::size_t pos = 0;
  std::size_t digits = 0;
  bool overflow = false;
  const std::int64_t value = ReadInteger(text, pos, digits, overflow);
  if (digits == 0 || pos != text.size() || overflow || value < INT_MIN || value > INT_MAX) return defaultValue;
  return static_cast<int>(value);
}

// Lenient counterpart of DecodeStrictNumber: takes the leading number and ignores the rest, so "40
// players" gives 40. Text without a leading number gives 0, which a caller cannot tell from a
// written "0".
int DecodePlainNumber(std::string_view text) {
  std::size_t pos = 0;
  std::size_t digits = 0;
  bool overflow = false;
  const std::int64_t value = ReadInteger(text, pos, digits, overflow);
  if (digits == 0) return 0;
  // Values beyond int are clamped, not rejected. A number too long even for 64 bits arrives here
  // already saturated, with its sign kept, and ends at the same bounds.
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

// Writes `port` only on success, so after false the caller's variable still holds its earlier
// value and a default has to be put there beforehand.
bool DecodePort(std::string_view text, int& port) {
  // Unreadable text becomes 0, which lies outside the valid range, so the one range test below
  // rejects bad text and bad numbers alike. "65535" passes; "65536", "0" and "80x" do not.
  const int value = DecodeStrictNumber(text, 0);
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// Converts seconds to ticks of 100 nanoseconds. Zero, negative and unreadable text all select the
// default, so a stored duration cannot be switched off by writing 0.
std::uint64_t DecodeDuration(std::string_view text, std::int64_t defaultSeconds) {
  const int seconds = DecodePlainNumber(text);
  const std::int64_t s = seconds > 0 ? seconds : defaultSeconds;
  // The product is formed in 64 bits: "300" gives 3,000,000,000 ticks, already more than an int
  // holds, and even INT_MAX seconds fit easily. `defaultSeconds` has to be non-negative, because
  // the cast would turn a negative one into a huge duration.
  return static_cast<std::uint64_t>(s) * 10'000'000ULL;
}

// With `allQuotes` every quote at either end goes; otherwise at most one at each end. For ""hi""
// the first way gives hi and the second "hi" with one pair left. Quotes inside the text stay in
// both cases.
std::string DecodeQuoted(std::string_view text, bool allQuotes) {
  if (allQuotes) {
    const std::size_t first = text.find_first_not_of('"');
    // Text made only of quotes has no other character to find, so it ends here as empty; the
    // length computed below needs two real positions.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of('"');
    return std::string(text.substr(first, last - first + 1));
  }
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  // Emptiness is tested again because the line above may have removed the only character: a single
  // quote mark decodes to empty text.
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// Turns the forward slashes of the file into the backslashes of Windows paths: "D:/Backups/Daily"
// becomes "D:\Backups\Daily". Backslashes already present stay as they are, so a path written
// either way loads the same.
std::string DecodeSlashPath(std::string_view text) {
  std::string path(text);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Has its own digit loop because a mask can use all 64 bits: 18446744073709551615 is valid here,
// while ReadInteger saturates at the signed maximum. Every failure returns 0, a mask that selects
// no processor, so the caller needs just one test for its fallback.
std::uint64_t DecodeMask(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  // Only a plus sign is skipped. A minus sign stops the digit loop at once, so "-1" yields 0 and
  // not a mask with all bits set.
  if (pos < text.size() && text[pos] == '+') ++pos;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Checked before multiplying, as in ReadInteger, but a value that is too large is dropped
    // instead of saturated: a clamped mask would select processors nobody asked for.
    if (value > (UINT64_MAX - digit) / 10) return 0;  // does not fit in 64 bits
    value = value * 10 + digit;
  }
  // Trailing characters, blanks included, reject the whole text, so "255 " gives 0 just as "abc"
  // does.
  if (digits == 0 || pos != text.size()) return 0;
  return value;
}

}  // namespace settings_codec
