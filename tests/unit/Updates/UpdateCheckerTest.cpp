// The update check off the owner's thread: one check at a time, the result on the owner's thread,
// a check that fails on its own still ending; and when the background timer starts one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FakeUpdateCheckSystem.h"
#include "IoTestSupport.h"
#include "ManualWorker.h"
#include "Tools/Hostwarden/Updates/UpdateChecker.h"
#include "Win32Toolbox/DebugTrace.h"

namespace {

// Drives the update checker by hand, so each stage of a check can be looked at. Start gives a job
// to a worker that holds it, RunHeld runs it, and RunPending on the completion queue hands the
// result to the callback, with the checker idle again. The fixture supplies the request, a fake
// system with scripted output, a fixed clock and a captured log. The two table tests at the end
// call the background check's decision functions directly.
class UpdateCheckerTest : public ::testing::Test {
 protected:
  UpdateCheckerTest() {
    kv::SetDebugTraceSinkForTesting([](const std::string&) {});
    worker.hold = true;
    request.serverAppId = 3418280;
    request.baseFolder = hwtest::ToUtf8(folder.Path()) + "/";
    request.steamCmdPath = request.baseFolder + "steamcmd.exe";
    request.serverFolder = request.baseFolder + "server/";
    request.communityHost = "community.test";
    // Offers build 2, updated at 1700000000, which the report prints as 2023.11.14 22.13.20. The
    // fixture writes no server files and the report shows build 0 as installed, so an update is
    // found.
    system.appInfoOutput = "\"3418280\"\n{\n\"common\"\n{\n\"name\" \"Server\"\n}\n\"depots\"\n{\n\"branches\"\n{\n"
                           "\"public\"\n{\n\"buildid\" \"2\"\n\"timeupdated\" \"1700000000\"\n}\n}\n}\n}\n";
  }
  ~UpdateCheckerTest() override { kv::SetDebugTraceSinkForTesting({}); }

  std::size_t Logged(int level, const std::string& marker) {
    std::size_t n = 0;
    // The condition adds 1 or 0: a line counts when its level is equal and its message contains
    // the marker.
    for (const auto& line : log.Lines()) n += line.level == level && line.message.find(marker) != std::string::npos;
    return n;
  }

  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  // Must stay above the worker, which is constructed from it: members are initialised in order of
  // declaration.
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  hwtest::ManualWorker worker{completions};
  hwtest::FakeUpdateCheckSystem system;
  kv::ManualClock clock{kv::FromUnixSeconds(1710000000)};
  hw::UpdateCheckRequest request;
};

TEST_F(UpdateCheckerTest, OneCheckAtATimeWithTheResultOnTheOwnersThread) {
  hw::UpdateChecker checker(worker, system, clock);
  std::optional<hw::UpdateCheckResult> got;
  const auto done = [&](const hw::UpdateCheckResult& result) {
    EXPECT_FALSE(checker.IsChecking());  // idle again when the owner hears of it
    got = result;
  };

  ASSERT_TRUE(checker.Start(request, done));
  EXPECT_TRUE(checker.IsChecking());
  // A second request while the first waits or runs: logged, nothing else.
  EXPECT_FALSE(checker.Start(request, [&](const hw::UpdateCheckResult&) { ADD_FAILURE() << "second check ran"; }));
  EXPECT_EQ(worker.Submitted(), 1u);
  EXPECT_EQ(Logged(kv::IMPORTANT, "Already checking for updates: this request is ignored until the running check has finished"), 1u);

  // The job ran off the owner's thread; its result waits until the owner runs its queue.
  EXPECT_EQ(worker.RunHeld(), 1u);
  EXPECT_FALSE(got.has_value());
  // Busy lasts until the result is delivered, not merely until the job has run.
  EXPECT_TRUE(checker.IsChecking());
  EXPECT_EQ(completions->RunPending(), 1u);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->report, "\n#3418280 (Server)\nInstall=(?) (Build 0)\nUPDATE=2023.11.14 22.13.20 (Build 2)");
  EXPECT_EQ(got->restartReason, "Found things to update: #3418280 (Server)");

  // The next request starts a check again.
  EXPECT_TRUE(checker.Start(request, {}));
  EXPECT_EQ(worker.RunHeld(), 1u);
  EXPECT_EQ(completions->RunPending(), 1u);
  EXPECT_FALSE(checker.IsChecking());
}

TEST_F(UpdateCheckerTest, CheckThatFailsOnItsOwnStillEnds) {
  hw::UpdateChecker checker(worker, system, clock);
  // The job throws; a result with found false must still arrive, or the checker would stay busy
  // and refuse later requests.
  system.runThrows = true;
  bool called = false;
  ASSERT_TRUE(checker.Start(request, [&](const hw::UpdateCheckResult& result) {
    called = true;
    EXPECT_FALSE(result.found);
  }));
  worker.RunHeld();
  completions->RunPending();
  EXPECT_TRUE(called);
  EXPECT_FALSE(checker.IsChecking());
  EXPECT_EQ(Logged(kv::CODEERROR, "The update check failed: scripted failure"), 1u);
}

TEST(BackgroundCheck, StartConditions) {
  // The last two numbers are the time the warnings need and the time left before the restart. The
  // first must be strictly smaller: 300 of 3600 starts, 3600 of 3600 does not.
  struct Case {
    const char* name;
    hw::BackgroundCheckState state;
    bool start;
  } cases[] = {
      {"all hold", {2, false, true, 300, 3600}, true},
      {"another update policy", {1, false, true, 300, 3600}, false},
      {"a delayed restart is pending", {2, true, true, 300, 3600}, false},
      {"the server is down or stopping", {2, false, false, 300, 3600}, false},
      {"the warnings do not fit before the next restart", {2, false, true, 3600, 3600}, false},
      {"the schedule has not been computed yet", {2, false, true, 0, 0}, false},
      {"no warnings and a restart ahead", {2, false, true, 0, 1}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(hw::ShouldStartBackgroundCheck(c.state), c.start) << c.name;
}

TEST(BackgroundCheck, Period) {
  // Zero stays 0 and is not flagged. 1 and 299 seconds are lifted to the floor of 300000 ms and
  // flagged; 300 is already on the floor.
  struct Case {
    std::uint64_t pickerSeconds;
    unsigned periodMs;
    bool raised;
  } cases[] = {{0, 0, false}, {1, 300000, true}, {299, 300000, true}, {300, 300000, false}, {3600, 3600000, false}};
  for (const Case& c : cases) {
    const hw::BackgroundCheckPeriod period = hw::ComputeBackgroundCheckPeriod(c.pickerSeconds);
    EXPECT_EQ(period.periodMs, c.periodMs) << c.pickerSeconds;
    EXPECT_EQ(period.raised, c.raised) << c.pickerSeconds;
  }
}

}  // namespace
