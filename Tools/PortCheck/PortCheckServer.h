#pragma once
// The port-check service over the embedded HTTP server:
//   GET /ip.php             the caller's IPv4 address as text
//   GET /udp.php?port=N     "PING" to the caller's own address, UDP port N; the answer tells
//   GET /tcp.php?port=N     the same over TCP                        what happened
// The service never reaches anything but the address the request came from (no target named in
// a request is taken); behind a reverse proxy the forwarded address counts only when the
// connection comes from an address it was told to trust. One check at a time per caller, a
// number of checks per caller and minute, every check bounded in time, connections capped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "HttpServer/HttpServerBase.h"
#include "Tools/PortCheck/CallerGate.h"
#include "Tools/PortCheck/ReachBack.h"

namespace portcheck {

struct PortCheckSettings {
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = 8080;
  // Connections from these addresses (host order) may name the caller in "X-Forwarded-For".
  std::set<std::uint32_t> trustedProxies;
  kv::HttpLimits limits = DefaultLimits();
  CallerGate::Limits gate;
  CallerGate::Clock clock;  // the gate's clock; the system's steady clock when empty
  ReachBackTimeouts reachBack;

  static kv::HttpLimits DefaultLimits();
};

// The caller a request speaks for: the connection's address, or, on a connection from a trusted
// proxy, the last address of "X-Forwarded-For" (the one that proxy saw). Nothing when a trusted
// proxy names no valid IPv4 address.
std::optional<std::uint32_t> CallerAddress(std::uint32_t peer, std::string_view forwardedFor,
                                           const std::set<std::uint32_t>& trustedProxies);

// The "port" parameter: decimal digits only, 1 to 65535.
std::optional<std::uint16_t> ParseCheckPort(std::string_view text);

class PortCheckServer : public kv::HttpServerBase {
 public:
  explicit PortCheckServer(PortCheckSettings settings);
  ~PortCheckServer() override;

  // Binds, listens and starts the listening thread; false (logged) when it cannot listen.
  bool Start();
  void Stop();

  const PortCheckSettings& GetSettings() const { return m_Settings; }
  CallerGate& Gate() { return m_Gate; }

  // Counts since the start, for the log and the load test.
  struct Counts {
    std::atomic<std::uint64_t> checks{0};
    std::atomic<std::uint64_t> pongs{0};
    std::atomic<std::uint64_t> refusedBusy{0};
    std::atomic<std::uint64_t> refusedRate{0};
    std::atomic<std::uint64_t> refusedFull{0};
  };
  const Counts& GetCounts() const { return m_Counts; }

 protected:
  std::shared_ptr<kv::HttpClientBase> CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) override;

 private:
  friend class PortCheckConnection;
  const PortCheckSettings m_Settings;
  CallerGate m_Gate;
  Counts m_Counts;
};

}  // namespace portcheck
