// Backups of the server's files into dated folders, trimming of old backups, and the user script.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeProcessApi.h"
#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"
#include "Tools/Hostwarden/Backups/UserScript.h"

namespace {

using hwtest::Exists;
using hwtest::MakeFolder;
using hwtest::PutFileAt;

kv::DateTime At(int year, int month, int day, int hour, int minute, int second) {
  kv::CalendarTime c;
  c.year = year, c.month = month, c.day = day, c.hour = hour, c.minute = minute, c.second = second;
  return kv::FromUtcCalendar(c);
}

TEST(BackupNames, RootsTimeFoldersAndNumberedCopies) {
  EXPECT_EQ(hw::BackupRoot("D:\\Backups"), "D:\\Backups\\");
  EXPECT_EQ(hw::BackupRoot("D:/Backups/"), "D:/Backups/");
  EXPECT_EQ(hw::BackupTimeFolder("D:\\B\\", At(2024, 3, 9, 21, 5, 0)), "D:\\B\\2024.03.09\\21.05.00\\");

  for (const char* full : {"C:\\Backups", "c:/b", "\\\\nas\\share\\b"}) EXPECT_TRUE(hw::IsFullFolderPath(full)) << full;
  for (const char* notFull : {"", "Backups", "C:", "C:Backups", "\\Backups", "\\\\", ".\\b"})
    EXPECT_FALSE(hw::IsFullFolderPath(notFull)) << notFull;

  const struct {
    const char* name;
    bool numbered;
  } copies[] = {{"game_3.db", true}, {"game_12.db", true}, {"game.db", false}, {"game_.db", false},
                {"game_3a.db", false}, {"game_3.dbx", false}, {"my_game.db", false}, {"game_3.DB", false}};
  for (const auto& c : copies) EXPECT_EQ(hw::IsNumberedDatabaseCopy(c.name), c.numbered) << c.name;
}

// Only the backup's own day folders, named for a real date, are ever backup days.
TEST(BackupNames, DayFolderNamesAreRealDates) {
  const struct {
    const char* name;
    bool day;
  } cases[] = {
      {"2024.03.09", true},   {"2024.02.29", true},   {"2000.02.29", true},    {"1601.01.01", true},
      {"2023.02.29", false},  {"2100.02.29", false},  {"2024.04.31", false},   {"2024.13.01", false},
      {"2024.00.10", false},  {"2024.03.00", false},  {"1600.12.31", false},   {"2024.3.09", false},
      {"2024-03-09", false},  {"2024.03.09 ", false}, {"2024.03.09x", false},  {"+024.03.09", false},
      {"!Keep me", false},    {"0_archive", false},   {"TarvokVeylDedicatedServer", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hw::IsBackupDayName(c.name), c.day) << c.name;
}

// A backup root that is a drive or share root, or is or holds the installation, is refused;
// folders beside or inside the installation are fine.
TEST(BackupNames, RootsThatHoldTheInstallationAreRefused) {
  const std::string base = "D:\\Games\\Hostwarden\\";
  const std::string server = base + "TarvokVeylDedicatedServer\\";
  const struct {
    const char* folder;
    const char* refusal;  // a part of the logged text; null when the folder is accepted
  } cases[] = {
      {"", "is not a full path"},
      {"Backups", "is not a full path"},
      {"D:", "is not a full path"},
      {"D:\\", "is the root of a drive or share"},
      {"d:/", "is the root of a drive or share"},
      {"D:\\Games\\..", "is the root of a drive or share"},
      {"\\\\nas\\share", "is the root of a drive or share"},
      {"\\\\nas\\share\\", "is the root of a drive or share"},
      {"\\\\nas", "is the root of a drive or share"},
      {"\\\\?\\D:\\", "is the root of a drive or share"},
      {"D:\\Games\\Hostwarden", "is or holds the base folder 'D:\\Games\\Hostwarden\\'"},
      {"d:/games/HOSTWARDEN/", "is or holds the base folder"},
      {"D:\\Games", "is or holds the base folder"},
      {"D:\\Games\\.\\Hostwarden.\\", "is or holds the base folder"},
      {"D:\\Backups\\..\\Games\\Hostwarden", "is or holds the base folder"},
      {"\\\\?\\D:\\Games\\Hostwarden", "is or holds the base folder"},
      {"D:\\Games\\Hostwarden\\TarvokVeylDedicatedServer", "is or holds the server folder"},
      {"D:\\Games\\Hostwarden\\Backups", nullptr},
      {"D:\\Games\\HostwardenBackups", nullptr},
      {"D:\\Backups", nullptr},
      {"E:\\Games\\Hostwarden", nullptr},
      {"\\\\nas\\share\\Backups", nullptr},
  };
  for (const auto& c : cases) {
    const std::string refusal = hw::BackupRootRefusal(c.folder, base, server);
    if (c.refusal) {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.folder << ": " << refusal;
      EXPECT_NE(refusal.find(": no backup made"), std::string::npos) << c.folder;
    } else {
      EXPECT_EQ(refusal, "") << c.folder;
    }
  }
  // The server folder alone (another layout) is compared as well.
  EXPECT_NE(hw::BackupRootRefusal("E:\\Servers", "", "E:\\Servers\\Tarvok\\"), "");
  EXPECT_NE(hw::BackupRootRefusal("\\\\nas\\share\\srv", "", "\\\\NAS\\Share\\srv\\Tarvok"), "");
}

TEST(BackupDays, DatabaseAnywhereBelowCounts) {
  hwtest::ScratchFolder folder;
  PutFileAt(folder / "a\\deep\\er\\game.db", "x");
  PutFileAt(folder / "b\\game.dbx", "x");
  PutFileAt(folder / "c\\GAME.DB", "x");  // the extension is compared exactly
  MakeFolder(folder / "d");
  EXPECT_TRUE(hw::FolderHoldsDatabase(folder / "a"));
  EXPECT_TRUE(hw::FolderHoldsDatabase(folder / "a\\"));
  EXPECT_FALSE(hw::FolderHoldsDatabase(folder / "b"));
  EXPECT_FALSE(hw::FolderHoldsDatabase(folder / "c"));
  EXPECT_FALSE(hw::FolderHoldsDatabase(folder / "d"));
  EXPECT_FALSE(hw::FolderHoldsDatabase(folder / "missing"));
}

// An installation below a scratch folder (the base folder "Hostwarden", its server folder and the
// Saved folder with the files a backup copies) and a backup root "Backups" beside the base folder.
struct BackupFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  std::string base;
  std::string server;
  std::string saved;
  std::string root;

  void SetUp() override {
    base = folder / "Hostwarden\\";
    server = base + "TarvokVeylDedicatedServer\\";
    saved = server + "TarvokSandbox\\Saved\\";
    root = folder / "Backups\\";
    PutFileAt(saved + "game.db", "db");
    PutFileAt(saved + "game_3.db", "old copy");
    PutFileAt(saved + "Logs\\TarvokSandbox.log", "log");
    PutFileAt(saved + "Logs\\TarvokSandbox-backup.log", "other log");
    for (const char* ini : {"Game.ini", "Engine.ini", "ServerSettings.ini"})
      PutFileAt(saved + "Config\\WindowsServer\\" + ini, ini);
    PutFileAt(saved + "whitelist.txt", "w");
  }
  void TearDown() override { kv::SetClockForTesting({}); }

  hw::BackupRequest Request(kv::DateTime now, int limit = 0) const {
    hw::BackupRequest request;
    request.savedFolder = saved;
    request.backupFolder = folder / "Backups";
    request.trimmingEnabled = limit != 0;
    request.trimmingLimit = limit;
    request.baseFolder = base;
    request.serverFolder = server;
    request.now = now;
    return request;
  }
  hw::BackupOutcome BackupAt(kv::DateTime now, int limit = 0) { return hw::BackupServerFiles(Request(now, limit)); }
  // A day folder as a backup leaves it.
  void PutDay(const std::string& day) { PutFileAt(root + day + "\\10.00.00\\game.db", "x"); }
  int Logged(const std::string& text) {
    const auto lines = log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const hwtest::CapturedLine& l) {
      return l.message.find(text) != std::string::npos;
    }));
  }
};

TEST_F(BackupFixture, CopiesTheServerFilesFlatIntoTheTimeFolder) {
  const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0));
  const std::string target = root + "2024.03.09\\21.05.00\\";
  EXPECT_TRUE(outcome.made);
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(outcome.refusal, "");
  EXPECT_EQ(outcome.timeFolder, target);
  std::vector<std::string> names = folder.List("Backups/2024.03.09/21.05.00");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Engine.ini", "Game.ini", "ServerSettings.ini", "TarvokSandbox.log",
                                             "game.db", "whitelist.txt"}));
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db");
  EXPECT_EQ(Logged("Starting the backup to folder '" + target + "'"), 1);
  EXPECT_EQ(Logged("Backup done"), 1);

  // A second backup in the same second overwrites the first one's files.
  PutFileAt(saved + "game.db", "db 2");
  BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db 2");
}

// A backup is written under a partial name and takes its own name once the copying is over: one
// cut short (the program ended, the machine went down) is recognisable and never counted.
TEST_F(BackupFixture, ABackupCutShortIsRecognisableAndNeverCounted) {
  BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_EQ(folder.List("Backups/2024.03.09"), std::vector<std::string>{"21.05.00"}) << "nothing partial left";

  PutFileAt(root + "2024.03.05\\10.00.00.partial\\game.db", "half");  // a day with only a cut-short backup
  PutDay("2024.03.06");
  PutFileAt(root + "2024.03.06\\11.00.00.partial\\game.db", "half");
  EXPECT_EQ(hw::ListBackupDays(root, At(2024, 3, 9, 22, 0, 0)),
            (std::vector<std::string>{root + "2024.03.06", root + "2024.03.09"}));
  for (const char* name : {"10.00.00.partial", "x.partial"}) EXPECT_TRUE(hw::IsPartialBackupName(name)) << name;
  for (const char* name : {".partial", "10.00.00", "10.00.00.partial.old"})
    EXPECT_FALSE(hw::IsPartialBackupName(name)) << name;
}

TEST_F(BackupFixture, AMissingRequiredFileIsReportedAndTheRestCopied) {
  std::filesystem::remove(hwtest::SystemPath(saved + "game.db"));
  const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_TRUE(outcome.made);
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(Logged("Backup done"), 0);
  EXPECT_EQ(Logged("Could not backup all the files, some errors happened"), 1);
  EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\Game.ini"));
  EXPECT_FALSE(Exists(root + "2024.03.09\\21.05.00\\game_3.db"));

  // Without a Saved folder nothing is copied, not even from the working folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(hwtest::SystemPath(saved));
  hw::BackupRequest request = Request(At(2024, 3, 9, 22, 0, 0));
  request.savedFolder.clear();
  EXPECT_FALSE(hw::BackupServerFiles(request).complete);
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(Exists(root + "2024.03.09\\22.00.00"));
}

TEST_F(BackupFixture, TrimmingKeepsTheNewestDaysWithADatabase) {
  PutDay("2024.03.06");
  PutDay("2024.03.07");
  PutFileAt(root + "2024.03.07\\18.00.00\\game.db", "x");
  PutFileAt(root + "2024.03.05\\10.00.00\\notes.txt", "a day without a database is no backup day");
  const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 8, 6, 0, 0), 2);
  EXPECT_EQ(outcome.deletedDays, std::vector<std::string>{root + "2024.03.06"});
  EXPECT_FALSE(Exists(root + "2024.03.06"));
  EXPECT_TRUE(Exists(root + "2024.03.07\\18.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "2024.03.08\\06.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "2024.03.05\\10.00.00\\notes.txt"));
  EXPECT_EQ(Logged("Deleting old backup '" + root + "2024.03.06'"), 1);

  BackupAt(At(2024, 3, 9, 6, 0, 0));  // no trimming when it is off
  EXPECT_TRUE(Exists(root + "2024.03.07"));
}

// Folders of the backup root that are not the backup's own days, whatever they hold and however
// they sort, are never counted and never deleted.
TEST_F(BackupFixture, TrimmingLeavesFoldersThatAreNotBackupDays) {
  const char* others[] = {"!Keep me", "0_archive", "2024.02.30", "2024.03.01 copy", "Notes"};
  for (const char* other : others) PutFileAt(root + other + "\\sub\\game.db", other);
  PutDay("2024.03.01");
  PutDay("2024.03.02");
  const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0), 1);
  EXPECT_EQ(outcome.deletedDays, (std::vector<std::string>{root + "2024.03.01", root + "2024.03.02"}));
  for (const char* other : others) EXPECT_EQ(hwtest::GetFileAt(root + other + "\\sub\\game.db"), other) << other;
  EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\game.db"));
}

// A day folder dated after today (a clock that was once wrong) is no trimming candidate: it
// takes no place among the days kept and is not deleted until its date has come.
TEST_F(BackupFixture, ADayFolderDatedLaterTakesNoPlaceAmongTheDaysKept) {
  PutDay("2024.03.07");
  PutDay("2024.03.08");
  PutDay("2031.01.01");
  hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0), 2);
  EXPECT_EQ(outcome.deletedDays, std::vector<std::string>{root + "2024.03.07"});
  EXPECT_TRUE(Exists(root + "2024.03.08\\10.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "2031.01.01\\10.00.00\\game.db"));
  EXPECT_EQ(Logged("The backup folder '" + root + "2031.01.01' is dated after today: it is not trimmed"), 1);

  // Once its date has come it is an ordinary day.
  outcome = BackupAt(At(2031, 1, 2, 8, 0, 0), 2);
  EXPECT_EQ(outcome.deletedDays, (std::vector<std::string>{root + "2024.03.08", root + "2024.03.09"}));
  EXPECT_TRUE(Exists(root + "2031.01.01\\10.00.00\\game.db"));
}

TEST_F(BackupFixture, ALimitBelowOneNeverDeletesTheNewBackup) {
  for (int limit : {0, -3}) {
    PutDay("2024.03.01");
    hw::BackupRequest request = Request(At(2024, 3, 9, 21, 5, 0));
    request.trimmingEnabled = true;
    request.trimmingLimit = limit;
    hw::BackupServerFiles(request);
    EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\game.db")) << limit;
    EXPECT_FALSE(Exists(root + "2024.03.01")) << limit;
  }
}

// With the base folder as backup root and a limit of 1, trimming took the server folder (it
// holds the saves) for a backup day. Such roots, and drive roots, are refused before anything
// is copied or trimmed.
TEST_F(BackupFixture, RootsThatHoldTheInstallationOrADriveAreRefused) {
  PutFileAt(folder / "Unrelated\\old.db", "u");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());  // a relative root would land here
  const std::string refused[] = {base, folder / "Hostwarden", folder / "", server, "", "Backups", "\\", "C:\\",
                                 "\\\\nas\\share\\"};
  for (const std::string& backupFolder : refused) {
    hw::BackupRequest request = Request(At(2024, 3, 9, 21, 5, 0), 1);
    request.backupFolder = backupFolder;
    const hw::BackupOutcome outcome = hw::BackupServerFiles(request);
    EXPECT_FALSE(outcome.made) << backupFolder;
    EXPECT_NE(outcome.refusal, "") << backupFolder;
    EXPECT_EQ(Logged(outcome.refusal), 1) << backupFolder;
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(Logged("Starting the backup"), 0);
  EXPECT_EQ(Logged("Deleting old backup"), 0);
  EXPECT_EQ(hwtest::GetFileAt(saved + "game.db"), "db");
  EXPECT_EQ(hwtest::GetFileAt(folder / "Unrelated\\old.db"), "u");
  std::vector<std::string> names = folder.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Hostwarden", "Unrelated"}));
  EXPECT_EQ(folder.List("Hostwarden"), std::vector<std::string>{"TarvokVeylDedicatedServer"});
}

TEST(BackupScript, CommandSplitting) {
  const struct {
    const char* text;
    const char* program;
    const char* parameters;
  } cases[] = {
      {"\"C:\\My Tools\\backup.bat\" -full now", "C:\\My Tools\\backup.bat", " -full now"},
      {"C:\\My Tools\\backup.bat -full", "C:\\My", "Tools\\backup.bat -full"},
      {"C:\\Tools\\backup.bat", "C:\\Tools\\backup.bat", ""},
      {"\"C:\\unclosed quote.bat", "\"C:\\unclosed", "quote.bat"},
      {" leading", " leading", ""},  // a blank must follow the first character
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const auto command = hw::SplitScriptCommand(c.text);
    EXPECT_EQ(command.program, c.program) << c.text;
    EXPECT_EQ(command.parameters, c.parameters) << c.text;
  }
}

TEST(UserScript, RunsWithItsParametersAndTellsWhetherItStartedAndEnded) {
  hwtest::FakeProcessApi api;
  kv::sys::ShellRun outcome;
  outcome.started = true;
  api.scriptRunner = [&](const std::string&, const std::string&) { return outcome; };

  hw::ScriptRun run = hw::RunUserScript(api, nullptr, "\"C:\\My Scripts\\pre start.bat\" fast", 1800);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.program, "C:\\My Scripts\\pre start.bat");
  EXPECT_EQ(run.parameters, " fast");
  EXPECT_EQ(run.error, 0u);
  EXPECT_EQ(api.scriptTimeLimitMs, 1'800'000u);

  // A script that cannot be started: what was tried, for the operator's message.
  outcome = {};
  outcome.error = 2;
  run = hw::RunUserScript(api, nullptr, "C:\\missing.bat -x", 1800);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.program, "C:\\missing.bat");
  EXPECT_EQ(run.parameters, "-x");
  EXPECT_EQ(run.error, 2u);
  EXPECT_EQ(api.scriptRuns, (std::vector<std::string>{"C:\\My Scripts\\pre start.bat| fast", "C:\\missing.bat|-x"}));

  // A script that never ends is ended at its limit, and the log says so.
  hwtest::LogCapture log;
  outcome = {};
  outcome.started = true;
  outcome.timedOut = true;
  run = hw::RunUserScript(api, nullptr, "C:\\forever.bat", 600);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(hwtest::CountLines(log.Lines(), "The script 'C:\\forever.bat' did not end within 10 minutes and was ended"), 1u);
}

}  // namespace
