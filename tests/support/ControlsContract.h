#pragma once
// What the program relies on from the main window's controls, as one set of cases that runs
// against every backend of kv::win32::DialogControls: the in-memory table the unit tests use and
// the real Win32 controls of the main dialog (under Wine). Whatever the in-memory backend
// accepts, the real one must show the same way; a case that passes on one and fails on the other
// marks a difference the unit tests would otherwise hide.
//
// Each test executable includes this header once, names its backends and instantiates the suite
// inside namespace hwtest:
//
//   namespace hwtest {
//   INSTANTIATE_TEST_SUITE_P(Backend, DialogControlsContract,
//                            ::testing::Values(ControlsFactory{"Memory", MakeMemory}), ControlsFactoryName);
//   }
//
// The cases use the controls of the main dialog by their names in Resource.h, so a backend
// must hold that dialog's controls (the in-memory one holds any id).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/DialogControls.h"

namespace hwtest {

// One backend under test: the main dialog's controls, and what the interface itself does not
// read back.
class ControlsBackend {
 public:
  virtual ~ControlsBackend() = default;
  virtual kv::win32::DialogControls& Controls() = 0;
  // Whether the edit box refuses typing.
  virtual bool IsReadOnly(int id) const = 0;
};

struct ControlsFactory {
  const char* name;
  std::function<std::unique_ptr<ControlsBackend>()> make;
};

inline void PrintTo(const ControlsFactory& factory, std::ostream* out) { *out << factory.name; }

inline std::string ControlsFactoryName(const ::testing::TestParamInfo<ControlsFactory>& info) {
  return info.param.name;
}

class DialogControlsContract : public ::testing::TestWithParam<ControlsFactory> {
 protected:
  void SetUp() override {
    m_Backend = GetParam().make();
    ASSERT_TRUE(m_Backend);
  }
  kv::win32::DialogControls& C() { return m_Backend->Controls(); }
  ControlsBackend& Backend() { return *m_Backend; }

  // Text of `lines` lines "line 0" ... joined by CR LF, as the log view shows them.
  static std::string Lines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += (i ? "\r\n" : "") + std::string("line ") + std::to_string(i);
    return text;
  }

  static constexpr std::uint64_t kSecond = 10'000'000;
  static constexpr std::uint64_t kDay = 86'400 * kSecond;

 private:
  std::unique_ptr<ControlsBackend> m_Backend;
};

// ---- Texts ----

TEST_P(DialogControlsContract, TextsRoundTripAsUtf8) {
  const std::string texts[] = {
      "Plain server name",
      "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 Tarvok \xE2\x9C\x93",  // Grüße – Tarvok ✓
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                      // three CJK letters
      "a face \xF0\x9F\x98\x80 beyond the first plane",            // one UTF-16 surrogate pair
      std::string(300, 'm') + ",123",                               // longer than the box is wide
      "",
  };
  for (int id : {IDC_SERVER_NAME, IDC_MOD_LIST, IDC_VERSION_LINE, IDC_STARTUP_MAP, IDC_USER_MESSAGE}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::to_string(id) + " '" + text.substr(0, 40) + "'");
      C().SetText(id, text);
      EXPECT_EQ(C().GetText(id), text);
    }
    // Emptied after holding text.
    C().SetText(id, "something");
    C().SetText(id, "");
    EXPECT_EQ(C().GetText(id), "") << id;
  }
  C().SetText(IDC_LOG_VIEW, "first\r\nsecond \xE2\x9C\x93\r\n");
  EXPECT_EQ(C().GetText(IDC_LOG_VIEW), "first\r\nsecond \xE2\x9C\x93\r\n");
  C().SetText(IDC_STATUS_BAR, "Server is running (Restart in 5 hours)");
  EXPECT_EQ(C().GetText(IDC_STATUS_BAR), "Server is running (Restart in 5 hours)");
}

TEST_P(DialogControlsContract, CaptionRoundTripsAsUtf8) {
  for (const std::string caption : {"Tarvok Veyl - Hostwarden 1.7.3 - Live",
                                    "Tarvok Veyl - Hostwarden 1.7.3 - \xC3\x84ther - (PID:4321) - Public Beta", ""}) {
    C().SetCaption(caption);
    EXPECT_EQ(C().GetCaption(), caption);
  }
}

// ---- Check boxes and enabling ----

TEST_P(DialogControlsContract, CheckBoxesHoldTheirMark) {
  for (int id : {IDC_VAC, IDC_VALIDATE_FILES, IDC_AFFINITY_FIRST + 3, IDC_AFFINITY_LAST}) {
    SCOPED_TRACE(id);
    C().SetChecked(id, false);
    EXPECT_FALSE(C().IsChecked(id));
    C().SetChecked(id, true);
    EXPECT_TRUE(C().IsChecked(id));
    C().SetChecked(id, true);
    EXPECT_TRUE(C().IsChecked(id));
    // A disabled box keeps and takes its mark (the processor boxes of missing processors).
    C().Enable(id, false);
    EXPECT_TRUE(C().IsChecked(id));
    C().SetChecked(id, false);
    EXPECT_FALSE(C().IsChecked(id));
    C().SetChecked(id, true);
    EXPECT_TRUE(C().IsChecked(id));
    C().Enable(id, true);
    C().SetChecked(id, false);
    EXPECT_FALSE(C().IsChecked(id));
  }
}

TEST_P(DialogControlsContract, ControlsAreEnabledAndDisabled) {
  for (int id : {IDC_START_STOP, IDC_GAME_PORT, IDC_SERVER_REGION, IDC_RESTART_TIME, IDC_AFFINITY_FIRST + 9,
                 IDC_TEST_PORTS}) {
    SCOPED_TRACE(id);
    C().Enable(id, true);
    EXPECT_TRUE(C().IsEnabled(id));
    C().Enable(id, false);
    EXPECT_FALSE(C().IsEnabled(id));
    C().Enable(id, false);
    EXPECT_FALSE(C().IsEnabled(id));
    C().Enable(id, true);
    EXPECT_TRUE(C().IsEnabled(id));
  }
}

// ---- Drop-downs ----

TEST_P(DialogControlsContract, DropDownsListTheirItemsInTheOrderAdded) {
  for (int id : {IDC_SERVER_REGION, IDC_STARTUP_MAP, IDC_USER_MESSAGE}) {
    SCOPED_TRACE(id);
    C().ClearItems(id);
    EXPECT_EQ(C().GetItemCount(id), 0);
    EXPECT_EQ(C().GetSelection(id), -1);
    EXPECT_EQ(C().GetItemText(id, 0), "");
    const std::vector<std::string> items = {"Zeta|/Game/Z", "Alpha", "\xC3\x84ther|/Game/\xC3\x84", "Alpha"};
    for (const std::string& item : items) C().AddItem(id, item);
    ASSERT_EQ(C().GetItemCount(id), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(C().GetItemText(id, i), items[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(C().GetItemText(id, 4), "");
    EXPECT_EQ(C().GetItemText(id, -1), "");
    EXPECT_EQ(C().GetSelection(id), -1);  // adding selects nothing
    C().ClearItems(id);
    EXPECT_EQ(C().GetItemCount(id), 0);
  }
}

TEST_P(DialogControlsContract, ADropDownsSelectionShowsItsItem) {
  for (int id : {IDC_SERVER_REGION, IDC_STARTUP_MAP}) {
    SCOPED_TRACE(id);
    C().ClearItems(id);
    for (const char* item : {"0 - Europe", "1 - North America", "2 - Asia"}) C().AddItem(id, item);
    C().SetSelection(id, 1);
    EXPECT_EQ(C().GetSelection(id), 1);
    EXPECT_EQ(C().GetText(id), "1 - North America");
    C().SetSelection(id, 2);
    EXPECT_EQ(C().GetSelection(id), 2);
    EXPECT_EQ(C().GetText(id), "2 - Asia");

    // No selection: nothing selected and nothing shown. (An index beyond the list is left out:
    // Wine keeps the selection where Windows is documented to clear it, and the program never
    // asks for one.)
    C().SetSelection(id, -1);
    EXPECT_EQ(C().GetSelection(id), -1);
    EXPECT_EQ(C().GetText(id), "");

    // Emptying the list empties what is shown.
    C().SetSelection(id, 0);
    C().ClearItems(id);
    EXPECT_EQ(C().GetSelection(id), -1);
    EXPECT_EQ(C().GetText(id), "");
  }
}

// The map and user message drop-downs take typed text besides their items.
TEST_P(DialogControlsContract, AnEditableDropDownKeepsTypedText) {
  for (int id : {IDC_STARTUP_MAP, IDC_USER_MESSAGE}) {
    SCOPED_TRACE(id);
    C().ClearItems(id);
    C().AddItem(id, "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox");
    C().AddItem(id, "Isle of Morrak|/Game/DLC");
    C().SetText(id, "Typed|/Game/Typed");
    EXPECT_EQ(C().GetText(id), "Typed|/Game/Typed");
    EXPECT_EQ(C().GetSelection(id), -1);
    EXPECT_EQ(C().GetItemCount(id), 2);

    // As the window shows a list: the first item selected and copied into the edit part.
    C().SetSelection(id, 0);
    C().SetText(id, C().GetItemText(id, 0));
    EXPECT_EQ(C().GetSelection(id), 0);
    EXPECT_EQ(C().GetText(id), "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox");

    C().SetText(id, "Server restarting in 5 minutes \xE2\x9C\x93");
    EXPECT_EQ(C().GetText(id), "Server restarting in 5 minutes \xE2\x9C\x93");
    EXPECT_EQ(C().GetSelection(id), 0);
    EXPECT_EQ(C().GetItemText(id, 0), "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox");  // the items stay
  }
}

// ---- Time pickers ----

// The program keeps times of day and durations as small counts of 100-ns ticks from 1601-01-01
// (6 hours is 6 x 3600 x 10^7), and reads the window's pickers back as their full value.
TEST_P(DialogControlsContract, TimePickersReturnWhatWasSet) {
  const std::uint64_t times[] = {
      0,                                                   // 00:00:00 of the first day
      6 * 3600 * kSecond,                                  // 06:00:00, the restart time's default
      10 * 60 * kSecond,                                   // 00:10, a warning delay
      (23 * 3600 + 59 * 60 + 59) * kSecond,                // the last second of the day
      kDay + 6 * 3600 * kSecond,                           // 06:00 as a settings file keeps it
      3 * kDay + 30 * 60 * kSecond,                        // a duration of a few days
      133'594'528'890'000'000ULL,                          // 2024-05-06 07:08:09, a full date
      94'354'848'000'000'000ULL,                           // 1900-01-01 00:00:00
      133'594'528'891'230'000ULL,                          // a full date with 123 ms
  };
  for (int id : {IDC_RESTART_TIME, IDC_WARNING_DELAY_1}) {
    for (std::uint64_t time : times) {
      SCOPED_TRACE(std::to_string(id) + " " + std::to_string(time));
      C().SetTime(id, time);
      EXPECT_EQ(C().GetTime(id), time);
    }
  }
}

// The display format changes what is shown, not the value.
TEST_P(DialogControlsContract, ATimePickersFormatKeepsItsValue) {
  const std::uint64_t time = (6 * 3600 + 30 * 60 + 15) * kSecond;
  C().SetTimeFormat(IDC_WARNING_DELAY_2, "HH:mm");
  C().SetTime(IDC_WARNING_DELAY_2, time);
  EXPECT_EQ(C().GetTime(IDC_WARNING_DELAY_2), time);
  C().SetTimeFormat(IDC_WARNING_DELAY_2, "HH:mm:ss");
  EXPECT_EQ(C().GetTime(IDC_WARNING_DELAY_2), time);
  C().SetTime(IDC_MINIMUM_UPTIME, 2 * 3600 * kSecond);
  C().SetTimeFormat(IDC_MINIMUM_UPTIME, "HH:mm:ss");
  EXPECT_EQ(C().GetTime(IDC_MINIMUM_UPTIME), 2 * 3600 * kSecond);
}

// Each picker holds its own value.
TEST_P(DialogControlsContract, TimePickersAreIndependent) {
  const int pickers[] = {IDC_RESTART_TIME,    IDC_MINIMUM_UPTIME,  IDC_ZOMBIE_CHECK_DELAY,     IDC_WARNING_DELAY_1,
                         IDC_WARNING_DELAY_2, IDC_WARNING_DELAY_3, IDC_BACKGROUND_CHECK_PERIOD};
  std::uint64_t minutes = 1;
  for (int id : pickers) C().SetTime(id, (minutes++) * 60 * kSecond);
  minutes = 1;
  for (int id : pickers) EXPECT_EQ(C().GetTime(id), (minutes++) * 60 * kSecond) << id;
}

// ---- Icons, menu check marks ----

TEST_P(DialogControlsContract, ButtonsAndStaticsShowTheIconSet) {
  for (const auto& [id, icon] : {std::pair{IDC_START_STOP, IDI_SWITCH_ON}, std::pair{IDC_DELAYED_RESTART, IDI_HOURGLASS},
                                 std::pair{IDC_COPY_SERVER_NAME, IDI_CLIPBOARD},
                                 std::pair{IDC_SERVER_NAME_STATUS, IDI_LIGHT_GREEN}}) {
    SCOPED_TRACE(id);
    C().SetIcon(id, icon);
    EXPECT_EQ(C().GetIcon(id), icon);
    C().SetIcon(id, icon);
    EXPECT_EQ(C().GetIcon(id), icon);
  }
  C().SetIcon(IDC_START_STOP, IDI_SWITCH_OFF);
  EXPECT_EQ(C().GetIcon(IDC_START_STOP), IDI_SWITCH_OFF);
  EXPECT_EQ(C().GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS);  // the others keep theirs
  C().SetIcon(IDC_START_STOP, 0);
  EXPECT_EQ(C().GetIcon(IDC_START_STOP), 0);
}

TEST_P(DialogControlsContract, MenuItemsHoldTheirCheckMark) {
  for (int id : {IDM_USE_PUBLIC_BETA, IDM_LIVE_MODS_ON_PUBLIC_BETA, IDM_LAUNCH_ON_LOGIN, IDM_SHOW_TOOLTIPS}) {
    SCOPED_TRACE(id);
    C().SetMenuChecked(id, true);
    EXPECT_TRUE(C().IsMenuChecked(id));
    C().SetMenuChecked(id, false);
    EXPECT_FALSE(C().IsMenuChecked(id));
  }
  C().SetMenuChecked(IDM_USE_PUBLIC_BETA, true);
  EXPECT_FALSE(C().IsMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA));
  EXPECT_FALSE(C().IsMenuChecked(49999));  // no such item
}

// ---- Tabs ----

TEST_P(DialogControlsContract, TabsKeepTheirCaptionsAndSelection) {
  const int id = IDC_LOG_TABS;
  EXPECT_EQ(C().GetTabSelection(id), -1);  // no tab yet
  EXPECT_EQ(C().GetTabCaption(id, 0), "");
  const std::vector<std::string> captions = {"Server Log", "Errors", "Players", "\xC3\x9C" "bersicht", "Launcher",
                                             "Launcher"};
  for (std::size_t i = 0; i < captions.size(); ++i) C().AddTab(id, captions[i], static_cast<int>(i % 3));
  EXPECT_EQ(C().GetTabSelection(id), 0);  // the first tab added is selected
  for (std::size_t i = 0; i < captions.size(); ++i) EXPECT_EQ(C().GetTabCaption(id, static_cast<int>(i)), captions[i]);
  EXPECT_EQ(C().GetTabCaption(id, 6), "");

  C().SetTabSelection(id, 3);
  EXPECT_EQ(C().GetTabSelection(id), 3);
  C().SetTabSelection(id, 5);
  EXPECT_EQ(C().GetTabSelection(id), 5);

  C().SetTabCaption(id, 2, "Players (3)");
  EXPECT_EQ(C().GetTabCaption(id, 2), "Players (3)");
  EXPECT_EQ(C().GetTabCaption(id, 1), "Errors");
  EXPECT_EQ(C().GetTabSelection(id), 5);  // a caption change keeps the selection
  C().SetTabCaption(id, 9, "nowhere");
  EXPECT_EQ(C().GetTabCaption(id, 5), "Launcher");
}

// ---- The log view: a multi-line, read-only edit ----

TEST_P(DialogControlsContract, MultiLineEditScrolls) {
  const int id = IDC_LOG_VIEW;
  const std::string text = Lines(200);
  C().SetText(id, text);
  EXPECT_EQ(C().GetFirstVisibleLine(id), 0);  // new text shows its first line
  EXPECT_FALSE(C().IsLastLineVisible(id));

  C().ScrollToEnd(id);
  EXPECT_TRUE(C().IsLastLineVisible(id));
  const int lastPage = C().GetFirstVisibleLine(id);
  EXPECT_GT(lastPage, 150);
  EXPECT_LT(lastPage, 200);

  C().ScrollToLine(id, 20);
  EXPECT_EQ(C().GetFirstVisibleLine(id), 20);
  EXPECT_FALSE(C().IsLastLineVisible(id));
  C().ScrollToLine(id, 10);  // back up
  EXPECT_EQ(C().GetFirstVisibleLine(id), 10);

  // The same text again keeps the place; other text starts at its top.
  C().SetText(id, text);
  EXPECT_EQ(C().GetFirstVisibleLine(id), 10);
  C().SetText(id, text + "\r\nline 200");
  EXPECT_EQ(C().GetFirstVisibleLine(id), 0);

  // Scrolling stops where the last line is at the bottom, and at the top.
  C().ScrollToLine(id, 100000);
  EXPECT_TRUE(C().IsLastLineVisible(id));
  EXPECT_EQ(C().GetFirstVisibleLine(id), lastPage + 1);
  C().ScrollToLine(id, -5);
  EXPECT_EQ(C().GetFirstVisibleLine(id), 0);
}

// A log view grows by appending: the text is the old text and the new, the last line shows, and
// no length limit cuts it (the default limit of an edit is 30000 characters).
TEST_P(DialogControlsContract, AppendedTextGoesAtTheEndAndShowsTheLastLine) {
  const int id = IDC_LOG_VIEW;
  const std::string text = Lines(200);
  C().SetText(id, text);
  C().AppendText(id, "\r\nline 200 é");
  EXPECT_EQ(C().GetText(id), text + "\r\nline 200 é");
  EXPECT_TRUE(C().IsLastLineVisible(id));
  C().AppendText(id, "");
  EXPECT_EQ(C().GetText(id), text + "\r\nline 200 é");

  const std::string big = Lines(4000);  // about 40000 characters
  ASSERT_GT(big.size(), 30000u);
  C().SetText(id, big);
  for (int i = 0; i < 3; ++i) C().AppendText(id, "\r\nmore " + std::to_string(i));
  EXPECT_EQ(C().GetText(id), big + "\r\nmore 0\r\nmore 1\r\nmore 2");
  EXPECT_TRUE(C().IsLastLineVisible(id));
}

// The change count tells a reader whether the values may have changed since it last read them:
// every setter counts; reading does not, nor does a line added to a read-only log view (the
// window adds one for each line the server writes, and would otherwise read every value again).
TEST_P(DialogControlsContract, TheChangeCountGrowsWithValuesNotWithALogViewsLines) {
  C().SetReadOnly(IDC_LOG_VIEW, true);
  C().SetText(IDC_LOG_VIEW, Lines(3));
  const std::uint64_t before = C().ChangeCount();
  C().AppendText(IDC_LOG_VIEW, "\r\nline 3");
  (void)C().GetText(IDC_SERVER_NAME);
  (void)C().IsChecked(IDC_VALIDATE_FILES);
  EXPECT_EQ(C().ChangeCount(), before);

  C().SetText(IDC_SERVER_NAME, "changed " + std::to_string(before));
  const std::uint64_t afterText = C().ChangeCount();
  EXPECT_GT(afterText, before);
  C().SetChecked(IDC_VALIDATE_FILES, !C().IsChecked(IDC_VALIDATE_FILES));
  EXPECT_GT(C().ChangeCount(), afterText);
}

TEST_P(DialogControlsContract, ShortTextShowsItsLastLine) {
  const int id = IDC_LOG_VIEW;
  C().SetText(id, Lines(3));
  EXPECT_TRUE(C().IsLastLineVisible(id));
  C().ScrollToEnd(id);
  EXPECT_EQ(C().GetFirstVisibleLine(id), 0);
  C().SetText(id, "");
  EXPECT_TRUE(C().IsLastLineVisible(id));
  EXPECT_EQ(C().GetFirstVisibleLine(id), 0);
}

TEST_P(DialogControlsContract, EditsAreMadeReadOnlyAndEditable) {
  for (int id : {IDC_LOG_VIEW, IDC_SERVER_NAME}) {
    SCOPED_TRACE(id);
    C().SetReadOnly(id, true);
    EXPECT_TRUE(Backend().IsReadOnly(id));
    C().SetText(id, "set while read-only");  // the program still sets the text
    EXPECT_EQ(C().GetText(id), "set while read-only");
    C().SetReadOnly(id, false);
    EXPECT_FALSE(Backend().IsReadOnly(id));
    C().SetReadOnly(id, true);
    EXPECT_TRUE(Backend().IsReadOnly(id));
  }
}

}  // namespace hwtest
