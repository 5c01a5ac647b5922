/*
 * Checks the path of a log entry from its text to the sinks. Entries enter a queue through kv::Log
 * or Logger::Queue, and a writer thread formats them and hands them to the registered appenders,
 * where a RecordingSink keeps them for comparison. The LoggerQueue tests share the process-wide
 * logger, so their fixture stops it and registers its sink before each test and undoes that
 * afterwards; the LoggerSinks tests each make their own Logger. Since writing happens on another
 * thread, a test waits for the queue, stops the logger or polls before it looks at what arrived.
 */
#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <regex>
#include <thread>

#include "Core/Debug/LogFileAppender.h"
#include "Core/Debug/Logger.h"
#include "Core/Debug/StdoutAppender.h"
#include "LogTestSupport.h"

namespace {

using logtest::RecordingSink;

// ---- Line format ----

TEST(LogLine, LevelCategoryAndLineEnd) {
  // The rows fix two rules. A named category gives "LEVEL: Category - ", while Root gives the
  // bracketed marker and no dash. CR LF is added only when the message does not already end in a
  // line feed, so "a\nb" keeps its inner line feed and still gets CR LF. The "100% done" row shows
  // that a percent sign in finished text is not taken as a format.
  struct Case {
    int level;
    int category;
    std::string message;
    std::string line;
  } cases[] = {
      {kv::IMPORTANT, kv::e_Hostwarden, "Hostwarden Started", "IMPORTANT: Hostwarden - Hostwarden Started\r\n"},
      {kv::INFO0, kv::e_Root, "no category", "INFO0: [NOCATEGORYPLEASEFIXMENOW] no category\r\n"},
      {kv::CODEWARNING, kv::e_Server, "ends in a line feed\n", "CODEWARNING: Server - ends in a line feed\n"},
      {kv::DATAERROR, kv::e_Win32, "ends in CR LF\r\n", "DATAERROR: Win32 - ends in CR LF\r\n"},
      {kv::DATAWARNING, kv::e_IOFIle, "", "DATAWARNING: IOFIle - \r\n"},
      {kv::CODEERROR, kv::e_VfsStorage, "100% done", "CODEERROR: VfsStorage - 100% done\r\n"},
      {kv::INFO1, kv::e_Initialization, "a\nb", "INFO1: Initialization - a\nb\r\n"},
      {kv::INFO2, kv::e_Threads, "x", "INFO2: Threads - x\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::FormatLogLine(c.level, c.category, c.message), c.line) << c.message;
  }
}

// Run for two categories because the room for text depends on the prefix: "INFO1: Hostwarden - "
// takes 20 characters, the Root form "INFO1: [NOCATEGORYPLEASEFIXMENOW] " takes 34.
TEST(LogLine, LongMessageIsCutToFillTheBufferExactly) {
  for (int category : {int(kv::e_Hostwarden), int(kv::e_Root)}) {
    // A line without message text is the prefix plus CR LF, so taking 2 off its size leaves the
    // prefix length.
    const std::size_t prefix = kv::FormatLogLine(kv::INFO1, category, "").size() - 2;
    const std::size_t fits = kv::kLogLineCapacity - 2 - prefix;  // text plus CR LF fills it
    std::string message(fits, 'a');
    // The last character differs from the rest, so a text cut one byte too early shows up below
    // even if the size is right.
    message.back() = 'z';

    const std::string exact = kv::FormatLogLine(kv::INFO1, category, message);
    EXPECT_EQ(exact.size(), kv::kLogLineCapacity);
    EXPECT_EQ(exact.substr(exact.size() - 3), "z\r\n");

    message += 'b';  // one byte more than fits
    const std::string cut = kv::FormatLogLine(kv::INFO1, category, message);
    ASSERT_EQ(cut.size(), kv::kLogLineCapacity);
    // The dots take the place of the last three characters that fit, here "aaz", so the cut line
    // has the same size as one that fits exactly.
    EXPECT_EQ(cut.substr(cut.size() - 7), "aa...\r\n");
    EXPECT_EQ(cut.compare(0, prefix, exact, 0, prefix), 0);

    // Cut text ending in a line feed still gets CR LF: the "..." replaces the end.
    const std::string huge = kv::FormatLogLine(kv::INFO1, category, std::string(100000, '\n'));
    ASSERT_EQ(huge.size(), kv::kLogLineCapacity);
    EXPECT_EQ(huge.substr(huge.size() - 5), "...\r\n");
  }
}

// The message has the longest text that fits with CR LF, but ends in a line feed. Nothing is
// added, so the two bytes reserved for CR LF stay unused and the line is two short of the
// capacity.
TEST(LogLine, MessageEndingInLineFeedAtCapacityGetsNoCrLf) {
  const std::size_t prefix = kv::FormatLogLine(kv::INFO1, kv::e_Server, "").size() - 2;
  std::string message(kv::kLogLineCapacity - 2 - prefix, 'a');
  message.back() = '\n';
  const std::string line = kv::FormatLogLine(kv::INFO1, kv::e_Server, message);
  EXPECT_EQ(line.size(), kv::kLogLineCapacity - 2);
  EXPECT_EQ(line.back(), '\n');
  // Looks at the byte before the line feed, since a CR slipped in there would leave the last
  // character unchanged.
  EXPECT_NE(line[line.size() - 2], '\r');
}

// ---- Levels and categories ----

TEST(LogCategories, NamesParentsAndMasks) {
  // A parent of -1 marks the top of the tree. Most rows hang directly below Root (0); 12, 603, 605
  // and 614 sit below another category, which shows that the parent is the nearest one and not
  // simply Root.
  struct Case {
    int number;
    const char* name;
    int parent;
  } cases[] = {
      {0, "Root", -1},          {12, "Initialization", 11}, {13, "ErrorHandling", 0},
      {21, "Configuration", 0}, {27, "ServiceManager", 0},  {51, "WatchDog", 0},
      {127, "BugReport", 0},    {416, "IOFIle", 0},         {537, "Server", 0},
      {579, "URLWrapper", 0},   {603, "VfsNetwork", 600},   {605, "VfsStorage", 600},
      {612, "Windows", 0},      {614, "Win32", 612},        {616, "Hostwarden", 0},
      {629, "Threads", 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(kv::GetCategoryName(c.number), nullptr) << c.number;
    EXPECT_STREQ(kv::GetCategoryName(c.number), c.name);
    EXPECT_EQ(kv::GetCategoryParent(c.number), c.parent) << c.name;
    // Counts through the level numbers, so it relies on INFO0 to IMPORTANT being consecutive.
    for (int level = kv::INFO0; level <= kv::IMPORTANT; ++level)
      EXPECT_TRUE(kv::IsEnabled(level, c.number)) << c.name << " level " << level;
  }
  EXPECT_TRUE(kv::IsEnabled(kv::INFO0, 647));  // unnamed entries take Root's mask too
  // The numbers just outside the level range on either side, 8 and -1, must be refused and not
  // looked up in a mask.
  EXPECT_FALSE(kv::IsEnabled(8, kv::e_Hostwarden));
  EXPECT_FALSE(kv::IsEnabled(-1, kv::e_Hostwarden));
  EXPECT_STREQ(kv::GetLevelName(kv::CODEWARNING), "CODEWARNING");
  EXPECT_EQ(kv::GetLevelName(8), nullptr);
}

// ---- The queue and the writer thread ----

class LoggerQueue : public ::testing::Test {
 protected:
  // Stops the shared logger first, so each test starts with no writer running whatever ran before
  // it; tests that need one call StartLogging themselves.
  void SetUp() override {
    kv::StopLogging();
    kv::AddAppender(&m_Sink);
  }
  // The logger was given the address of a member of this fixture, so the sink has to be
  // unregistered before the fixture is destroyed.
  void TearDown() override {
    kv::RemoveAppender(&m_Sink);
    kv::StopLogging();
  }
  RecordingSink m_Sink;
  logtest::TempFolder m_Folder;
  // Built from m_Folder's path, so it must stay declared after m_Folder: members are initialised
  // in order of declaration.
  logtest::LogTestApplication m_App{m_Folder.Path()};
};

// Everything recorded about an entry must date from the call to Log, not from the later moment
// when the writer handles it. Hence the checks of time, thread and context further down.
TEST_F(LoggerQueue, EntriesLoggedBeforeStartAreWrittenInOrderByTheFirstBatch) {
  logtest::ManualClock clock;
  clock.Set(2024, 5, 6, 7, 8, 9, 10);
  // Set for the first entry and reset before the second, while both are still queued. Seeing 0x2a
  // and then 0 proves that the context is stored with each entry at logging time.
  kv::SetThreadLogContext(0x2a);
  kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "early %d of %s", 1, "two");
  kv::SetThreadLogContext(0);
  kv::Log(kv::DATAWARNING, kv::e_Root, "early %d of %s", 2, "two");

  kv::WaitForLogQueueEmpty();  // not started: returns at once, nothing written on this thread
  EXPECT_TRUE(m_Sink.LinesWith("early").empty());

  kv::StartLogging(0);
  kv::WaitForLogQueueEmpty();
  EXPECT_EQ(m_Sink.LinesWith("early"),
            (std::vector<std::string>{"IMPORTANT: Hostwarden - early 1 of two\r\n",
                                      "DATAWARNING: [NOCATEGORYPLEASEFIXMENOW] early 2 of two\r\n"}));
  const auto entries = m_Sink.EntriesWith("early");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].m_Time, clock.Now());
  // The id of the thread that logged, although the writer thread delivers the entry.
  EXPECT_EQ(entries[0].m_Thread, kv::sys::GetCurrentThreadId());
  EXPECT_EQ(entries[0].m_Context, 0x2au);
  EXPECT_EQ(entries[1].m_Context, 0u);
}

// One bad category number is reported twice, with different texts: one names "category", the other
// "codeName". Each report is searched for on its own, so neither their order nor further reports
// matter.
TEST_F(LoggerQueue, CategoryOutOfRangeReportsTheAssertion) {
  kv::StartLogging(0);
  kv::Log(kv::INFO1, 700, "out of range marker");
  kv::WaitForLogQueueEmpty();
  kv::WaitForLogQueueEmpty();  // the writer's own report comes one batch later
  const auto reports = m_Sink.LinesWith("Assertion failed");
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      "CODEERROR: ErrorHandling - Assertion failed: category < e_CodeNamesCount\r\n"),
            reports.end());
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      "CODEERROR: ErrorHandling - Assertion failed: codeName < e_CodeNamesCount\r\n"),
            reports.end());
}

TEST_F(LoggerQueue, ManyThreadsLogConcurrentlyAndEveryLineArrivesWhole) {
  kv::StartLogging(2);  // file sink and the recording sink

  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  // Long lines of known length make a mix-up visible: the pattern below asks for exactly 120 of
  // these characters, so a line broken into by another thread's output cannot match.
  const std::string padding(120, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) kv::Log(kv::INFO1, kv::e_Threads, "mt %d %d %s", t, i, padding);
    });
  }
  // All producers must have finished before the wait for the queue, otherwise it could be empty
  // for a moment while lines are still to come.
  for (auto& thread : threads) thread.join();
  kv::WaitForLogQueueEmpty();

  // Every line reaches the sink, each thread's lines in the order they were logged.
  std::map<int, int> next;
  // next[t] starts at 0 and holds the number expected next from thread t. Were thread 3 to deliver
  // 0, 1, 3, the third line would be compared with 2 and fail; a repeated or swapped line fails
  // the same way.
  for (const kv::LogEntry& e : m_Sink.EntriesWith("mt ")) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(e.m_Message.c_str(), "mt %d %d", &t, &i), 2);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }
  // Checked apart from the counts, because a thread whose lines were all lost would have no entry
  // in the map and the loop below would pass over it.
  ASSERT_EQ(next.size(), std::size_t(kThreads));
  for (const auto& [t, count] : next) EXPECT_EQ(count, kLines) << "thread " << t;

  // In the file every line is whole: prefix, line, CR LF, never mixed with another.
  const auto names = logtest::FileNamesIn(m_Folder.Path());
  ASSERT_EQ(names.size(), 1u);
  const std::string text = logtest::ReadFileText(m_Folder.Sub(names[0]));
  const std::regex whole(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[TID:\d+\] INFO1: Threads - mt \d \d+ p{120})");
  int lines = 0;
  std::size_t start = 0;
  // Walks from one CR LF to the next, leaving start just behind the last one found. It equals the
  // file's size only if the file ends with a complete line, which is checked after the loop.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    // The file may hold other lines than those of this test; they are passed over and not counted.
    if (line.find("] INFO1: Threads - mt ") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++lines;
  }
  EXPECT_EQ(start, text.size()) << "the file ends in a partial line";
  EXPECT_EQ(lines, kThreads * kLines);
}

// A sink that counts calls made after the test has seen its removal return.
class RemovableSink : public kv::LogAppender {
 public:
  // The flag is read on entry and again after the sleep. The second look catches a call that was
  // already running when the removal returned, which the first would miss.
  void Write(const kv::LogEntry&, std::string_view, kv::Logger&) override {
    if (m_Removed) ++m_CallsAfterRemoval;
    ++m_Writes;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // widen the window
    if (m_Removed) ++m_CallsAfterRemoval;
  }
  void Flush() override {
    if (m_Removed) ++m_CallsAfterRemoval;
  }
  int GetKind() const override { return kWindow; }
  // Atomic because the test's thread sets or reads these while the writer thread is inside the
  // sink.
  std::atomic<bool> m_Removed{false};
  std::atomic<int> m_Writes{0};
  std::atomic<int> m_CallsAfterRemoval{0};
};

// RemoveAppender may return only when no call into the sink is running or still to come, as the
// caller is then free to destroy it. A producer keeps the writer busy so that the removal falls
// among live calls.
TEST(LoggerSinks, RemovedSinkIsNeverCalledAgain) {
  kv::Logger logger;
  RemovableSink removed;
  RecordingSink kept;
  logger.AddAppender(&removed);
  logger.AddAppender(&kept);
  logger.Start({}, true);

  std::atomic<bool> stop{false};
  std::thread producer([&] {
    for (int i = 0; !stop; ++i) {
      kv::LogEntry entry;
      entry.m_Debuglevel = kv::INFO0;
      entry.m_Category = kv::e_Hostwarden;
      entry.m_Message = "removal " + std::to_string(i);
      logger.Queue(std::move(entry));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  while (removed.m_Writes < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  logger.RemoveAppender(&removed);
  // Set only after the removal has returned; set earlier, it would count calls that are still
  // allowed.
  removed.m_Removed = true;
  const std::size_t keptAtRemoval = kept.LinesWith("removal").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // The producer has to end first, or the wait below would chase a queue that keeps being filled.
  stop = true;
  producer.join();
  logger.WaitForQueueEmpty();
  logger.Stop();

  EXPECT_EQ(removed.m_CallsAfterRemoval, 0);
  EXPECT_GT(kept.LinesWith("removal").size(), keptAtRemoval);  // the other sink kept receiving
}

// Stop is called with no wait before it, so the three entries arrive only if stopping drains the
// queue. The second round does the same on the same object, with its own text to keep the counts
// apart.
TEST(LoggerSinks, StopWritesWhatIsQueuedAndRestartWorks) {
  kv::Logger logger;
  RecordingSink sink;
  logger.AddAppender(&sink);
  for (int round = 0; round < 2; ++round) {
    logger.Start({}, false);
    for (int i = 0; i < 3; ++i) {
      kv::LogEntry entry;
      entry.m_Category = kv::e_Server;
      entry.m_Message = "round " + std::to_string(round);
      logger.Queue(std::move(entry));
    }
    logger.Stop();
    EXPECT_EQ(sink.LinesWith("round " + std::to_string(round)).size(), 3u);
  }
}

// A sink that blocks in Write until released (a write to a hung network disk).
class StuckSink : public kv::LogAppender {
 public:
  // Signals that the writer is inside, then blocks. Waiting on the condition gives up the mutex,
  // which lets WaitEntered and Release get in. m_Released is never reset, so later calls pass
  // straight through.
  void Write(const kv::LogEntry& entry, std::string_view, kv::Logger&) override {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Entered = true;
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return m_Released; });
    m_Messages.push_back(entry.m_Message);
  }
  int GetKind() const override { return kWindow; }
  // Returns once the writer is known to be held in Write; the flag stays set, so it does not
  // matter which side arrives first.
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_Entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Released = true;
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Entered = false;
  bool m_Released = false;
  std::vector<std::string> m_Messages;
};

kv::LogEntry Entry(const std::string& message) {
  kv::LogEntry entry;
  entry.m_Debuglevel = kv::INFO1;
  entry.m_Category = kv::e_Server;
  entry.m_Message = message;
  return entry;
}

TEST(LoggerSinks, FullQueueDropsAndCountsAndSaysSoOnceDrained) {
  // By count, five messages against a limit of 3 leave 2 dropped. By bytes, messages of 6, 6, 6
  // and 4 bytes against 10 leave two kept and two dropped. The test checks how many were kept, not
  // which.
  struct Case {
    const char* name;
    std::size_t maxEntries, maxBytes;
    std::vector<std::string> messages;
    std::size_t kept;
  } cases[] = {
      {"by count", 3, 1 << 20, {"msg1", "msg2", "msg3", "msg4", "msg5"}, 3},
      {"by bytes", 100, 10, {"msg1 4", "msg2 4", "msg3 4", "msg4"}, 2},
      {"one too long for the whole queue", 100, 10, {"msg1 too long here", "msg2"}, 1},
  };
  for (const Case& c : cases) {
    kv::Logger logger;
    RecordingSink sink;
    logger.AddAppender(&sink);
    logger.SetQueueLimits(c.maxEntries, c.maxBytes);
    // Queued before Start, so no writer can make room in the meantime and the number dropped is
    // the same in every run.
    for (const std::string& m : c.messages) logger.Queue(Entry(m));
    const std::uint64_t dropped = c.messages.size() - c.kept;
    EXPECT_EQ(logger.GetDroppedCount(), dropped) << c.name;
    logger.Start({}, false);
    logger.WaitForQueueEmpty();
    // Room again once the writer has taken the queue.
    logger.Queue(Entry("msg after"));
    logger.WaitForQueueEmpty();
    logger.Stop();
    const auto lines = sink.LinesWith("msg");
    ASSERT_EQ(lines.size(), c.kept + 1) << c.name;
    EXPECT_EQ(sink.LinesWith("The log queue was full"),
              std::vector<std::string>{"CODEERROR: ErrorHandling - The log queue was full: " +
                                       std::to_string(dropped) + " log entries were dropped\r\n"})
        << c.name;
    // The order is the kept entries, the report of the loss, then the later message. In the first
    // case that makes 3 + 2 = 5 entries, with the report at index 3.
    const auto all = sink.EntriesWith("");
    ASSERT_EQ(all.size(), c.kept + 2) << c.name;
    EXPECT_NE(all[c.kept].m_Message.find("was full"), std::string::npos) << "after the kept entries: " << c.name;
    EXPECT_EQ(all.back().m_Message, "msg after") << c.name;
  }
}

TEST(LoggerSinks, WaitsForAStuckSinkAreBoundedAndTheLoggerStartsAgain) {
  // Outlives a writer that is left behind.
  static kv::Logger* logger = new kv::Logger();
  StuckSink stuck;
  RecordingSink sink;
  logger->AddAppender(&stuck);
  logger->AddAppender(&sink);
  logger->Start({}, false);
  logger->Queue(Entry("stuck 1"));
  // Makes sure the writer is held by "stuck 1" before "stuck 2" is queued, so the second entry is
  // certain to be left over when the waits give up.
  stuck.WaitEntered();
  logger->Queue(Entry("stuck 2"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(logger->WaitForQueueEmpty(std::chrono::milliseconds(200)));
  // Stop reports that the writer did not end in time, yet the logger counts as stopped afterwards;
  // that is what allows the new Start below.
  EXPECT_FALSE(logger->Stop(std::chrono::milliseconds(200)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(logger->IsStarted());

  // Once the sink comes back, a new writer takes over what was left; the old one ends.
  stuck.Release();
  // Released before it is removed: a removal that waits for a running Write to return would
  // otherwise have nothing to end it.
  logger->RemoveAppender(&stuck);
  logger->Start({}, false);
  logger->Queue(Entry("stuck 3"));
  EXPECT_TRUE(logger->WaitForQueueEmpty(std::chrono::seconds(30)));
  EXPECT_TRUE(logger->Stop(std::chrono::seconds(30)));
  std::vector<std::string> messages;
  for (const auto& e : sink.EntriesWith("stuck")) messages.push_back(e.m_Message);
  // Each message once and in order: the entry in progress is not repeated by the new writer, and
  // the one still queued is not lost.
  EXPECT_EQ(messages, (std::vector<std::string>{"stuck 1", "stuck 2", "stuck 3"}));
  // The logger outlives this test while the sink is a local, so its address must not stay
  // registered.
  logger->RemoveAppender(&sink);
}

TEST(LoggerSinks, LinesAfterAQuietSpellAreWrittenWithoutBeingAskedFor) {
  // The writer sleeps while nothing is queued; each line that comes after a quiet spell must
  // still reach the sinks on its own, without a wait for the queue or a stop to push it out.
  kv::Logger logger;
  RecordingSink sink;
  logger.AddAppender(&sink);
  logger.Start({}, false);
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // longer than a batch's gathering
    kv::LogEntry entry;
    entry.m_Category = kv::e_Server;
    entry.m_Message = "quiet " + std::to_string(i);
    logger.Queue(std::move(entry));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls the sink and leaves the logger alone, since a wait for the queue or a stop could
    // itself push the line out and hide a writer that never woke.
    while (sink.LinesWith("quiet " + std::to_string(i)).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sink.LinesWith("quiet " + std::to_string(i)).size(), 1u) << i;
  }
  logger.Stop();
}

TEST(LoggerSinks, TheWriterEndsAfterItsIdleLifeAndTheNextLineStartsAnother) {
  // A quiet logger holds no thread; lines that come after, from any thread and around the
  // moment a writer ends, all arrive once, in each thread's order, and a stop still writes all.
  kv::Logger logger;
  RecordingSink sink;
  logger.AddAppender(&sink);
  logger.SetWriterIdleLife(std::chrono::milliseconds(30));
  logger.Start({}, false);
  const auto queue = [&](const std::string& message) {
    kv::LogEntry entry;
    entry.m_Category = kv::e_Server;
    entry.m_Message = message;
    logger.Queue(std::move(entry));
  };
  // Polls until the condition holds or five seconds have passed, then evaluates it once more, so
  // the result reflects the state at the end.
  const auto eventually = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  queue("first");
  ASSERT_TRUE(eventually([&] { return sink.LinesWith("first").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return !logger.HasWriterThread(); }));
  queue("after the writer ended");
  ASSERT_TRUE(eventually([&] { return sink.LinesWith("after the writer ended").size() == 1; }));

  constexpr int kThreads = 4, kLines = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Two digits make text order equal number order for the sort check below: "09" comes
        // before "10", whereas a bare "9" would come after it.
        queue(fmt::sprintf("burst %d/%02d", t, i));
        // Every fourth line is followed by a pause of 35 ms, just over the idle life of 30 ms, so
        // new lines tend to arrive about when a writer is ending. The pauses of 1 ms in between
        // keep one alive.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 0 ? 35 : 1));
      }
    });
  for (std::thread& t : threads) t.join();
  queue("last");
  logger.Stop();
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string> lines = sink.LinesWith(fmt::sprintf("burst %d/", t));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines)) << t;
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << t;
  }
  EXPECT_EQ(sink.LinesWith("last").size(), 1u);
  EXPECT_FALSE(logger.HasWriterThread());
}

// ---- Standard output sink ----

TEST(StdoutSink, ConsoleAttributesBecomeAnsiColours) {
  // Console attributes count blue as 1, green as 2, red as 4 and bright as 8, while ANSI numbers
  // red 1 and blue 4, so the bits change places: 1 becomes 34, 4 becomes 31, and 12 (red and
  // bright) becomes 91. The next four bits are the background, so 16 is black on blue.
  struct Case {
    int attribute;
    const char* sequence;
  } cases[] = {
      {15, "\x1b[97m"}, {14, "\x1b[93m"}, {6, "\x1b[33m"},    {13, "\x1b[95m"},
      {12, "\x1b[91m"}, {11, "\x1b[96m"}, {1, "\x1b[34m"},    {4, "\x1b[31m"},
      {16, "\x1b[30;44m"},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::AnsiColour(c.attribute), c.sequence) << c.attribute;
  EXPECT_EQ(kv::GetLevelColour(kv::INFO0), 15);
  EXPECT_EQ(kv::GetLevelColour(kv::DATAWARNING), 6);
  EXPECT_EQ(kv::GetLevelColour(kv::IMPORTANT), 11);
}

TEST(StdoutSink, OtherThreadsGetTheirIdInColoursTakenInTurn) {
  // Entries from the thread that made the logger carry no thread id in the output, so it matters
  // that this is created here.
  kv::Logger logger;  // created on this thread
  kv::StdoutAppender sink;
  kv::LogEntry entry;
  entry.m_Debuglevel = kv::CODEERROR;
  const std::string line = "CODEERROR: Hostwarden - x\r\n";

  entry.m_Thread = kv::sys::GetCurrentThreadId();
  std::string text = sink.FormatEntry(entry, line, logger);
  EXPECT_EQ(text.find("[TID:"), std::string::npos);
  // The level's colour comes right before the line and the reset right after it, behind the CR LF.
  EXPECT_NE(text.find("] " + kv::AnsiColour(12) + line + std::string(kv::kAnsiReset)), std::string::npos)
      << text;

  // Seventeen other threads: colours 1 to 16, then 1 again; a thread keeps its colour.
  const std::uint64_t base = entry.m_Thread + 1000;
  for (int i = 0; i < 17; ++i) {
    entry.m_Thread = base + i;
    text = sink.FormatEntry(entry, line, logger);
    // Colours run from 1, not 0: i = 0 gives 1, i = 15 gives 16, and i = 16 starts again at 1.
    const int expected = i % 16 + 1;
    EXPECT_NE(text.find(kv::AnsiColour(expected) + "[TID:" + std::to_string(base + i) + "] "),
              std::string::npos)
        << text;
  }
  // The third thread seen, so colour 3. Asking again after the colours have wrapped round shows
  // that the choice is remembered per thread and not taken anew for each entry.
  entry.m_Thread = base + 2;
  EXPECT_NE(sink.FormatEntry(entry, line, logger).find(kv::AnsiColour(3) + "[TID:"), std::string::npos);
}

}  // namespace
