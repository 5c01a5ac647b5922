// The web server's connection threads: bounded by their cap, reused under load, gone when quiet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "HttpServer/ConnectionThreads.h"

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A burst of more work than the cap: every piece runs, never more than the cap at once, and
// the threads that served the burst end once they have been idle for their life.
TEST(ConnectionThreadsTest, BurstRunsEverythingWithinTheCapAndThreadsEndWhenIdle) {
  auto threads = std::make_shared<kv::ConnectionThreads>(4, 100ms);
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(threads->Run([&] {
      const int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(1ms);
      --running;
      ++done;
    }));
    EXPECT_LE(threads->Threads(), 4u);
  }
  ASSERT_TRUE(WaitFor([&] { return done.load() == 200; }));
  EXPECT_LE(peak.load(), 4);
  EXPECT_GE(peak.load(), 2);  // the work was spread, not run one by one
  EXPECT_TRUE(WaitFor([&] { return threads->Threads() == 0; })) << threads->Threads() << " threads left";
}

// A thread that finished its work takes the next one instead of a new thread being made.
TEST(ConnectionThreadsTest, AnIdleThreadIsReused) {
  auto threads = std::make_shared<kv::ConnectionThreads>(8, 10s);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(threads->Run([&] { ++done; }));
    ASSERT_TRUE(WaitFor([&] { return done.load() == i + 1; }));
    std::this_thread::sleep_for(2ms);  // the thread is back waiting for work
  }
  EXPECT_EQ(threads->Threads(), 1u);
  threads->EndAll();
  EXPECT_EQ(threads->Threads(), 0u);
}

// EndAll lets the work in hand and in line finish, ends every thread, and the threads can be
// made again for later work. The threads hold what they serve until it is done, even when the
// owner lets go of them first.
TEST(ConnectionThreadsTest, EndAllFinishesTheWorkInLineAndTheThreadsComeBack) {
  auto threads = std::make_shared<kv::ConnectionThreads>(1, 10s);
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> done{0};
  ASSERT_TRUE(threads->Run([&] {
    std::unique_lock<std::mutex> l(lock);
    released.wait(l, [&] { return release; });
    ++done;
  }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(threads->Run([&] { ++done; }));
  std::thread owner([&] { threads->EndAll(); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(done.load(), 0);
  {
    std::lock_guard<std::mutex> l(lock);
    release = true;
  }
  released.notify_all();
  owner.join();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(threads->Threads(), 0u);

  ASSERT_TRUE(threads->Run([&] { ++done; }));
  ASSERT_TRUE(WaitFor([&] { return done.load() == 5; }));
  std::weak_ptr<kv::ConnectionThreads> left = threads;
  threads.reset();  // the waiting thread still holds them until it ends
  EXPECT_FALSE(left.expired());
}

}  // namespace
