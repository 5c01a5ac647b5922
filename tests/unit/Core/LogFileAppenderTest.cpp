/*
 * Logs through the process-wide logging functions and compares, byte for byte, what reaches the
 * disk. The fixture tests set a clock by hand, start logging, log, wait until the queue is empty
 * and then read the log folder, since the lines are written on another thread. Expected file names
 * and prefixes are built from the set time and the process and thread ids. The failure tests put
 * the log file where it cannot be opened or written and watch a second sink for the reports; the
 * last test uses the file sink directly, with no application present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Core/Debug/LogFileAppender.h"
#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "LogTestSupport.h"

namespace {

using logtest::RecordingSink;

std::string Pid() { return std::to_string(kv::sys::GetCurrentProcessId()); }
// Gives the id of the calling thread, so it matches a line's prefix when called on the thread that
// logged the line.
std::string Tid() { return std::to_string(kv::sys::GetCurrentThreadId()); }

// Logging into a file in a temporary log folder, with the clock in the test's hand.
class LogFile : public ::testing::Test {
 protected:
  // The logger is shared by the whole process, so anything an earlier test left running ends here.
  // The members below are built before SetUp and destroyed after TearDown, so application and
  // clock still exist while logging stops.
  void SetUp() override { kv::StopLogging(); }
  void TearDown() override { kv::StopLogging(); }

  // Returns once the queue is empty, so a test may read the file or move the clock right
  // afterwards. Passing the text through "%s" keeps a percent sign in it from being taken as a
  // format.
  void LogAndWait(const char* message) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "%s", message);
    kv::WaitForLogQueueEmpty();
  }

  logtest::TempFolder m_Folder;
  // The order of these members matters: the path is made from m_Folder and then handed to m_App,
  // so both must be declared after what they use.
  std::string m_LogFolder = m_Folder.Sub("Base/Logs");  // not there yet
  logtest::LogTestApplication m_App{m_LogFolder};
  logtest::ManualClock m_Clock;
};

TEST_F(LogFile, NameAndLinePrefixFollowTheClock) {
  m_Clock.Set(2024, 5, 6, 7, 8, 9, 10);
  kv::StartLogging(2);
  LogAndWait("Hostwarden Started");

  // The file name pads the milliseconds to four digits, the line prefix to three: 10 ms is 0010 in
  // the name and .010 in the line.
  const std::string name = "Hostwarden(1.7.3).2024.05.06 07.08.09-0010-pid" + Pid() + ".txt";
  ASSERT_EQ(logtest::FileNamesIn(m_LogFolder), std::vector<std::string>{name});
  const std::string text = logtest::ReadFileText(m_LogFolder + "/" + name);
  EXPECT_EQ(logtest::LinesWith(text, "Hostwarden - "),
            "[2024-05-06 07:08:09.010] [TID:" + Tid() + "] IMPORTANT: Hostwarden - Hostwarden Started\r\n");
}

TEST_F(LogFile, FirstEntryOfANewUtcDayBeginsANewFile) {
  // The two times are 750 ms apart, so it is the change of date that begins the new file, not the
  // time gone by.
  m_Clock.Set(2024, 5, 6, 23, 59, 59, 500);
  kv::StartLogging(2);
  LogAndWait("last of the day");
  const std::string oldName = "Hostwarden(1.7.3).2024.05.06 23.59.59-0500-pid" + Pid() + ".txt";
  ASSERT_EQ(logtest::FileNamesIn(m_LogFolder), std::vector<std::string>{oldName});
  const std::string oldText = logtest::ReadFileText(m_LogFolder + "/" + oldName);
  EXPECT_NE(oldText.find("] IMPORTANT: Hostwarden - last of the day\r\n"), std::string::npos);

  m_Clock.Set(2024, 5, 7, 0, 0, 0, 250);
  LogAndWait("first of the next day");
  // A second line on the same new day must join the file already begun; the list of names below
  // would show a third file.
  m_Clock.Set(2024, 5, 7, 0, 0, 1, 0);
  LogAndWait("second of the next day");

  const std::string newName = "Hostwarden(1.7.3).2024.05.07 00.00.00-0250-pid" + Pid() + ".txt";
  ASSERT_EQ(logtest::FileNamesIn(m_LogFolder), (std::vector<std::string>{oldName, newName}));
  // The old file must still hold exactly what was read before midnight, so nothing was added to it
  // when the day changed.
  EXPECT_EQ(logtest::ReadFileText(m_LogFolder + "/" + oldName), oldText);
  const std::string tid = "] [TID:" + Tid() + "] IMPORTANT: Hostwarden - ";
  EXPECT_EQ(logtest::LinesWith(logtest::ReadFileText(m_LogFolder + "/" + newName), "Hostwarden - "),
            "[2024-05-07 00:00:00.250" + tid + "first of the next day\r\n" +
                "[2024-05-07 00:00:01.000" + tid + "second of the next day\r\n");
}

// The prefix has three forms: the thread id alone until a context has been seen, then the context
// as eight hex digits (0x1a2b gives 00001a2b), and eight dashes for a thread that has none.
TEST_F(LogFile, ContextShowsInThePrefixAndDashesFollowOnceSeen) {
  m_Clock.Set(2024, 5, 6, 7, 8, 9, 10);
  kv::StartLogging(2);
  std::uint64_t otherTid = 0;
  kv::Log(kv::INFO1, kv::e_Server, "no context yet");
  // Joining at once fixes the order of the three entries and makes otherTid readable here without
  // a lock. The context belongs to this short-lived thread, so the test's own thread stays without
  // one.
  std::thread([&] {
    otherTid = kv::sys::GetCurrentThreadId();
    kv::SetThreadLogContext(0x1a2b);
    kv::Log(kv::INFO1, kv::e_Server, "with context");
  }).join();
  kv::Log(kv::INFO1, kv::e_Server, "no context after one was seen");
  kv::WaitForLogQueueEmpty();

  const auto names = logtest::FileNamesIn(m_LogFolder);
  ASSERT_EQ(names.size(), 1u);
  const std::string time = "[2024-05-06 07:08:09.010] [TID:";
  EXPECT_EQ(logtest::LinesWith(logtest::ReadFileText(m_LogFolder + "/" + names[0]), "Server - "),
            time + Tid() + "] INFO1: Server - no context yet\r\n" +  //
                time + std::to_string(otherTid) + ":00001a2b] INFO1: Server - with context\r\n" +
                time + Tid() + ":--------] INFO1: Server - no context after one was seen\r\n");
}

TEST_F(LogFile, SetLogFileNameMovesLaterLinesToTheNewFile) {
  m_Clock.Set(2024, 5, 6, 7, 8, 9, 10);
  kv::StartLogging(2);
  LogAndWait("one");
  kv::SetLogFileName("renamed.txt");
  LogAndWait("two");
  kv::SetLogFileName("renamed.txt");  // the same file: stays open, nothing else happens
  LogAndWait("three");

  const auto names = logtest::FileNamesIn(m_LogFolder);
  // The dated file and renamed.txt. The first name is taken as the dated one, as "Hostwarden"
  // sorts before "renamed".
  ASSERT_EQ(names.size(), 2u);
  const std::string first = logtest::ReadFileText(m_LogFolder + "/" + names[0]);
  const std::string renamed = logtest::ReadFileText(m_LogFolder + "/renamed.txt");
  EXPECT_NE(first.find("Hostwarden - one\r\n"), std::string::npos);
  EXPECT_EQ(first.find("Hostwarden - two"), std::string::npos);
  EXPECT_EQ(renamed.find("Hostwarden - one"), std::string::npos);
  // The "[2024" right after the line end shows that the next line follows directly: naming the
  // same file again put no text without a time prefix in between.
  EXPECT_NE(renamed.find("Hostwarden - two\r\n[2024"), std::string::npos);
  EXPECT_NE(renamed.find("Hostwarden - three\r\n"), std::string::npos);
}

TEST_F(LogFile, UnopenableFileIsReportedToTheOtherSinksAndRetriedTheSameDay) {
  // A plain file where the log folder should be: neither the folder nor the file can be made.
  const std::string blocker = m_Folder.Sub("blocker");
  // The unnamed stream is closed at the end of this statement, so the plain file is there before
  // logging starts.
  std::ofstream(blocker) << "not a folder";
  m_App.SetLogFolder(blocker + "/Logs");
  m_Clock.Set(2024, 5, 6, 7, 8, 9, 10);
  RecordingSink window;
  kv::AddAppender(&window);

  // Capturing begins before logging starts and ends after the first line is through, so the failed
  // opening falls in between.
  testing::internal::CaptureStderr();
  kv::StartLogging(2);
  LogAndWait("kept while the file cannot be opened");
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string name = "Hostwarden(1.7.3).2024.05.06 07.08.09-0010-pid" + Pid() + ".txt";
  EXPECT_NE(errors.find("Unable to open log-file '" + name + "'\n"), std::string::npos) << errors;

  // The folder can be made now; the next try comes after the retry pause, the same day.
  m_App.SetLogFolder(m_LogFolder);
  // The first try was at 07:08:09.010. At 07:08:15.000 only 5.99 s have passed, so no folder may
  // appear; at 07:08:20.000 it is 10.99 s, past the ten-second pause.
  m_Clock.Set(2024, 5, 6, 7, 8, 15, 0);
  LogAndWait("too early for another try");
  EXPECT_FALSE(kv::sys::FolderExists(m_LogFolder));
  m_Clock.Set(2024, 5, 6, 7, 8, 20, 0);
  LogAndWait("written after the retry");
  kv::WaitForLogQueueEmpty();  // the sink's own report comes one batch later

  const auto reports = window.LinesWith("log file");
  ASSERT_EQ(reports.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // report begins with this text.
  EXPECT_EQ(reports[0].rfind("CODEERROR: IOFIle - Unable to open the log file '", 0), 0u) << reports[0];
  EXPECT_NE(reports[0].find("tried again every 10 seconds"), std::string::npos) << reports[0];
  EXPECT_EQ(reports[1].rfind("IMPORTANT: IOFIle - The log file '", 0), 0u) << reports[1];
  EXPECT_NE(reports[1].find("' is written again\r\n"), std::string::npos) << reports[1];

  // The file keeps the name made at the first try, 07.08.09, although it was opened eleven seconds
  // later.
  ASSERT_EQ(logtest::FileNamesIn(m_LogFolder), std::vector<std::string>{name});
  const std::string text = logtest::ReadFileText(m_LogFolder + "/" + name);
  const std::string tid = "] [TID:" + Tid() + "] IMPORTANT: Hostwarden - ";
  // Lines held back during the failure come out in order and with the times they were logged at,
  // not the time of the retry.
  EXPECT_EQ(logtest::LinesWith(text, "Hostwarden - "),
            "[2024-05-06 07:08:09.010" + tid + "kept while the file cannot be opened\r\n" +
                "[2024-05-06 07:08:15.000" + tid + "too early for another try\r\n" +
                "[2024-05-06 07:08:20.000" + tid + "written after the retry\r\n");
  kv::RemoveAppender(&window);
}

// A device that takes nothing stands in for a full disk (under Wine: the host's, on drive Z:).
TEST_F(LogFile, FailedWritesAreReportedOnceAndTheLinesFollowOnceWritingWorks) {
#ifdef _WIN32
  const std::string devices = "Z:\\dev";
#else
  const std::string devices = "/dev";
#endif
  if (kv::sys::AppendFile probe; !probe.Open(devices + "/full", false)) GTEST_SKIP() << "no full device here";
  m_Clock.Set(2024, 5, 6, 7, 8, 9, 10);
  RecordingSink window;
  kv::AddAppender(&window);
  kv::StartLogging(2);
  // Folder and name together make the sink write to the full device.
  m_App.SetLogFolder(devices);
  kv::SetLogFileName("full");
  // The limit divided by 16000 tells how many such texts are kept; five more are logged, and the
  // checks below expect exactly those five to be missing.
  const std::string line(16000, 'x');
  // More than the lines kept in memory: the rest is counted.
  const int lines = static_cast<int>(kv::LogFileAppender::kBacklogLimit / line.size()) + 5;
  for (int i = 0; i < lines; ++i) kv::Log(kv::INFO1, kv::e_Server, "%d %s", i, line);
  // The first wait gets the lines through, the second the sink's own report, which is queued while
  // they are being written.
  kv::WaitForLogQueueEmpty();
  kv::WaitForLogQueueEmpty();
  auto reports = window.LinesWith("log file");
  ASSERT_EQ(reports.size(), 1u);
  const std::string shown = kv::NormalizeSeparators(devices + "/full");
  EXPECT_EQ(reports[0].rfind("CODEERROR: IOFIle - Failed writing to the log file '" + shown + "': '", 0), 0u)
      << reports[0];

  // Writing works again (here: another folder) at the next try.
  m_App.SetLogFolder(m_LogFolder);
  // Exactly ten seconds after the failure at 07:08:09.010, which already counts as the end of the
  // pause.
  m_Clock.Set(2024, 5, 6, 7, 8, 19, 10);
  LogAndWait("after the retry");
  kv::WaitForLogQueueEmpty();
  reports = window.LinesWith("log file");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("' is written again; 5 lines that did not fit in memory meanwhile are missing from it"),
            std::string::npos)
      << reports[1];

  // The name "full" stayed while the folder changed, so the retry must have asked the application
  // for its folder again.
  const std::string text = logtest::ReadFileText(m_LogFolder + "/full");
  const std::string kept = logtest::LinesWith(text, "INFO1: Server - ");
  // The first Server line in the file is number 0, so the oldest lines were kept and the later
  // ones dropped.
  EXPECT_EQ(kept.find("INFO1: Server - 0 x"), kept.find("INFO1: Server - "));
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), lines - 5);
  EXPECT_NE(text.find("IMPORTANT: Hostwarden - after the retry\r\n"), std::string::npos);
  kv::RemoveAppender(&window);
}

// A plain test without the fixture, as the fixture's application would supply a folder.
TEST(LogFileAppender, WithoutApplicationTheNameIsTakenInTheCurrentFolder) {
  ASSERT_EQ(kv::GetCurrentApplication(), nullptr);
  logtest::TempFolder folder;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  {
    // The inner block destroys the sink before the working folder is changed back and the result
    // is listed.
    kv::LogFileAppender sink;
    EXPECT_TRUE(sink.Open("ClientLog.txt"));
    // The path is reported with a backslash on every platform, while the file on disk is plainly
    // ClientLog.txt.
    EXPECT_EQ(sink.GetPath(), ".\\ClientLog.txt");
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(logtest::FileNamesIn(folder.Path()), std::vector<std::string>{"ClientLog.txt"});
}

}  // namespace
