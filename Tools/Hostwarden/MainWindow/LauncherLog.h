#pragma once
// The program's own log as the window's "Launcher" log tab shows it: every log line with the
// local time, kept in memory (bounded, cut at a line boundary). The logger's writer thread adds
// lines; the window reads the text on its own thread and is told of new lines through a posted
// message, never touched from the writer.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "Core/Debug/Logger.h"

namespace hw {

class LauncherLog final : public kv::LogAppender {
 public:
  // `changed` is called on the writer thread when new text arrives while nobody has been told yet
  // (it posts a message to the window); the reader calls Acknowledge when it has looked.
  void SetChangeNotice(std::function<bool()> changed);
  void Acknowledge() { m_NoticePosted = false; }

  // kv::LogAppender
  void Write(const kv::LogEntry& entry, std::string_view line, kv::Logger& logger) override;
  int GetKind() const override { return kWindow; }

  std::string Text() const;

  static constexpr std::size_t kLimit = 1 << 20;  // bytes kept

 private:
  mutable std::mutex m_Lock;
  std::string m_Text;
  std::function<bool()> m_Changed;
  std::atomic<bool> m_NoticePosted{false};
};

}  // namespace hw
