#pragma once
// Backups of the game server's files into dated folders, the trimming of old backups, and the
// splitting of the user script's command text. File access goes through the system functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Time/Clock.h"

namespace hw {

// The backup root of the folder text: a backslash appended unless it ends in a separator.
std::string BackupRoot(std::string_view folderText);
// True for a full path: a drive ("C:\..."), a network share ("\\server\share") or, outside
// Windows, a path from the file system's root. An empty or relative folder is never backed up
// to or trimmed.
bool IsFullFolderPath(std::string_view path);
// The day folder name "YYYY.MM.DD" and the time folder root + day + "\hh.mm.ss\" of a UTC time.
std::string BackupDayName(kv::DateTime utc);
std::string BackupTimeFolder(const std::string& root, kv::DateTime utc);

// A numbered database copy ("game_3.db"): extension exactly ".db" and an underscore followed by
// digits up to that dot. Such copies are not backed up.
bool IsNumberedDatabaseCopy(std::string_view path);

// Copies the files matching `pattern` (relative to `source`, sub-folders and wildcards allowed)
// flat into `destination`, creating it first. True when at least one file was copied and none
// failed; every failed copy is logged.
bool BackupMatchingFiles(const std::string& source, const std::string& destination, const std::string& pattern);
// Whether a ".db" file lies anywhere below the folder.
bool FolderHoldsDatabase(const std::string& folder);

// The backup days: folders directly inside the root that hold a database, ordered by full path
// (oldest first with the dated names).
std::vector<std::string> ListBackupDays(const std::string& root);
// Deletes the oldest backup days until at most `keep` remain. A limit below 1 counts as 1 and the
// day folder `newestDay` (the backup just made) is never deleted.
void TrimBackups(const std::string& root, int keep, const std::string& newestDay);

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(std::string_view text);

// A whole backup from values: the server's files into a new dated folder of the backup folder,
// then the trimming of old days. Runs on a worker (no window, no program state).
struct BackupRequest {
  std::string savedFolder;
  std::string backupFolder;
  bool trimmingEnabled = false;
  int trimmingLimit = 7;
  std::string baseFolder;
  std::string serverFolder;
  kv::DateTime now = 0;
};
struct BackupOutcome {
  bool made = false;      // a backup folder was written
  bool complete = false;  // every required file was copied
  std::string refusal;    // why nothing was backed up; empty when something was
};
BackupOutcome BackupServerFiles(const BackupRequest& request);

struct ScriptCommand {
  std::string program;
  std::string parameters;
};
// A quoted program ("\"C:\My Tools\x.bat\" -a") is the text between the quotes; otherwise the
// text up to the first blank (when a blank follows the first character); otherwise all of it.
ScriptCommand SplitScriptCommand(std::string_view text);

}  // namespace hw
