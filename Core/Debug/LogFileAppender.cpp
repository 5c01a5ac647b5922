/*
 * Writes each log entry, prefixed with time and thread, to a file, and bridges periods when that
 * file cannot be written. A failure switches the sink to keeping lines in memory; later writes
 * trigger timed reopen attempts, and a successful one writes the kept lines before any new line.
 * Messages about failure and recovery are collected first and handed to the logger at the end of a
 * write, so those from opening a file wait for the next entry.
 */
#include "Core/Debug/LogFileAppender.h"

#include <fmt/printf.h>

#include "Core/Application.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"

namespace kv {

namespace {

std::string CurrentLogFileName() {
  const Application* app = GetCurrentApplication();
  return app ? app->GetLogFileName(".txt") : std::string("ClientLog.txt");
}

std::string PathFor(const std::string& name) {
  const Application* app = GetCurrentApplication();
  const std::string folder = app ? app->GetLogFolder() : std::string(".");
  return NormalizeSeparators(folder.empty() ? name : fmt::sprintf("%s/%s", folder, name));
}

}  // namespace

bool LogFileAppender::Open(const std::string& name) {
  const std::string path = PathFor(name);
  // Asking for the current path again does not retry a failed open; it only tells whether the file
  // is open.
  if (path == m_Path) return m_File.IsOpen();
  m_Name = name;
  // Set before the outcome is known, so after a failed open further entries of that day follow the
  // retry timer instead of asking for a new name each time.
  m_OpenTime = NowUtc();
  return OpenPath(path);
}

bool LogFileAppender::OpenPath(const std::string& path) {
  m_File.Close();
  m_Path = path;
  const std::string folderOfFile = GetParentFolder(path);
  if (!folderOfFile.empty()) (void)CreateFolderChain(folderOfFile);  // a failure shows below
  if (!m_File.Open(path, m_WriteThrough)) {
    // Read first, before the calls below can overwrite the system's last error. The standard error
    // line appears on each failed attempt, while Fail queues its report once per outage.
    const std::uint32_t error = sys::GetLastErrorCode();
    WriteStandardError(fmt::sprintf("Unable to open log-file '%s'\n", m_Name));
    Fail(fmt::sprintf("Unable to open the log file '%s'", m_Path), error);
    return false;
  }
  return WriteBacklog();
}

bool LogFileAppender::WriteBacklog() {
  if (!m_Failing) return true;
  std::size_t written = 0;
  if (!m_File.Write(m_Backlog, &written)) {
    const std::uint32_t error = sys::GetLastErrorCode();
    // Drops only the part that reached the file, so the next attempt continues there without
    // repeating bytes.
    m_Backlog.erase(0, written);
    Fail(fmt::sprintf("Failed writing to the log file '%s'", m_Path), error);
    return false;
  }
  m_Backlog.clear();
  m_Failing = false;
  m_FailureReported = false;
  if (m_LostLines == 0) {
    m_Reports.push_back({IMPORTANT, fmt::sprintf("The log file '%s' is written again", m_Path)});
  } else {
    m_Reports.push_back({CODEERROR, fmt::sprintf("The log file '%s' is written again; %llu lines that did not fit "
                                                 "in memory meanwhile are missing from it",
                                                 m_Path, static_cast<unsigned long long>(m_LostLines))});
  }
  m_LostLines = 0;
  return true;
}

void LogFileAppender::Fail(const std::string& what, std::uint32_t error) {
  m_Failing = true;
  // Every failure moves the next attempt 10 seconds on, even when the report below is suppressed.
  m_RetryAt = NowUtc() + kRetrySeconds * kTicksPerSecond;
  if (m_FailureReported) return;
  m_FailureReported = true;
  m_Reports.push_back({CODEERROR, fmt::sprintf("%s: '%s'; its lines are kept in memory and the file is tried again "
                                               "every %u seconds",
                                               what, sys::GetErrorText(error), kRetrySeconds)});
}

void LogFileAppender::Keep(std::string_view text, bool partOfAWrittenLine) {
  // The rest of a line begun in the file is always kept, so the file never holds half a line
  // followed by another.
  if (!partOfAWrittenLine && m_Backlog.size() + text.size() > kBacklogLimit) {
    ++m_LostLines;
    return;
  }
  m_Backlog.append(text);
}

void LogFileAppender::QueueReports(Logger& logger) {
  for (Report& report : m_Reports) {
    LogEntry entry;
    entry.m_Time = NowUtc();
    entry.m_Message = std::move(report.message);
    entry.m_Debuglevel = report.level;
    entry.m_Category = e_IOFIle;
    entry.m_Thread = sys::GetCurrentThreadId();
    // Goes straight to the queue, which is not locked while sinks write. The entry later reaches
    // this sink as well, so a failure report can itself end up in the backlog.
    logger.Queue(std::move(entry));
  }
  m_Reports.clear();
}

std::string LogFileAppender::FormatPrefix(const LogEntry& entry) {
  const CalendarTime c = ToUtcCalendar(entry.m_Time);
  std::string prefix = fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                                    c.minute, c.second);
  prefix += fmt::sprintf(".%03u] [TID:%llu", static_cast<unsigned>(c.millisecond),
                         static_cast<unsigned long long>(entry.m_Thread));
  if (entry.m_Context != 0) {
    // Stays set for the sink's lifetime. Context 0x1f gives "[TID:42:0000001f] "; later entries
    // without one get eight dashes, which keeps the field the same width.
    m_SawContext = true;
    prefix += fmt::sprintf(":%08x] ", entry.m_Context);
  } else if (m_SawContext) {
    prefix += ":--------] ";
  } else {
    prefix += "] ";
  }
  return prefix;
}

void LogFileAppender::Write(const LogEntry& entry, std::string_view line, Logger& logger) {
  if (UtcDayNumber(entry.m_Time) != UtcDayNumber(m_OpenTime)) {
    (void)Open(CurrentLogFileName());
  } else if (m_Failing && NowUtc() >= m_RetryAt) {
    (void)OpenPath(PathFor(m_Name));
  }
  std::string text = FormatPrefix(entry);
  text.append(line);
  // Tested after the reopening above, which may have ended or begun a failure.
  if (m_Failing) {
    Keep(text, false);
  } else {
    std::size_t written = 0;
    if (!m_File.Write(text, &written)) {
      const std::uint32_t error = sys::GetLastErrorCode();
      Fail(fmt::sprintf("Failed writing to the log file '%s'", m_Path), error);
      // If 40 of 100 bytes were written, the other 60 are kept even beyond the limit, to complete
      // the line.
      Keep(std::string_view(text).substr(written), written > 0);
    }
  }
  QueueReports(logger);
}

void LogFileAppender::Flush() {
  if (!m_WriteThrough) m_File.Flush();
}

}  // namespace kv
