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

}  // namespace

bool LogFileAppender::Open(const std::string& name) {
  const Application* app = GetCurrentApplication();
  const std::string folder = app ? app->GetLogFolder() : std::string(".");
  const std::string path = NormalizeSeparators(folder.empty() ? name : fmt::sprintf("%s/%s", folder, name));
  if (path == m_Path) return m_File.IsOpen();
  m_File.Close();
  m_Path = path;
  const std::string folderOfFile = GetParentFolder(path);
  if (!folderOfFile.empty()) (void)CreateFolderChain(folderOfFile);  // a failure shows below
  if (!m_File.Open(path, m_WriteThrough)) {
    WriteStandardError(fmt::sprintf("Unable to open log-file '%s'\n", name));
  }
  m_OpenTime = NowUtc();
  return m_File.IsOpen();
}

std::string LogFileAppender::FormatPrefix(const LogEntry& entry) {
  const CalendarTime c = ToUtcCalendar(entry.m_Time);
  std::string prefix = fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                                    c.minute, c.second);
  prefix += fmt::sprintf(".%03u] [TID:%llu", static_cast<unsigned>(c.millisecond),
                         static_cast<unsigned long long>(entry.m_Thread));
  if (entry.m_Context != 0) {
    m_SawContext = true;
    prefix += fmt::sprintf(":%08x] ", entry.m_Context);
  } else if (m_SawContext) {
    prefix += ":--------] ";
  } else {
    prefix += "] ";
  }
  return prefix;
}

void LogFileAppender::Write(const LogEntry& entry, std::string_view line, Logger&) {
  if (UtcDayNumber(entry.m_Time) != UtcDayNumber(m_OpenTime)) Open(CurrentLogFileName());
  std::string text = FormatPrefix(entry);
  if (!m_File.IsOpen()) return;
  text.append(line);
  m_File.Write(text);
}

void LogFileAppender::Flush() {
  if (!m_WriteThrough) m_File.Flush();
}

}  // namespace kv
