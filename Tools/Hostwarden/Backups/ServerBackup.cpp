// Backups of the game server's files, their trimming, and the user script.
#include "Tools/Hostwarden/Backups/ServerBackup.h"

#include <algorithm>
#include <climits>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/System.h"

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;
#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder;
  return folder + "\\";
}

// The extension from the last dot, compared exactly.
bool HasDatabaseExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot) == ".db";
}

}  // namespace

std::string BackupRoot(std::string_view folderText) {
  std::string root(folderText);
  if (root.empty() || !IsSeparator(root.back())) root += '\\';
  return root;
}

bool IsFullFolderPath(std::string_view path) { return kv::sys::IsFullPath(path); }

std::string BackupDayName(kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToUtcCalendar(utc);
  return fmt::sprintf("%04u.%02u.%02u", c.year, c.month, c.day);
}

std::string BackupTimeFolder(const std::string& root, kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToUtcCalendar(utc);
  return root + fmt::sprintf("%04u.%02u.%02u\\%02u.%02u.%02u\\", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

bool IsNumberedDatabaseCopy(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.substr(dot) != ".db") return false;
  const std::size_t underscore = path.substr(0, dot).rfind('_');
  if (underscore == std::string_view::npos || underscore + 1 == dot) return false;
  const std::string_view digits = path.substr(underscore + 1, dot - underscore - 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
    if (entry.isFolder || IsNumberedDatabaseCopy(entry.name)) continue;
    const bool ok = kv::CreateFolderChain(destination) &&
                    kv::sys::CopyFileReplacing(folder + entry.name, destination + entry.name);
    if (ok) {
      ++copied;
    } else {
      kv::Log(DATAERROR, e_Hostwarden, "Could not backup %s from %s to %s", entry.name, folder, destination);
      failed = true;
    }
  }
  return copied > 0 && !failed;
}

bool FolderHoldsDatabase(const std::string& folder) {
  const std::string base = WithSeparator(folder);
  for (const auto& entry : kv::win32::ListFolder(base, "*")) {
    if (entry.isFolder) {
      if (FolderHoldsDatabase(base + entry.name)) return true;
    } else if (HasDatabaseExtension(entry.name)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ListBackupDays(const std::string& root) {
  std::vector<std::string> days;
  for (const auto& entry : kv::win32::ListFolder(root, "*"))
    if (entry.isFolder && FolderHoldsDatabase(root + entry.name)) days.push_back(root + entry.name);
  std::sort(days.begin(), days.end());  // byte-wise
  return days;
}

void TrimBackups(const std::string& root, int keep, const std::string& newestDay) {
  const std::size_t limit = static_cast<std::size_t>(std::max(keep, 1));
  std::vector<std::string> days = ListBackupDays(root);
  while (days.size() > limit) {
    const auto oldest = std::find_if(days.begin(), days.end(), [&](const std::string& day) { return day != newestDay; });
    if (oldest == days.end()) break;
    kv::Log(IMPORTANT, e_Hostwarden, "Deleting old backup '%s'", *oldest);
    if (!kv::sys::DeleteFolderTree(*oldest))
      kv::Log(DATAERROR, e_Hostwarden, "Could not delete all of the old backup '%s'", *oldest);
    days.erase(oldest);
  }
}

int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

ScriptCommand SplitScriptCommand(std::string_view text) {
  if (!text.empty() && text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos)
      return {std::string(text.substr(1, close - 1)), std::string(text.substr(close + 1))};
  }
  const std::size_t blank = text.find(' ', 1);
  if (blank != std::string_view::npos) return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
  return {std::string(text), {}};
}

}  // namespace hw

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
constexpr int kRequiredPatterns = 5;

}  // namespace

namespace hw {

BackupOutcome BackupServerFiles(const BackupRequest& request) {
  BackupOutcome outcome;
  if (!IsFullFolderPath(request.backupFolder)) {
    outcome.refusal = fmt::sprintf("The backup folder '%s' is not a full path: no backup made", request.backupFolder);
    kv::Log(DATAERROR, e_Hostwarden, "%s", outcome.refusal);
    return outcome;
  }
  const std::string root = BackupRoot(request.backupFolder);
  const std::string timeFolder = BackupTimeFolder(root, request.now);
  kv::Log(IMPORTANT, e_Hostwarden, "Starting the backup to folder '%s'", timeFolder);

  bool complete = true;
  int index = 0;
  for (const char* pattern : kBackupPatterns) {
    const bool copied = BackupMatchingFiles(request.savedFolder, timeFolder, pattern);
    if (copied) outcome.made = true;
    if (index++ < kRequiredPatterns && !copied) complete = false;
  }
  outcome.complete = complete;
  if (complete)
    kv::Log(IMPORTANT, e_Hostwarden, "Backup done");
  else
    kv::Log(DATAERROR, e_Hostwarden, "Could not backup all the files, some errors happened");

  if (request.trimmingEnabled) TrimBackups(root, request.trimmingLimit, root + BackupDayName(request.now));
  return outcome;
}

}  // namespace hw
