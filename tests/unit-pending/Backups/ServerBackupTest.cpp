// Backups of the server's files into dated folders, trimming of old backups, and the user script.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

using hwtest::Exists;
using hwtest::MakeFolder;
using hwtest::PutFileAt;

// Checks the backup code at two levels: the free functions that build and judge names, paths and
// script commands, and Hostwarden's BackupServerFiles and RunUserScript. BackupFixture lays out a
// Saved folder in a scratch folder, enters the backup path in in-memory controls and fixes the
// clock in BackupAt, so the dated target folder is known beforehand. The tests then compare the
// files on disk and the captured log lines. The script test puts its own functions in place of the
// script launch and the message box, so no program starts and no box waits for an answer. At takes
// UTC fields, and the expected folder names carry the same ones.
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
  // "C:Backups" depends on the current folder of drive C and "\Backups" on the current drive, so
  // neither names a fixed place. Two backslashes without a server name are not enough either.
  for (const char* notFull : {"", "Backups", "C:", "C:Backups", "\\Backups", "\\\\", ".\\b"})
    EXPECT_FALSE(hw::IsFullFolderPath(notFull)) << notFull;

  // A numbered copy ends in an underscore, digits only, and ".db" in small letters. An underscore
  // alone does not make one, as "my_game.db" shows.
  const struct {
    const char* name;
    bool numbered;
  } copies[] = {{"game_3.db", true}, {"game_12.db", true}, {"game.db", false}, {"game_.db", false},
                {"game_3a.db", false}, {"game_3.dbx", false}, {"my_game.db", false}, {"game_3.DB", false}};
  for (const auto& c : copies) EXPECT_EQ(hw::IsNumberedDatabaseCopy(c.name), c.numbered) << c.name;

  // Leading blanks are skipped and reading ends at the first character that is no digit, so "
  // 12days" gives 12. Text without a number gives 0, and a minus sign is kept.
  for (auto [text, number] : std::vector<std::pair<const char*, int>>{{"7", 7}, {" 12days", 12}, {"", 0}, {"abc", 0}, {"-3", -3}})
    EXPECT_EQ(hw::LeadingNumber(text), number) << text;
}

// A quoted program ends at its closing quote and the parameters keep the blank after it. Without
// quotes the first blank splits the text and is dropped, so a path with blanks is cut short. A
// quote that is never closed counts as an ordinary character.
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
  // A folder that does not exist answers false like an empty one, without an exception.
  EXPECT_FALSE(hw::FolderHoldsDatabase(folder / "missing"));
}

struct BackupFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  Hostwarden hw;
  kv::win32::MemoryDialogControls* controls = nullptr;
  std::string saved;
  std::string root;

  void SetUp() override {
    auto memory = std::make_unique<kv::win32::MemoryDialogControls>();
    // The pointer is taken before ownership moves to hw. It does not own the controls and is good
    // only while hw keeps them.
    controls = memory.get();
    hw.SetControls(std::move(memory));
    saved = folder / "Saved\\";
    root = folder / "Backups\\";
    hw.m_SavedFolder = saved;
    // Entered without a closing separator, while root has one, so each backup also depends on the
    // separator being added.
    controls->SetText(IDC_BACKUP_PATH, folder / "Backups");
    PutFileAt(saved + "game.db", "db");
    // This copy and the "-backup" log below must stay out of a backup. They show that files are
    // picked by exact name or pattern and not by extension alone.
    PutFileAt(saved + "game_3.db", "old copy");
    PutFileAt(saved + "Logs\\TarvokSandbox.log", "log");
    PutFileAt(saved + "Logs\\TarvokSandbox-backup.log", "other log");
    for (const char* ini : {"Game.ini", "Engine.ini", "ServerSettings.ini"})
      PutFileAt(saved + "Config\\WindowsServer\\" + ini, ini);
    PutFileAt(saved + "whitelist.txt", "w");
  }
  // The clock is shared by the whole program, so it must be reset or later tests would run at this
  // fixed time.
  void TearDown() override { kv::SetClockForTesting({}); }
  void BackupAt(kv::DateTime time) {
    // The time is captured by value because the clock function stays installed after this method
    // has returned.
    kv::SetClockForTesting([time] { return time; });
    hw.BackupServerFiles();
  }
  // Counts the captured lines that contain the text. The capture covers the whole test, so the
  // lines of several backups add up.
  int Logged(const std::string& text) {
    const auto lines = log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const hwtest::CapturedLine& l) {
      return l.message.find(text) != std::string::npos;
    }));
  }
};

TEST_F(BackupFixture, CopiesTheServerFilesFlatIntoTheTimeFolder) {
  BackupAt(At(2024, 3, 9, 21, 5, 0));
  const std::string target = root + "2024.03.09\\21.05.00\\";
  std::vector<std::string> names = folder.List("Backups/2024.03.09/21.05.00");
  // A directory listing has no promised order. Sorting by character code puts the names with
  // capitals first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Engine.ini", "Game.ini", "ServerSettings.ini", "TarvokSandbox.log",
                                             "game.db", "whitelist.txt"}));
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db");
  EXPECT_EQ(Logged("Starting the backup to folder '" + target + "'"), 1);
  EXPECT_EQ(Logged("Backup done"), 1);

  // A second backup in the same second overwrites the first one's files.
  PutFileAt(saved + "game.db", "db 2");
  // The folder name goes down to seconds, so the same time leads to the same folder, and existing
  // files there must not stop the copy.
  BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_EQ(hwtest::GetFileAt(target + "game.db"), "db 2");
}

TEST_F(BackupFixture, AMissingRequiredFileIsReportedAndTheRestCopied) {
  std::filesystem::remove(hwtest::SystemPath(saved + "game.db"));
  BackupAt(At(2024, 3, 9, 21, 5, 0));
  EXPECT_EQ(Logged("Backup done"), 0);
  EXPECT_EQ(Logged("Could not backup all the files, some errors happened"), 1);
  EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\Game.ini"));
  // The numbered copy must not take the place of the missing database.
  EXPECT_FALSE(Exists(root + "2024.03.09\\21.05.00\\game_3.db"));
}

TEST_F(BackupFixture, TrimmingKeepsTheNewestDaysWithADatabase) {
  PutFileAt(root + "2024.03.06\\10.00.00\\game.db", "x");
  PutFileAt(root + "2024.03.07\\10.00.00\\game.db", "x");
  PutFileAt(root + "2024.03.07\\18.00.00\\game.db", "x");
  PutFileAt(root + "Notes\\readme.txt", "never counted, never deleted");
  controls->SetChecked(IDC_BACKUP_TRIMMING, true);
  controls->SetText(IDC_BACKUP_DAYS, "2");
  // Trimming has to come after the copy: with the new day there are three days holding a database,
  // and a limit of 2 removes 2024.03.06. Counted before the copy there would be only two, and
  // nothing would go. The two backups of 2024.03.07 are one day.
  BackupAt(At(2024, 3, 8, 6, 0, 0));
  EXPECT_FALSE(Exists(root + "2024.03.06"));
  EXPECT_TRUE(Exists(root + "2024.03.07\\18.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "2024.03.08\\06.00.00\\game.db"));
  EXPECT_TRUE(Exists(root + "Notes\\readme.txt"));
  EXPECT_EQ(Logged("Deleting old backup '" + root + "2024.03.06'"), 1);

  controls->SetChecked(IDC_BACKUP_TRIMMING, false);  // no trimming when the box is clear
  BackupAt(At(2024, 3, 9, 6, 0, 0));
  // With this backup three days exist again, so the limit of 2 would have removed 2024.03.07 had
  // trimming still been on.
  EXPECT_TRUE(Exists(root + "2024.03.07"));
}

TEST_F(BackupFixture, ALimitBelowOneNeverDeletesTheNewBackup) {
  controls->SetChecked(IDC_BACKUP_TRIMMING, true);
  for (const char* limit : {"0", "-3", "days"}) {
    // Both old folders are made anew for each limit, since the round before has deleted them.
    PutFileAt(root + "2024.03.01\\10.00.00\\game.db", "x");
    PutFileAt(root + "zz-manual\\game.db", "x");  // sorts after the new day: deleted first, not the new one
    controls->SetText(IDC_BACKUP_DAYS, limit);
    BackupAt(At(2024, 3, 9, 21, 5, 0));
    EXPECT_TRUE(Exists(root + "2024.03.09\\21.05.00\\game.db")) << limit;
    EXPECT_FALSE(Exists(root + "2024.03.01")) << limit;
    // A folder needs no date as its name to be trimmed: holding a database is enough, unlike Notes
    // in the test above.
    EXPECT_FALSE(Exists(root + "zz-manual")) << limit;
  }
}

TEST_F(BackupFixture, EmptyOrRelativeRootIsRefused) {
  // Trimming is on so that a wrongly accepted root would not only be written to but also have
  // folders deleted in it.
  controls->SetChecked(IDC_BACKUP_TRIMMING, true);
  controls->SetText(IDC_BACKUP_DAYS, "1");
  const auto cwd = std::filesystem::current_path();
  // A relative "Backups" would now resolve to root, and an empty path to the scratch folder
  // itself, which is where the checks below look. The current folder belongs to the whole process
  // and is put back before them.
  std::filesystem::current_path(folder.Path());
  for (const char* text : {"", "Backups", "\\"}) {
    controls->SetText(IDC_BACKUP_PATH, text);
    BackupAt(At(2024, 3, 9, 21, 5, 0));
  }
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(Exists(root));
  EXPECT_FALSE(Exists(folder / "2024.03.09"));
  EXPECT_EQ(Logged("Starting the backup"), 0);
  // One refusal for each of the three texts.
  EXPECT_EQ(Logged("is not a full path: no backup made"), 3);
}

TEST_F(BackupFixture, UserScriptRunsWithItsParametersOrStopsTheStart) {
  std::vector<std::pair<std::string, std::string>> runs;
  bool succeed = true;
  bool flagDuringRun = false;
  hw.m_RunScriptAndWait = [&](kv::WindowHandle, const std::string& program, const std::string& parameters,
                              std::uint32_t& error) {
    flagDuringRun = hw.m_ScriptRunning;
    runs.emplace_back(program, parameters);
    // The error is set even when the run succeeds: the first run reports 2 and must still count as
    // good, so the return value alone decides.
    error = 2;
    return succeed;
  };
  std::vector<std::string> boxes;
  kv::SetMessageBoxHandlerForTesting([&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return kv::sys::mb::kAnswerOk;
  });

  controls->SetText(IDC_SCRIPT_PATH, "\"C:\\My Scripts\\pre start.bat\" fast");
  // Set beforehand to show that a script that succeeds leaves the pending start in place, while
  // the failing one below cancels it.
  hw.m_StartPending = true;
  hw.RunUserScript();
  EXPECT_TRUE(flagDuringRun);
  EXPECT_FALSE(hw.m_ScriptRunning);
  EXPECT_TRUE(hw.m_StartPending);
  EXPECT_TRUE(boxes.empty());

  succeed = false;
  controls->SetText(IDC_SCRIPT_PATH, "C:\\missing.bat -x");
  hw.RunUserScript();
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::string>>{{"C:\\My Scripts\\pre start.bat", " fast"},
                                                                     {"C:\\missing.bat", "-x"}}));
  // The running flag must be cleared after a failure too, not just after a good run.
  EXPECT_FALSE(hw.m_ScriptRunning);
  EXPECT_FALSE(hw.m_StartPending);
  EXPECT_TRUE(hw.m_ManuallyStopped);
  EXPECT_EQ(hw.m_StatusText, "Failed starting the startup script");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Failed starting the startup script 'C:\\missing.bat' with parameters '-x'"}));
  // The handler holds a reference to the local list of boxes, so it has to be removed before the
  // test returns.
  kv::SetMessageBoxHandlerForTesting({});
}

}  // namespace
