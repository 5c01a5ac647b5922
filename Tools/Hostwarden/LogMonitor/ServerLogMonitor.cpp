// The server log monitor: follows the game server's log file as it grows.
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"

#include <algorithm>

#include "Core/Debug/Logger.h"
#include "Core/System.h"

namespace hw {

using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {
constexpr std::size_t kReadChunk = 4u << 20;  // bytes read from the log at a time
}  // namespace

ServerLogMonitor::ServerLogMonitor(const InstallationLayout& layout) : m_Layout(layout) {}

void ServerLogMonitor::Restart() {
  m_ServerLog.Reset();
  m_LogFileSize = 0;
  m_LogReadOffset = 0;
  m_PlayerCount = 0;
  m_RunningMapName.clear();
}

LogRefresh ServerLogMonitor::Refresh(bool running) {
  LogRefresh refresh;
  const std::string& path = m_Layout.m_ServerLogPath;
  std::uint64_t size = 0;
  if (!kv::sys::GetFileSizeAt(path, size)) size = 0;
  if (size == m_LogFileSize) return refresh;

  const std::uint32_t playersBefore = m_PlayerCount;
  if (size < m_LogFileSize) {
    // The server began a new log.
    kv::Log(IMPORTANT, e_Hostwarden, "Log file %s size reduced from %d to %d bytes", path, m_LogFileSize, size);
    m_ServerLog.Reset();
    m_LogReadOffset = 0;
    m_PlayerCount = 0;
  }
  m_LogFileSize = size;
  kv::sys::ReadOnlyFile file;
  if (!file.Open(path)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Failed to open log file %s", path);
    refresh.playerCountChanged = m_PlayerCount != playersBefore;
    return refresh;
  }
  if (size > m_LogReadOffset) {
    if (!file.Seek(m_LogReadOffset)) {
      kv::Log(IMPORTANT, e_Hostwarden, "Failed to move read pos in log file %s to %d", path, m_LogReadOffset);
    } else {
      // Only the new bytes, a bounded chunk at a time.
      std::string bytes;
      while (m_LogReadOffset < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - m_LogReadOffset, kReadChunk));
        if (!file.Read(want, bytes)) {
          kv::Log(IMPORTANT, e_Hostwarden, "Failed to read %d bytes in log file %s", want, path);
          break;
        }
        m_LogReadOffset += want;
        // The rest of the new bytes follow at once: what the kept log text would drop before
        // the end of this read is not kept at all.
        const ServerLogNews news = m_ServerLog.Feed(bytes, static_cast<std::size_t>(size - m_LogReadOffset));
        for (const std::string& line : news.playerEventLines) kv::Log(IMPORTANT, e_Hostwarden, "%s", line);
        if (running && m_RunningMapName.empty() && !news.firstMapName.empty()) {
          m_RunningMapName = news.firstMapName;
          refresh.mapNameChanged = true;
        }
        refresh.ready = refresh.ready || news.readyMarker;
      }
    }
  }
  m_PlayerCount = static_cast<std::uint32_t>(m_ServerLog.ConnectedPlayers().size());
  if (running && m_RunningMapName.empty() && !m_ServerLog.LastMapName().empty()) {
    m_RunningMapName = m_ServerLog.LastMapName();
    refresh.mapNameChanged = true;
  }
  refresh.playerCountChanged = m_PlayerCount != playersBefore;
  refresh.read = true;
  return refresh;
}

bool ServerLogMonitor::GetTabText(int tab, std::string& text) const {
  switch (tab) {
    case 0:
      text = m_ServerLog.ServerLogText();
      return true;
    case 1:
      text = m_ServerLog.ErrorLogText();
      return true;
    case 2:
      text = m_ServerLog.PlayerSummary() + m_ServerLog.PlayerLogText();
      return true;
    case 3:
      text = m_ServerLog.ChatLogText();
      return true;
    case 4:
      text = m_ServerLog.ModLogText();
      return true;
    default:
      return false;
  }
}

std::string ServerLogMonitor::PlayersCaption() const {
  return m_PlayerCount ? "Players (" + std::to_string(m_PlayerCount) + ")" : std::string("Players");
}

}  // namespace hw
