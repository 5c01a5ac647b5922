#include "Core/Debug/Logger.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#if !defined(_WIN32)
#include <locale>
#endif

#if defined(__linux__)
#include <pthread.h>
#endif

#include "Core/Application.h"
#include "Core/Debug/LogFileAppender.h"
#include "Core/Debug/StdoutAppender.h"
#include "Core/System.h"

namespace kv {

namespace {

constexpr const char* kLevelNames[] = {"INFO0",       "INFO1",     "INFO2",     "CODEWARNING",
                                       "DATAWARNING", "DATAERROR", "CODEERROR", "IMPORTANT"};
constexpr int kLevelCount = static_cast<int>(std::size(kLevelNames));

struct CodeName {
  int number;
  const char* name;
  int parent;
};

// The entries of the framework's code-name table that this program uses; every other number
// has no name and hangs below Root.
constexpr CodeName kCodeNames[] = {
    {e_Root, "Root", -1},
    {e_Core, "Core", e_Root},
    {e_Initialization, "Initialization", e_Core},
    {e_ErrorHandling, "ErrorHandling", e_Root},
    {e_Configuration, "Configuration", e_Root},
    {e_ServiceManager, "ServiceManager", e_Root},
    {e_WatchDog, "WatchDog", e_Root},
    {e_BugReport, "BugReport", e_Root},
    {e_IOFIle, "IOFIle", e_Root},
    {e_Server, "Server", e_Root},
    {e_URLWrapper, "URLWrapper", e_Root},
    {e_VFS, "VFS", e_Root},
    {e_VfsNetwork, "VfsNetwork", e_VFS},
    {e_VfsStorage, "VfsStorage", e_VFS},
    {e_Windows, "Windows", e_Root},
    {e_Win32, "Win32", e_Windows},
    {e_Hostwarden, "Hostwarden", e_Root},
    {e_Threads, "Threads", e_Root},
};

struct CodeNameTable {
  std::array<const char*, e_CodeNamesCount> names{};
  std::array<int, e_CodeNamesCount> parents{};
  // Bit n set = level n enabled; 0 = the parent's mask. Root starts with every level.
  std::array<std::uint8_t, e_CodeNamesCount> masks{};
};

constexpr CodeNameTable MakeCodeNameTable() {
  CodeNameTable table;
  for (int i = 0; i < e_CodeNamesCount; ++i) {
    table.names[i] = nullptr;
    table.parents[i] = i == e_Root ? -1 : e_Root;
    table.masks[i] = 0;
  }
  for (const CodeName& c : kCodeNames) {
    table.names[c.number] = c.name;
    table.parents[c.number] = c.parent;
  }
  table.masks[e_Root] = 0xFF;
  return table;
}

constexpr CodeNameTable g_CodeNames = MakeCodeNameTable();

thread_local std::uint32_t t_LogContext = 0;

void ReportAssertion(const char* expression) {
  Log(CODEERROR, e_ErrorHandling, "Assertion failed: %s", expression);
}

void NameCurrentThread(const char* name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

// One global locale: the user's default for everything, except numbers, which always use a
// period as decimal point.
void SetProcessLocale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
#if !defined(_WIN32)
  try {
    std::locale::global(std::locale(std::locale(""), std::locale::classic(), std::locale::numeric));
  } catch (...) {
    // The C++ runtime knows only the "C" locale here; the C locale above stands.
  }
  std::setlocale(LC_NUMERIC, "C");
#endif
  // On Windows the C++ runtime's locales are only ever "C" (it throws for any other name), so
  // the C runtime's locale above is the process's whole locale. Leaving the C++ one alone also
  // keeps the runtime's locale tables (money, time, messages, for two character types: 570 KB
  // of the image) out of the program, which holds every page of its image for its whole run.
}

}  // namespace

const char* GetLevelName(int level) {
  return level >= 0 && level < kLevelCount ? kLevelNames[level] : nullptr;
}

const char* GetCategoryName(int category) {
  return category >= 0 && category < e_CodeNamesCount ? g_CodeNames.names[category] : nullptr;
}

int GetCategoryParent(int category) {
  return category >= 0 && category < e_CodeNamesCount ? g_CodeNames.parents[category] : -1;
}

bool IsEnabled(int level, int category) {
  Logger::Instance();
  if (category < 0 || category >= e_CodeNamesCount) {
    ReportAssertion("category < e_CodeNamesCount");
    category = e_Root;
  }
  if (level < 0 || level >= kLevelCount) return false;
  int c = category;
  while (g_CodeNames.masks[c] == 0 && g_CodeNames.parents[c] >= 0) c = g_CodeNames.parents[c];
  return (g_CodeNames.masks[c] >> level) & 1;
}

void LogText(int level, int category, std::string message) {
  LogEntry entry;
  entry.m_Time = NowUtc();
  entry.m_Message = std::move(message);
  entry.m_Debuglevel = level;
  entry.m_Category = category;
  entry.m_Context = t_LogContext;
  entry.m_Thread = sys::GetCurrentThreadId();
  Logger::Instance().Queue(std::move(entry));
}

void SetThreadLogContext(std::uint32_t context) { t_LogContext = context; }
std::uint32_t GetThreadLogContext() { return t_LogContext; }

std::string FormatLogLine(int level, int category, std::string_view message) {
  constexpr std::size_t kTextCapacity = kLogLineCapacity - 2;  // room for CR LF
  std::string line;
  if (const char* name = GetLevelName(level)) {
    line = name;
  } else {
    ReportAssertion("currentEntry->m_Debuglevel < ARRAY_SIZE(g_InfoLevelDisplay)");
    line = "LEVEL" + std::to_string(level);
  }
  line += ": ";
  if (category == e_Root) {
    line += "[NOCATEGORYPLEASEFIXMENOW] ";
  } else {
    if (category < 0 || category >= e_CodeNamesCount) ReportAssertion("codeName < e_CodeNamesCount");
    const char* name = GetCategoryName(category);
    line += name ? std::string(name) : "Category" + std::to_string(category);
    line += " - ";
  }
  if (line.size() + message.size() > kTextCapacity) {
    line.append(message.substr(0, kTextCapacity - line.size()));
    line.replace(kTextCapacity - 3, 3, "...");
  } else {
    line.append(message);
  }
  if (line.empty() || line.back() != '\n') line += "\r\n";
  return line;
}

// ---- Logger ----

Logger::Logger() : m_CreatorThread(sys::GetCurrentThreadId()) {}

Logger::~Logger() { Stop(); }

Logger& Logger::Instance() {
  static Logger* instance = new Logger();
  return *instance;
}

void Logger::Queue(LogEntry entry) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    const std::size_t bytes = entry.m_Message.size();
    if (m_Queue.size() >= m_MaxQueuedEntries || bytes > m_MaxQueuedBytes - std::min(m_QueuedBytes, m_MaxQueuedBytes)) {
      ++m_DroppedCount;
      ++m_DroppedUnreported;
      return;
    }
    first = m_Queue.empty();
    m_Queue.push_back(std::move(entry));
    m_QueuedBytes += bytes;
    ++m_QueuedCount;
    // The writer ended after its idle life: this entry starts a new one.
    if (m_Started && !m_WriterRunning) StartWriterLocked();
  }
  // The writer sleeps while there is nothing to write: the first line of a batch wakes it.
  if (first) m_QueueChanged.notify_all();
}

void Logger::SetQueueLimits(std::size_t maxEntries, std::size_t maxBytes) {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  m_MaxQueuedEntries = maxEntries;
  m_MaxQueuedBytes = maxBytes;
}

std::uint64_t Logger::GetDroppedCount() const {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_DroppedCount;
}

void Logger::AddAppender(LogAppender* sink) {
  if (!sink) return;
  std::lock_guard<std::mutex> lock(m_SinkLock);
  m_Sinks.push_back(sink);
}

void Logger::RemoveAppender(LogAppender* sink) {
  std::lock_guard<std::mutex> lock(m_SinkLock);
  for (auto it = m_Sinks.begin(); it != m_Sinks.end(); ++it) {
    if (*it == sink) {
      m_Sinks.erase(it);
      return;
    }
  }
}

void Logger::Start(std::vector<std::unique_ptr<LogAppender>> ownedSinks, bool flushEachBatch) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_SinkLock);
    for (auto& sink : ownedSinks) {
      m_Sinks.push_back(sink.get());
      m_OwnedSinks.push_back(std::move(sink));
    }
  }
  std::lock_guard<std::mutex> lock(m_QueueLock);
  m_FlushEachBatch = flushEachBatch;
  m_StopRequested = false;
  m_Started = true;
  ++m_Generation;
  StartWriterLocked();
}

void Logger::StartWriterLocked() {
  // A writer before this one has ended (it said so under the lock) or is returning: it touches
  // nothing of the logger any more.
  if (m_Writer.joinable()) m_Writer.detach();
  m_WriterRunning = true;
  m_Writer = std::thread(&Logger::WriterLoop, this, m_Generation);
}

void Logger::SetWriterIdleLife(std::chrono::milliseconds idleLife) {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  m_WriterIdleLife = idleLife;
  m_QueueChanged.notify_all();
}

bool Logger::HasWriterThread() const {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_WriterRunning;
}

bool Logger::Stop(std::chrono::milliseconds timeLimit) {
  std::thread writer;
  bool finished = true;
  {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    if (!m_Started) return true;
    m_StopRequested = true;
    writer = std::move(m_Writer);
    m_QueueChanged.notify_all();
    const bool self = writer.get_id() == std::this_thread::get_id();
    if (!self) {
      const auto done = [&] { return !m_WriterRunning; };
      if (timeLimit == kNoTimeLimit) {
        m_QueueChanged.wait(lock, done);
      } else {
        finished = m_QueueChanged.wait_for(lock, timeLimit, done);
      }
    }
    if (self || !finished) {
      // A sink stopped the logger (the loop ends after this batch), or the writer is stuck in
      // a sink: it is left to end by itself, and a later writer does not wait for it.
      ++m_Generation;
      m_WriterRunning = false;
    }
    m_Started = false;
    m_StopRequested = false;
    m_QueueChanged.notify_all();
  }
  if (writer.joinable()) {
    if (writer.get_id() == std::this_thread::get_id() || !finished) {
      writer.detach();
    } else {
      writer.join();
    }
  }
  // A writer left behind may still be using its sinks (and holds the sink lock): they stay.
  if (!finished) return false;
  std::vector<std::unique_ptr<LogAppender>> owned;
  {
    std::lock_guard<std::mutex> lock(m_SinkLock);
    owned.swap(m_OwnedSinks);
    for (const auto& sink : owned) std::erase(m_Sinks, sink.get());
  }
  return true;
}

bool Logger::IsStarted() const {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_Started;
}

bool Logger::WaitForQueueEmpty(std::chrono::milliseconds timeLimit) {
  std::unique_lock<std::mutex> lock(m_QueueLock);
  if (!m_Started || m_Writer.get_id() == std::this_thread::get_id()) return true;
  const std::uint64_t target = m_QueuedCount;
  m_WakeRequested = true;
  m_QueueChanged.notify_all();
  const auto reached = [&] { return m_WrittenCount >= target || !m_Started; };
  if (timeLimit == kNoTimeLimit) {
    m_QueueChanged.wait(lock, reached);
    return true;
  }
  return m_QueueChanged.wait_for(lock, timeLimit, reached);
}

void Logger::WriterLoop(std::uint64_t generation) {
  NameCurrentThread("LoggerThread");
  constexpr int kFinalRounds = 3;  // after a stop request: what is queued, and what that logs
  int finalRounds = 0;
  std::unique_lock<std::mutex> lock(m_QueueLock);
  for (;;) {
    if (generation != m_Generation) return;  // left behind by a timed-out stop
    std::vector<LogEntry> batch;
    batch.swap(m_Queue);
    m_QueuedBytes = 0;
    const std::size_t queued = batch.size();
    if (m_DroppedUnreported > 0) {
      // The queue has drained: say how much it could not take, after what it did take.
      LogEntry report;
      report.m_Time = NowUtc();
      report.m_Message = fmt::sprintf("The log queue was full: %llu log entries were dropped",
                                      static_cast<unsigned long long>(m_DroppedUnreported));
      report.m_Debuglevel = CODEERROR;
      report.m_Category = e_ErrorHandling;
      report.m_Thread = sys::GetCurrentThreadId();
      batch.push_back(std::move(report));
      m_DroppedUnreported = 0;
    }
    const bool stopping = m_StopRequested;
    const bool flush = m_FlushEachBatch;
    m_WakeRequested = false;
    lock.unlock();
    if (!batch.empty()) {
      try {
        WriteBatch(batch, flush);
      } catch (...) {
        // A failing sink loses this batch; the writer carries on.
      }
    }
    lock.lock();
    m_WrittenCount += queued;
    m_QueueChanged.notify_all();
    if (generation != m_Generation) return;
    if (stopping) {
      if ((m_Queue.empty() && m_DroppedUnreported == 0) || ++finalRounds >= kFinalRounds) break;
      continue;
    }
    // Lines that came while this batch was written are the next batch, a little later so that
    // they gather; with nothing queued the writer sleeps until a line comes (a program that runs
    // for months logs rarely, and waking it ten times a second costs more than its lines), and
    // ends when none has come for its idle life: the next line starts another.
    if (m_Queue.empty()) {
      if (!m_QueueChanged.wait_for(lock, m_WriterIdleLife,
                                   [&] { return m_StopRequested || m_WakeRequested || !m_Queue.empty(); }))
        break;
    } else
      m_QueueChanged.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return m_StopRequested || m_WakeRequested; });
  }
  m_WriterRunning = false;
  m_QueueChanged.notify_all();
}

void Logger::WriteBatch(std::vector<LogEntry>& batch, bool flush) {
  for (const LogEntry& entry : batch) {
    const std::string line = FormatLogLine(entry.m_Debuglevel, entry.m_Category, entry.m_Message);
    std::lock_guard<std::mutex> lock(m_SinkLock);
    for (LogAppender* sink : m_Sinks) {
      if (sink->m_Enabled) sink->Write(entry, line, *this);
    }
  }
  if (flush) {
    std::lock_guard<std::mutex> lock(m_SinkLock);
    for (LogAppender* sink : m_Sinks) sink->Flush();
  }
}

// ---- The process-wide logger ----

void AddAppender(LogAppender* sink) { Logger::Instance().AddAppender(sink); }
void RemoveAppender(LogAppender* sink) { Logger::Instance().RemoveAppender(sink); }

void StartLogging(unsigned targets) {
  SetProcessLocale();
  std::vector<std::unique_ptr<LogAppender>> sinks;
  if (targets & 1) sinks.push_back(std::make_unique<StdoutAppender>());
  if (targets & 2) {
    auto file = std::make_unique<LogFileAppender>();
    const Application* app = GetCurrentApplication();
    // A file that cannot be opened is reported by the sink and tried again while logging.
    (void)file->Open(app ? app->GetLogFileName(".txt") : std::string("ClientLog.txt"));
    sinks.push_back(std::move(file));
  }
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(StopLogging); });
  Logger::Instance().Start(std::move(sinks), true);
}

void StopLogging() { (void)Logger::Instance().Stop(std::chrono::milliseconds(kLogWaitLimitMs)); }

void SetLogFileName(const std::string& name) {
  Logger::Instance().WithAppender(LogAppender::kFile, [&](LogAppender& sink) {
    if (auto* file = dynamic_cast<LogFileAppender*>(&sink)) (void)file->Open(name);
  });
}

bool WaitForLogQueueEmpty(unsigned timeLimitMs) {
  return Logger::Instance().WaitForQueueEmpty(std::chrono::milliseconds(timeLimitMs));
}

}  // namespace kv
