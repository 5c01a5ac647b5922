// The status page server for the benchmark (scripts/bench-http.sh): serves the page of a
// running game server on the given port until it is killed, after writing the page's bytes to
// a file for nginx to serve the same bytes.
//   hw_http_bench <port> <page file> [Html folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Core/Debug/Logger.h"
#include "Core/Net/Socket.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: hw_http_bench <port> <page file> [Html folder]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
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
  board.Publish(snapshot);

  NoRemote remote;
  WebStatusOptions options;
  // The load generator opens all of its connections from 127.0.0.1.
  options.limits.maxConnectionsPerAddress = options.limits.maxConnections;
  HttpServer server(board, remote, {}, options);
  const std::string storage = std::string(argv[2]) + ".d";
  if (!server.StartListening(storage, argc == 4 ? argv[3] : storage)) return 1;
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
  std::ofstream(argv[2], std::ios::binary) << page;
  std::printf("hw_http_bench: serving the status page (%zu bytes) on port %u\n", page.size(),
              static_cast<unsigned>(server.GetListeningPort()));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
