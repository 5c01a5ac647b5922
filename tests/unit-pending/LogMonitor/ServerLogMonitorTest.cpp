// The log monitor of the main window: incremental reading of the server log, the player count
// and its tab caption, the map name, the ready notice, the tab texts and the log view's scrolling.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

using kv::win32::MemoryDialogControls;

// Drives a Hostwarden object against in-memory controls and a real log file in a scratch folder. A
// test appends bytes to the file, calls RefreshLogView and then checks the view, the tab captions
// and the counters. The folder and the log capture are declared before hw, so they are destroyed
// after it.
struct MonitorFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  Hostwarden hw;
  MemoryDialogControls* controls = nullptr;
  std::string logPath;

  void SetUp() override {
    auto memory = std::make_unique<MemoryDialogControls>();
    // The raw pointer must be taken before the move on the next line. From then on hw has the
    // controls, and this pointer just looks at them.
    controls = memory.get();
    hw.SetControls(std::move(memory));
    logPath = folder / "TarvokSandbox.log";
    hw.m_ServerLogPath = logPath;
    // The strip has to exist before a test runs, because PlayersCaption reads the caption of tab 2
    // from it.
    hw.BuildLogTabs();
  }
  // Binary mode keeps each \r\n as two bytes, so the file size matches the text exactly. The
  // stream closes on return, which puts the bytes in the file before the next refresh reads it.
  void Append(const std::string& bytes) {
    std::ofstream out(hwtest::NativePath(logPath), std::ios::binary | std::ios::app);
    out << bytes;
  }
  std::string View() const { return controls->GetText(IDC_LOG_VIEW); }
  std::string PlayersCaption() const { return controls->GetTabCaption(IDC_LOG_TABS, 2); }
  // Searches the program's own captured log, not the server log, and counts a line once however
  // often the text occurs in it.
  int LinesLogged(const std::string& text) {
    int n = 0;
    for (const auto& line : log.Lines())
      if (line.message.find(text) != std::string::npos) ++n;
    return n;
  }
};

// The items and images are parallel lists: entry 2, "Players", has image 4. The position in the
// strip is the number the other tests put into m_LogTab.
TEST_F(MonitorFixture, TabStripHasElevenTabsWithTheirImages) {
  const auto& tabs = controls->Get(IDC_LOG_TABS);
  EXPECT_EQ(tabs.tabImages, IDB_TABS);
  EXPECT_EQ(tabs.items, (std::vector<std::string>{"Server Log", "Errors", "Players", "Chat", "Mods", "SteamCMD Log",
                                                  "Engine", "Server Settings", "Game", "Launcher", "Launcher"}));
  EXPECT_EQ(tabs.itemImages, (std::vector<int>{0, 3, 4, 6, 5, 1, 2, 2, 2, 2, 0}));
  EXPECT_EQ(tabs.selection, 0);
}

TEST_F(MonitorFixture, ReadsOnlyNewBytesAndFinishesPartialLines) {
  // The last line has no line end yet. It must already show in the view, but it is completed by
  // the next append.
  Append("LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  hw.RefreshLogView(false);
  EXPECT_EQ(hw.m_LogReadOffset, hw.m_LogFileSize);
  EXPECT_EQ(View(), "LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  EXPECT_EQ(hw.m_PlayerCount, 1u);
  EXPECT_EQ(PlayersCaption(), "Players (1)");
  EXPECT_EQ(LinesLogged("LogNet: Join succeeded: Alice"), 1);

  // Joins on to "ChatWindow: Al" from the first read, so the chat text has to hold one whole line
  // rather than two halves.
  Append("ice: hi\r\nLogNet: Join succeeded: Bob\r\n");
  hw.RefreshLogView(false);
  EXPECT_EQ(hw.m_ServerLog.ServerLogText(),
            "LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Alice: hi\r\nLogNet: Join succeeded: Bob\r\n");
  EXPECT_EQ(hw.m_ServerLog.ChatLogText(), "ChatWindow: Alice: hi\r\n");
  EXPECT_EQ(PlayersCaption(), "Players (2)");
  EXPECT_EQ(LinesLogged("LogNet: Join succeeded: Alice"), 1);  // no line is looked at twice

  // Nothing new and no force: the view is not set again.
  const int changes = controls->Get(IDC_LOG_VIEW).textChanges;
  // Changing the tab number alone does not touch the view. It takes the forced refresh below to
  // show the chat text.
  hw.m_LogTab = 3;
  hw.RefreshLogView(false);
  EXPECT_EQ(controls->Get(IDC_LOG_VIEW).textChanges, changes);
  hw.RefreshLogView(true);
  EXPECT_EQ(View(), "ChatWindow: Alice: hi\r\n");

  Append("LogNet: Player disconnected: Alice\r\nLogNet: Player disconnected: Bob\r\n");
  hw.RefreshLogView(false);
  // At zero the caption loses its bracketed number instead of showing "Players (0)".
  EXPECT_EQ(hw.m_PlayerCount, 0u);
  EXPECT_EQ(PlayersCaption(), "Players");
}

TEST_F(MonitorFixture, AShorterLogStartsAfreshFromItsBeginning) {
  Append("LogNet: Join succeeded: Alice\r\nLogScript:Error: old\r\nLogTemp: padding padding padding\r\n");
  hw.RefreshLogView(false);
  ASSERT_EQ(hw.m_PlayerCount, 1u);

  // Replaces the 87-byte log with one of 40 bytes. A size below the last read offset means a new
  // log, so the old text, errors and players must all go.
  hwtest::PutFile(logPath, "LogInit: new run\r\nLogScript:Error: new\r\n");
  hw.RefreshLogView(false);
  EXPECT_EQ(hw.m_ServerLog.ServerLogText(), "LogInit: new run\r\nLogScript:Error: new\r\n");
  EXPECT_EQ(hw.m_ServerLog.ErrorLogText(), "LogScript:Error: new\r\n");
  EXPECT_TRUE(hw.m_ServerLog.ConnectedPlayers().empty());
  EXPECT_EQ(hw.m_PlayerCount, 0u);
  EXPECT_EQ(PlayersCaption(), "Players");
  EXPECT_EQ(LinesLogged("size reduced from 87 to 40 bytes"), 1);

  // A missing log counts as empty; its failed open is logged.
  std::filesystem::remove(hwtest::NativePath(logPath));
  // The size falls from 40 to 0, so this takes the same path as a shortened log and clears the
  // text.
  hw.RefreshLogView(false);
  EXPECT_TRUE(hw.m_ServerLog.ServerLogText().empty());
  EXPECT_EQ(LinesLogged("Failed to open log file"), 1);
}

TEST_F(MonitorFixture, MapNameAndReadyNoticeOnlyWhileTheServerRuns) {
  // Both lines arrive while the process id is still 0, so neither the map name nor the ready count
  // may change.
  Append("LogLoad: Init map with unique name 'Ashreach'\r\nLogInit: (Engine Initialization) done\r\n");
  hw.RefreshLogView(false);
  EXPECT_TRUE(hw.m_RunningMapName.empty());
  EXPECT_EQ(hw.m_ServerReadyCount, 0u);

  hw.m_ServerProcessId = 42;
  Append("LogTemp: later\r\n");
  hw.RefreshLogView(false);
  // The map is taken from the whole log once the server runs; the old ready line sends nothing.
  EXPECT_EQ(hw.m_RunningMapName, "Ashreach");
  EXPECT_TRUE(hw.m_TitleNeedsRefresh);
  EXPECT_EQ(hw.m_ServerReadyCount, 0u);

  // This ready line is read while the server runs, so it counts. The refresh after it brings other
  // text and must not count it again.
  Append("LogInit: (Engine Initialization) took 2 s\r\n");
  hw.RefreshLogView(false);
  Append("LogTemp: more\r\n");
  hw.RefreshLogView(false);
  EXPECT_EQ(hw.m_ServerReadyCount, 1u);
}

TEST_F(MonitorFixture, TabTextsAndTheirEditability) {
  Append("LogNet: Login request: ?Name=Alice\r\nLogModManager: mounted\r\n");
  // Tab 5 takes its text from this field, not from the server log file.
  hw.m_SteamCmdOutput = "Update state (0x5) verifying install\r\n";
  struct {
    int tab;
    std::string text;
    bool readOnly;
  } cases[] = {
      {2, "No player connected\r\n-=-=-=-=-\r\nLogNet: Login request: ?Name=Alice\r\n", true},
      {4, "LogModManager: mounted\r\n", true},
      {5, "Update state (0x5) verifying install\r\n", true},
      {1, "", true},
  };
  // Each case forces the refresh, since no new bytes arrive between them. The login request in tab
  // 2 is listed but does not count as a join, hence "No player connected".
  for (const auto& c : cases) {
    hw.m_LogTab = c.tab;
    hw.RefreshLogView(true);
    EXPECT_EQ(View(), c.text) << c.tab;
    EXPECT_EQ(controls->Get(IDC_LOG_VIEW).readOnly, c.readOnly) << c.tab;
  }
  for (int tab = 6; tab <= 9; ++tab) {
    hw.m_LogTab = tab;
    hw.RefreshLogView(true);
    EXPECT_FALSE(controls->Get(IDC_LOG_VIEW).readOnly) << tab;
  }
  // A tab number outside the strip leaves the view alone.
  controls->SetText(IDC_LOG_VIEW, "unchanged");
  // The strip has eleven tabs numbered 0 to 10, so 11 is the first number past its end.
  hw.m_LogTab = 11;
  hw.RefreshLogView(true);
  EXPECT_EQ(View(), "unchanged");
}

TEST_F(MonitorFixture, SelectingATabShowsItsText) {
  Append("LogScript:Error: broken\r\n");
  hw.RefreshLogView(false);
  controls->SetTabSelection(IDC_LOG_TABS, 1);
  // The null argument carries no tab number, so the new tab has to come from the selection set in
  // the control above.
  hw.OnNotify(IDC_LOG_TABS, -551, nullptr);
  EXPECT_EQ(hw.m_LogTab, 1);
  EXPECT_EQ(View(), "LogScript:Error: broken\r\n");
}

TEST_F(MonitorFixture, ViewFollowsTheEndOnlyWhenItShowedTheEnd) {
  std::string lines;
  // Thirty lines that each end in \r\n give the view 31 lines, the last one empty. At the end the
  // first visible line is therefore 31 less the visible ones, and 33 less them after two more
  // lines.
  for (int i = 0; i < 30; ++i) lines += "LogTemp: line " + std::to_string(i) + "\r\n";
  Append(lines);
  hw.RefreshLogView(false);
  auto& view = controls->At(IDC_LOG_VIEW);
  ASSERT_TRUE(controls->IsLastLineVisible(IDC_LOG_VIEW));  // a fresh view starts at the end
  EXPECT_EQ(view.firstVisibleLine, 31 - view.visibleLines);

  Append("LogTemp: new 1\r\nLogTemp: new 2\r\n");
  hw.RefreshLogView(false);
  EXPECT_EQ(view.firstVisibleLine, 33 - view.visibleLines);  // kept at the bottom

  // With the end out of sight, new text must leave the scroll position where it is.
  view.firstVisibleLine = 5;  // the operator scrolls up
  Append("LogTemp: new 3\r\n");
  hw.RefreshLogView(false);
  EXPECT_EQ(view.firstVisibleLine, 5);
  EXPECT_FALSE(controls->IsLastLineVisible(IDC_LOG_VIEW));
}

}  // namespace
