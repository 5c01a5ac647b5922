// The main window's tooltips: which controls have one, the texts that must be exact, the log
// view's text following the tab, and the "Show Tooltips" menu item with its registry value.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "WindowRig.h"
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"
#include "Tools/Hostwarden/MainWindow/Tooltips.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

using hwtest::SubsystemRig;
using hwtest::WindowRig;

constexpr int kTabSelectionChanged = -551;  // the tab strip's selection-change notification

// Every control that explains itself, as the window lists them.
std::set<int> ControlsWithTooltip() {
  // A set, so that the comparison with the registered controls ignores the order in which the
  // window adds them.
  std::set<int> ids{
      IDC_VERSION_LINE, IDC_STARTUP_MAP, IDC_REMOVE_MAP, IDC_UPDATE_STRATEGY, IDC_BACKGROUND_CHECK_PERIOD,
      IDC_CHECK_FOR_UPDATES, IDC_VALIDATE_FILES, IDC_COPY_SERVER_NAME, IDC_SERVER_NAME, IDC_COPY_SERVER_PASSWORD,
      IDC_SERVER_PASSWORD, IDC_COPY_ADMIN_PASSWORD, IDC_ADMIN_PASSWORD, IDC_COPY_MOD_LIST, IDC_MOD_LIST,
      IDC_SERVER_REGION, IDC_MAX_PLAYERS, IDC_MAX_TICK_RATE, IDC_RCON_ENABLE, IDC_RCON_MESSAGE_METHOD,
      IDC_RCON_KARMA, IDC_COPY_RCON_PASSWORD, IDC_RCON_PASSWORD, IDC_COPY_WEB_PAGE_PASSWORD, IDC_WEB_PAGE_PASSWORD,
      IDC_DISCORD_ENABLE, IDC_DISCORD_TIME_STAMPS, IDC_DISCORD_NAME, IDC_DISCORD_WEB_HOOKS, IDC_BATTLEYE, IDC_VAC,
      IDC_BACKUP_ON_SHUTDOWN, IDC_BACKUP_PATH, IDC_BROWSE_BACKUP_PATH, IDC_BACKUP_TRIMMING, IDC_BACKUP_DAYS,
      IDC_SCRIPT_EXECUTE, IDC_SCRIPT_PATH, IDC_BROWSE_SCRIPT_PATH, IDC_COPY_LOCAL_IP, IDC_ADAPTER_LIST,
      IDC_SELECT_ADAPTER, IDC_GAME_PORT, IDC_RAW_UDP_PORT, IDC_QUERY_PORT, IDC_RCON_PORT, IDC_WEB_PAGE_PORT,
      IDC_MULTIHOME, IDC_MULTIHOME_IP, IDC_COPY_EXTERNAL_IP, IDC_COPY_MAC_ADDRESS, IDC_TEST_PORTS,
      IDC_REFRESH_ADAPTERS, IDC_RESTART_DAILY, IDC_RESTART_TIME, IDC_MINIMUM_UPTIME, IDC_RESTARTS_PER_DAY,
      IDC_START_IF_NOT_RUNNING, IDC_ZOMBIE_CHECK, IDC_ZOMBIE_CHECK_DELAY, IDC_WARNING_DELAY_1,
      IDC_WARNING_MESSAGE_1, IDC_WARNING_DELAY_2, IDC_WARNING_MESSAGE_2, IDC_WARNING_DELAY_3,
      IDC_WARNING_MESSAGE_3, IDC_READY_MESSAGE, IDC_RESTARTED_MESSAGE, IDC_SHUTDOWN_MESSAGE, IDC_SEND_MESSAGE,
      IDC_USER_MESSAGE, IDC_PROCESS_PRIORITY, IDC_USE_ALL_CORES, IDC_EXTRA_PARAMETERS, IDC_COPY_SERVER_INFO,
      IDC_OPEN_CONFIG_FOLDER, IDC_OPEN_LOG_FOLDER, IDC_SAVE_CHANGES, IDC_START_STOP, IDC_RESTART,
      IDC_DELAYED_RESTART, IDC_LOG_VIEW};
  // The boxes for the processor cores have consecutive ids, and the last one is included.
  for (int id = IDC_AFFINITY_FIRST; id <= IDC_AFFINITY_LAST; ++id) ids.insert(id);
  return ids;
}

// Turned into a set to match ControlsWithTooltip(). A control listed twice would count once here.
std::set<int> Registered(const WindowRig& rig) {
  const std::vector<int> ids = rig.controls->ControlsWithTooltips();
  return {ids.begin(), ids.end()};
}

// The selection has to be set before the notification is sent: the notification carries no tab
// number, so the window must ask the control for it. A real tab control does not send this
// notification when a program sets the selection, hence the call by hand.
void SelectTab(WindowRig& rig, int tab) {
  rig.controls->SetTabSelection(IDC_LOG_TABS, tab);
  rig.window.OnNotify(IDC_LOG_TABS, kTabSelectionChanged, nullptr);
}

// A missing value reads as "(none)", which keeps it apart from a value that is present but empty.
std::string RegistryValue(WindowRig& rig) {
  const auto it = rig.desktop.registry.find({hw::kRegistryKey, "Tooltips"});
  return it == rig.desktop.registry.end() ? "(none)" : it->second;
}

TEST(Tooltips, EveryListedControlHasOneWhenTheRegistryHasNoValue) {
  WindowRig rig;
  // Equality of the sets catches a control that lost its tooltip as well as one that has a tooltip
  // but is not in the list.
  EXPECT_EQ(Registered(rig), ControlsWithTooltip());
  EXPECT_TRUE(rig.controls->IsMenuChecked(IDM_SHOW_TOOLTIPS));
  EXPECT_TRUE(rig.window.TooltipsShown());

  // Texts that must stand exactly so.
  EXPECT_EQ(rig.controls->GetTooltip(IDC_DELAYED_RESTART),
            "The hourglass icon can also be used to perform a delayed restart of the server: It will fast forward "
            "in time to your first warning messages and continues from there");
  EXPECT_EQ(rig.controls->GetTooltip(IDC_START_STOP),
            "This multi-purpose button has multiple states:\n- The + icon is displayed when the server is not "
            "installed\n- The rotating blue and green arrows indicate that the server is currently busy being "
            "patched or started\n- The On/Off switch is used to Start or Stop the server\n- The STOP button "
            "indicates that the server is shutting down");
  EXPECT_EQ(rig.controls->GetTooltip(IDC_RESTARTS_PER_DAY),
            "This defines how many times your server will restart each day:\n- 1 to have the server run for 24 "
            "hours\n- 2 will restart it every 12 hours\n- 3 every 8 hours\n- 4 every 6 hours\n- etc...");
  // The boxes of the cores share one text; checking the first and the last covers both ends of the
  // id range.
  const std::string affinity =
      "You can use these check-boxes to tell Windows on which CPU cores you'd like your server to use if "
      "possible.\nAs a rule of thumb leaving the Core 0 free for Windows is a good idea";
  EXPECT_EQ(rig.controls->GetTooltip(IDC_AFFINITY_FIRST), affinity);
  EXPECT_EQ(rig.controls->GetTooltip(IDC_AFFINITY_LAST), affinity);
  // The log view has its text before any tab was selected: the one of tab 0.
  EXPECT_EQ(rig.controls->GetTooltip(IDC_LOG_VIEW),
            "This is the content of the log file of the game server\n\nYou can click on the blue icon on the "
            "bottom left to open the folder where all the logs are stored");

  // Every text explains something (no empty or placeholder text slipped in).
  for (const hw::ControlTooltip& tooltip : hw::ControlTooltips()) EXPECT_GT(tooltip.text.size(), 30u) << tooltip.control;
}

TEST(Tooltips, LogViewTextFollowsTheTab) {
  WindowRig rig;
  struct Case {
    int tab;
    const char* text;
  };
  // Tab 0 comes last on purpose of the check: the window starts with its text, so it proves
  // something only after another tab has replaced it. The line breaks are part of the exact text,
  // with \r\n for tabs 7 and 10 and a bare \n for tab 0.
  const Case cases[] = {
      {1, "This is a filtered view of the log that only shows lines containing the :Error: pattern"},
      {5, "This shows a capture of what SteamCMD printed out before the game server get launched"},
      {7, "This is a read-only view of the ServerSettings.ini file used by your game server\r\n\r\n[EXPERIMENTAL] "
          "YOU CAN NOW EDIT, USE CTRL-ENTER TO INSERT NEW LINES AND CTRL-S TO SAVE"},
      {10, "This is the content of the log file of the Hostwarden currently running\r\n\r\nThe log files are "
           "stored in the Hostwarden\\Logs sub-folder just under where you installed the launcher tool"},
      {0, "This is the content of the log file of the game server\n\nYou can click on the blue icon on the bottom "
          "left to open the folder where all the logs are stored"},
  };
  for (const Case& c : cases) {
    SelectTab(rig, c.tab);
    EXPECT_EQ(rig.controls->GetTooltip(IDC_LOG_VIEW), c.text) << "tab " << c.tab;
  }
  // Tabs 0 to 10 have a text. The number after the last one gives an empty string, so asking for
  // an unknown tab is harmless to the caller.
  for (int tab = 0; tab <= 10; ++tab) EXPECT_FALSE(hw::LogViewTooltip(tab).empty()) << tab;
  EXPECT_TRUE(hw::LogViewTooltip(11).empty());
}

// Follows one window through off and on again. The registry value, the menu's check mark and the
// registered tooltips have to change together at each click.
TEST(Tooltips, ShowTooltipsSwitchesThemAllOffAndOn) {
  WindowRig rig;
  // A tab other than the first, so that the text in place before switching off differs from the
  // one expected at the end.
  SelectTab(rig, 8);

  rig.Click(IDM_SHOW_TOOLTIPS);
  EXPECT_EQ(RegistryValue(rig), "0");
  // Switching off removes the tooltips from the controls, so none remains registered.
  EXPECT_TRUE(Registered(rig).empty());
  EXPECT_FALSE(rig.controls->IsMenuChecked(IDM_SHOW_TOOLTIPS));
  // Changing the tab while they are off gives the log view none.
  SelectTab(rig, 2);
  // An empty string is what a control without a tooltip returns. The tab change must not bring the
  // log view's text back while the others are off.
  EXPECT_EQ(rig.controls->GetTooltip(IDC_LOG_VIEW), "");

  rig.Click(IDM_SHOW_TOOLTIPS);
  EXPECT_EQ(RegistryValue(rig), "1");
  EXPECT_EQ(Registered(rig), ControlsWithTooltip());
  EXPECT_TRUE(rig.controls->IsMenuChecked(IDM_SHOW_TOOLTIPS));
  // The text is that of tab 2, chosen while the tooltips were off, and not that of tab 8 from
  // before. Switching on therefore has to look at the current tab instead of restoring the old
  // text.
  EXPECT_EQ(rig.controls->GetTooltip(IDC_LOG_VIEW), hw::LogViewTooltip(2));
}

TEST(Tooltips, RegistryValueDecidesAtCreationAndAFailedWriteKeepsTheStateRead) {
  struct Case {
    // The null pointer stands for a missing value, which the rig must leave out of the registry
    // rather than store as an empty one.
    const char* value;  // null: no value
    bool shown;
  };
  // Of these values just "0" hides the tooltips; "1", a text such as "no" and a missing value show
  // them.
  for (const Case c : {Case{"0", false}, Case{"1", true}, Case{"no", true}, Case{nullptr, true}}) {
    // The registry is filled through the rig's callback because the value has its effect when the
    // window is created; setting it on a finished rig would come too late for these checks.
    WindowRig rig([&](SubsystemRig& parts) {
      if (c.value) parts.desktop.registry[{hw::kRegistryKey, "Tooltips"}] = c.value;
    });
    EXPECT_EQ(rig.controls->IsMenuChecked(IDM_SHOW_TOOLTIPS), c.shown) << (c.value ? c.value : "none");
    EXPECT_EQ(Registered(rig).empty(), !c.shown) << (c.value ? c.value : "none");
  }

  WindowRig rig;
  // Set after the window is up, so that creation goes as usual and just the write made by the
  // click fails.
  rig.desktop.registryWritesFail = true;
  rig.Click(IDM_SHOW_TOOLTIPS);
  // A click would normally clear the check mark and remove the tooltips. As the write failed, the
  // registry still has no value, which means shown, and the window stays in step with it.
  EXPECT_TRUE(rig.controls->IsMenuChecked(IDM_SHOW_TOOLTIPS));
  EXPECT_EQ(Registered(rig), ControlsWithTooltip());
}

}  // namespace
