// The two registry values: tooltips and the per-installation "Launch program on login" value.
// Under Wine these touch the test prefix's real registry, and every test removes what it wrote.
#include <gtest/gtest.h>

#include <memory>

#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/Registry.h"

namespace {

using kv::win32::MemoryDialogControls;

// The text "0" turns tooltips off, while a missing value or other text such as "no" leaves them
// shown. The writer stores "0" or "1", so a changed format would fail here on both sides.
TEST(SettingsRegistry, TooltipsAreShownUnlessTheValueIsZero) {
  Hostwarden hw;
  const auto saved = kv::sys::ReadUserRegistryText(Hostwarden::kRegistryKey, "Tooltips");
  ASSERT_TRUE(kv::sys::DeleteUserRegistryValue(Hostwarden::kRegistryKey, "Tooltips"));
  EXPECT_TRUE(hw.ReadTooltipsSetting());  // missing: shown
  ASSERT_TRUE(hw.WriteTooltipsSetting(false));
  EXPECT_EQ(kv::sys::ReadUserRegistryText(Hostwarden::kRegistryKey, "Tooltips"), "0");
  EXPECT_FALSE(hw.ReadTooltipsSetting());
  ASSERT_TRUE(kv::sys::WriteUserRegistryText(Hostwarden::kRegistryKey, "Tooltips", "no"));
  EXPECT_TRUE(hw.ReadTooltipsSetting());
  ASSERT_TRUE(hw.WriteTooltipsSetting(true));
  EXPECT_EQ(kv::sys::ReadUserRegistryText(Hostwarden::kRegistryKey, "Tooltips"), "1");
  // A value that was missing before is deleted again, not written back as empty text, so the
  // prefix ends as it began.
  if (saved)
    kv::sys::WriteUserRegistryText(Hostwarden::kRegistryKey, "Tooltips", *saved);
  else
    kv::sys::DeleteUserRegistryValue(Hostwarden::kRegistryKey, "Tooltips");
}

TEST(SettingsRegistry, LaunchOnLoginValueIsNamedAfterTheServerFolder) {
  Hostwarden live;
  live.SetControls(std::make_unique<MemoryDialogControls>());
  // The name is a fixed prefix plus the MD5 of the server folder in upper-case hex, so changing
  // the folder changes the name.
  live.m_ServerFolder = "abc";  // MD5 "abc" = 900150983cd24fb0d6963f7d28e17f72
  EXPECT_EQ(live.LaunchOnLoginValueName(), "Hostwarden_900150983CD24FB0D6963F7D28E17F72");

  live.m_BaseFolder = "C:\\HwTestRegistry\\";
  live.ComputeLayout();
  Hostwarden beta;
  // Both share one base folder and differ in the branch alone. The beta's server folder has its
  // own suffix, hence another hash and another value name.
  beta.m_BaseFolder = live.m_BaseFolder;
  beta.m_UsePublicBetaBranch = true;
  beta.ComputeLayout();
  ASSERT_NE(live.LaunchOnLoginValueName(), beta.LaunchOnLoginValueName());

  // Clearing both values first keeps a leftover from an aborted run out of the checks below.
  // Removing a value that is not there must also count as success.
  ASSERT_TRUE(live.SetLaunchOnLogin(false, ""));
  ASSERT_TRUE(beta.SetLaunchOnLogin(false, ""));
  live.ShowStartupValues();
  EXPECT_FALSE(live.Controls().IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  const std::string commandLine = "\"C:\\Tools\\hostwarden.exe\" -basefolder \"C:\\HwTestRegistry\"";
  ASSERT_TRUE(live.SetLaunchOnLogin(true, commandLine));
  EXPECT_EQ(kv::sys::ReadUserRegistryText(Hostwarden::kRunKey, live.LaunchOnLoginValueName()), commandLine);
  EXPECT_TRUE(live.IsLaunchOnLoginEnabled());
  EXPECT_FALSE(beta.IsLaunchOnLoginEnabled());  // one value per installation
  // The menu mark is refreshed from the registry by this call, so it has to follow the write.
  live.ShowStartupValues();
  EXPECT_TRUE(live.Controls().IsMenuChecked(IDM_LAUNCH_ON_LOGIN));

  ASSERT_TRUE(live.SetLaunchOnLogin(false, ""));
  EXPECT_FALSE(live.IsLaunchOnLoginEnabled());
}

}  // namespace
