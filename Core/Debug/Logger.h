#pragma once
// The process-wide logger: any thread formats a message printf-style and queues it; the
// "LoggerThread" writes queued entries in batches to the registered sinks.

#include <fmt/printf.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/Time/Clock.h"

namespace kv {

enum LogLevel : int {
  INFO0 = 0,
  INFO1 = 1,
  INFO2 = 2,
  CODEWARNING = 3,
  DATAWARNING = 4,
  DATAERROR = 5,
  CODEERROR = 6,
  IMPORTANT = 7,
};

// Category numbers of the framework's code-name table (only the ones this program uses).
enum LogCategory : int {
  e_Root = 0,
  e_Core = 11,
  e_Initialization = 12,
  e_ErrorHandling = 13,
  e_Configuration = 21,
  e_ServiceManager = 27,
  e_WatchDog = 51,
  e_BugReport = 127,
  e_IOFIle = 416,
  e_Server = 537,
  e_URLWrapper = 579,
  e_VFS = 600,
  e_VfsNetwork = 603,
  e_VfsStorage = 605,
  e_Windows = 612,
  e_Win32 = 614,
  e_Hostwarden = 616,
  e_Threads = 629,
  e_CodeNamesCount = 648,
};

struct LogEntry {
  DateTime m_Time = 0;
  std::string m_Message;
  int m_Debuglevel = 0;
  int m_Category = 0;
  std::uint32_t m_Context = 0;
  std::uint64_t m_Thread = 0;
};

class Logger;

// A log sink. Write runs on the writer thread. A sink that cannot deliver a line reports that
// itself by queueing an entry through the logger it is given (so the other sinks show it).
class LogAppender {
 public:
  enum Kind { kStdout = 1, kFile = 2, kWindow = 4 };
  virtual ~LogAppender() = default;
  virtual void Write(const LogEntry& entry, std::string_view line, Logger& logger) = 0;
  virtual void Flush() {}
  virtual int GetKind() const = 0;
  bool m_Enabled = true;
};

// The queue of entries and the sinks they go to. The program uses one, through the free
// functions below; a test may run its own.
//
// The queue is bounded (entries and message bytes): an entry that does not fit is dropped and
// counted, and once the writer has taken the queue the count is written as one entry of its
// own ("The log queue was full: %llu log entries were dropped").
class Logger {
 public:
  static constexpr std::size_t kDefaultMaxQueuedEntries = 50'000;
  static constexpr int kDefaultWriterIdleLifeMs = 10'000;
  static constexpr std::size_t kDefaultMaxQueuedBytes = 16u << 20;
  static constexpr auto kNoTimeLimit = std::chrono::milliseconds::max();

  Logger();
  ~Logger();  // stops the writer thread, waiting for it as long as it takes
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The process-wide logger, created on first use and never destroyed (the writer thread is
  // stopped at process exit instead, so that late log calls stay harmless).
  static Logger& Instance();

  // Appends one entry; holds the queue lock only for the append. Drops (and counts) the entry
  // when the queue is full.
  void Queue(LogEntry entry);
  // Bounds of the queue: entries, and bytes of their messages together.
  void SetQueueLimits(std::size_t maxEntries, std::size_t maxBytes);
  // Entries dropped because the queue was full, since the logger was made.
  std::uint64_t GetDroppedCount() const;
  // Under the sink lock: once RemoveAppender has returned, the sink is never called again.
  // Not to be called from a sink's Write or Flush (the writer thread holds the sink lock).
  void AddAppender(LogAppender* sink);
  void RemoveAppender(LogAppender* sink);
  // Adds the sinks (in order; the logger takes ownership) and starts the writer thread. A writer
  // that has had nothing to write for its idle life ends, and the next entry starts a new one: a
  // program that logs a line a minute holds no writer thread (and no stack) in between.
  void Start(std::vector<std::unique_ptr<LogAppender>> ownedSinks, bool flushEachBatch);
  void SetWriterIdleLife(std::chrono::milliseconds idleLife);
  // Whether a writer thread runs now (tests).
  bool HasWriterThread() const;
  // Writes what is queued, ends the writer thread and drops the sinks handed to Start. With a
  // time limit, a writer that is not done by then (a sink stuck in a write) is left behind,
  // with its sinks, and false is returned; the logger can be started again.
  bool Stop(std::chrono::milliseconds timeLimit = kNoTimeLimit);
  bool IsStarted() const;
  // Returns once every entry queued before the call has been handed to the sinks (true), or
  // when the time limit has passed first (false). Returns true at once when the writer thread
  // is not running or the caller is the writer thread.
  bool WaitForQueueEmpty(std::chrono::milliseconds timeLimit = kNoTimeLimit);
  // Runs `action` with the first sink of `kind`, under the sink lock; false when there is none.
  template <typename Action>
  bool WithAppender(int kind, Action action) {
    std::lock_guard<std::mutex> lock(m_SinkLock);
    for (LogAppender* sink : m_Sinks) {
      if (sink->GetKind() == kind) {
        action(*sink);
        return true;
      }
    }
    return false;
  }

  std::uint64_t GetCreatorThread() const { return m_CreatorThread; }
  bool GetMirrorToDebugger() const { return m_MirrorToDebugger; }

 private:
  void WriterLoop(std::uint64_t generation);
  void StartWriterLocked();  // under m_QueueLock
  void WriteBatch(std::vector<LogEntry>& batch, bool flush);

  // Queue state, guarded by m_QueueLock.
  mutable std::mutex m_QueueLock;
  std::condition_variable m_QueueChanged;
  std::vector<LogEntry> m_Queue;
  std::size_t m_QueuedBytes = 0;     // message bytes in m_Queue
  std::size_t m_MaxQueuedEntries = kDefaultMaxQueuedEntries;
  std::size_t m_MaxQueuedBytes = kDefaultMaxQueuedBytes;
  std::uint64_t m_QueuedCount = 0;   // entries ever queued
  std::uint64_t m_WrittenCount = 0;  // entries ever handed to the sinks
  std::uint64_t m_DroppedCount = 0;  // entries ever dropped
  std::uint64_t m_DroppedUnreported = 0;
  std::uint64_t m_Generation = 0;    // of the running writer; a writer of another one ends
  bool m_WriterRunning = false;
  std::chrono::milliseconds m_WriterIdleLife{kDefaultWriterIdleLifeMs};
  bool m_Started = false;
  bool m_StopRequested = false;
  bool m_WakeRequested = false;
  bool m_FlushEachBatch = false;

  // Sink state, guarded by m_SinkLock.
  std::mutex m_SinkLock;
  std::vector<LogAppender*> m_Sinks;
  std::vector<std::unique_ptr<LogAppender>> m_OwnedSinks;

  std::thread m_Writer;
  std::uint64_t m_CreatorThread = 0;
  bool m_MirrorToDebugger = false;
};

// Level and category names.
const char* GetLevelName(int level);          // "INFO0" ... "IMPORTANT"; null above 7
const char* GetCategoryName(int category);    // null for unknown numbers
int GetCategoryParent(int category);          // -1 for Root

// Level mask test: a category whose mask is 0 takes its parent's, up to Root (all levels).
bool IsEnabled(int level, int category);
// Queues an already formatted message.
void LogText(int level, int category, std::string message);

// printf-style logging from any thread; the format is the program's own fixed text and outside
// text always travels as an argument.
template <typename... Args>
void Log(int level, int category, const char* format, const Args&... args) {
  if (!IsEnabled(level, category)) return;
  if constexpr (sizeof...(Args) == 0) {
    LogText(level, category, fmt::sprintf(format));
  } else {
    LogText(level, category, fmt::sprintf(format, args...));
  }
}

void AddAppender(LogAppender* sink);
void RemoveAppender(LogAppender* sink);
// Creates the sinks named by `targets` (bit 0 standard output, bit 1 file) and starts the
// writer thread.
void StartLogging(unsigned targets);
// How long StopLogging and WaitForLogQueueEmpty wait at most for the writer thread.
inline constexpr unsigned kLogWaitLimitMs = 5000;
// Stops the writer thread after writing what is queued (process exit), waiting at most
// kLogWaitLimitMs for it (a sink stuck in a write is left behind).
void StopLogging();
// Re-opens the file sink under `name` (in the application's log folder).
void SetLogFileName(const std::string& name);
// Waits until everything queued so far has been handed to the sinks (true), at most
// `timeLimitMs` (false).
bool WaitForLogQueueEmpty(unsigned timeLimitMs = kLogWaitLimitMs);

// The calling thread's context number, carried by its entries (0 = none).
void SetThreadLogContext(std::uint32_t context);
std::uint32_t GetThreadLogContext();

// Builds one sink line: "LEVEL: Category - message" ("LEVEL: [NOCATEGORYPLEASEFIXMENOW] message"
// for category 0), ending in CR LF unless it already ends in a line feed. A line never exceeds
// kLogLineCapacity bytes, CR LF included: a longer text is cut to fill it exactly, its last
// three characters replaced by "...".
std::string FormatLogLine(int level, int category, std::string_view message);
inline constexpr std::size_t kLogLineCapacity = 16384;

}  // namespace kv
