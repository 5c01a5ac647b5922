// The program's two registry values: tooltips and the per-installation "Launch program on login"
// value. Under Wine these touch the test prefix's real registry, and every test removes what it
// wrote.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/Registry.h"

namespace {

// Puts a registry value back as it was before the test.
class RestoredValue {
 public:
  // The members are filled in the order they are declared, so the read into m_Saved uses the
  // stored m_Key and m_Name, not the parameters they were moved from. Create the guard before the
  // test's first write, or it saves the test's own value.
  RestoredValue(std::string key, std::string name)
      : m_Key(std::move(key)), m_Name(std::move(name)), m_Saved(kv::sys::ReadUserRegistryText(m_Key, m_Name)) {}
  // Runs even when a failed ASSERT leaves the test early. A value that was missing before is
  // deleted, not written back as empty text.
  ~RestoredValue() {
    if (m_Saved)
      (void)kv::sys::WriteUserRegistryText(m_Key, m_Name, *m_Saved);
    else
      (void)kv::sys::DeleteUserRegistryValue(m_Key, m_Name);
  }
  // A copy would restore the same value a second time, possibly over something written in between.
  RestoredValue(const RestoredValue&) = delete;
  RestoredValue& operator=(const RestoredValue&) = delete;

 private:
  // Must stay declared above m_Saved, whose initializer reads both.
  std::string m_Key, m_Name;
  // Empty when the value did not exist, which differs from a value holding empty text.
  std::optional<std::string> m_Saved;
};

TEST(RegistrySettings, TooltipsAreShownUnlessTheValueIsZero) {
  RestoredValue restore(hw::kRegistryKey, "Tooltips");
  // Starts from a missing value whatever the registry held. The guard above has already saved the
  // old one.
  ASSERT_TRUE(kv::sys::DeleteUserRegistryValue(hw::kRegistryKey, "Tooltips"));
  EXPECT_TRUE(hw::ReadTooltipsSetting());  // missing: shown
  ASSERT_TRUE(hw::WriteTooltipsSetting(false));
  // Looks at the stored text itself, since a round trip alone would also pass with another
  // spelling of false.
  EXPECT_EQ(kv::sys::ReadUserRegistryText(hw::kRegistryKey, "Tooltips"), "0");
  EXPECT_FALSE(hw::ReadTooltipsSetting());
  // Only the exact text "0" hides the tooltips: "00" is not parsed as a number, and empty text
  // counts as shown.
  for (const char* other : {"no", "", "00", "1"}) {
    ASSERT_TRUE(kv::sys::WriteUserRegistryText(hw::kRegistryKey, "Tooltips", other));
    EXPECT_TRUE(hw::ReadTooltipsSetting()) << other;
  }
  ASSERT_TRUE(hw::WriteTooltipsSetting(true));
  EXPECT_EQ(kv::sys::ReadUserRegistryText(hw::kRegistryKey, "Tooltips"), "1");
}

TEST(RegistrySettings, LaunchOnLoginValueIsNamedAfterTheServerFolder) {
  // MD5 of "abc": 900150983cd24fb0d6963f7d28e17f72, in capitals.
  EXPECT_EQ(hw::LaunchOnLoginValueName("abc"), "Hostwarden_900150983CD24FB0D6963F7D28E17F72");
  // The folder as the layout names it, with its trailing backslash.
  EXPECT_NE(hw::LaunchOnLoginValueName("C:\\Hw\\Server\\"), hw::LaunchOnLoginValueName("C:\\Hw\\Server"));

  // The two layouts share the base folder and differ only in the branch flag, which is enough to
  // give two server folders and so two value names.
  hw::LayoutInputs inputs;
  inputs.baseFolder = "C:\\HwTestRegistry\\";
  const std::string live = hw::ComputeLayout(inputs).m_ServerFolder;
  inputs.usePublicBetaBranch = true;
  const std::string beta = hw::ComputeLayout(inputs).m_ServerFolder;
  // Stops the test here if the names are equal, because both guards and the later check on beta
  // would then concern one and the same value.
  ASSERT_NE(hw::LaunchOnLoginValueName(live), hw::LaunchOnLoginValueName(beta));
  RestoredValue restoreLive(hw::kRunKey, hw::LaunchOnLoginValueName(live));
  RestoredValue restoreBeta(hw::kRunKey, hw::LaunchOnLoginValueName(beta));

  // Both values are removed first, so a leftover from the machine cannot decide the checks.
  // Turning the setting off needs no command line.
  ASSERT_TRUE(hw::SetLaunchOnLogin(live, false, ""));
  ASSERT_TRUE(hw::SetLaunchOnLogin(beta, false, ""));
  EXPECT_FALSE(hw::IsLaunchOnLoginEnabled(live));

  // Has quotes, spaces and backslashes, all of which must come back unchanged.
  const std::string commandLine = "\"C:\\Tools\\hostwarden.exe\" -basefolder \"C:\\HwTestRegistry\"";
  ASSERT_TRUE(hw::SetLaunchOnLogin(live, true, commandLine));
  EXPECT_EQ(kv::sys::ReadUserRegistryText(hw::kRunKey, hw::LaunchOnLoginValueName(live)), commandLine);
  EXPECT_TRUE(hw::IsLaunchOnLoginEnabled(live));
  EXPECT_FALSE(hw::IsLaunchOnLoginEnabled(beta));  // one value per installation

  ASSERT_TRUE(hw::SetLaunchOnLogin(live, false, ""));
  EXPECT_FALSE(hw::IsLaunchOnLoginEnabled(live));
  // Off means that the value is gone, not that it is stored as empty text.
  EXPECT_FALSE(kv::sys::ReadUserRegistryText(hw::kRunKey, hw::LaunchOnLoginValueName(live)).has_value());
  ASSERT_TRUE(hw::SetLaunchOnLogin(live, false, ""));  // removing a missing value succeeds
}

// ---- The window's menu check mark ----

class QuietProgram final : public kv::Application {
 public:
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  bool IsInteractive() const override { return false; }
};

// The main window over its parts (fakes for the operating system), on in-memory controls.
struct Window {
  // The body runs after the members below are built, so parts such as the server and the log were
  // given the layout before the base folder was set. The controls are in place before a test calls
  // OnInitWindow.
  explicit Window(const std::string& baseFolder) {
    hw::LayoutInputs inputs;
    inputs.baseFolder = baseFolder;
    installation.SetInputs(inputs);
    window.SetControls(std::make_unique<kv::win32::MemoryDialogControls>());
  }
  // The order of these members matters: each initializer uses members declared above it, and
  // destruction runs in reverse, so the window goes before the parts it was given.
  hwtest::FakeProcessApi processes;
  hwtest::FakeSteamCmdSystem steamCmdSystem;
  kv::ManualClock clock;
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker worker{completions};
  hw::Installation installation;
  hw::Settings settings;
  hw::ServerProcess server{processes, clock, installation.Layout()};
  hw::SteamCmdRunner steamCmd{steamCmdSystem, worker, clock, installation.Layout()};
  hw::ServerLogMonitor log{installation.Layout()};
  hw::Notifier notifier{worker, clock};
  hw::RestartScheduler scheduler;
  hw::Lifecycle lifecycle{server, steamCmd, log, notifier, scheduler, worker, processes, clock, installation.Layout()};
  hw::LauncherLog launcherLog;
  hw::StatusBoard statusBoard;
  hw::Supervisor supervisor{hw::SupervisorParts{"1.7.3", installation, settings, server, steamCmd, log, scheduler,
                                                lifecycle, statusBoard, completions, clock, nullptr,
                                                kv::IsQuestionOpen}};
  QuietProgram program;
  hw::MainWindow window{hw::MainWindowParts{program, supervisor, installation, settings, server, steamCmd, log,
                                            scheduler, launcherLog, completions, nullptr, {}}};
};

TEST(RegistrySettings, TheWindowShowsTheInstallationsLaunchOnLoginValue) {
  const std::string base = "C:\\HwTestRegistryWindow\\";
  hw::LayoutInputs inputs;
  inputs.baseFolder = base;
  const std::string serverFolder = hw::ComputeLayout(inputs).m_ServerFolder;
  RestoredValue restore(hw::kRunKey, hw::LaunchOnLoginValueName(serverFolder));

  ASSERT_TRUE(hw::SetLaunchOnLogin(serverFolder, false, ""));
  {
    // The scope ends this window before the registry changes, and the second state is checked on a
    // window initialized afterwards.
    Window off(base);
    off.window.OnInitWindow();
    EXPECT_FALSE(off.window.Controls().IsMenuChecked(IDM_LAUNCH_ON_LOGIN));
  }
  // A bare program name is enough here: the check mark does not need a full command line.
  ASSERT_TRUE(hw::SetLaunchOnLogin(serverFolder, true, "hostwarden.exe"));
  {
    Window on(base);
    on.window.OnInitWindow();
    EXPECT_TRUE(on.window.Controls().IsMenuChecked(IDM_LAUNCH_ON_LOGIN));
  }
}

}  // namespace
