#pragma once
// The log-file sink: one file in the application's log folder, written through to the disk and
// begun anew with the first entry of each UTC day.

#include <string>
#include <string_view>
#include <vector>

#include "Core/Debug/Logger.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"

namespace kv {

class LogFileAppender : public LogAppender {
 public:
  // While the file cannot be opened or written, lines are kept in memory up to this many
  // bytes (later ones are counted and dropped), and the file is tried again this often.
  static constexpr std::size_t kBacklogLimit = 1u << 20;
  static constexpr unsigned kRetrySeconds = 10;

  LogFileAppender() = default;
  ~LogFileAppender() override = default;

  // Opens the file `name` in GetLogFolder() of the current application (the current folder
  // without one); nothing happens when that is the file already open. Returns whether the file
  // is open afterwards. A failure is reported on the standard error stream and, through the
  // logger, to the other sinks; the file is then tried again every kRetrySeconds while lines
  // come, and the lines kept meanwhile are written once it opens.
  [[nodiscard]] bool Open(const std::string& name);

  // Writes the line with its prefix. The first entry of a new UTC day begins a new file. A
  // failed write (a full disk) is reported once through `logger` to the other sinks, the rest
  // of the line and later lines are kept and written when a retry succeeds, and that recovery
  // is logged too (with the count of lines that did not fit in memory).
  void Write(const LogEntry& entry, std::string_view line, Logger& logger) override;
  void Flush() override;
  int GetKind() const override { return kFile; }

  const std::string& GetPath() const { return m_Path; }
  DateTime GetOpenTime() const { return m_OpenTime; }
  // True while lines do not reach the file.
  bool IsFailing() const { return m_Failing; }

  // The line prefix of an entry: "[%Y-%m-%d %H:%M:%S.mmm] [TID:n] " in UTC, with ":%08x" for a
  // thread context before the closing bracket (":--------" once any context has been seen).
  std::string FormatPrefix(const LogEntry& entry);

 private:
  struct Report {
    int level;
    std::string message;
  };

  // (Re)opens the file at `path`; when lines are waiting, writes them first.
  bool OpenPath(const std::string& path);
  // Writes the waiting lines; false (and failing) when that fails.
  bool WriteBacklog();
  void Fail(const std::string& what, std::uint32_t error);
  void Keep(std::string_view text, bool partOfAWrittenLine);
  void QueueReports(Logger& logger);

  std::string m_Name;  // as asked for: a retry builds the path again
  std::string m_Path;
  sys::AppendFile m_File;
  DateTime m_OpenTime = 0;
  bool m_WriteThrough = true;
  bool m_SawContext = false;

  bool m_Failing = false;
  bool m_FailureReported = false;
  DateTime m_RetryAt = 0;
  std::string m_Backlog;
  std::uint64_t m_LostLines = 0;
  std::vector<Report> m_Reports;
};

}  // namespace kv
