// Backups of the game server's files, their trimming, and the user script.
#include "Tools/Hostwarden/Backups/ServerBackup.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"

#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/SystemTools.h"

using kv::DATAERROR;
using kv::DATAWARNING;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace hw {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An empty folder comes back as a lone backslash, the root of the current drive, so a caller for
// whom empty means "none" has to test for that first, as BackupServerFiles does.
std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder;
  return folder + "\\";
}

// The extension from the last dot, compared exactly.
bool HasDatabaseExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot) == ".db";
}

// DecodeUtf8 moves pos on by one whole character, which is why the loop has no step of its own.
// Letters outside ASCII are lowered too, not just A to Z.
std::string Lower(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) kv::AppendUtf8(out, kv::ToLowerChar(kv::DecodeUtf8(text, pos)));
  return out;
}

// A full path taken apart for comparison: its root ("c:", "\\server\share", or "\" for a path
// from the file system's root) and the folders below it, lower-cased, with "." and ".." resolved
// and the trailing dots and blanks that Windows ignores cut off.
struct FolderKey {
  std::string root;
  std::vector<std::string> parts;
};

// The parts are views into the text, which must outlive them. Doubled, leading and trailing
// backslashes give no empty parts: "\a\\b\" yields "a" and "b". The pass at i == text.size()
// closes the last part.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Returns false for a path that is not full, including "C:x", which depends on the drive's current
// folder. As an example, "C:/Games/./Old/../Data." gets the root "c:" and the parts "games" and
// "data". The views in parts point into the local text, so text must not change once it has been
// split.
bool KeyOf(std::string_view path, FolderKey& key) {
  std::string text(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  // "\\?\C:\x", "\\.\C:\x" and "\\?\UNC\server\share\x" name the same folders as the plain forms.
  if (text.size() >= 4 && text.compare(0, 2, "\\\\") == 0 && (text[2] == '?' || text[2] == '.') && text[3] == '\\') {
    // "\\?\UNC\srv\data" is cut to "UNC\srv\data" here, and the next step turns that into
    // "\\srv\data".
    text.erase(0, 4);
    if (text.size() >= 4 && Lower(text.substr(0, 4)) == "unc\\") text = "\\\\" + text.substr(4);
  }
  key = {};
  std::vector<std::string_view> parts;
  if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && text[2] == '\\') {
    key.root = Lower(text.substr(0, 2));
    parts = Split(std::string_view(text).substr(3));
  } else if (text.size() >= 3 && text.compare(0, 2, "\\\\") == 0 && text[2] != '\\') {
    parts = Split(std::string_view(text).substr(2));
    // The server and the share name the root; a path without a share is a root as well.
    key.root = "\\\\";
    // Moving the server and share out of the parts has two effects: a bare share ends up with no
    // parts and so counts as a root, and a later ".." cannot climb out of the share.
    // "\\srv\data\a" gives the root "\\srv\data\" and the part "a".
    for (int i = 0; i < 2 && !parts.empty(); ++i) {
      key.root += Lower(parts.front()) + "\\";
      parts.erase(parts.begin());
    }
  } else if (!text.empty() && text[0] == '\\') {
    key.root = "\\";
    parts = Split(text);
  } else {
    return false;
  }
  for (std::string_view part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing left to remove, so "C:\..\x" is the same folder as "C:\x".
      if (!key.parts.empty()) key.parts.pop_back();
      continue;
    }
    std::size_t end = part.size();
    while (end > 0 && (part[end - 1] == '.' || part[end - 1] == ' ')) --end;
    // A part made up only of dots and blanks, such as "...", would be cut to nothing, so it is
    // kept whole.
    key.parts.push_back(Lower(end > 0 ? part.substr(0, end) : part));
  }
  return true;
}

// Whether the folder `outer` is `inner` or lies above it.
bool IsOrHolds(const FolderKey& outer, const FolderKey& inner) {
  // Whole parts are compared, not text, so "c:\game" does not hold "c:\gameserver". The size test
  // must come before std::equal, which would otherwise read past the end of the shorter inner
  // list.
  return outer.root == inner.root && outer.parts.size() <= inner.parts.size() &&
         std::equal(outer.parts.begin(), outer.parts.end(), inner.parts.begin());
}

// A folder of the installation as a full path: a relative one is taken from the working folder.
std::string FullFolder(const std::string& folder) {
  if (folder.empty() || kv::sys::IsFullPath(folder)) return folder;
  const std::string current = kv::sys::GetCurrentFolder();
  if (current.empty()) return folder;
  // A path that starts with a separator but names no drive belongs to the current drive: with
  // "D:\Tools" as the working folder, "\Srv" becomes "D:\Srv", while "Srv" becomes "D:\Tools\Srv".
  if (IsSeparator(folder.front()) && current.size() >= 2 && current[1] == ':') return current.substr(0, 2) + folder;
  return WithSeparator(current) + folder;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The month must be 1 to 12, as it indexes the table; IsBackupDayName checks that before it calls.
// 2000 and 2024 are leap years, 1900 is not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string BackupRoot(std::string_view folderText) {
  std::string root(folderText);
  if (root.empty() || !IsSeparator(root.back())) root += '\\';
  return root;
}

bool IsFullFolderPath(std::string_view path) { return kv::sys::IsFullPath(path); }

// Reports the first reason that applies. Only a backup folder equal to or above the installation
// is refused, not one inside it: with the server in "D:\Srv\Tarvok", "d:/srv" is refused but
// "D:\Srv\Tarvok\Backups" is accepted.
std::string BackupRootRefusal(std::string_view folderText, std::string_view baseFolder,
                              std::string_view serverFolder) {
  FolderKey root;
  if (!IsFullFolderPath(folderText) || !KeyOf(folderText, root))
    return fmt::sprintf("The backup folder '%s' is not a full path: no backup made", folderText);
  // Tested on the resolved parts, so "C:\x\.." is refused like "C:\".
  if (root.parts.empty())
    return fmt::sprintf("The backup folder '%s' is the root of a drive or share: no backup made", folderText);
  const std::pair<const char*, std::string_view> installation[] = {{"base folder", baseFolder},
                                                                   {"server folder", serverFolder}};
  for (const auto& [what, folder] : installation) {
    FolderKey key;
    if (!folder.empty() && KeyOf(folder, key) && IsOrHolds(root, key))
      return fmt::sprintf("The backup folder '%s' is or holds the %s '%s': no backup made", folderText, what, folder);
  }
  return {};
}

std::string BackupDayName(kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToUtcCalendar(utc);
  return fmt::sprintf("%04u.%02u.%02u", c.year, c.month, c.day);
}

// The root must already end in a separator, as BackupRoot ensures. The day part has to be spelled
// exactly as BackupDayName spells it, because ListBackupDays and TrimBackups recognise the folder
// by that name.
std::string BackupTimeFolder(const std::string& root, kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToUtcCalendar(utc);
  return root + fmt::sprintf("%04u.%02u.%02u\\%02u.%02u.%02u\\", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

bool IsBackupDayName(std::string_view name) {
  // The length is tested first, which keeps the two index reads and the cuts below within the
  // name.
  if (name.size() != 10 || name[4] != '.' || name[7] != '.') return false;
  const std::string_view year = name.substr(0, 4), month = name.substr(5, 2), day = name.substr(8, 2);
  if (!IsDigits(year) || !IsDigits(month) || !IsDigits(day)) return false;
  // With four digits at most and no other characters, std::stoi can neither fail nor overflow.
  const int y = std::stoi(std::string(year)), m = std::stoi(std::string(month)), d = std::stoi(std::string(day));
  return y >= 1601 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool IsPartialBackupName(std::string_view name) {
  // The name must be longer than the suffix, so a folder called just ".partial" does not count.
  return name.size() > kPartialSuffix.size() && name.substr(name.size() - kPartialSuffix.size()) == kPartialSuffix;
}

bool IsNumberedDatabaseCopy(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.substr(dot) != ".db") return false;
  // The last underscore before the dot decides. In "game_3.db" it stands at 4 and the dot at 6,
  // leaving the digit "3"; "game_3_old.db" leaves "old" and is therefore an ordinary file.
  const std::size_t underscore = path.substr(0, dot).rfind('_');
  if (underscore == std::string_view::npos || underscore + 1 == dot) return false;
  return IsDigits(path.substr(underscore + 1, dot - underscore - 1));
}

// The source must end in a separator, since the pattern is appended directly. The joined text is
// then cut at its last separator: "S\" with "Logs\a.log" lists "a.log" in "S\Logs\". Because the
// copies land flat and replace what is there, patterns that share a destination must not match
// equal file names.
bool BackupMatchingFiles(const std::string& source, const std::string& destination, const std::string& pattern) {
  const std::string full = source + pattern;
  std::size_t cut = full.size();
  while (cut > 0 && !IsSeparator(full[cut - 1])) --cut;
  const std::string folder = full.substr(0, cut);
  const std::string namePattern = full.substr(cut);
  const auto entries = kv::win32::ListFolder(folder, namePattern);
  if (entries.empty()) return false;

  int copied = 0;
  bool failed = false;
  for (const auto& entry : entries) {
    // Skipped entries count neither as copied nor as failed, so a folder holding nothing but
    // "game_1.db" still gives false.
    if (entry.isFolder || IsNumberedDatabaseCopy(entry.name)) continue;
    // The destination is created only when there is a file to copy, so a search without matches
    // leaves no empty folder behind.
    const bool ok = kv::CreateFolderChain(destination) &&
                    kv::sys::CopyFileReplacing(folder + entry.name, destination + entry.name);
    if (ok) {
      ++copied;
    } else {
      kv::Log(DATAERROR, e_Hostwarden, "Could not backup %s from %s to %s", entry.name, folder, destination);
      // One failure settles the result, but the remaining files are still copied.
      failed = true;
    }
  }
  return copied > 0 && !failed;
}

// Searches depth first and stops at the first database found. A folder that is not to be entered,
// such as a link, falls through to the second test, where isFolder keeps a link named "x.db" from
// passing as a file.
bool FolderHoldsDatabase(const std::string& folder) {
  const std::string base = WithSeparator(folder);
  for (const auto& entry : kv::win32::ListFolder(base, "*")) {
    if (entry.IsFolderToEnter()) {
      if (!IsPartialBackupName(entry.name) && FolderHoldsDatabase(base + entry.name)) return true;
    } else if (!entry.isFolder && HasDatabaseExtension(entry.name)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ListBackupDays(const std::string& root, kv::DateTime now, std::vector<std::string>* later) {
  const std::string today = BackupDayName(now);
  std::vector<std::string> names;
  for (const auto& entry : kv::win32::ListFolder(root, "*")) {
    if (!entry.IsFolderToEnter() || !IsBackupDayName(entry.name)) continue;
    if (entry.name > today) {  // the fixed-width names order as their dates
      if (later) later->push_back(root + entry.name);
      continue;
    }
    // A day without a database is left out of the list, so trimming neither counts it towards the
    // limit nor deletes it.
    if (FolderHoldsDatabase(root + entry.name)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> days;
  for (const std::string& name : names) days.push_back(root + name);
  return days;
}

std::vector<std::string> TrimBackups(const std::string& root, int keep, kv::DateTime now) {
  // The limit is raised to 1 before the cast; a negative number cast directly would become a huge
  // one and nothing would ever be trimmed.
  const std::size_t limit = static_cast<std::size_t>(std::max(keep, 1));
  // Put together just as ListBackupDays builds its entries, so the two can be compared as plain
  // text.
  const std::string newestDay = root + BackupDayName(now);
  std::vector<std::string> later;
  std::vector<std::string> days = ListBackupDays(root, now, &later);
  for (const std::string& day : later)
    kv::Log(DATAWARNING, e_Hostwarden, "The backup folder '%s' is dated after today: it is not trimmed", day);
  std::vector<std::string> deleted;
  // With a limit of 2 and four days listed, the two oldest go. The list is sorted and ends no
  // later than today, so the search below finds the oldest day at the front.
  while (days.size() > limit) {
    const auto oldest = std::find_if(days.begin(), days.end(), [&](const std::string& day) { return day != newestDay; });
    if (oldest == days.end()) break;
    kv::Log(IMPORTANT, e_Hostwarden, "Deleting old backup '%s'", *oldest);
    if (!kv::sys::DeleteFolderTree(*oldest))
      kv::Log(DATAERROR, e_Hostwarden, "Could not delete all of the old backup '%s'", *oldest);
    // The path must be copied out before the erase, which invalidates the iterator. The entry
    // leaves the list whether or not the deletion succeeded, so the loop always ends.
    deleted.push_back(*oldest);
    days.erase(oldest);
  }
  return deleted;
}

namespace {

// The server's files that a backup copies, relative to its Saved folder; the first five must
// all be copied for the backup to count as done.
constexpr const char* kBackupPatterns[] = {
    "*.db",
    "Logs\\TarvokSandbox.log",
    "Config\\WindowsServer\\Game.ini",
    "Config\\WindowsServer\\Engine.ini",
    "Config\\WindowsServer\\ServerSettings.ini",
    "Config\\WindowsServer\\Hostwarden.ini",
    "blacklist.txt",
    "whitelist.txt",
};
// Counts from the top of the list above, so a new required pattern belongs among the first entries
// and raises this number; an optional one goes at the end.
constexpr int kRequiredPatterns = 5;

}  // namespace

// Runs in a fixed order: check the folder, copy under the partial name, rename, report, trim. For
// the time folder "...\07.08.09\" the partial name is "...\07.08.09.partial\".
BackupOutcome BackupServerFiles(const BackupRequest& request) {
  BackupOutcome outcome;
  // The base and server folders are completed to full paths before the comparison, but the backup
  // folder is passed as entered, so a relative one is refused.
  outcome.refusal =
      BackupRootRefusal(request.backupFolder, FullFolder(request.baseFolder), FullFolder(request.serverFolder));
  if (!outcome.refusal.empty()) {
    kv::Log(DATAERROR, e_Hostwarden, "%s", outcome.refusal);
    return outcome;
  }
  const std::string root = BackupRoot(request.backupFolder);
  // The time is taken once and used for both the folder name and the trimming, so a backup that
  // runs past midnight still spares its own day.
  const kv::DateTime now = request.now != 0 ? request.now : kv::NowUtc();
  outcome.made = true;
  outcome.timeFolder = BackupTimeFolder(root, now);
  kv::Log(IMPORTANT, e_Hostwarden, "Starting the backup to folder '%s'", outcome.timeFolder);

  // Without a Saved folder nothing is copied (never the working folder's files).
  const std::string source = request.savedFolder.empty() ? std::string() : WithSeparator(request.savedFolder);
  // Written under the partial name and renamed once the copying is over (a second backup in the
  // same second writes over the first one's files in place).
  const std::string partial = kv::sys::FolderExists(outcome.timeFolder)
                                  ? outcome.timeFolder
                                  : outcome.timeFolder.substr(0, outcome.timeFolder.size() - 1) +
                                        std::string(kPartialSuffix) + "\\";
  outcome.complete = !source.empty();
  int index = 0;
  for (const char* pattern : kBackupPatterns) {
    const bool copied = !source.empty() && BackupMatchingFiles(source, partial, pattern);
    // The index advances for each pattern, whatever its result, and a failure does not end the
    // loop. A missing optional file, such as the whitelist, leaves the backup complete.
    if (index++ < kRequiredPatterns && !copied) outcome.complete = false;
  }
  // The copying is over (a file that could not be copied is logged): the backup takes its name.
  if (partial != outcome.timeFolder && kv::sys::FolderExists(partial) &&
      !kv::sys::RenameFolder(partial, outcome.timeFolder)) {
    kv::Log(DATAERROR, e_Hostwarden, "Could not rename the backup folder '%s' to '%s'", partial, outcome.timeFolder);
    // The files are still under the partial name, so the outcome reports that folder.
    outcome.timeFolder = partial;
    outcome.complete = false;
  }
  if (outcome.complete)
    kv::Log(IMPORTANT, e_Hostwarden, "Backup done");
  else
    kv::Log(DATAERROR, e_Hostwarden, "Could not backup all the files, some errors happened");

  if (request.trimmingEnabled) outcome.deletedDays = TrimBackups(root, request.trimmingLimit, now);
  return outcome;
}

ScriptCommand SplitScriptCommand(std::string_view text) {
  // For a quoted program the parameters start right after the closing quote and keep their leading
  // blank: "C:\My Tools\x.bat" in quotes followed by -a gives " -a". Without a closing quote the
  // text is split at a blank instead.
  if (!text.empty() && text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos)
      return {std::string(text.substr(1, close - 1)), std::string(text.substr(close + 1))};
  }
  // The search starts at the second character, so a leading blank does not produce an empty
  // program. The blank that separates the two is dropped: "x.bat -a" gives "x.bat" and "-a".
  const std::size_t blank = text.find(' ', 1);
  if (blank != std::string_view::npos) return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
  return {std::string(text), {}};
}

}  // namespace hw
