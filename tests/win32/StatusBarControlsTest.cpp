// The status bar of the real main dialog against the in-memory controls: the same lists of parts
// read back the same way from both (widths, the last part to the right edge, icons, texts and
// tooltips), parts that change in number, and nothing set again that the bar already shows. And
// the system information as the status bar reads it under Wine.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/DialogControls.h"
#include "Win32Toolbox/FriendlyDialog.h"
#include "Win32Toolbox/SystemInfo.h"

namespace {

using kv::win32::DialogControls;
using kv::win32::StatusBarPart;
using Parts = std::vector<StatusBarPart>;
constexpr int kRest = DialogControls::kStatusBarRestOfWidth;

// Each list as the program sets it, and as both backends must read it back.
struct Step {
  const char* what;
  Parts set;
  Parts shown;
};

std::vector<Step> Steps() {
  const StatusBarPart load{130, IDI_STATUS_BAR_SYSTEM, "System Load: 12.5%", "Shows the global CPU usage of the system."};
  const StatusBarPart uptime{300, IDI_STATUS_BAR_CLOCK, "System Uptime: 3 hours, 1 second",
                             "Shows how long the system has been running"};
  const StatusBarPart system{300, IDI_STATUS_BAR_INFO, "Operating System: Gr\xC3\xBC\xC3\x9F" "e (Build 7601)",
                             "Shows the operating system version"};
  const StatusBarPart status{130, IDI_STATUS_BAR_INFO, "Server is not running (Restart in 5 hours)",
                             "Information about the server status"};
  const StatusBarPart memory{240, IDI_STATUS_BAR_SYSTEM, " Memory usage: 3.00GB (Peak:3.50GB)",
                             "Shows how much memory is being used"};
  const auto last = [](StatusBarPart p) {
    p.width = kRest;
    return p;
  };
  return {
      {"four parts", {load, uptime, system, status}, {load, uptime, system, last(status)}},
      {"the same again", {load, uptime, system, status}, {load, uptime, system, last(status)}},
      {"three parts", {load, uptime, memory}, {load, uptime, last(memory)}},
      {"a text and an icon change",
       {load, uptime, StatusBarPart{240, IDI_STATUS_BAR_CLOCK, "", ""}, status},
       {load, uptime, StatusBarPart{240, IDI_STATUS_BAR_CLOCK, "", ""}, last(status)}},
      {"one part without icon", {StatusBarPart{50, 0, "only", "tip"}}, {StatusBarPart{kRest, 0, "only", "tip"}}},
      {"none", {}, {}},
      {"four again", {load, uptime, system, status}, {load, uptime, system, last(status)}},
  };
}

void Replay(DialogControls& controls) {
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.what);
    controls.SetStatusBarParts(IDC_STATUS_BAR, step.set);
    EXPECT_EQ(controls.GetStatusBarParts(IDC_STATUS_BAR), step.shown);
    // As the real bar, the window text is the first part's.
    EXPECT_EQ(controls.GetText(IDC_STATUS_BAR), step.shown.empty() ? std::string() : step.shown.front().text);
  }
}

TEST(StatusBarControlsTest, InMemoryPartsReadBackAsSet) {
  kv::win32::MemoryDialogControls controls;
  Replay(controls);
  EXPECT_EQ(controls.Get(IDC_STATUS_BAR).statusBarUpdates, 6) << "the repeated list set nothing";
}

TEST(StatusBarControlsTest, RealBarPartsReadBackAsSet) {
  kv::win32::FriendlyDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(IDD_MAIN));
  HWND bar = ::GetDlgItem(static_cast<HWND>(dialog.GetWindow()), IDC_STATUS_BAR);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(::GetWindowLongW(bar, GWL_STYLE) & SBARS_TOOLTIPS) << "tooltips need the bar's style";
  Replay(dialog.Controls());

  // The boundaries are the running sums of the widths; the bar is shown.
  int edges[8] = {};
  ASSERT_EQ(::SendMessageW(bar, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)), 4);
  EXPECT_EQ(edges[0], 130);
  EXPECT_EQ(edges[1], 430);
  EXPECT_EQ(edges[2], 730);
  EXPECT_EQ(edges[3], -1);
  EXPECT_TRUE(::GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) << "the bar is shown";
  dialog.Close();
}

// The bar's paints, counted by a subclass: how many, and the region of the last one.
struct PaintLog {
  WNDPROC original = nullptr;
  int paints = 0;
  RECT last{};
};
PaintLog g_Paints;

LRESULT CALLBACK CountPaints(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    ++g_Paints.paints;
    ::GetUpdateRect(w, &g_Paints.last, FALSE);
  }
  return ::CallWindowProcW(g_Paints.original, w, message, wParam, lParam);
}

// Paints that are due now (the bar may paint at once or on the next update).
void Settle(HWND bar) {
  ::UpdateWindow(bar);
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

TEST(StatusBarControlsTest, UnchangedPartsAreNotSetAgain) {
  kv::win32::FriendlyDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(IDD_MAIN));
  HWND bar = ::GetDlgItem(static_cast<HWND>(dialog.GetWindow()), IDC_STATUS_BAR);
  dialog.Show();
  g_Paints = {};
  g_Paints.original = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
  const Parts parts = Steps().front().set;
  dialog.Controls().SetStatusBarParts(IDC_STATUS_BAR, parts);
  Settle(bar);
  const int paints = g_Paints.paints;
  EXPECT_GT(paints, 0) << "new parts are painted";
  // A repaint of the bar would follow any text, icon or boundary set again.
  dialog.Controls().SetStatusBarParts(IDC_STATUS_BAR, parts);
  Settle(bar);
  EXPECT_EQ(g_Paints.paints, paints) << "the same parts painted the bar again";
  Parts changed = parts;
  changed[0].text = "System Load: 13.0%";
  dialog.Controls().SetStatusBarParts(IDC_STATUS_BAR, changed);
  Settle(bar);
  EXPECT_EQ(g_Paints.paints, paints + 1);
  EXPECT_LT(g_Paints.last.right, 200) << "only the changed part is painted again";
  ::SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_Paints.original));
  dialog.Close();
}

TEST(SystemInfoTest, MachineFiguresUnderThisSystem) {
  kv::sys::SystemTimes times;
  ASSERT_TRUE(kv::sys::GetSystemTimes(times));
  EXPECT_GE(times.kernel, times.idle) << "the kernel time includes the idle time";
  EXPECT_GT(kv::sys::GetSystemUptimeMs(), 0u);
  // The registry's product name and build (Wine says which Windows it plays).
  const std::string name = kv::sys::GetOperatingSystemName();
  EXPECT_NE(name.find("Windows"), std::string::npos) << name;
  EXPECT_NE(name.find(" (Build "), std::string::npos) << name;

  kv::sys::CpuLoadMeter meter;
  EXPECT_EQ(meter.GetCpuLoad(), 0.0f);
  ::Sleep(200);
  const float load = meter.GetCpuLoad();
  EXPECT_GE(load, 0.0f);
  EXPECT_LE(load, 100.0f);
}

}  // namespace
