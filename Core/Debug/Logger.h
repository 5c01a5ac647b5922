#pragma once
// The process-wide logger: any thread formats a message printf-style and queues it; the
// "LoggerThread" writes queued entries in batches to the registered sinks.

#include <fmt/printf.h>

#include <cstdint>
#include <string>
#include <string_view>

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

// A log sink. Write runs on the writer thread.
class LogAppender {
 public:
  enum Kind { kStdout = 1, kFile = 2, kWindow = 4 };
  virtual ~LogAppender() = default;
  virtual void Write(const LogEntry& entry, std::string_view line, Logger& logger) = 0;
  virtual void Flush() {}
  virtual int GetKind() const = 0;
  bool m_Enabled = true;
};

// Level and category names.
const char* GetLevelName(int level);          // "INFO0" ... "IMPORTANT"; null above 7
const char* GetCategoryName(int category);    // null for unknown numbers
int GetCategoryParent(int category);          // -1 for Root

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
// Stops the writer thread after writing what is queued (process exit).
void StopLogging();
void SetLogFileName(const std::string& name);
// Lets a test wait until everything queued so far has been handed to the sinks.
void WaitForLogQueueEmpty();

// Builds one sink line: "LEVEL: Category - message" cut to 16384 bytes with "..." and ending in
// CR LF unless the message already ends in a line feed.
std::string FormatLogLine(int level, int category, std::string_view message);
inline constexpr std::size_t kLogLineCapacity = 16384;

}  // namespace kv
