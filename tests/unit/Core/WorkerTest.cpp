// Work off the owner's thread: a worker runs its jobs one at a time in the order given, on a
// thread of its own; their completions wait in the shared queue until the owner runs them, in
// order, on its own thread. A job that throws is logged and the worker goes on; a worker
// destroyed while a job still runs leaves that job to end by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Threads/Worker.h"
#include "IoTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A gate a job waits at until the test opens it (shared, so a job may outlive the test's scope).
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  bool reached = false;

  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    reached = true;
    changed.notify_all();
    changed.wait(hold, [this] { return open; });
  }
  // True once a job waits at the gate (bounded wait).
  bool WaitReached() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [this] { return reached; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
};

// Polls until `done` holds, at most 10 s.
template <typename Done>
bool Eventually(Done done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::size_t Count(const std::vector<hwtest::CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
}

TEST(ThreadWorker, JobsRunOffTheCallerOneAtATimeInOrderAndCompletionsOnlyWhenRun) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker worker(queue, "test");
  const std::thread::id owner = std::this_thread::get_id();

  std::mutex lock;
  std::vector<int> ran;
  std::vector<int> completed;
  std::atomic<int> active{0};
  std::atomic<int> mostActive{0};
  std::atomic<bool> ranOnOwner{false};
  std::atomic<bool> completedElsewhere{false};
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) {
    worker.Run(
        [&, i] {
          const int now = ++active;
          mostActive = std::max(mostActive.load(), now);
          if (std::this_thread::get_id() == owner) ranOnOwner = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          {
            std::lock_guard<std::mutex> hold(lock);
            ran.push_back(i);
          }
          --active;
          return i * 10;
        },
        [&](int result) {
          if (std::this_thread::get_id() != owner) completedElsewhere = true;
          completed.push_back(result);
        });
  }
  ASSERT_TRUE(worker.WaitIdle(10000));
  EXPECT_EQ(worker.BusyCount(), 0u);
  EXPECT_FALSE(ranOnOwner);
  EXPECT_EQ(mostActive.load(), 1);
  std::vector<int> expected;
  for (int i = 0; i < kJobs; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);

  // Nothing is applied until the owner asks; then everything, in order, on the owner's thread.
  EXPECT_TRUE(completed.empty());
  EXPECT_EQ(queue->PendingCount(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(queue->RunPending(), static_cast<std::size_t>(kJobs));
  for (int& value : expected) value *= 10;
  EXPECT_EQ(completed, expected);
  EXPECT_FALSE(completedElsewhere);
  EXPECT_EQ(queue->RunPending(), 0u);

  // A job without a result: its `then` is a completion like any other; none is posted without one.
  bool after = false;
  std::atomic<bool> done{false};
  worker.RunThen([&] { done = true; }, [&] { after = true; });
  worker.RunThen([] {}, {});
  ASSERT_TRUE(worker.WaitIdle(10000));
  EXPECT_TRUE(done);
  EXPECT_FALSE(after);
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_TRUE(after);
}

TEST(CompletionQueue, WakeOnceWhenItTurnsNonEmptyAndLatePostsWaitForTheNextRun) {
  std::atomic<int> wakes{0};
  auto queue = std::make_shared<kv::CompletionQueue>([&] { ++wakes; });
  {
    kv::ThreadWorker worker(queue, "test");
    for (int i = 0; i < 3; ++i) worker.RunThen([] {}, [] {});
    ASSERT_TRUE(worker.WaitIdle(10000));
  }
  EXPECT_EQ(wakes.load(), 1);  // three posts, one wake
  EXPECT_EQ(queue->RunPending(), 3u);

  // A completion that posts another: the new one waits for the next run, and wakes the owner.
  std::vector<std::string> order;
  queue->Post([&] {
    order.push_back("first");
    queue->Post([&] { order.push_back("posted while running"); });
  });
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "posted while running"}));

  // An owner that has gone clears the wake: posting still works.
  queue->SetWake({});
  queue->Post([] {});
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_EQ(queue->PendingCount(), 1u);
}

TEST(ThreadWorker, AJobThatThrowsIsLoggedAndTheWorkerGoesOn) {
  hwtest::LogCapture log;
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker worker(queue, "notices");
  std::vector<std::string> completed;
  worker.Run([]() -> int { throw std::runtime_error("boom"); }, [&](int) { completed.push_back("thrown"); });
  worker.RunThen([] { throw 42; }, [&] { completed.push_back("unknown"); });
  worker.Run([] { return std::string("after"); }, [&](const std::string& text) { completed.push_back(text); });
  ASSERT_TRUE(worker.WaitIdle(10000));
  EXPECT_EQ(worker.BusyCount(), 0u);
  queue->RunPending();
  // A job that throws posts no completion; the next job runs as usual.
  EXPECT_EQ(completed, std::vector<std::string>{"after"});
  const auto lines = log.Lines();
  EXPECT_EQ(Count(lines, "The worker 'notices' caught an exception: boom"), 1u);
  EXPECT_EQ(Count(lines, "The worker 'notices' caught an unknown exception"), 1u);
}

TEST(ThreadWorker, WaitIdleWaitsForTheRunningJobAtMostAsLongAsAsked) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker worker(queue, "test");
  auto gate = std::make_shared<Gate>();
  worker.RunThen([gate] { gate->Wait(); }, {});
  worker.RunThen([] {}, {});
  ASSERT_TRUE(gate->WaitReached());
  EXPECT_FALSE(worker.WaitIdle(50));
  EXPECT_EQ(worker.BusyCount(), 2u);  // the running job and the one behind it
  gate->Open();
  EXPECT_TRUE(worker.WaitIdle(10000));
  EXPECT_EQ(worker.BusyCount(), 0u);
}

TEST(ThreadWorker, DestroyedWithAJobStillRunningLeavesItToEndAndItsCompletionPostsHarmlessly) {
  hwtest::LogCapture log;
  auto queue = std::make_shared<kv::CompletionQueue>();
  auto gate = std::make_shared<Gate>();
  auto laterJobRan = std::make_shared<std::atomic<bool>>(false);
  auto applied = std::make_shared<int>(0);
  {
    kv::ThreadWorker worker(queue, "task");
    worker.Run(
        [gate] {
          gate->Wait();
          return 7;
        },
        [applied](int result) { *applied = result; });
    worker.RunThen([laterJobRan] { *laterJobRan = true; }, {});
    ASSERT_TRUE(gate->WaitReached());
  }  // waits up to the stop wait, then leaves the job running
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    EXPECT_FALSE(gate->open);  // the destructor returned while the job was still held
  }
  EXPECT_EQ(Count(log.Lines(), "The worker 'task' is still busy at exit: left to end by itself"), 1u);

  // The late job ends; its completion goes into the queue, which outlives the worker.
  gate->Open();
  ASSERT_TRUE(Eventually([&] { return queue->PendingCount() == 1; }));
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_EQ(*applied, 7);
  // The job queued behind it was dropped with the worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(*laterJobRan);
  EXPECT_EQ(queue->PendingCount(), 0u);
}

TEST(ThreadWorker, DestroyedIdleOrWithQueuedJobsOnlyDropsWhatHasNotStarted) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  { kv::ThreadWorker idle(queue, "idle"); }  // never used: ends at once
  auto gate = std::make_shared<Gate>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    kv::ThreadWorker worker(queue, "test");
    worker.RunThen([gate, ran] { gate->Wait(); ++*ran; }, {});
    for (int i = 0; i < 3; ++i) worker.RunThen([ran] { ++*ran; }, {});
    ASSERT_TRUE(gate->WaitReached());
    // The running job ends within the stop wait: the destructor joins.
    std::thread opener([gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gate->Open();
    });
    opener.detach();
  }
  EXPECT_EQ(ran->load(), 1);
}

TEST(ThreadWorker, HoldsAThreadOnlyFromItsFirstJobUntilItHasBeenIdleForItsIdleLife) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker worker(queue, "test", std::chrono::milliseconds(30));
  EXPECT_FALSE(worker.HasThread());  // nothing given yet

  std::mutex lock;
  std::vector<std::thread::id> threads;
  auto job = [&] {
    std::lock_guard<std::mutex> hold(lock);
    threads.push_back(std::this_thread::get_id());
  };
  worker.RunThen(job, {});
  worker.RunThen(job, {});
  ASSERT_TRUE(worker.WaitIdle(10000));
  ASSERT_TRUE(Eventually([&] { return !worker.HasThread(); }));

  // The next job starts a thread again and runs; so does a burst given while the thread is new.
  for (int i = 0; i < 5; ++i) worker.RunThen(job, {});
  ASSERT_TRUE(worker.WaitIdle(10000));
  EXPECT_EQ(threads.size(), 7u);
  EXPECT_EQ(threads[0], threads[1]);  // one thread served the first pair

  // Jobs given from several threads around the idle life's end all run, once each.
  std::atomic<int> ran{0};
  std::vector<std::thread> givers;
  for (int t = 0; t < 4; ++t)
    givers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        worker.RunThen([&] { ++ran; }, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 35 : 1));
      }
    });
  for (std::thread& g : givers) g.join();
  ASSERT_TRUE(worker.WaitIdle(10000));
  EXPECT_EQ(ran.load(), 80);
  EXPECT_EQ(queue->RunPending(), 0u);
}

TEST(ImmediateWorker, RunsAtOnceOnTheCallerAndCompletesOnlyThroughTheQueue) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker worker(queue);
  const std::thread::id owner = std::this_thread::get_id();
  bool ranHere = false;
  int applied = 0;
  worker.Run(
      [&] {
        ranHere = std::this_thread::get_id() == owner;
        return 5;
      },
      [&](int result) { applied = result; });
  EXPECT_TRUE(ranHere);
  EXPECT_EQ(worker.BusyCount(), 0u);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_EQ(applied, 5);
}

}  // namespace
