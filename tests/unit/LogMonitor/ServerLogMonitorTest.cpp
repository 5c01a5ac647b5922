// The server log monitor over a real log file: incremental reading, a shorter log read afresh,
// the player count and the Players tab's caption, the running map's name (only while the server
// runs), the ready marker in what was read, and the texts of the log tabs. In the main window:
// the tab strip, the text each tab shows, the ready notice, and the log view kept at its end or
// in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "WindowRig.h"

namespace {

struct MonitorFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  hw::InstallationLayout layout;
  hw::ServerLogMonitor monitor{layout};

  void SetUp() override {
    hw::LayoutInputs in;
    in.baseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    layout = hw::ComputeLayout(in);
    hwtest::MakeFolder(layout.m_SavedFolder + "Logs");
  }
  void Append(const std::string& bytes) {
    std::ofstream out(hwtest::SystemPath(layout.m_ServerLogPath), std::ios::binary | std::ios::app);
    out << bytes;
  }
  std::string Tab(int tab) const {
    std::string text;
    EXPECT_TRUE(monitor.GetTabText(tab, text)) << tab;
    return text;
  }
  int LinesLogged(const std::string& text) {
    int n = 0;
    for (const auto& line : log.Lines())
      if (line.message.find(text) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(MonitorFixture, ReadsOnlyNewBytesAndFinishesPartialLines) {
  Append("LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  hw::LogRefresh refresh = monitor.Refresh(false);
  EXPECT_TRUE(refresh.read);
  EXPECT_TRUE(refresh.playerCountChanged);
  EXPECT_EQ(Tab(0), "LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  EXPECT_EQ(Tab(3), "");  // the unfinished line waits for its end
  EXPECT_EQ(monitor.PlayerCount(), 1u);
  EXPECT_EQ(monitor.PlayersCaption(), "Players (1)");
  EXPECT_EQ(LinesLogged("LogNet: Join succeeded: Alice"), 1);

  Append("ice: hi\r\nLogNet: Join succeeded: Bob\r\n");
  refresh = monitor.Refresh(false);
  EXPECT_TRUE(refresh.read);
  EXPECT_EQ(Tab(0),
            "LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Alice: hi\r\nLogNet: Join succeeded: Bob\r\n");
  EXPECT_EQ(Tab(3), "ChatWindow: Alice: hi\r\n");
  EXPECT_EQ(monitor.PlayersCaption(), "Players (2)");
  EXPECT_EQ(LinesLogged("LogNet: Join succeeded: Alice"), 1);  // no line is looked at twice

  // Nothing new: nothing read, nothing changed (the window does not set its view again).
  refresh = monitor.Refresh(false);
  EXPECT_FALSE(refresh.read);
  EXPECT_FALSE(refresh.playerCountChanged);

  Append("LogNet: Player disconnected: Alice\r\nLogNet: Player disconnected: Bob\r\n");
  refresh = monitor.Refresh(false);
  EXPECT_TRUE(refresh.playerCountChanged);
  EXPECT_EQ(monitor.PlayerCount(), 0u);
  EXPECT_EQ(monitor.PlayersCaption(), "Players");
}

TEST_F(MonitorFixture, AShorterLogStartsAfreshFromItsBeginning) {
  Append("LogNet: Join succeeded: Alice\r\nLogScript:Error: old\r\nLogTemp: padding padding padding\r\n");
  (void)monitor.Refresh(false);
  ASSERT_EQ(monitor.PlayerCount(), 1u);

  hwtest::PutFileAt(layout.m_ServerLogPath, "LogInit: new run\r\nLogScript:Error: new\r\n");
  const hw::LogRefresh refresh = monitor.Refresh(false);
  EXPECT_TRUE(refresh.read);
  EXPECT_TRUE(refresh.playerCountChanged);
  EXPECT_EQ(Tab(0), "LogInit: new run\r\nLogScript:Error: new\r\n");
  EXPECT_EQ(Tab(1), "LogScript:Error: new\r\n");
  EXPECT_EQ(Tab(2), "No player connected\r\n-=-=-=-=-\r\n");
  EXPECT_EQ(monitor.PlayerCount(), 0u);
  EXPECT_EQ(monitor.PlayersCaption(), "Players");
  EXPECT_EQ(LinesLogged("Log file " + layout.m_ServerLogPath + " size reduced from 87 to 40 bytes"), 1);

  // A missing log counts as empty; its failed open is logged.
  std::filesystem::remove(hwtest::SystemPath(layout.m_ServerLogPath));
  (void)monitor.Refresh(false);
  EXPECT_EQ(Tab(0), "");
  EXPECT_EQ(Tab(1), "");
  EXPECT_EQ(LinesLogged("Failed to open log file " + layout.m_ServerLogPath), 1);

  // It comes back: read from its beginning.
  Append("LogInit: third run\r\n");
  EXPECT_TRUE(monitor.Refresh(false).read);
  EXPECT_EQ(Tab(0), "LogInit: third run\r\n");
}

TEST_F(MonitorFixture, MapNameOnlyWhileTheServerRunsAndTheReadyMarkerOnlyInWhatWasRead) {
  Append("LogLoad: Init map with unique name 'Ashreach'\r\nLogInit: (Engine Initialization) done\r\n");
  hw::LogRefresh refresh = monitor.Refresh(false);
  EXPECT_TRUE(monitor.RunningMapName().empty());
  EXPECT_FALSE(refresh.mapNameChanged);
  // The log says so; whether it counts (a server running or being launched) is the life cycle's.
  EXPECT_TRUE(refresh.ready);

  Append("LogTemp: later\r\n");
  refresh = monitor.Refresh(true);
  // The map is taken from the whole log once the server runs; the old ready line counts no more.
  EXPECT_EQ(monitor.RunningMapName(), "Ashreach");
  EXPECT_TRUE(refresh.mapNameChanged);
  EXPECT_FALSE(refresh.ready);

  // Known: another map line does not change it while the server runs.
  Append("LogLoad: Init map with unique name 'Duskmoor'\r\nLogInit: (Engine Initialization) took 2 s\r\n");
  refresh = monitor.Refresh(true);
  EXPECT_EQ(monitor.RunningMapName(), "Ashreach");
  EXPECT_FALSE(refresh.mapNameChanged);
  EXPECT_TRUE(refresh.ready);
  Append("LogTemp: more\r\n");
  EXPECT_FALSE(monitor.Refresh(true).ready);

  // The server stopped: the map is forgotten, and learnt again from the log when it runs.
  monitor.ClearRunningMap();
  EXPECT_TRUE(monitor.RunningMapName().empty());
  Append("LogTemp: again\r\n");
  refresh = monitor.Refresh(true);
  EXPECT_EQ(monitor.RunningMapName(), "Duskmoor");
  EXPECT_TRUE(refresh.mapNameChanged);

  // A server that runs from its log's first map line takes that line's map.
  hwtest::PutFileAt(layout.m_ServerLogPath, "LogLoad: Init map with unique name 'Emberfall'\r\n"
                                            "LogLoad: Init map with unique name 'Frostvale'\r\n");
  monitor.ClearRunningMap();
  (void)monitor.Refresh(true);
  EXPECT_EQ(monitor.RunningMapName(), "Emberfall");
}

TEST_F(MonitorFixture, TextsOfTheLogTabs) {
  Append("LogNet: Login request: ?Name=Alice\r\nLogModManager: mounted\r\nLogNet: Join succeeded: Bob\r\n"
         "LogScript:Error: broken\r\n");
  (void)monitor.Refresh(false);
  EXPECT_EQ(Tab(1), "LogScript:Error: broken\r\n");
  EXPECT_EQ(Tab(2),
            "Players currently connected\r\n- Bob\r\n-=-=-=-=-\r\n"
            "LogNet: Login request: ?Name=Alice\r\nLogNet: Join succeeded: Bob\r\n");
  EXPECT_EQ(Tab(4), "LogModManager: mounted\r\n");
  // The other tabs show what other parts hold.
  std::string text = "unchanged";
  for (int tab : {-1, 5, 6, 10, 11}) {
    EXPECT_FALSE(monitor.GetTabText(tab, text)) << tab;
    EXPECT_EQ(text, "unchanged");
  }
}

TEST_F(MonitorFixture, AnotherInstallationsLogIsFollowedFromItsStart) {
  Append("LogNet: Join succeeded: Alice\r\nLogLoad: Init map with unique name 'Ashreach'\r\n");
  (void)monitor.Refresh(true);
  ASSERT_EQ(monitor.PlayerCount(), 1u);
  ASSERT_EQ(monitor.RunningMapName(), "Ashreach");

  // The branch switch: the layout now names the other installation's log.
  hw::LayoutInputs in;
  in.baseFolder = layout.m_BaseFolder;
  in.usePublicBetaBranch = true;
  layout = hw::ComputeLayout(in);
  monitor.Restart();
  EXPECT_EQ(monitor.PlayerCount(), 0u);
  EXPECT_TRUE(monitor.RunningMapName().empty());
  EXPECT_EQ(Tab(0), "");
  hwtest::PutFileAt(layout.m_ServerLogPath, "LogInit: beta\r\n");
  EXPECT_TRUE(monitor.Refresh(false).read);
  EXPECT_EQ(Tab(0), "LogInit: beta\r\n");
}

// ---- The log view of the main window ----

struct LogViewFixture : ::testing::Test {
  hwtest::WindowRig rig;
  kv::win32::MemoryDialogControls& controls = *rig.controls;

  void Append(const std::string& bytes) {
    hwtest::MakeFolder(rig.Layout().m_SavedFolder + "Logs");
    std::ofstream out(hwtest::SystemPath(rig.Layout().m_ServerLogPath), std::ios::binary | std::ios::app);
    out << bytes;
  }
  std::string View() const { return controls.GetText(IDC_LOG_VIEW); }
  std::string PlayersCaption() const { return controls.GetTabCaption(IDC_LOG_TABS, 2); }
};

TEST_F(LogViewFixture, TabStripHasElevenTabsWithTheirImages) {
  const auto& tabs = controls.Get(IDC_LOG_TABS);
  EXPECT_EQ(tabs.tabImages, IDB_TABS);
  EXPECT_EQ(tabs.items, (std::vector<std::string>{"Server Log", "Errors", "Players", "Chat", "Mods", "SteamCMD Log",
                                                  "Engine", "Server Settings", "Game", "Launcher", "Launcher"}));
  EXPECT_EQ(tabs.itemImages,
            (std::vector<int>{TAB_IMAGE_DOCUMENT, TAB_IMAGE_ERROR, TAB_IMAGE_PLAYERS, TAB_IMAGE_CHAT, TAB_IMAGE_MODS,
                              TAB_IMAGE_STEAMCMD, TAB_IMAGE_DOCUMENT_GEAR, TAB_IMAGE_DOCUMENT_GEAR,
                              TAB_IMAGE_DOCUMENT_GEAR, TAB_IMAGE_DOCUMENT_GEAR, TAB_IMAGE_DOCUMENT}));
  EXPECT_EQ(tabs.selection, 0);
}

TEST_F(LogViewFixture, ShowsWhatWasReadAndTheCaptionOfThePlayersTab) {
  Append("LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(View(), "LogInit: start\r\nLogNet: Join succeeded: Alice\r\nChatWindow: Al");
  EXPECT_EQ(PlayersCaption(), "Players (1)");

  Append("ice: hi\r\nLogNet: Join succeeded: Bob\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(PlayersCaption(), "Players (2)");

  // Nothing new and no force: the view is not set again.
  const int changes = controls.Get(IDC_LOG_VIEW).textChanges;
  rig.window.m_LogTab = 3;
  rig.window.RefreshLogView(false);
  EXPECT_EQ(controls.Get(IDC_LOG_VIEW).textChanges, changes);
  rig.window.RefreshLogView(true);
  EXPECT_EQ(View(), "ChatWindow: Alice: hi\r\n");

  Append("LogNet: Player disconnected: Alice\r\nLogNet: Player disconnected: Bob\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(PlayersCaption(), "Players");
}

TEST_F(LogViewFixture, TabTextsAndTheirEditability) {
  Append("LogNet: Login request: ?Name=Alice\r\nLogModManager: mounted\r\n");
  rig.window.RefreshLogView(false);
  // A SteamCMD run whose console shows one line.
  rig.steamCmd.screens = {"Update state (0x5) verifying install\r\n"};
  rig.steamCmdRunner.StartRun("", false, nullptr, {});
  rig.completions->RunPending();
  bool hung = false;
  ASSERT_TRUE(rig.steamCmdRunner.CaptureSteamCmdOutput(hung));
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
  for (const auto& c : cases) {
    rig.window.m_LogTab = c.tab;
    rig.window.RefreshLogView(true);
    EXPECT_EQ(View(), c.text) << c.tab;
    EXPECT_EQ(controls.Get(IDC_LOG_VIEW).readOnly, c.readOnly) << c.tab;
  }
  for (int tab = 6; tab <= 10; ++tab) {
    rig.window.m_LogTab = tab;
    rig.window.RefreshLogView(true);
    EXPECT_EQ(controls.Get(IDC_LOG_VIEW).readOnly, tab == 10) << tab;  // the INI documents can be edited
  }
  // A tab number outside the strip leaves the view alone.
  controls.SetText(IDC_LOG_VIEW, "unchanged");
  rig.window.m_LogTab = 11;
  rig.window.RefreshLogView(true);
  EXPECT_EQ(View(), "unchanged");
}

TEST_F(LogViewFixture, SelectingATabShowsItsText) {
  Append("LogScript:Error: broken\r\n");
  rig.window.RefreshLogView(false);
  controls.SetTabSelection(IDC_LOG_TABS, 1);
  rig.window.OnNotify(IDC_LOG_TABS, -551, nullptr);  // the selection changed
  EXPECT_EQ(rig.window.m_LogTab, 1);
  EXPECT_EQ(View(), "LogScript:Error: broken\r\n");
}

TEST_F(LogViewFixture, ReadyNoticeOnlyForANewReadyLineOfARunningServer) {
  Append("LogLoad: Init map with unique name 'Ashreach'\r\nLogInit: (Engine Initialization) done\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_TRUE(rig.logMonitor.RunningMapName().empty());
  EXPECT_EQ(rig.lifecycle.ServerReadyCount(), 0u);

  rig.InstallServer();
  rig.RunServer();
  rig.Second();  // the poll finds it
  ASSERT_TRUE(rig.server.IsRunning());
  Append("LogTemp: later\r\n");
  rig.window.RefreshLogView(false);
  // The map is taken from the whole log once the server runs; the old ready line sends nothing.
  EXPECT_EQ(rig.logMonitor.RunningMapName(), "Ashreach");
  EXPECT_EQ(rig.lifecycle.ServerReadyCount(), 0u);

  Append("LogInit: (Engine Initialization) took 2 s\r\n");
  rig.window.RefreshLogView(false);
  Append("LogTemp: more\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(rig.lifecycle.ServerReadyCount(), 1u);
}

TEST_F(LogViewFixture, ViewFollowsTheEndOnlyWhenItShowedTheEnd) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "LogTemp: line " + std::to_string(i) + "\r\n";
  Append(lines);
  rig.window.RefreshLogView(false);
  auto& view = controls.At(IDC_LOG_VIEW);
  ASSERT_TRUE(controls.IsLastLineVisible(IDC_LOG_VIEW));  // a fresh view starts at the end
  EXPECT_EQ(view.firstVisibleLine, 31 - view.visibleLines);

  Append("LogTemp: new 1\r\nLogTemp: new 2\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(view.firstVisibleLine, 33 - view.visibleLines);  // kept at the bottom

  view.firstVisibleLine = 5;  // the operator scrolls up
  Append("LogTemp: new 3\r\n");
  rig.window.RefreshLogView(false);
  EXPECT_EQ(view.firstVisibleLine, 5);
  EXPECT_FALSE(controls.IsLastLineVisible(IDC_LOG_VIEW));
}

}  // namespace
