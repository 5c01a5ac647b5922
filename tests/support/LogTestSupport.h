#pragma once
// Helpers shared by the logger tests: a sink that records what it is given, a temporary
// folder, an application with its own log folder, and a settable clock.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Debug/Logger.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"

namespace logtest {

class RecordingSink : public kv::LogAppender {
 public:
  void Write(const kv::LogEntry& entry, std::string_view line, kv::Logger&) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.push_back(entry);
    m_Lines.emplace_back(line);
  }
  int GetKind() const override { return kWindow; }

  // The lines whose message contains `marker` (other code may log into the same logger).
  std::vector<std::string> LinesWith(const std::string& marker) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
      if (m_Entries[i].m_Message.find(marker) != std::string::npos) found.push_back(m_Lines[i]);
    return found;
  }
  std::vector<kv::LogEntry> EntriesWith(const std::string& marker) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<kv::LogEntry> found;
    for (const auto& e : m_Entries)
      if (e.m_Message.find(marker) != std::string::npos) found.push_back(e);
    return found;
  }

 private:
  mutable std::mutex m_Lock;
  std::vector<kv::LogEntry> m_Entries;
  std::vector<std::string> m_Lines;
};

// A fresh folder below the system's temporary folder, removed again by the destructor.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    m_Path = std::filesystem::temp_directory_path() /
             ("hw-logger-" + std::to_string(kv::sys::GetCurrentProcessId()) + "-" +
              std::to_string(counter++));
    std::filesystem::remove_all(m_Path);
    std::filesystem::create_directories(m_Path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  std::string Path() const { return m_Path.string(); }
  std::string Sub(const std::string& relative) const { return (m_Path / relative).string(); }

 private:
  std::filesystem::path m_Path;
};

class LogTestApplication : public kv::Application {
 public:
  explicit LogTestApplication(std::string folder) : m_Folder(std::move(folder)) {}
  int GetApplicationKind() const override { return 0; }
  std::string GetProductName() const override { return "Ostrova"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override { return "1.7.3"; }
  std::string GetLogFolder() const override {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Folder;
  }
  void SetLogFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Folder = std::move(folder);
  }

 private:
  mutable std::mutex m_Lock;
  std::string m_Folder;
};

// A clock the test moves by hand; installed for the lifetime of the object.
class ManualClock {
 public:
  ManualClock() {
    kv::SetClockForTesting([this] { return m_Now.load(); });
  }
  ~ManualClock() { kv::SetClockForTesting({}); }
  void Set(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    kv::CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.millisecond = millisecond;
    m_Now = kv::FromUtcCalendar(c);
  }
  kv::DateTime Now() const { return m_Now.load(); }

 private:
  std::atomic<kv::DateTime> m_Now{0};
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadFileText(const std::string& path) {
  std::string bytes;
  if (!kv::sys::ReadWholeFile(path, bytes)) bytes.clear();
  return bytes;
}

// The lines of a log file's text (each with its CR LF) that contain `marker`; other code, such
// as the folder creation, may log into the same file.
inline std::string LinesWith(const std::string& text, const std::string& marker) {
  std::string found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string line = text.substr(start, end - start);
    if (line.find(marker) != std::string::npos) found += line;
    start = end;
  }
  return found;
}

inline std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace logtest
