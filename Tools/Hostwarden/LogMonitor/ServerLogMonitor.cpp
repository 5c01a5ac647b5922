// The server log monitor: follows the game server's log file and fills the log view under the
// tab strip with the selected tab's text.
#include <string>

#include "Core/Debug/Logger.h"
#include "Core/System.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

constexpr int kPlayersTab = 2;
constexpr int kFirstEditableTab = 6;
constexpr int kLastEditableTab = 9;
constexpr std::size_t kReadChunk = 4u << 20;  // bytes read from the log at a time

// Tab strip notifications (the common controls' codes).
constexpr int kNotifyClick = -2;              // NM_CLICK
constexpr int kNotifySelectionChanged = -551;  // TCN_SELCHANGE

struct LogTab {
  const char* caption;
  int image;
};
constexpr LogTab kLogTabs[] = {
    {"Server Log", TAB_IMAGE_DOCUMENT},     {"Errors", TAB_IMAGE_ERROR},
    {"Players", TAB_IMAGE_PLAYERS},         {"Chat", TAB_IMAGE_CHAT},
    {"Mods", TAB_IMAGE_MODS},               {"SteamCMD Log", TAB_IMAGE_STEAMCMD},
    {"Engine", TAB_IMAGE_DOCUMENT_GEAR},    {"Server Settings", TAB_IMAGE_DOCUMENT_GEAR},
    {"Game", TAB_IMAGE_DOCUMENT_GEAR},      {"Launcher", TAB_IMAGE_DOCUMENT_GEAR},
    {"Launcher", TAB_IMAGE_DOCUMENT},
};

}  // namespace

void Hostwarden::BuildLogTabs() {
  auto& controls = Controls();
  controls.SetTabImages(IDC_LOG_TABS, IDB_TABS, IDB_TABS_IMAGE_SIZE, IDB_TABS_MASK_COLOUR);
  for (const LogTab& tab : kLogTabs) controls.AddTab(IDC_LOG_TABS, tab.caption, tab.image);
  controls.SetTabSelection(IDC_LOG_TABS, m_LogTab);
}

bool Hostwarden::GetLogTabText(int tab, std::string& text, bool& editable) {
  editable = tab >= kFirstEditableTab && tab <= kLastEditableTab;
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
    case 5:
      text = m_SteamCmdOutput;
      return true;
    case 6:
      text = m_EngineIni.GetText();
      return true;
    case 7:
      text = m_ServerSettingsIni.GetText();
      return true;
    case 8:
      text = m_GameIni.GetText();
      return true;
    case 9:
      text = m_LauncherIni.GetText();
      return true;
    case 10:
      text = GetLauncherLogText();
      return true;
    default:
      return false;
  }
}

void Hostwarden::RefreshLogView(bool force) {
  std::uint64_t size = 0;
  if (!kv::sys::GetFileSizeAt(m_ServerLogPath, size)) size = 0;
  if (size != m_LogFileSize) {
    if (size < m_LogFileSize) {
      // The server began a new log.
      kv::Log(IMPORTANT, e_Hostwarden, "Log file %s size reduced from %d to %d bytes", m_ServerLogPath, m_LogFileSize,
              size);
      m_ServerLog.Reset();
      m_LogReadOffset = 0;
      m_PlayerCount = 0;
      Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab, "Players");
    }
    m_LogFileSize = size;
    kv::sys::ReadOnlyFile file;
    if (!file.Open(m_ServerLogPath)) {
      kv::Log(IMPORTANT, e_Hostwarden, "Failed to open log file %s", m_ServerLogPath);
    } else {
      const bool running = m_ServerProcessId != 0;
      bool ready = false;
      if (size > m_LogReadOffset) {
        if (!file.Seek(m_LogReadOffset)) {
          kv::Log(IMPORTANT, e_Hostwarden, "Failed to move read pos in log file %s to %d", m_ServerLogPath,
                  m_LogReadOffset);
        } else {
          // Only the new bytes, a bounded chunk at a time.
          std::string bytes;
          while (m_LogReadOffset < size) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - m_LogReadOffset, kReadChunk));
            if (!file.Read(want, bytes)) {
              kv::Log(IMPORTANT, e_Hostwarden, "Failed to read %d bytes in log file %s", want, m_ServerLogPath);
              break;
            }
            m_LogReadOffset += want;
            const hw::ServerLogNews news = m_ServerLog.Feed(bytes);
            for (const std::string& line : news.playerEventLines) kv::Log(IMPORTANT, e_Hostwarden, "%s", line);
            if (running && m_RunningMapName.empty() && !news.firstMapName.empty()) {
              m_RunningMapName = news.firstMapName;
              m_TitleNeedsRefresh = true;
            }
            ready = ready || news.readyMarker;
          }
        }
      }
      const auto connected = static_cast<std::uint32_t>(m_ServerLog.ConnectedPlayers().size());
      if (connected != m_PlayerCount) {
        m_PlayerCount = connected;
        Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab,
                                 connected ? "Players (" + std::to_string(connected) + ")" : std::string("Players"));
      }
      if (running && ready) OnServerReady();
      // A fast server can name itself ready before the poll has found its process.
      if (!running && ready && m_LaunchInFlightUntil != 0) m_ReadyNoticePending = true;
      if (running && m_RunningMapName.empty() && !m_ServerLog.LastMapName().empty()) {
        m_RunningMapName = m_ServerLog.LastMapName();
        m_TitleNeedsRefresh = true;
      }
      force = true;
    }
  }
  if (!force) return;

  auto& controls = Controls();
  std::string text;
  bool editable = false;
  if (!GetLogTabText(m_LogTab, text, editable)) return;
  const bool atEnd = controls.IsLastLineVisible(IDC_LOG_VIEW);
  const int firstLine = controls.GetFirstVisibleLine(IDC_LOG_VIEW);
  controls.SetText(IDC_LOG_VIEW, text);
  controls.SetReadOnly(IDC_LOG_VIEW, !editable);
  if (atEnd)
    controls.ScrollToEnd(IDC_LOG_VIEW);
  else
    controls.ScrollToLine(IDC_LOG_VIEW, firstLine);
}

void Hostwarden::OnServerReady() {
  ++m_ServerReadyCount;
  SendServerReadyMessage(std::string());
}

void Hostwarden::OnNotify(int id, int code, const void*) {
  if (id != IDC_LOG_TABS || (code != kNotifySelectionChanged && code != kNotifyClick)) return;
  const int tab = Controls().GetTabSelection(IDC_LOG_TABS);
  if (tab < 0 || tab == m_LogTab) return;
  m_LogTab = tab;
  RefreshLogView(true);
}
