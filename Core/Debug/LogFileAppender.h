#pragma once
// The log-file sink: one file in the application's log folder, written through to the disk and
// begun anew with the first entry of each UTC day.

#include <string>
#include <string_view>

#include "Core/Debug/Logger.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"

namespace kv {

class LogFileAppender : public LogAppender {
 public:
  LogFileAppender() = default;
  ~LogFileAppender() override = default;

  // Opens the file `name` in GetLogFolder() of the current application (the current folder
  // without one); nothing happens when that is the file already open. Returns whether the file
  // is open afterwards. A failure is reported on the standard error stream, and lines are
  // dropped until the next re-open.
  bool Open(const std::string& name);

  void Write(const LogEntry& entry, std::string_view line, Logger& logger) override;
  void Flush() override;
  int GetKind() const override { return kFile; }

  const std::string& GetPath() const { return m_Path; }
  DateTime GetOpenTime() const { return m_OpenTime; }

  // The line prefix of an entry: "[%Y-%m-%d %H:%M:%S.mmm] [TID:n] " in UTC, with ":%08x" for a
  // thread context before the closing bracket (":--------" once any context has been seen).
  std::string FormatPrefix(const LogEntry& entry);

 private:
  std::string m_Path;
  sys::AppendFile m_File;
  DateTime m_OpenTime = 0;
  bool m_WriteThrough = true;
  bool m_SawContext = false;
};

}  // namespace kv
