// The port-check service under load over loopback: a few hundred callers, each on an address of
// its own in 127.0.0.0/8, asking for UDP checks (a third of them never answer) and their address
// for a while. Passes on correctness (no crash, every answer one the service gives, connections
// and threads within the caps, the rate limit holding, memory that does not keep growing); the
// figures are printed, not judged.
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

#include "../../portcheck/PortCheckTestSupport.h"
#include "Tools/PortCheck/PortCheckServer.h"

namespace {

namespace net = kv::net;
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

struct Tally {
  std::atomic<long> pong{0}, noReply{0}, limited{0}, busy{0}, addresses{0}, shed{0}, other{0};
};

// One caller: its UDP port, answered while the HTTP answer is awaited (or not, for a silent one).
void CheckOnce(std::uint16_t servicePort, const std::string& from, net::SocketHandle udp, std::uint16_t udpPort,
               bool answers, Tally& tally) {
  net::SocketAddress address;
  net::ResolveFirstTcpAddress("127.0.0.1", std::to_string(servicePort), address);
  net::UniqueSocket s(net::OpenTcp4Socket());
  if (!s || !net::BindIpv4(s.get(), from, 0) || !net::ConnectWithTimeout(s.get(), address, 5000)) {
    ++tally.shed;
    return;
  }
  loopback::SendAll(s.get(), "GET /udp.php?port=" + std::to_string(udpPort) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string raw;
  const auto end = Clock::now() + std::chrono::seconds(15);
  char buffer[2048];
  while (Clock::now() < end) {
    if (net::WaitReadable(udp, 10) == 1) {
      std::uint32_t peer = 0;
      std::uint16_t peerPort = 0;
      const int n = net::ReceiveDatagram(udp, buffer, sizeof buffer, &peer, &peerPort);
      if (n >= 4 && answers) net::SendDatagram(udp, "PONG", 4, peer, peerPort);
    }
    if (net::WaitReadable(s.get(), 0) != 1) continue;
    const int n = net::ReceiveSome(s.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  if (raw.empty()) {
    ++tally.shed;
  } else if (raw.find(": pong") != std::string::npos) {
    ++tally.pong;
  } else if (raw.find(": no_reply") != std::string::npos) {
    ++tally.noReply;
  } else if (raw.rfind("HTTP/1.1 429", 0) == 0) {
    ++tally.limited;
  } else if (raw.rfind("HTTP/1.1 503", 0) == 0) {
    ++tally.busy;
  } else {
    ++tally.other;
  }
}

TEST(PortCheckLoad, SeveralHundredCallersFromTheirOwnAddresses) {
  loopback::SocketLibrary library;
  portcheck::PortCheckSettings settings;  // the product's limits
  settings.bindAddress = "127.0.0.1";
  settings.port = 0;
  portcheck::PortCheckServer server(settings);
  ASSERT_TRUE(server.Start());
  const std::uint16_t port = server.GetListeningPort();
  const kv::HttpLimits& limits = settings.limits;

  constexpr int kCallers = 300;
  // HW_LOAD_SECONDS shortens (or lengthens) the run when the load test is run by hand.
  const char* runSeconds = std::getenv("HW_LOAD_SECONDS");
  const auto duration = std::chrono::seconds(runSeconds ? std::max(10, std::atoi(runSeconds)) : 40);

  const long baseThreads = ProcStatus("Threads");
  std::atomic<bool> stop{false};
  Tally tally;
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      const std::string from = "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
      net::UniqueSocket udp(net::OpenUdp4Socket());
      if (!udp || !net::BindIpv4(udp.get(), from, 0)) {
        ++tally.other;
        return;
      }
      const std::uint16_t udpPort = net::LocalPort(udp.get());
      const bool answers = i % 3 != 0;
      for (int round = 0; !stop.load(); ++round) {
        if (round % 4 == 3) {
          const pctest::Answer a = pctest::Get(port, "/ip.php", from);
          if (a.status == 200 && a.body == from) {
            ++tally.addresses;
          } else if (a.status == 503) {
            ++tally.busy;
          } else if (a.status == 0) {
            ++tally.shed;
          } else {
            ++tally.other;
          }
        } else {
          CheckOnce(port, from, udp.get(), udpPort, answers, tally);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  const auto start = Clock::now();
  long peakThreads = 0, rssAtTen = 0, rssPeak = 0;
  std::size_t peakClients = 0, peakCallers = 0;
  while (Clock::now() - start < duration) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    peakThreads = std::max(peakThreads, ProcStatus("Threads"));
    peakClients = std::max(peakClients, server.GetClientCount());
    peakCallers = std::max(peakCallers, server.Gate().RememberedCallers());
    const long rss = ProcStatus("VmRSS");
    rssPeak = std::max(rssPeak, rss);
    if (rssAtTen == 0 && Clock::now() - start >= std::chrono::seconds(10)) rssAtTen = rss;
  }
  stop = true;
  for (auto& t : callers) t.join();
  const long rssEnd = ProcStatus("VmRSS");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto& counts = server.GetCounts();

  std::printf("portcheck load: %d callers on %d addresses for %.0f s: %llu checks (%ld pong, %ld no_reply), %ld "
              "rate-limited or busy caller (429), %ld over the connection cap (503), %ld addresses, %ld shed, %ld "
              "other\n",
              kCallers, kCallers, seconds, static_cast<unsigned long long>(counts.checks.load()), tally.pong.load(),
              tally.noReply.load(), tally.limited.load(), tally.busy.load(), tally.addresses.load(),
              tally.shed.load(), tally.other.load());
  std::printf("portcheck load: peak live connections %zu (cap %zu), peak threads %ld (%ld before, %d callers), "
              "peak remembered callers %zu, RSS %ld kB after 10 s, %ld kB peak, %ld kB at the end\n",
              peakClients, limits.maxConnections, peakThreads, baseThreads, kCallers, peakCallers, rssAtTen, rssPeak,
              rssEnd);

  EXPECT_GT(tally.pong.load(), 0);
  EXPECT_GT(tally.noReply.load(), 0);
  EXPECT_GT(tally.limited.load(), 0) << "ten checks a minute per caller";
  EXPECT_EQ(tally.other.load(), 0);
  // Every caller had at most ten checks in any minute.
  const double minutes = seconds / 60.0;
  EXPECT_LE(static_cast<double>(counts.checks.load()), kCallers * 10 * (minutes + 1.0));
  EXPECT_LE(peakClients, limits.maxConnections);
  EXPECT_LE(peakCallers, static_cast<std::size_t>(kCallers));
  // The threads before the load, the test's callers and the server's connection threads, never
  // more than the connection cap.
  EXPECT_LE(peakThreads, baseThreads + kCallers + static_cast<long>(limits.maxConnections));
#if defined(__SANITIZE_ADDRESS__)
  std::printf("portcheck load: built with AddressSanitizer: memory growth not judged\n");
#else
  EXPECT_LT(rssEnd - rssAtTen, 32 * 1024) << "kB";
#endif
  // And the service still answers afterwards.
  EXPECT_EQ(pctest::Get(port, "/ip.php", "127.0.0.1").body, "127.0.0.1");
}

}  // namespace
