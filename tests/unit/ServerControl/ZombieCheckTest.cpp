// The hang check through the status poll: a scripted process table whose I/O counters the test
// moves, and a clock it sets. Silence under a minute, the report at a minute with its growing
// text, the kill at the delay and the full delay before the next attempt, the unkillable zombie,
// answering again, time travel, a new process, an update run, counters a system does not give;
// and the kill carried out on the task worker followed by exactly one auto-start.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/ServerControl/ZombieCheck.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"

namespace {

using hwtest::FakeProcess;

constexpr std::uint32_t kServerId = 4242;
constexpr std::uint64_t kSecond = kv::kTicksPerSecond;
constexpr std::uint64_t kMinute = 60 * kSecond;

constexpr const char* kNotAnswering = "The Game Server is not answering - ";
constexpr const char* kSetUpToKill = "The Zombie Check is setup to kill the server process after ";
constexpr const char* kTriggered = "The Zombie Check is now triggered: Trying to kill the server process after ";
constexpr const char* kUnkillable = "Looks like this is an unkillable Zombie :'(";
constexpr const char* kAnsweringAgain = "The Game Server is answering again after being Zombie for ";
constexpr const char* kTimeTravel = "Looks like we got a time travel issue, LastServerIOChange (";
constexpr const char* kUnavailable = "Hang detection is unavailable for the server process ";

// A worker that keeps its jobs until the test runs them: what it was given has not run on the
// caller's thread.
class HoldingWorker final : public kv::Worker {
 public:
  using Worker::Worker;
  std::size_t BusyCount() const override { return m_Jobs.size(); }
  void RunAll() {
    while (!m_Jobs.empty()) {
      std::function<void()> job = std::move(m_Jobs.front());
      m_Jobs.pop_front();
      job();
    }
  }

 protected:
  void Submit(std::function<void()> task) override { m_Jobs.push_back(std::move(task)); }

 private:
  std::deque<std::function<void()>> m_Jobs;
};

// The status poll over the scripted process table, with an installed server image and the
// zombie check's settings as the window would hand them over.
class HangRig {
 public:
  HangRig() {
    hw::LayoutInputs inputs;
    inputs.baseFolder = folder / "Base" + "\\";
    hwtest::MakeFolder(inputs.baseFolder);
    installation.SetInputs(inputs);
    hwtest::PutFileAt(installation.Layout().m_ServerFolder +
                          "TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe",
                      "x");
  }

  // A server process with counters that have seen some work.
  FakeProcess& RunServer(std::uint32_t id = kServerId) {
    FakeProcess& p = api.processes[id];
    p.image = installation.Layout().m_ServerFolder +
              "TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe";
    p.times.creation = clock.NowUtc() - 3600 * kSecond;
    p.io = {100, 200, 300, 4096, 8192, 1000};  // read, write, other operations; read, write, other bytes
    return p;
  }
  // The server reads something.
  void Answer(std::uint32_t id = kServerId) {
    api.processes.at(id).io.readOperations += 1;
    api.processes.at(id).io.readBytes += 512;
  }

  hw::PollResult Poll(bool updating = false) {
    hw::ServerWishes wishes;
    wishes.zombieCheck = zombie;
    return server.PollServerProcess(false, updating, wishes);
  }
  // `seconds` polls, one a second.
  void PollSeconds(unsigned seconds) {
    for (unsigned i = 0; i < seconds; ++i) {
      clock.Advance(kSecond);
      Poll();
    }
  }
  std::size_t Count(const std::string& prefix) { return LinesStartingWith(prefix).size(); }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const hwtest::CapturedLine& line : log.Lines())
      if (line.message.compare(0, prefix.size(), prefix) == 0) found.push_back(line.message);
    return found;
  }

  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  kv::ManualClock clock{kv::FromUnixSeconds(1'750'000'000)};
  hwtest::FakeProcessApi api;
  hw::Installation installation;
  hw::ServerProcess server{api, clock, installation.Layout()};
  hw::ZombieSettings zombie;
};

TEST(ElapsedTextTest, TwoLargestUnits) {
  struct Case {
    std::uint64_t ticks;
    const char* text;
  };
  const Case cases[] = {
      {0, "less than a nanosecond"},
      {1, "100 nanoseconds"},
      {95 * kSecond, "1 minute, 35 seconds"},
      {kMinute, "1 minute"},
      {2 * kMinute + 300 * 10'000, "2 minutes, 300 milliseconds"},
      {3600 * kSecond + 2 * kMinute + 3 * kSecond, "1 hour, 2 minutes"},
      {29 * 24 * 3600 * kSecond, "1 month, 1 day"},
      {(28 + 7 + 1) * 24 * 3600 * kSecond, "1 month, 1 week"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hw::ElapsedText(c.ticks), c.text);
  }
}

TEST(ZombieCheckTest, SilenceIsReportedAtAMinuteOnceAndTheTextGrows) {
  HangRig r;
  r.RunServer();
  r.Poll();  // the first counters of the process: a change
  r.PollSeconds(59);
  EXPECT_EQ(r.server.ZombieText(), "");
  EXPECT_EQ(r.Count(kNotAnswering), 0u);

  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute, 1 second");
  r.PollSeconds(60);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 2 minutes, 1 second");
  EXPECT_EQ(r.LinesStartingWith(kNotAnswering),
            std::vector<std::string>{"The Game Server is not answering - Been a Zombie for 1 minute"});
  // The check is off: nothing is set up to kill, nothing is killed.
  EXPECT_EQ(r.Count(kSetUpToKill), 0u);
  EXPECT_EQ(r.server.TakeZombieKill(), 0u);
  EXPECT_EQ(r.server.HangCheckNote(), "");
}

TEST(ZombieCheckTest, OtherOperationsAloneAreNoSignOfLife) {
  HangRig r;
  r.RunServer();
  r.Poll();
  for (int i = 0; i < 60; ++i) {
    r.api.processes.at(kServerId).io.otherOperations += 3;
    r.PollSeconds(1);
  }
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");
  // Writes alone are.
  r.api.processes.at(kServerId).io.writeBytes += 10;
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "");
}

TEST(ZombieCheckTest, KillAtTheDelayThenAFullDelayBeforeTheNextAttempt) {
  HangRig r;
  r.zombie = {true, 5 * kMinute};
  r.RunServer();
  r.Poll();
  r.PollSeconds(60);
  EXPECT_EQ(r.LinesStartingWith(kSetUpToKill),
            std::vector<std::string>{"The Zombie Check is setup to kill the server process after 5 minutes without answer"});
  r.PollSeconds(239);
  EXPECT_EQ(r.server.TakeZombieKill(), 0u) << "not before five minutes of silence";
  r.PollSeconds(1);
  EXPECT_EQ(r.server.TakeZombieKill(), kServerId);
  EXPECT_EQ(r.server.TakeZombieKill(), 0u) << "asked for once";
  EXPECT_EQ(r.LinesStartingWith(kTriggered),
            std::vector<std::string>{
                "The Zombie Check is now triggered: Trying to kill the server process after 5 minutes without answer"});

  // While the kill is under way no other is asked for.
  r.PollSeconds(3);
  EXPECT_EQ(r.server.TakeZombieKill(), 0u);
  // It succeeded, but the process is still there: the next attempt waits the full delay.
  r.server.ZombieKillDone(kServerId, true);
  r.PollSeconds(299);
  EXPECT_EQ(r.server.TakeZombieKill(), 0u);
  r.PollSeconds(1);
  EXPECT_EQ(r.server.TakeZombieKill(), kServerId);
  EXPECT_EQ(r.Count(kTriggered), 2u);
  EXPECT_EQ(r.Count(kNotAnswering), 1u) << "the silence is still the same one";
}

TEST(ZombieCheckTest, UnkillableZombieIsTriedAndLoggedEveryPoll) {
  HangRig r;
  r.zombie = {true, kMinute};
  r.RunServer();
  r.Poll();
  r.PollSeconds(60);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(r.server.TakeZombieKill(), kServerId) << attempt;
    r.server.ZombieKillDone(kServerId, false);
    r.PollSeconds(1);
  }
  EXPECT_EQ(r.Count(kUnkillable), 3u);
  EXPECT_EQ(r.Count(kTriggered), 4u);
  // An outcome that comes back for no kill under way changes nothing.
  r.server.ZombieKillDone(777, false);
  EXPECT_EQ(r.Count(kUnkillable), 3u);
}

TEST(ZombieCheckTest, AnsweringAgainIsLoggedWithTheLengthOfTheSilence) {
  HangRig r;
  r.RunServer();
  r.Poll();
  r.PollSeconds(119);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute, 59 seconds");
  r.Answer();
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "");
  EXPECT_EQ(r.LinesStartingWith(kAnsweringAgain),
            std::vector<std::string>{"The Game Server is answering again after being Zombie for 2 minutes"});
  // A new silence is reported afresh.
  r.PollSeconds(60);
  EXPECT_EQ(r.Count(kNotAnswering), 2u);
}

TEST(ZombieCheckTest, ClockMovedBackwardsIsReportedEveryPollUntilItCatchesUp) {
  HangRig r;
  r.clock.Set(kv::FromUnixSeconds(1'750'000'000));  // 2025-06-15T15:06:40Z
  r.RunServer();
  r.Poll();
  r.clock.Set(kv::FromUnixSeconds(1'750'000'000 - 10));
  r.Poll();
  r.PollSeconds(1);
  EXPECT_EQ(r.LinesStartingWith(kTimeTravel),
            std::vector<std::string>(
                2, "Looks like we got a time travel issue, LastServerIOChange (2025-06-15T15:06:40.000Z) is in the future!"));
  EXPECT_EQ(r.server.ZombieText(), "");
  // The clock catches up: the silence counts from the last change.
  r.clock.Set(kv::FromUnixSeconds(1'750'000'000));
  r.PollSeconds(1);
  EXPECT_EQ(r.Count(kTimeTravel), 2u);
  r.PollSeconds(59);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");
}

TEST(ZombieCheckTest, NewProcessCountsAsAChange) {
  HangRig r;
  r.RunServer();
  r.Poll();
  r.PollSeconds(59);
  // Another process with the very same counters takes the server's place.
  const hwtest::FakeProcess same = r.api.processes.at(kServerId);
  r.api.processes.erase(kServerId);
  r.api.processes[kServerId + 1] = same;
  r.PollSeconds(1);
  r.PollSeconds(30);
  EXPECT_EQ(r.server.ZombieText(), "");
  r.PollSeconds(29);
  EXPECT_EQ(r.server.ZombieText(), "");
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");
  EXPECT_EQ(r.Count(kAnsweringAgain), 0u);
}

TEST(ZombieCheckTest, NoProcessClearsTheTextAndAnUpdateRunResetsEverything) {
  HangRig r;
  r.zombie = {true, 5 * kMinute};
  r.RunServer();
  r.Poll();
  r.PollSeconds(300);
  ASSERT_EQ(r.server.ZombieText(), "Been a Zombie for 5 minutes");
  ASSERT_EQ(r.server.TakeZombieKill(), kServerId);

  // An update run: the server counts as absent and the check forgets it (the kill under way too).
  r.clock.Advance(kSecond);
  r.Poll(true);
  EXPECT_EQ(r.server.ZombieText(), "");
  r.server.ZombieKillDone(kServerId, false);
  EXPECT_EQ(r.Count(kUnkillable), 0u) << "the outcome of a kill from before the update run";
  // The same process with the same counters afterwards: its silence starts at the first poll
  // that sees it again.
  r.PollSeconds(1);
  r.PollSeconds(59);
  EXPECT_EQ(r.server.ZombieText(), "");
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");

  // The process goes: its text goes with it.
  r.api.processes.erase(kServerId);
  r.PollSeconds(1);
  EXPECT_EQ(r.server.ZombieText(), "");
}

TEST(ZombieCheckTest, CountersTheSystemDoesNotGiveMakeTheCheckSaySoOnce) {
  HangRig r;
  r.zombie = {true, kMinute};
  r.RunServer().io = {};  // as under Wine: read successfully, all zero
  r.Poll();
  r.PollSeconds(59);
  EXPECT_EQ(r.server.HangCheckNote(), "") << "a fresh process may not have done any I/O yet";
  r.PollSeconds(1);
  EXPECT_EQ(r.server.HangCheckNote(), hw::ZombieCheck::kUnavailableNote);
  r.PollSeconds(600);
  EXPECT_EQ(r.LinesStartingWith(kUnavailable),
            std::vector<std::string>{"Hang detection is unavailable for the server process 4242: the system reports "
                                     "no activity in its input/output counters"});
  EXPECT_EQ(r.server.ZombieText(), "") << "zero counters are no silence";
  EXPECT_EQ(r.server.TakeZombieKill(), 0u);

  // The counters start to move: the check works from now on.
  r.Answer();
  r.PollSeconds(1);
  EXPECT_EQ(r.server.HangCheckNote(), "");
  r.PollSeconds(60);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute");
}

TEST(ZombieCheckTest, UnreadableCountersAreNoChangeAndSaySoAtOnce) {
  HangRig r;
  r.RunServer().failIoCounters = true;
  r.Poll();
  EXPECT_EQ(r.server.HangCheckNote(), hw::ZombieCheck::kUnavailableNote);
  EXPECT_EQ(r.LinesStartingWith(kUnavailable),
            std::vector<std::string>{
                "Hang detection is unavailable for the server process 4242: the system cannot read its input/output counters"});

  // Readable for a while, then unreadable again: a failed read is neither a change nor silence.
  r.api.processes.at(kServerId).failIoCounters = false;
  r.PollSeconds(1);
  EXPECT_EQ(r.server.HangCheckNote(), "");
  r.PollSeconds(30);
  r.api.processes.at(kServerId).failIoCounters = true;
  r.PollSeconds(10);
  EXPECT_EQ(r.server.ZombieText(), "");
  r.api.processes.at(kServerId).failIoCounters = false;
  r.PollSeconds(20);
  EXPECT_EQ(r.server.ZombieText(), "Been a Zombie for 1 minute") << "the silence counts from the last movement";
  EXPECT_EQ(r.Count(kUnavailable), 1u) << "once per process";
}

// ---- The kill through the life cycle ----

// The poll and the life cycle as the window's second runs them, with a task worker that keeps
// its jobs until the test lets them run.
class KillRig : public HangRig {
 public:
  KillRig() {
    hwtest::MakeFolder(installation.Layout().m_ModsFolder);
    in.settings.startIfNotRunning = true;
    in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
    in.launch.parameters = "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers=40";
  }
  // One second of the window: the poll, the tick, then whatever the workers finished.
  void Second(bool runJobs = true) {
    clock.Advance(kSecond);
    Poll();
    (void)lifecycle.LifecycleTick(in);
    (void)lifecycle.TakeEvents();
    if (runJobs) taskWorker.RunAll();
    completions->RunPending();
  }
  void Seconds(unsigned count) {
    for (unsigned i = 0; i < count; ++i) Second();
  }
  std::size_t Launches() const {
    const std::string prefix = installation.Layout().m_ServerExePath + "|";
    std::size_t n = 0;
    for (const std::string& open : api.shellOpens) n += open.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  hwtest::FakeSteamCmdSystem steamCmd;
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  HoldingWorker taskWorker{completions};
  kv::ImmediateWorker noticeWorker{completions};
  hw::SteamCmdRunner steamCmdRunner{steamCmd, taskWorker, clock, installation.Layout()};
  hw::ServerLogMonitor logMonitor{installation.Layout()};
  hw::Notifier notifier{noticeWorker, clock};
  hw::RestartScheduler scheduler;
  hw::Lifecycle lifecycle{server,      steamCmdRunner, logMonitor, notifier,           scheduler,
                          taskWorker,  api,            clock,      installation.Layout()};
  hw::LifecycleInputs in;
};

TEST(ZombieKillTest, KillRunsOnTheWorkerAndAutoStartBringsTheServerBackOnce) {
  KillRig r;
  r.zombie = {true, 5 * kMinute};
  r.RunServer();
  r.Second();
  r.Seconds(299);
  EXPECT_TRUE(r.api.closedOrTerminated.empty());

  // At five minutes of silence the kill is handed to the task worker, not done by the tick.
  r.Second(false);
  EXPECT_TRUE(r.api.closedOrTerminated.empty());
  EXPECT_EQ(r.taskWorker.BusyCount(), 1u);
  r.taskWorker.RunAll();
  r.completions->RunPending();
  EXPECT_EQ(r.api.closedOrTerminated, std::vector<std::uint32_t>{kServerId});
  EXPECT_EQ(r.api.closeGraceMs, hw::ZombieCheck::kKillGraceMs);
  EXPECT_EQ(r.Count(kUnkillable), 0u);

  // The server is gone: auto-start launches it again, once.
  r.Seconds(5);
  EXPECT_EQ(r.Launches(), 1u);
  r.Seconds(10);
  EXPECT_EQ(r.Launches(), 1u) << "the launch is under way until its process shows up";
  r.RunServer(kServerId + 1);
  for (int i = 0; i < 600; ++i) {
    r.Answer(kServerId + 1);
    r.Second();
  }
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.api.closedOrTerminated.size(), 1u);
  EXPECT_EQ(r.server.ServerProcessId(), kServerId + 1);
  EXPECT_EQ(r.server.ZombieText(), "");
}

TEST(ZombieKillTest, FailedKillIsRetriedOnTheNextPolls) {
  KillRig r;
  r.zombie = {true, kMinute};
  r.api.closeOrTerminateResult = false;
  r.RunServer();
  r.Second();
  r.Seconds(62);
  EXPECT_EQ(r.api.closedOrTerminated, std::vector<std::uint32_t>(3, kServerId));
  EXPECT_EQ(r.Count(kUnkillable), 3u);
  EXPECT_EQ(r.Launches(), 0u) << "the server still runs";
}

}  // namespace
