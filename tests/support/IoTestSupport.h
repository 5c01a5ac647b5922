#pragma once
// Small helpers for the file tests: a scratch folder, raw file access that does not go through
// the code under test, and a capture of the log lines written while a test runs.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Core/Debug/Logger.h"

namespace hwtest {

inline std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      m_Path = base / ("hw-io-" + std::to_string(seed()));
      if (std::filesystem::create_directory(m_Path)) break;
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }
  // The UTF-8 path of `relative` inside the folder.
  std::string operator/(const std::string& relative) const { return ToUtf8(m_Path / relative); }
  // Names of the entries directly inside `relative` (default: the folder itself).
  std::vector<std::string> List(const std::string& relative = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(relative.empty() ? m_Path : m_Path / relative))
      names.push_back(ToUtf8(entry.path().filename()));
    return names;
  }

 private:
  std::filesystem::path m_Path;
};

inline std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string GetFile(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Moves the file's last-write time by `offset` (the content stays).
inline void ShiftWriteTime(const std::string& path, std::chrono::seconds offset) {
  const auto p = NativePath(path);
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + offset);
}

struct CapturedLine {
  int level;
  int category;
  std::string message;
};

// Starts the logger without sinks of its own and collects every entry while it lives.
class LogCapture : public kv::LogAppender {
 public:
  LogCapture() {
    kv::StartLogging(0);
    kv::AddAppender(this);
  }
  ~LogCapture() override {
    kv::RemoveAppender(this);
    kv::StopLogging();
  }
  void Write(const kv::LogEntry& entry, std::string_view, kv::Logger&) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lines.push_back({entry.m_Debuglevel, entry.m_Category, entry.m_Message});
  }
  int GetKind() const override { return 64; }

  std::vector<CapturedLine> Lines() {
    kv::WaitForLogQueueEmpty();
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Lines;
  }

 private:
  std::mutex m_Lock;
  std::vector<CapturedLine> m_Lines;
};

inline std::size_t CountLines(const std::vector<CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const CapturedLine& l) { return l.message == message; }));
}

inline std::size_t CountLinesStartingWith(const std::vector<CapturedLine>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const CapturedLine& l) {
    return l.message.compare(0, prefix.size(), prefix) == 0;
  }));
}

// Index of the first line equal to `message` (starting with it, when `prefix`), or -1.
inline long IndexOfLine(const std::vector<CapturedLine>& lines, const std::string& message, bool prefix = false) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool hit = prefix ? lines[i].message.compare(0, message.size(), message) == 0 : lines[i].message == message;
    if (hit) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace hwtest
