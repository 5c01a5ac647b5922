// The status page server for the benchmark (scripts/bench-http.sh): serves the page of a
// running game server on the given port until it is killed, after writing the page's bytes to
// a file for nginx to serve the same bytes.
//   hw_http_bench <port> <page file> [Html folder] [--day]
// --day: the snapshot carries a made-up last day (a sample every minute, a scheduled restart
// and a crash) so the page shows its charts as after a day of running (the screenshots and the
// browser's layout test).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/Debug/Logger.h"
#include "Core/Net/Socket.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Status/DayHistory.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/WebStatus/HttpServer.h"

namespace {

class NoRemote : public hw::RemoteControl {
 public:
  bool Post(hw::RemoteOperation) override { return false; }
};

// The body of GET / from the server itself.
std::string FetchPage(std::uint16_t port) {
  namespace net = kv::net;
  net::SocketAddress address;
  if (!net::ResolveFirstTcpAddress("127.0.0.1", std::to_string(port), address)) return {};
  net::UniqueSocket s(net::OpenSocket(address));
  if (!s || !net::ConnectWithTimeout(s.get(), address, 5000)) return {};
  const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  net::SendSome(s.get(), request.data(), request.size());
  std::string answer;
  char buffer[8192];
  while (net::WaitReadable(s.get(), 5000) == 1) {
    const int n = net::ReceiveSome(s.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// A day of a busy server up to `now`: players rising to an evening peak, the processor load
// following them, the memory growing until the scheduled restart 18 hours ago; a crash 7 hours
// ago with three minutes down.
std::shared_ptr<const hw::DayHistory> MadeUpDay(std::int64_t now) {
  auto day = std::make_shared<hw::DayHistory>();
  const std::int64_t first = now - (hw::DayHistory::kSamples - 1) * hw::DayHistory::kIntervalSeconds;
  const std::int64_t restart = now - 18 * 3600;
  const std::int64_t crash = now - 7 * 3600;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < hw::DayHistory::kSamples; ++i) {
    const std::int64_t t = first + static_cast<std::int64_t>(i) * hw::DayHistory::kIntervalSeconds;
    noise = noise * 1103515245u + 12345u;
    const double jitter = static_cast<double>((noise >> 16) % 100) / 100.0;
    const double hours = static_cast<double>(t - first) / 3600.0;
    hw::DaySample s;
    s.serverRunning = !(t >= crash && t < crash + 180);
    const double wave = 0.5 - 0.5 * std::cos((hours - 2) / 24.0 * 2 * 3.14159265);
    s.players = s.serverRunning ? static_cast<std::uint32_t>(std::lround(2 + 30 * wave + 3 * jitter)) : 0;
    s.cpuLoad = static_cast<float>(8 + 45 * wave + 10 * jitter);
    const std::int64_t since = t >= crash + 180 ? t - crash - 180 : t >= restart ? t - restart : t - first + 6 * 3600;
    s.memoryMB = s.serverRunning ? static_cast<std::uint32_t>(2600 + since / 60 * 0.6 + 40 * jitter) : 0;
    day->AddSample(t, s);
  }
  day->AddEvent(restart, hw::DayEventKind::Restart);
  day->AddEvent(crash, hw::DayEventKind::Crash);
  return day;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  bool withDay = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--day") {
      withDay = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: hw_http_bench <port> <page file> [Html folder] [--day]\n");
    return 2;
  }
  const int port = std::atoi(std::string(args[0]).c_str());
  const std::string pageFile(args[1]);
  kv::StartLogging(0);

  hw::StatusBoard board;
  auto snapshot = std::make_shared<hw::StatusSnapshot>();
  snapshot->sequence = 1;
  snapshot->version = "1.7.3";
  snapshot->serverName = "Benchmark Server";
  snapshot->mapName = "TheIsland";
  snapshot->playerCount = 12;
  snapshot->maxPlayers = 40;
  snapshot->operatingSystem = "Windows 10 Pro (Build 19045)";
  snapshot->systemUptime = 3ULL * 86400 * 10'000'000;
  snapshot->cpuLoad = 12.5;
  snapshot->serverRevision = "412";
  snapshot->serverSnapshot = "9931";
  snapshot->serverProcessId = 4321;
  snapshot->memoryValid = true;
  snapshot->workingSetBytes = 3221225472ULL;
  snapshot->peakWorkingSetBytes = 3435973836ULL;
  snapshot->serverUptime = 5ULL * 3600 * 10'000'000;
  snapshot->restartStatusText = "Restart in 4 hours, 30 minutes";
  if (withDay) snapshot->history = MadeUpDay(kv::ToUnixSeconds(kv::NowUtc()));
  board.Publish(snapshot);

  NoRemote remote;
  WebStatusOptions options;
  // The load generator opens all of its connections from 127.0.0.1.
  options.limits.maxConnectionsPerAddress = options.limits.maxConnections;
  HttpServer server(board, remote, {}, options);
  const std::string storage = pageFile + ".d";
  if (!server.StartListening(storage, args.size() == 3 ? std::string(args[2]) : storage)) return 1;
  server.ApplyWebPageSettings(true, port, "benchmark");
  if (server.GetListeningPort() == 0) {
    std::fprintf(stderr, "hw_http_bench: cannot listen on port %d\n", port);
    return 1;
  }
  const std::string page = FetchPage(server.GetListeningPort());
  if (page.empty()) {
    std::fprintf(stderr, "hw_http_bench: the page could not be fetched\n");
    return 1;
  }
  std::ofstream(pageFile, std::ios::binary) << page;
  std::printf("hw_http_bench: serving the status page (%zu bytes) on port %u\n", page.size(),
              static_cast<unsigned>(server.GetListeningPort()));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
