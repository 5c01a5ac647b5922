#pragma once
// Backups of the game server's files into dated folders, the trimming of old backups, and the
// splitting of the user script's command text. File access goes through the system functions.
//
// A whole backup is one call of BackupServerFiles with a BackupRequest: it needs no window and
// no Hostwarden object, so it can run on a worker thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Time/Clock.h"

namespace hw {

// One backup and its trimming, from the settings' values.
struct BackupRequest {
  std::string savedFolder;   // the server's Saved folder: the source of every file
  std::string backupFolder;  // the backup root as the operator entered it
  bool trimmingEnabled = false;
  int trimmingLimit = 7;     // backup days to keep; below 1 keeps only the new backup's day
  std::string baseFolder;    // a backup root that is or holds one of these two is refused
  std::string serverFolder;
  kv::DateTime now = 0;      // the UTC time that names the backup; 0 takes the clock
};

struct BackupOutcome {
  bool made = false;      // the backup ran (its folder was not refused)
  bool complete = false;  // every required file was copied ("Backup done")
  std::string refusal;    // why the backup folder was refused, as logged; empty when it was not
  std::string timeFolder;                // where the files went
  std::vector<std::string> deletedDays;  // the old backup days trimming deleted, oldest first
};

// Refuses or accepts the backup folder, copies the server's files into root\day\time\, logs
// the result and, when trimming is enabled, deletes the oldest backup days beyond the limit.
// A refused folder is logged; then nothing is copied and nothing trimmed.
BackupOutcome BackupServerFiles(const BackupRequest& request);

// The backup root of the folder text: a backslash appended unless it ends in a separator.
std::string BackupRoot(std::string_view folderText);
// True for a full path: a drive ("C:\..."), a network share ("\\server\share") or, outside
// Windows, a path from the file system's root. An empty or relative folder is never backed up
// to or trimmed.
bool IsFullFolderPath(std::string_view path);
// Why `folderText` cannot be a backup root, as a log text; empty when it can. Refused: a
// folder that is not a full path, the root of a drive or share, and a folder that is or holds
// `baseFolder` or `serverFolder` (each compared as full paths after "." and ".." are resolved,
// without regard to letter case or the kind of slash; an empty one is not compared).
std::string BackupRootRefusal(std::string_view folderText, std::string_view baseFolder,
                              std::string_view serverFolder);

// The day folder name "YYYY.MM.DD" and the time folder root + day + "\hh.mm.ss\" of a UTC time.
// A backup is written into the time folder's name with kPartialSuffix and takes its own name once
// the copying is over: a backup cut short (the program ended, the machine went down) keeps the
// suffix, and trimming never counts it.
std::string BackupDayName(kv::DateTime utc);
std::string BackupTimeFolder(const std::string& root, kv::DateTime utc);
// True for a name in the day folder pattern "YYYY.MM.DD" that is a real calendar date.
bool IsBackupDayName(std::string_view name);
inline constexpr std::string_view kPartialSuffix = ".partial";
// A time folder of a backup that is being written or was cut short.
bool IsPartialBackupName(std::string_view name);

// A numbered database copy ("game_3.db"): extension exactly ".db" and an underscore followed by
// digits up to that dot. Such copies are not backed up.
bool IsNumberedDatabaseCopy(std::string_view path);

// Copies the files matching `pattern` (relative to `source`, sub-folders and wildcards allowed)
// flat into `destination`, creating it first. True when at least one file was copied and none
// failed; every failed copy is logged.
bool BackupMatchingFiles(const std::string& source, const std::string& destination, const std::string& pattern);
// Whether a ".db" file lies anywhere below the folder. Junctions and symbolic links below it are
// not searched, nor the folders of partial backups.
bool FolderHoldsDatabase(const std::string& folder);

// The backup days of a root: its folders (not links) named as a backup day, dated no later
// than `now`'s UTC date, that hold a database outside partial backups; full paths, oldest first. Day folders dated
// later (a clock that was once wrong) are listed in `later` when it is given: they are neither
// counted nor deleted by trimming.
std::vector<std::string> ListBackupDays(const std::string& root, kv::DateTime now,
                                        std::vector<std::string>* later = nullptr);
// Deletes the oldest backup days until at most `keep` remain; returns the deleted days. A limit
// below 1 counts as 1, and the day of `now` (the backup just made) is never deleted.
std::vector<std::string> TrimBackups(const std::string& root, int keep, kv::DateTime now);

struct ScriptCommand {
  std::string program;
  std::string parameters;
};
// A quoted program ("\"C:\My Tools\x.bat\" -a") is the text between the quotes; otherwise the
// text up to the first blank (when a blank follows the first character); otherwise all of it.
ScriptCommand SplitScriptCommand(std::string_view text);

}  // namespace hw
