// The main window's own commands through in-memory controls and a scripted desktop: the copy
// buttons and the server information, the version line and the folder buttons, the map removal,
// the folder and file pickers, the adapter list and its "Select" button, the log-on menu item,
// the support page, dropped mod lists and the log view's Ctrl+A.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowRig.h"
#include "TestState.h"
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"
#include "Tools/Hostwarden/MainWindow/SettingsView.h"
#include "Tools/Hostwarden/MainWindow/WindowCommands.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

using hwtest::SubsystemRig;
using hwtest::WindowRig;
using kv::win32::AdapterInfo;

// Two adapters: three entries in the drop-down.
std::vector<AdapterInfo> TwoAdapters() {
  // The list shows one entry per address, not per adapter, so these two adapters make entries 0
  // and 1 (wired) and entry 2 (wireless). The tests below pick entries by these indexes, so a
  // changed order or an added address shifts them all.
  AdapterInfo wired;
  wired.addresses = {"192.168.1.20", "10.0.0.5"};
  wired.hardwareAddress = "00-11-22-33-44-55";
  wired.description = "Wired Ethernet";
  AdapterInfo wireless;
  wireless.addresses = {"172.16.0.2"};
  wireless.hardwareAddress = "AA-BB-CC-DD-EE-FF";
  wireless.description = "Wireless";
  return {wired, wireless};
}

// The copied text is put together from four places: the address the window holds, the ports and
// password in the settings record, the server's version and the name control. The password counts
// twice, once on its own line and once as the last part of the Steam link. When it is empty, the
// slash before it goes too and the link ends at 27016.
TEST(WindowCommands, ServerInformationTextWithAndWithoutPassword) {
  struct Case {
    const char* password;
    const char* expected;
  };
  const Case cases[] = {
      {"",
       "Direct Connect\r\n- IP and Port: 203.0.113.7:7800\r\n- Password: \r\n\r\nSteam Connect\r\n"
       "- steam://connect/203.0.113.7:27016\r\n\r\nServer Information\r\n- Name: Island of Peace\r\n"
       "- Code Version: 51234/1.0.4 (default branch)"},
      {"s3cret",
       "Direct Connect\r\n- IP and Port: 203.0.113.7:7800\r\n- Password: s3cret\r\n\r\nSteam Connect\r\n"
       "- steam://connect/203.0.113.7:27016/s3cret\r\n\r\nServer Information\r\n- Name: Island of Peace\r\n"
       "- Code Version: 51234/1.0.4 (default branch)"},
  };
  for (const Case& c : cases) {
    // A new rig for each case starts with its own clipboard, so the text of the first case can't
    // satisfy the second.
    WindowRig rig;
    rig.window.m_ExternalIP = "203.0.113.7";
    // The two ports differ on purpose: 7800 must turn up in the direct address and 27016 in the
    // Steam link, so a swap would fail.
    rig.settings.Record().m_GamePort = 7800;
    rig.settings.Record().m_QueryPort = 27016;
    rig.settings.Record().m_ServerPassword = c.password;
    hw::TestState::SetVersion(rig.server, "51234", "1.0.4");
    // The name as the window shows it, saved or not.
    rig.controls->SetText(IDC_SERVER_NAME, "Island of Peace");
    rig.Click(IDC_COPY_SERVER_INFO);
    EXPECT_EQ(rig.desktop.clipboard, c.expected) << "password '" << c.password << "'";
  }
}

// Six buttons copy the current text of a field, typed but not saved. The last three copy what the
// window holds about the network, without the label shown before it.
TEST(WindowCommands, CopyButtonsCopyWhatTheWindowShows) {
  // The adapters go in through the callback because the window lists them while it is created; set
  // afterwards, they would stay unseen until a refresh.
  WindowRig rig([](SubsystemRig& parts) { parts.desktop.adapters = TwoAdapters(); });
  struct Case {
    int button;
    int control;
  };
  const Case fields[] = {
      {IDC_COPY_SERVER_NAME, IDC_SERVER_NAME},       {IDC_COPY_SERVER_PASSWORD, IDC_SERVER_PASSWORD},
      {IDC_COPY_ADMIN_PASSWORD, IDC_ADMIN_PASSWORD}, {IDC_COPY_MOD_LIST, IDC_MOD_LIST},
      {IDC_COPY_RCON_PASSWORD, IDC_RCON_PASSWORD},   {IDC_COPY_WEB_PAGE_PASSWORD, IDC_WEB_PAGE_PASSWORD},
  };
  for (const Case& c : fields) {
    // The control's number makes each text different, so a button wired to the wrong field fails.
    // The accented letters are UTF-8 bytes and must reach the clipboard unchanged.
    const std::string text = "typed into " + std::to_string(c.control) + " \xC3\xA9t\xC3\xA9";
    rig.controls->SetText(c.control, text);
    rig.Click(c.button);
    EXPECT_EQ(rig.desktop.clipboard, text) << "button " << c.button;
  }

  rig.window.m_ExternalIP = "198.51.100.4";
  rig.Click(IDC_COPY_EXTERNAL_IP);
  EXPECT_EQ(rig.desktop.clipboard, "198.51.100.4");
  rig.Click(IDC_COPY_LOCAL_IP);
  EXPECT_EQ(rig.desktop.clipboard, "192.168.1.20");  // the first entry is chosen at creation
  rig.Click(IDC_COPY_MAC_ADDRESS);
  EXPECT_EQ(rig.desktop.clipboard, "00-11-22-33-44-55");

  // A clipboard that cannot be opened: nothing happens.
  rig.desktop.clipboardFails = true;
  rig.Click(IDC_COPY_SERVER_NAME);
  // The name field still holds its typed text, so a copy that went through would have replaced the
  // hardware address left by the previous click.
  EXPECT_EQ(rig.desktop.clipboard, "00-11-22-33-44-55");
  EXPECT_TRUE(rig.messages.empty());
}

// A click on the version line does two things: it copies the version and, if the server image
// exists, shows that file in Explorer.
TEST(WindowCommands, VersionLineAndFolderButtonsOpenExplorerOnTheirFile) {
  WindowRig rig;
  hw::TestState::SetVersion(rig.server, "51234", "1.0.4");
  // The server image is not there: the version is copied, Explorer stays shut.
  hw::TestState::SetImagePath(rig.server, rig.folder / "missing.exe");
  rig.Click(IDC_VERSION_LINE);
  EXPECT_EQ(rig.desktop.clipboard, "51234/1.0.4");
  EXPECT_TRUE(rig.desktop.explorer.empty());

  const std::string image = rig.folder / "Server.exe";
  // The file only has to exist; one byte is enough.
  hwtest::PutFile(image, "x");
  hw::TestState::SetImagePath(rig.server, image);
  rig.Click(IDC_VERSION_LINE);
  rig.Click(IDC_OPEN_LOG_FOLDER);
  rig.Click(IDC_OPEN_CONFIG_FOLDER);
  using Shown = std::pair<std::string, bool>;
  // Explorer gets the path of the file itself, not of its folder, and the calls are kept in click
  // order. The list starts with the image because the click made while it was missing added
  // nothing.
  const std::vector<Shown> expected{{image, false},
                                    {rig.Layout().m_ServerLogPath, false},
                                    {rig.Layout().m_ConfigFolder + "Engine.ini", false}};
  EXPECT_EQ(rig.desktop.explorer, expected);
}

TEST(WindowCommands, MapRemovalDropsTheShownMapAndShowsTheRest) {
  WindowRig rig;
  // Entries have the form "name|path" and are parted by commas. Dunes goes in front of the
  // built-in maps, which puts Ashreach at index 1 and Isle of Morrak at index 2.
  rig.settings.RebuildMapList("Dunes|/Game/Maps/Dunes," + std::string(SettingsRecord::kBuiltInMapList), "");
  hw::SettingsView(*rig.controls, rig.settings).ShowMapList(rig.settings.Record());
  // Taken before the removal, to be compared with the record afterwards.
  const std::string startupName = rig.settings.Record().m_StartupMapName;

  // The operator picks the second map: the drop-down copies it into its edit part.
  rig.SelectItem(IDC_STARTUP_MAP, 1);
  EXPECT_EQ(rig.controls->GetText(IDC_STARTUP_MAP), "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox");
  // Typed around with blanks, as an operator might leave it.
  rig.controls->SetText(IDC_STARTUP_MAP, " Ashreach |/Game/Maps/TarvokSandbox/TarvokSandbox");
  rig.Click(IDC_REMOVE_MAP);

  // With the middle entry gone, one comma is left between the other two. The record and the
  // drop-down must agree, so both are checked.
  EXPECT_EQ(rig.settings.Record().m_MapList,
            "Dunes|/Game/Maps/Dunes,Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak");
  const std::vector<std::string> items{"Dunes|/Game/Maps/Dunes",
                                       "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak"};
  EXPECT_EQ(rig.controls->Get(IDC_STARTUP_MAP).items, items);
  // The removed map can't stay in the edit part, so the first remaining entry is selected and its
  // text shown.
  EXPECT_EQ(rig.controls->GetSelection(IDC_STARTUP_MAP), 0);
  EXPECT_EQ(rig.controls->GetText(IDC_STARTUP_MAP), "Dunes|/Game/Maps/Dunes");
  // The startup map stays what was saved until the next save.
  EXPECT_EQ(rig.settings.Record().m_StartupMapName, startupName);

  // An empty map field removes nothing.
  rig.controls->SetText(IDC_STARTUP_MAP, "");
  rig.Click(IDC_REMOVE_MAP);
  EXPECT_EQ(rig.controls->Get(IDC_STARTUP_MAP).items, items);
}

TEST(WindowCommands, PickersFillTheirFieldAndCancelLeavesIt) {
  WindowRig rig;
  // The saved folder differs from the text in the field, so the check of the picker's start folder
  // below can tell which of the two was used.
  rig.settings.Record().m_BackupPath = "D:\\Backups\\Saved";
  rig.controls->SetText(IDC_BACKUP_PATH, "typed");
  rig.controls->SetText(IDC_SCRIPT_PATH, "C:\\Scripts\\before.bat");

  // No answer has been scripted yet, so both pickers come back cancelled and both fields must keep
  // their text.
  rig.Click(IDC_BROWSE_BACKUP_PATH);  // cancelled
  rig.Click(IDC_BROWSE_SCRIPT_PATH);  // cancelled
  EXPECT_EQ(rig.controls->GetText(IDC_BACKUP_PATH), "typed");
  EXPECT_EQ(rig.controls->GetText(IDC_SCRIPT_PATH), "C:\\Scripts\\before.bat");

  rig.desktop.folderAnswer = "E:\\Backups";
  rig.desktop.fileAnswer = "C:\\Scripts\\after.py";
  rig.Click(IDC_BROWSE_BACKUP_PATH);
  rig.Click(IDC_BROWSE_SCRIPT_PATH);
  EXPECT_EQ(rig.controls->GetText(IDC_BACKUP_PATH), "E:\\Backups");
  EXPECT_EQ(rig.controls->GetText(IDC_SCRIPT_PATH), "C:\\Scripts\\after.py");

  // Cancelled pickers are recorded as well, hence two of each. Index 0 is the cancelled one,
  // opened while the fields still held their first texts. The size is asserted because the next
  // lines index into the list.
  ASSERT_EQ(rig.desktop.folderPickers.size(), 2u);
  EXPECT_EQ(rig.desktop.folderPickers[0].title, "Select backup folder");
  EXPECT_EQ(rig.desktop.folderPickers[0].initialFolder, "D:\\Backups\\Saved");  // the saved folder
  ASSERT_EQ(rig.desktop.filePickers.size(), 2u);
  // The script picker starts in the folder part of the path in its field: "C:\Scripts\before.bat"
  // gives "C:\Scripts\", with the backslash kept.
  EXPECT_EQ(rig.desktop.filePickers[0].initialFolder, "C:\\Scripts\\");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"All", "*.*"}, {"Batch scripts", "*.BAT"}, {"Executable Programs", "*.EXE"}, {"Python Scripts", "*.PY"}};
  // Copied into pairs so that one comparison covers names, patterns and their order.
  std::vector<std::pair<std::string, std::string>> filters;
  for (const kv::win32::FileTypeFilter& f : rig.desktop.filePickers[0].filters) filters.emplace_back(f.name, f.pattern);
  EXPECT_EQ(filters, expected);
}

TEST(WindowCommands, AdapterListShowsEveryAddressAndFollowsTheChoice) {
  WindowRig rig([](SubsystemRig& parts) { parts.desktop.adapters = TwoAdapters(); });
  // Each line is the address, " on " and the adapter's description, so an adapter with two
  // addresses is listed twice.
  const std::vector<std::string> lines{"192.168.1.20 on Wired Ethernet", "10.0.0.5 on Wired Ethernet",
                                       "172.16.0.2 on Wireless"};
  EXPECT_EQ(rig.controls->Get(IDC_ADAPTER_LIST).items, lines);
  EXPECT_EQ(rig.controls->GetSelection(IDC_ADAPTER_LIST), 0);
  EXPECT_EQ(rig.controls->GetText(IDC_MAC_ADDRESS), "Mac/Hardware Address: 00-11-22-33-44-55");
  EXPECT_EQ(rig.controls->GetText(IDC_EXTERNAL_IP), "External IP: ");

  // This stands for the operator's own pick: the address, the hardware address and its label must
  // all follow. Entry 2 is the only one on the wireless adapter, so the hardware address has to
  // change too.
  rig.SelectItem(IDC_ADAPTER_LIST, 2);
  EXPECT_EQ(rig.window.m_LocalIP, "172.16.0.2");
  EXPECT_EQ(rig.window.m_LocalMAC, "AA-BB-CC-DD-EE-FF");
  EXPECT_EQ(rig.controls->GetText(IDC_MAC_ADDRESS), "Mac/Hardware Address: AA-BB-CC-DD-EE-FF");

  // "Refresh Information": listed again; the choice stays while the list still has it, else the
  // first entry is taken.
  rig.Click(IDC_REFRESH_ADAPTERS);
  // One listing at creation and one for the button.
  EXPECT_EQ(rig.desktop.adapterListings, 2);
  EXPECT_EQ(rig.controls->GetSelection(IDC_ADAPTER_LIST), 2);
  // This takes away the wireless adapter and with it the chosen 172.16.0.2. Two entries are left,
  // so index 2 no longer exists and the choice falls back to entry 0.
  rig.desktop.adapters.pop_back();
  rig.Click(IDC_REFRESH_ADAPTERS);
  EXPECT_EQ(rig.controls->GetItemCount(IDC_ADAPTER_LIST), 2);
  EXPECT_EQ(rig.controls->GetSelection(IDC_ADAPTER_LIST), 0);
  EXPECT_EQ(rig.window.m_LocalIP, "192.168.1.20");
  // The addresses are kept in the order of the lines in the list, one for each entry.
  EXPECT_EQ(rig.window.m_AdapterAddresses, (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
}

TEST(WindowCommands, AdapterSelectedByALoadedAddressBecomesTheChosenEntry) {
  WindowRig rig([](SubsystemRig& parts) { parts.desktop.adapters = TwoAdapters(); });
  // A multihome address read from Engine.ini selects its entry; the drop-down sends no
  // notification for that.
  rig.controls->SetSelection(IDC_ADAPTER_LIST, 2);
  // The refresh has to bring the window's address, hardware address and label in line with the
  // selection, since no pick by the operator does it here.
  rig.window.RefreshWindow();
  rig.Click(IDC_COPY_LOCAL_IP);
  EXPECT_EQ(rig.desktop.clipboard, "172.16.0.2");
  rig.Click(IDC_COPY_MAC_ADDRESS);
  EXPECT_EQ(rig.desktop.clipboard, "AA-BB-CC-DD-EE-FF");
  EXPECT_EQ(rig.controls->GetText(IDC_MAC_ADDRESS), "Mac/Hardware Address: AA-BB-CC-DD-EE-FF");
}

TEST(WindowCommands, SelectButtonTakesAValidAddressAndRefusesAnythingElse) {
  WindowRig rig([](SubsystemRig& parts) { parts.desktop.adapters = TwoAdapters(); });
  // Entry 1 is the second address of the first adapter, which shows that the address of the chosen
  // line is taken and not simply the adapter's first one.
  rig.SelectItem(IDC_ADAPTER_LIST, 1);
  rig.Click(IDC_SELECT_ADAPTER);
  EXPECT_TRUE(rig.controls->IsChecked(IDC_MULTIHOME));
  EXPECT_EQ(rig.controls->GetText(IDC_MULTIHOME_IP), "10.0.0.5");
  EXPECT_TRUE(rig.messages.empty());

  // Lines that do not start with a dotted IPv4 address, and an empty drop-down.
  const char* kError = "Something strange happened: The Adapter selector does not seem to have a valid IP address?";
  // An IPv6 address, an address with three parts only, and no adapter at all. Each gets its own
  // window, so exactly one message is expected every time.
  for (const char* address : {"fe80::1", "192.168.1", ""}) {
    WindowRig other([&](SubsystemRig& parts) {
      // The empty string stands for the case without adapters: the list is left as it is and the
      // drop-down has no entry.
      if (*address) {
        AdapterInfo odd;
        odd.addresses = {address};
        odd.description = "Odd";
        parts.desktop.adapters = {odd};
      }
    });
    other.Click(IDC_SELECT_ADAPTER);
    // A refusal must change nothing: the box stays clear and the address field empty, so no
    // half-made multihome setting is left behind.
    EXPECT_FALSE(other.controls->IsChecked(IDC_MULTIHOME)) << address;
    EXPECT_EQ(other.controls->GetText(IDC_MULTIHOME_IP), "") << address;
    EXPECT_EQ(other.messages, std::vector<std::string>{kError}) << address;
  }
}

TEST(WindowCommands, LaunchOnLoginTogglesThisInstallationsValue) {
  WindowRig rig;
  // The value's name is derived from the server folder, so the test looks it up the same way
  // instead of spelling it out.
  const std::pair<std::string, std::string> value{hw::kRunKey,
                                                  hw::LaunchOnLoginValueName(rig.Layout().m_ServerFolder)};
  EXPECT_FALSE(rig.controls->IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  rig.Click(IDM_LAUNCH_ON_LOGIN);
  // Asserted before the lookup below, because operator[] on a map adds an empty entry for a
  // missing key and would hide the failure.
  ASSERT_EQ(rig.desktop.registry.count(value), 1u);
  EXPECT_EQ(rig.desktop.registry[value], rig.desktop.commandLine);
  EXPECT_TRUE(rig.controls->IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  rig.Click(IDM_LAUNCH_ON_LOGIN);
  EXPECT_EQ(rig.desktop.registry.count(value), 0u);
  EXPECT_FALSE(rig.controls->IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  // A write that fails: the mark shows what the registry holds.
  rig.desktop.registryWritesFail = true;
  rig.Click(IDM_LAUNCH_ON_LOGIN);
  EXPECT_FALSE(rig.controls->IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  // A window created while the value exists shows it checked.
  WindowRig later([&](SubsystemRig& parts) {
    // The text "x" is no real command line: the presence of the value alone sets the mark. It has
    // to be there before the window reads the registry at creation, hence the callback.
    parts.desktop.registry[{hw::kRunKey, hw::LaunchOnLoginValueName(parts.installation.Layout().m_ServerFolder)}] =
        "x";
  });
  EXPECT_TRUE(later.controls->IsMenuChecked(IDM_LAUNCH_ON_LOGIN));
}

TEST(WindowCommands, SupportPageAndAboutBox) {
  WindowRig rig;
  rig.Click(IDM_HELP_SUPPORT);
  EXPECT_EQ(rig.desktop.browsed, std::vector<std::string>{hw::kSupportPageUrl});
  EXPECT_TRUE(rig.messages.empty());

  rig.Click(IDM_HELP_ABOUT);
  // The support page showed no message, so the About text must be the only one.
  EXPECT_EQ(rig.messages, std::vector<std::string>{"Ostrova Hostwarden\n\nTarvok Veyl Edition\nVersion 1.7.3"});
}

TEST(WindowCommands, CreationSetsPlaceholdersButtonIconsAndSizing) {
  WindowRig rig;
  struct Placeholder {
    int control;
    const char* text;
  };
  const Placeholder placeholders[] = {
      {IDC_SERVER_NAME, "Name of your server, will appear in the server browser"},
      {IDC_SERVER_PASSWORD, "This will be asked to anyone trying to join the server"},
      {IDC_ADMIN_PASSWORD, "Password to access the in-game admin settings page"},
      {IDC_MOD_LIST, "Comma separated list of mod id (from the Workshop), or local .pak path"},
      {IDC_GAME_PORT, "Default: 7777"},
      {IDC_RAW_UDP_PORT, "Default: 7778"},
      {IDC_QUERY_PORT, "Default: 27015"},
      {IDC_MULTIHOME_IP, "Multihome IP"},
      {IDC_RCON_PORT, "Default: 25575"},
      {IDC_RCON_PASSWORD, "Remote Console Password"},
      {IDC_USER_MESSAGE, "Type here the message you wish to send to all players"},
      {IDC_WEB_PAGE_PORT, "Default: 80"},
      {IDC_READY_MESSAGE, "Server Ready message (Discord only)"},
      {IDC_RESTARTED_MESSAGE, "Manual Restart message (Discord only)"},
      {IDC_SHUTDOWN_MESSAGE, "Manual Shutdown message (Discord only)"},
      {IDC_WARNING_MESSAGE_1, "First Rcon message before shutdown"},
      {IDC_WARNING_MESSAGE_2, "Second Rcon message before shutdown"},
      {IDC_WARNING_MESSAGE_3, "Third Rcon message before shutdown"},
  };
  // The cue banner is checked rather than the control's text; the control's number in the output
  // names the failing row.
  for (const Placeholder& p : placeholders) EXPECT_EQ(rig.controls->Get(p.control).cueBanner, p.text) << p.control;

  // The buttons that copy a single value share the plain clipboard; the server information button
  // has an icon of its own.
  const std::pair<int, int> icons[] = {
      {IDC_OPEN_CONFIG_FOLDER, IDI_FOLDER_GEAR},       {IDC_OPEN_LOG_FOLDER, IDI_FOLDER_DOCUMENT},
      {IDC_COPY_SERVER_INFO, IDI_CLIPBOARD_CHECKLIST}, {IDC_DELAYED_RESTART, IDI_HOURGLASS},
      {IDC_COPY_EXTERNAL_IP, IDI_CLIPBOARD},           {IDC_COPY_LOCAL_IP, IDI_CLIPBOARD},
      {IDC_COPY_MAC_ADDRESS, IDI_CLIPBOARD},           {IDC_COPY_SERVER_NAME, IDI_CLIPBOARD},
      {IDC_COPY_SERVER_PASSWORD, IDI_CLIPBOARD},       {IDC_COPY_ADMIN_PASSWORD, IDI_CLIPBOARD},
      {IDC_COPY_MOD_LIST, IDI_CLIPBOARD},              {IDC_COPY_RCON_PASSWORD, IDI_CLIPBOARD},
      {IDC_COPY_WEB_PAGE_PASSWORD, IDI_CLIPBOARD},
  };
  for (const auto& [control, icon] : icons) EXPECT_EQ(rig.controls->GetIcon(control), icon) << control;

  // Only the height grows: the log view takes it and the status bar stays at the bottom, as wide
  // as the window.
  using Controls = kv::win32::DialogControls;
  EXPECT_TRUE(rig.controls->IsSizeFixed());
  // The braces turn the flag into an unsigned value, so both sides of the comparison have the same
  // type.
  EXPECT_EQ(rig.controls->Get(IDC_LOG_VIEW).anchors, unsigned{Controls::kAnchorGrowHeight});
  EXPECT_EQ(rig.controls->Get(IDC_STATUS_BAR).anchors, unsigned{Controls::kAnchorMoveDown | Controls::kAnchorGrowWidth});
}

TEST(WindowCommands, DroppedModListIsAskedForAndOtherFilesAreIgnored) {
  WindowRig rig;
  // The upper-case extension is deliberate: this name must still be recognised, while "mods.txt"
  // is ignored despite its extension.
  const std::string modList = rig.folder / "ModList.TXT";
  const std::string other = rig.folder / "mods.txt";
  // One id per line. The lines are joined with commas, and the line break at the end must not
  // leave a trailing comma.
  hwtest::PutFile(modList, "123456789\r\n987654321\r\n");
  hwtest::PutFile(other, "555\r\n");
  rig.controls->SetText(IDC_MOD_LIST, "1");

  rig.answer = kv::sys::mb::kAnswerNo;
  // The ignored file comes first, so it must be skipped without ending the search. Only the mod
  // list raises the question, and "No" leaves the field at "1".
  rig.window.OnDropFiles({other, modList});
  const std::string question = "Are you sure you want to set '123456789,987654321' as your new mod list";
  EXPECT_EQ(rig.messages, std::vector<std::string>{question});
  EXPECT_EQ(rig.controls->GetText(IDC_MOD_LIST), "1");

  rig.answer = kv::sys::mb::kAnswerYes;
  // Now the mod list comes first and the ignored file must not ask again. The messages add up over
  // both drops, hence the same question twice. "Yes" replaces the old "1" instead of adding to it.
  rig.window.OnDropFiles({modList, other});
  EXPECT_EQ(rig.messages, (std::vector<std::string>{question, question}));
  EXPECT_EQ(rig.controls->GetText(IDC_MOD_LIST), "123456789,987654321");
}

TEST(WindowCommands, CtrlASelectsTheWholeLogView) {
  WindowRig rig;
  rig.controls->SetText(IDC_LOG_VIEW, "line 1\r\nline 2");
  // The result tells whether the key was taken: Ctrl+A is, Ctrl+B is not.
  EXPECT_TRUE(rig.controls->PressControlKey(IDC_LOG_VIEW, 'A'));
  EXPECT_TRUE(rig.controls->Get(IDC_LOG_VIEW).allSelected);
  EXPECT_FALSE(rig.controls->PressControlKey(IDC_LOG_VIEW, 'B'));
}

}  // namespace
