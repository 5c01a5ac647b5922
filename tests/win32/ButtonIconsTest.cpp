// The icons of the main dialog's buttons, drawn by the real controls: a button shows the icon
// set last, a disabled one shows it faded grey, and a button that changes its icon all day (the
// start button's busy animation turns every second) costs no memory for it.
#include <windows.h>

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/FriendlyDialog.h"

namespace {

void Settle() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::size_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
}

// What the control draws, as 0xRRGGBB pixels, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  // The pixels unlike the picture's corner (the button's face around the image).
  std::vector<std::uint32_t> Image() const {
    std::vector<std::uint32_t> image;
    for (std::uint32_t p : pixels)
      if (p != pixels.front()) image.push_back(p);
    return image;
  }
};

Picture Draw(HWND control) {
  Picture picture;
  RECT client{};
  ::GetClientRect(control, &client);
  picture.width = client.right;
  picture.height = client.bottom;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!bitmap) return picture;
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  ::GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  picture.pixels.assign(p, p + static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (std::uint32_t& pixel : picture.pixels) pixel &= 0xffffff;
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return picture;
}

bool Grey(std::uint32_t p) {
  const int r = static_cast<int>(p >> 16 & 0xff), g = static_cast<int>(p >> 8 & 0xff), b = static_cast<int>(p & 0xff);
  return std::abs(r - g) <= 8 && std::abs(g - b) <= 8 && std::abs(r - b) <= 8;
}

std::size_t Coloured(const std::vector<std::uint32_t>& pixels) {
  std::size_t n = 0;
  for (std::uint32_t p : pixels) n += Grey(p) ? 0 : 1;
  return n;
}

class ButtonIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Dialog.CreateModeless(IDD_MAIN));
    m_Dialog.Show();
    m_Button = ::GetDlgItem(static_cast<HWND>(m_Dialog.GetWindow()), IDC_START_STOP);
    ASSERT_TRUE(m_Button);
    Settle();
  }
  void TearDown() override { m_Dialog.Close(); }

  kv::win32::FriendlyDialog m_Dialog;
  HWND m_Button = nullptr;
};

TEST_F(ButtonIconsTest, TheButtonShowsTheIconSetLastAndADisabledOneFadedGrey) {
  kv::win32::DialogControls& controls = m_Dialog.Controls();
  controls.SetIcon(IDC_START_STOP, IDI_SWITCH_ON);
  const Picture on = Draw(m_Button);
  controls.SetIcon(IDC_START_STOP, IDI_INSTALL);
  const Picture install = Draw(m_Button);
  ASSERT_GT(on.width, 48);
  // Both icons are coloured, and each is drawn as itself.
  EXPECT_GT(Coloured(on.Image()), 200u) << "the switch is drawn";
  EXPECT_GT(Coloured(install.Image()), 200u) << "the install icon is drawn";
  EXPECT_NE(on.pixels, install.pixels) << "the second icon replaced the first";
  controls.SetIcon(IDC_START_STOP, IDI_SWITCH_ON);
  EXPECT_EQ(Draw(m_Button).pixels, on.pixels) << "the first icon again, drawn as before";

  // Disabled: still there, but in greys only.
  controls.Enable(IDC_START_STOP, false);
  const Picture disabled = Draw(m_Button);
  EXPECT_GT(disabled.Image().size(), 200u) << "a disabled button still shows its icon";
  EXPECT_EQ(Coloured(disabled.Image()), 0u) << "a disabled button shows its icon grey";
  controls.Enable(IDC_START_STOP, true);
  EXPECT_EQ(Draw(m_Button).pixels, on.pixels) << "enabled again, in colour";

  // The small buttons that share one icon show it alike.
  controls.SetIcon(IDC_COPY_SERVER_NAME, IDI_CLIPBOARD);
  controls.SetIcon(IDC_COPY_SERVER_PASSWORD, IDI_CLIPBOARD);
  HWND dialog = static_cast<HWND>(m_Dialog.GetWindow());
  const Picture first = Draw(::GetDlgItem(dialog, IDC_COPY_SERVER_NAME));
  EXPECT_GT(first.Image().size(), 20u) << "the clipboard is drawn";
  EXPECT_EQ(Draw(::GetDlgItem(dialog, IDC_COPY_SERVER_PASSWORD)).pixels, first.pixels);
}

TEST_F(ButtonIconsTest, ChangingTheIconAllDayCostsNoMemory) {
  kv::win32::DialogControls& controls = m_Dialog.Controls();
  const int busy[] = {IDI_BUSY_1, IDI_BUSY_2, IDI_BUSY_3, IDI_BUSY_4};
  auto animate = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      controls.SetIcon(IDC_START_STOP, busy[i % 4]);
      ::UpdateWindow(m_Button);
      Settle();
    }
  };
  controls.Enable(IDC_START_STOP, false);  // as while SteamCMD runs: the busy icons faded
  animate(40);
  const std::size_t before = WorkingSet();
  ASSERT_GT(before, 0u);
  animate(600);  // ten minutes of a SteamCMD update
  const std::size_t after = WorkingSet();
  // A copy of the icon kept for every change would be 22 KB each: 13 MB here.
  EXPECT_LT(after, before + 1024 * 1024) << "working set " << before / 1024 << " KiB -> " << after / 1024 << " KiB";
  EXPECT_EQ(controls.GetIcon(IDC_START_STOP), IDI_BUSY_4);
  EXPECT_GT(Draw(m_Button).Image().size(), 200u) << "the last one shown";
}

}  // namespace
