// The network diagnostics' jobs on a real worker thread: each port's result reaches the owner
// while the test still runs, the outcome after all of them; nothing reaches an owner that has
// gone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Threads/Worker.h"
#include "Tools/Hostwarden/Network/NetworkJobs.h"

namespace {

using namespace std::chrono_literals;

// Runs what the workers finished until `done` says so or two seconds pass.
template <typename Done>
bool RunUntil(kv::CompletionQueue& completions, Done done) {
  // The steady clock keeps the two seconds unaffected by changes to the system time. `done` is
  // checked before the deadline, so a condition that already holds returns true without running
  // anything.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    completions.RunPending();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(NetworkJobs, EachPortsResultArrivesWhileTheTestGoesOnAndTheOutcomeLast) {
  auto completions = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker addressWorker(completions, "address");
  kv::ThreadWorker portWorker(completions, "ports");
  std::promise<void> release;
  // A std::future can only be moved, which would leave the lambda that captures it uncopyable; a
  // shared_future can be captured by copy.
  std::shared_future<void> released = release.get_future().share();
  hw::NetworkJobs::Operations operations;
  operations.testPorts = [released](const std::string&, const hw::PortTestPlan&, const hw::PortResultCallback& onResult) {
    onResult(hw::kGamePortTest, hw::kPortAccessible);
    // Holds the worker between the two results so that the test can look at the first one alone.
    // Five seconds is the longest it stays here if the release does not come.
    released.wait_for(5s);
    onResult(hw::kRawPortTest, hw::kPortNoPing);
    hw::PortTestOutcome outcome;
    outcome.results = {1, 6, 0, 0, 0};
    outcome.message = "done";
    return outcome;
  };
  hw::NetworkJobs jobs(addressWorker, portWorker, completions, operations);

  std::vector<std::string> seen;
  ASSERT_TRUE(jobs.TestPorts(
      "http://service", {}, [&](hw::PortTestPort port, int result) { seen.push_back(std::to_string(port) + "=" + std::to_string(result)); },
      [&](const hw::PortTestOutcome& outcome) { seen.push_back(outcome.message); }));
  // No completion has run since the first call, so the first test still counts as running whether
  // or not the worker has reached its wait.
  EXPECT_FALSE(jobs.TestPorts("http://service", {}, {}, {})) << "one test at a time";
  ASSERT_TRUE(RunUntil(*completions, [&] { return !seen.empty(); }));
  // kGamePortTest is 0 and kPortAccessible is 1, hence "0=1". The second result is still behind
  // the worker's wait.
  EXPECT_EQ(seen, std::vector<std::string>{"0=1"});
  EXPECT_TRUE(jobs.IsPortTestRunning());

  release.set_value();
  // `seen` is compared right after this, so the outcome's callback must have run by the time the
  // test no longer counts as running.
  ASSERT_TRUE(RunUntil(*completions, [&] { return !jobs.IsPortTestRunning(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"0=1", "1=6", "done"}));
}

TEST(NetworkJobs, NothingReachesAnOwnerThatHasGone) {
  auto completions = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker worker(completions);
  hw::NetworkJobs::Operations operations;
  operations.fetchAddress = [](const std::string&, const std::string&) { return std::optional<std::string>("1.2.3.4"); };
  operations.testPorts = [](const std::string&, const hw::PortTestPlan&, const hw::PortResultCallback& onResult) {
    onResult(hw::kGamePortTest, hw::kPortAccessible);
    return hw::PortTestOutcome{};
  };
  int called = 0;
  {
    // The inner scope destroys `jobs` before the queue is drained, so the callbacks are still
    // pending when their owner goes.
    hw::NetworkJobs jobs(worker, worker, completions, operations);
    jobs.FetchExternalAddress("http://service", "", [&](const std::optional<std::string>&) { ++called; });
    ASSERT_TRUE(jobs.TestPorts("http://service", {}, [&](hw::PortTestPort, int) { ++called; },
                               [&](const hw::PortTestOutcome&) { ++called; }));
  }
  // The address, the one port result and the outcome make three. They are still taken from the
  // queue and counted, but must not call the owner's functions.
  EXPECT_EQ(completions->RunPending(), 3u);
  EXPECT_EQ(called, 0);
}

}  // namespace
