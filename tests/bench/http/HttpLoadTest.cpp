// Load on the status page server over loopback, bounded in time: many concurrent clients for a
// minute, and a flood of idle connections from one address beside a visitor from another.
// Passes on correctness (no crash, answers keep coming, threads and connections within the
// caps, memory that does not keep growing); the figures are printed, not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../unit/WebStatus/WebTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A line "Name:  value kB" of /proc/self/status as a number; 0 when absent.
long ProcStatus(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

class HttpLoadTest : public webtest::WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    PublishRunning();
  }
};

TEST_F(HttpLoadTest, TwoHundredFiftySixConcurrentClientsForAMinute) {
  const kv::HttpLimits limits;  // the product's limits
  StartServer("pw", limits);
  constexpr int kClients = 256;
  constexpr int kAddresses = 64;  // 4 clients (the cap per address) on each of 127.0.0.1 ... 127.0.0.64
  // HW_LOAD_SECONDS shortens (or lengthens) the run when the load test is run by hand.
  const char* runSeconds = std::getenv("HW_LOAD_SECONDS");
  const auto duration = std::chrono::seconds(runSeconds ? std::max(12, std::atoi(runSeconds)) : 60);

  const long baseThreads = ProcStatus("Threads");
  std::atomic<bool> stop{false};
  std::atomic<long> ok{0}, busy{0}, shed{0}, failed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string from = "127.0.0." + std::to_string(1 + i % kAddresses);
      while (!stop.load()) {
        const webtest::HttpAnswer a = webtest::Exchange(m_Port, webtest::GetRequest("/"), from);
        if (a.status == 200 && a.body.size() > 1000) {
          ++ok;
        } else if (a.status == 503) {
          ++busy;
        } else if (!a.received) {
          ++shed;
        } else {
          ++failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  const auto start = Clock::now();
  long peakThreads = 0;
  std::size_t peakClients = 0;
  long rssAtTen = 0, rssPeak = 0;
  while (Clock::now() - start < duration) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    peakThreads = std::max(peakThreads, ProcStatus("Threads"));
    peakClients = std::max(peakClients, m_Server->GetClientCount());
    const long rss = ProcStatus("VmRSS");
    rssPeak = std::max(rssPeak, rss);
    if (rssAtTen == 0 && Clock::now() - start >= std::chrono::seconds(10)) rssAtTen = rss;
  }
  stop = true;
  for (auto& t : clients) t.join();
  const long rssEnd = ProcStatus("VmRSS");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf("load: %d clients on %d addresses for %.0f s: %ld pages (%.0f/s), %ld busy (503), %ld shed, %ld "
              "failed\n",
              kClients, kAddresses, seconds, ok.load(), ok.load() / seconds, busy.load(), shed.load(), failed.load());
  std::printf("load: peak live connections %zu (cap %zu), peak threads %ld (%ld before, %d clients), RSS %ld kB "
              "after 10 s, %ld kB peak, %ld kB at the end\n",
              peakClients, limits.maxConnections, peakThreads, baseThreads, kClients, rssAtTen, rssPeak, rssEnd);

  EXPECT_GT(ok.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_LE(peakClients, limits.maxConnections);
  // The threads before the load (the listening thread among them), the test's own clients and
  // the server's connection threads, which are reused and never more than the cap; without the cap the server alone would run one
  // thread per waiting client, far more than this.
  EXPECT_LE(peakThreads, baseThreads + kClients + static_cast<long>(limits.maxConnections));
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps bookkeeping for every thread that ever ran, so its figures grow with
  // the number of connections served; leaks are reported by its leak check at exit instead.
  std::printf("load: built with AddressSanitizer: memory growth not judged\n");
#else
  // Nothing accumulates per request: the last 50 seconds add no more than a little.
  EXPECT_LT(rssEnd - rssAtTen, 64 * 1024) << "kB";
#endif
  // And the server still serves afterwards.
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(HttpLoadTest, IdleConnectionsFromOneAddressDoNotStarveAnother) {
  const kv::HttpLimits limits;  // 10 s idle time-out, as in the product
  StartServer("pw", limits);
  std::vector<webtest::net::UniqueSocket> idle;
  for (int i = 0; i < 500; ++i) {
    webtest::net::UniqueSocket s = webtest::Connect(m_Port, "127.0.0.1");
    ASSERT_TRUE(s.valid()) << i;
    idle.push_back(std::move(s));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take them all
  const auto start = Clock::now();
  const webtest::HttpAnswer a = Get("/", {}, "127.0.0.2");
  const double latency = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("idle flood: 500 idle connections from 127.0.0.1 (%zu kept by the server, cap %zu per address, the "
              "rest answered 503); a page for 127.0.0.2 in %.3f s (goal: under 1 s)\n",
              m_Server->GetClientCount(), limits.maxConnectionsPerAddress, latency);
  EXPECT_EQ(a.status, 200);
  EXPECT_LE(m_Server->GetClientCount(), limits.maxConnectionsPerAddress + 1);
  // Answered long before any idle connection timed out and made room.
  EXPECT_LT(latency, 5.0);
}

}  // namespace
