/*
 * Keeps one log file for the whole process, created by Open and released by Close. Line and Raw
 * build the full record in memory, then take the lock and pass it to Write, so records from
 * several threads do not mix. Write takes no lock itself and relies on its callers to hold it.
 */
#include "SimLog.h"

#include "SimText.h"

#include <cstdio>

namespace sim {

std::atomic<bool> g_Hung{false};

SimLog& Log() {
  static SimLog log;
  return log;
}

bool SimLog::Open(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (FileExists(path)) {
    SYSTEMTIME t;
    GetSystemTime(&t);
    wchar_t suffix[64];
    swprintf(suffix, 64, L"-backup-%04u.%02u.%02u-%02u.%02u.%02u.log", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond);
    // Cuts the last four characters, the ".log" ending, so "run.log" becomes
    // "run-backup-2026.12.13-14.05.01.log". The move must come before CREATE_ALWAYS below, which
    // would empty the old file.
    std::wstring backup = path.substr(0, path.size() - 4) + suffix;
    MoveFileExW(path.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  m_File = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_File != INVALID_HANDLE_VALUE;
}

void SimLog::Write(const std::string& bytes) {
  if (m_File == INVALID_HANDLE_VALUE || g_Hung) return;
  DWORD written = 0;
  WriteFile(m_File, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void SimLog::Line(std::string_view text) {
  SYSTEMTIME t;
  GetSystemTime(&t);
  unsigned frame = 0;
  // The frame stays 0 until StartFrames has run. 40000 ms at 30 ticks give 1200, which wraps to
  // 200 to fit three digits.
  if (m_FrameStart != 0)
    frame = static_cast<unsigned>((GetTickCount64() - m_FrameStart) * m_TickRate / 1000 % 1000);
  char prefix[64];
  snprintf(prefix, sizeof prefix, "[%04u.%02u.%02u-%02u.%02u.%02u:%03u][%3u]", t.wYear, t.wMonth,
           t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, frame);
  std::string line = prefix;
  line.append(text);
  line.append("\r\n");
  std::lock_guard<std::mutex> lock(m_Lock);
  Write(line);
}

void SimLog::Raw(std::string_view text) {
  std::string line(text);
  line.append("\r\n");
  std::lock_guard<std::mutex> lock(m_Lock);
  Write(line);
}

void SimLog::Close() {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_File != INVALID_HANDLE_VALUE) CloseHandle(m_File);
  m_File = INVALID_HANDLE_VALUE;
}

}  // namespace sim
