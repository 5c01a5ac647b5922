#pragma once
// The server log, written the way the engine writes it: "[2026.12.13-14.05.01:123][ 42]" (UTC
// time stamp, frame counter) before each line, CR LF after it, one write per line, the file
// shared for reading, writing and deleting so that readers can follow it while it grows.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace sim {

// Set once by the "hang" command: from then on the process does no input or output at all.
extern std::atomic<bool> g_Hung;

class SimLog {
 public:
  // Starts a fresh log at path; an existing log is kept as "<name>-backup-<time>.log".
  bool Open(const std::wstring& path);
  void SetTickRate(int tickRate) { m_TickRate = tickRate > 0 ? tickRate : 30; }
  void StartFrames() { m_FrameStart = GetTickCount64(); }
  // One line with the time stamp and frame prefix.
  void Line(std::string_view text);
  // One line exactly as given (the first lines of the file carry no prefix).
  void Raw(std::string_view text);
  void Close();

 private:
  void Write(const std::string& bytes);

  std::mutex m_Lock;
  HANDLE m_File = INVALID_HANDLE_VALUE;
  int m_TickRate = 30;
  ULONGLONG m_FrameStart = 0;
};

SimLog& Log();

}  // namespace sim
