// Backups of the server's files into dated folders, trimming of old backups, and the user script.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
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

  for (auto [text, number] : std::vector<std::pair<const char*, int>>{{"7", 7}, {" 12days", 12}, {"", 0}, {"abc", 0}, {"-3", -3}})
    EXPECT_EQ(hw::LeadingNumber(text), number) << text;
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

// A whole backup from values, as the after-stop work hands it to the task worker: the server's
// Saved folder and a backup folder in a scratch folder.
struct BackupFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  hw::BackupRequest request;
  std::string saved;
  std::string root;

  void SetUp() override {
    saved = folder / "Saved\\";
    root = folder / "Backups\\";
    request.savedFolder = saved;
    request.backupFolder = folder / "Backups";
    request.baseFolder = folder / "Base\\";
    request.serverFolder = folder / "Base\\TarvokVeylDedicatedServer\\";
    PutFileAt(saved + "game.db", "db");
    PutFileAt(saved + "game_3.db", "old copy");
    PutFileAt(saved + "Logs\\TarvokSandbox.log", "log");
    PutFileAt(saved + "Logs\\TarvokSandbox-backup.log", "other log");
    for (const char* ini : {"Game.ini", "Engine.ini", "ServerSettings.ini"})
      PutFileAt(saved + "Config\\WindowsServer\\" + ini, ini);
    PutFileAt(saved + "whitelist.txt", "w");
  }
  hw::BackupOutcome BackupAt(kv::DateTime time) {
    request.now = time;
    return hw::BackupServerFiles(request);
  }
  int Logged(const std::string& text) {
    const auto lines = log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const hwtest::CapturedLine& l) {
      return l.message.find(text) != std::string::npos;
    }));
  }
};

TEST_F(BackupFixture, CopiesTheServerFilesFlatIntoTheTimeFolder) {
  const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_TRUE(outcome.made);
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(outcome.refusal, "");
  const std::string target = root + "2024.03.09\\21.05.00\\";
  std::vector<std::string> names = folder.List("Backups/2024.03.09/21.05.00");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Engine.ini", "Game.ini", "ServerSettings.ini", "TarvokSandbox.log",
                                             "game.db", "whitelist.txt"}));
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db");
  EXPECT_EQ(Logged("Starting the backup to folder '" + target + "'"), 1);
  EXPECT_EQ(Logged("Backup done"), 1);

  // A second backup in the same second overwrites the first one's files.
  PutFileAt(saved + "game.db", "db 2");
  EXPECT_TRUE(BackupAt(At(2024, 3, 9, 21, 5, 0)).complete);
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db 2");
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
}

TEST_F(BackupFixture, TrimmingKeepsTheNewestDaysWithADatabase) {
  PutFileAt(root + "2024.03.06\\10.00.00\\game.db", "x");
  PutFileAt(root + "2024.03.07\\10.00.00\\game.db", "x");
  PutFileAt(root + "2024.03.07\\18.00.00\\game.db", "x");
  PutFileAt(root + "Notes\\readme.txt", "never counted, never deleted");
  request.trimmingEnabled = true;
  request.trimmingLimit = 2;
  (void)BackupAt(At(2024, 3, 8, 6, 0, 0));
  EXPECT_FALSE(Exists(root + "2024.03.06"));
  EXPECT_TRUE(Exists(root + "2024.03.07\\18.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "2024.03.08\\06.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "Notes\\readme.txt"));
  EXPECT_EQ(Logged("Deleting old backup '" + root + "2024.03.06'"), 1);

  request.trimmingEnabled = false;  // no trimming when it is switched off
  (void)BackupAt(At(2024, 3, 9, 6, 0, 0));
  EXPECT_TRUE(Exists(root + "2024.03.07"));
}

TEST_F(BackupFixture, ALimitBelowOneNeverDeletesTheNewBackup) {
  request.trimmingEnabled = true;
  for (int limit : {0, -3}) {
    PutFileAt(root + "2024.03.01\\10.00.00\\game.db", "x");
    PutFileAt(root + "zz-manual\\game.db", "x");  // sorts after the new day: deleted first, not the new one
    request.trimmingLimit = limit;
    (void)BackupAt(At(2024, 3, 9, 21, 5, 0));
    EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\game.db")) << limit;
    EXPECT_FALSE(Exists(root + "2024.03.01")) << limit;
    EXPECT_FALSE(Exists(root + "zz-manual")) << limit;
  }
}

TEST_F(BackupFixture, EmptyOrRelativeRootIsRefused) {
  request.trimmingEnabled = true;
  request.trimmingLimit = 1;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  for (const char* text : {"", "Backups", "\\"}) {
    request.backupFolder = text;
    const hw::BackupOutcome outcome = BackupAt(At(2024, 3, 9, 21, 5, 0));
    EXPECT_FALSE(outcome.made) << text;
    EXPECT_FALSE(outcome.complete) << text;
    EXPECT_NE(outcome.refusal, "") << text;
  }
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(Exists(root));
  EXPECT_FALSE(Exists(folder / "2024.03.09"));
  EXPECT_EQ(Logged("Starting the backup"), 0);
  EXPECT_EQ(Logged("is not a full path: no backup made"), 3);
}

TEST(UserScript, RunsWithItsParametersAndTellsWhetherItStarted) {
  hwtest::FakeProcessApi api;
  bool succeed = true;
  api.scriptRunner = [&](const std::string&, const std::string&, std::uint32_t& error) {
    error = succeed ? 0 : 2;
    return succeed;
  };

  hw::ScriptRun run = hw::RunUserScript(api, nullptr, "\"C:\\My Scripts\\pre start.bat\" fast");
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.program, "C:\\My Scripts\\pre start.bat");
  EXPECT_EQ(run.parameters, " fast");
  EXPECT_EQ(run.error, 0u);

  // A script that cannot be started: what was tried, for the operator's message.
  succeed = false;
  run = hw::RunUserScript(api, nullptr, "C:\\missing.bat -x");
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.program, "C:\\missing.bat");
  EXPECT_EQ(run.parameters, "-x");
  EXPECT_EQ(run.error, 2u);
  EXPECT_EQ(api.scriptRuns, (std::vector<std::string>{"C:\\My Scripts\\pre start.bat| fast", "C:\\missing.bat|-x"}));
}

}  // namespace
