// The port-check service's requests.
#include "Tools/PortCheck/PortCheckServer.h"

#include <fmt/format.h>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "HttpServer/HttpClientBase.h"
#include "HttpServer/HttpText.h"

namespace portcheck {

namespace {

constexpr std::string_view kText = "text/plain";

// Hands the caller's check back to the gate however the answer goes.
class GateTicket {
 public:
  GateTicket(CallerGate& gate, std::uint32_t caller) : m_Gate(gate), m_Caller(caller) {}
  // Runs on every way out of Check, an exception included. Without it the caller would stay busy
  // and be refused from then on.
  ~GateTicket() { m_Gate.End(m_Caller); }
  // A copy would call End twice, and the second call could clear the mark of a newer check of the
  // same caller.
  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;

 private:
  CallerGate& m_Gate;
  std::uint32_t m_Caller;
};

}  // namespace

// Requests carry little more than a path and one parameter, and answers are a line of text, so a
// few kilobytes are enough for either.
kv::HttpLimits PortCheckSettings::DefaultLimits() {
  kv::HttpLimits limits;
  limits.maxHeaderBytes = 8 * 1024;
  limits.maxBodyBytes = 4 * 1024;
  limits.idleTimeoutMs = 5'000;
  limits.requestTimeoutMs = 10'000;
  limits.sendTimeoutMs = 5'000;
  limits.maxConnections = 128;
  limits.maxConnectionsPerAddress = 8;
  limits.maxPageBytes = 4 * 1024;
  limits.maxCachedFiles = 0;
  limits.maxCachedBytes = 0;
  return limits;
}

// For a peer outside trustedProxies the header is not even looked at. From a trusted one, "a, b"
// gives b: a proxy appends the address it saw, while the entries before it may be whatever the
// client sent. A header without a comma is taken whole, and a missing or empty one gives nothing.
std::optional<std::uint32_t> CallerAddress(std::uint32_t peer, std::string_view forwardedFor,
                                           const std::set<std::uint32_t>& trustedProxies) {
  if (trustedProxies.count(peer) == 0) return peer;
  const std::size_t comma = forwardedFor.rfind(',');
  const std::string last = kv::Trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
  const std::optional<std::uint32_t> caller = kv::ParseIpv4Address(last);
  // The all-zero address names no host that could be checked, so it counts as no caller.
  if (!caller || *caller == 0) return std::nullopt;
  return caller;
}

// At most five digits keep the value at 99999 or less, so it cannot overflow before the range is
// tested. "70000" fails the range, "+80" and " 80" fail the digit test, and "00080" gives 80.
std::optional<std::uint16_t> ParseCheckPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Answers the requests of one connection. It reaches into the server's private settings, gate and
// counts as a friend, and holds the server by reference, so the server must outlive it.
class PortCheckConnection : public kv::HttpClientBase {
 public:
  PortCheckConnection(PortCheckServer& server, kv::net::UniqueSocket socket, std::uint32_t address)
      : HttpClientBase(server, std::move(socket), address), m_Service(server) {}

  std::string GetServerTitle() const override { return "Hostwarden port check"; }

  // The caller is settled before the path is looked at, so a trusted proxy that names none gets
  // 400 for any path. /ip.php is answered without the gate and uses up none of the caller's
  // checks.
  void HandleRequest() override {
    if (!ReceiveRequest()) return;
    const kv::HttpQuery& query = GetQuery();
    const PortCheckSettings& settings = m_Service.m_Settings;
    const std::optional<std::uint32_t> caller =
        CallerAddress(GetAddress(), query.GetHeader("X-Forwarded-For"), settings.trustedProxies);
    if (!caller) {
      kv::Log(kv::DATAWARNING, kv::e_Server, "PortCheck: the proxy %s named no caller address", GetAddressText());
      SendResponse(400, kText, "No caller address");
      return;
    }
    const std::string& path = query.m_Path;
    const bool udp = path == "/udp.php";
    if (path == "/ip.php") {
      SendResponse(200, kText, kv::Ipv4AddressText(*caller));
      return;
    }
    if (!udp && path != "/tcp.php") {
      SendResponse(404, kText, "Not found");
      return;
    }
    // This comes after /ip.php, so the method matters only for the two check paths.
    if (query.m_Method != kv::HttpMethod::Get) {
      SendResponse(400, kText, "Only GET requests are answered");
      return;
    }
    // A bad port is turned away before the gate, so a mistyped request costs the caller no check.
    const std::optional<std::uint16_t> port = ParseCheckPort(query.GetParameter("port"));
    if (!port) {
      SendResponse(400, kText, "The port must be a number from 1 to 65535");
      return;
    }
    Check(*caller, *port, udp);
  }

 private:
  // Runs in the thread that handles the request and holds it until the check has ended, at most
  // about the reach-back bound plus the time to send the answer.
  void Check(std::uint32_t caller, std::uint16_t port, bool udp) {
    CallerGate& gate = m_Service.m_Gate;
    PortCheckServer::Counts& counts = m_Service.m_Counts;
    const std::string callerText = kv::Ipv4AddressText(caller);
    // Only Admitted leaves the switch. The refusals return before a GateTicket exists, and must:
    // an End after Busy would clear the mark of the check still running and let another one in
    // beside it.
    switch (gate.Begin(caller)) {
      case CallerGate::Admission::Admitted:
        break;
      case CallerGate::Admission::Busy:
        ++counts.refusedBusy;
        SendResponse(429, kText, "A check for this address is already running", "Retry-After: 3");
        return;
      case CallerGate::Admission::RateLimited: {
        ++counts.refusedRate;
        // The counter above counts every refusal, the log only the first one until the caller is
        // admitted again.
        if (gate.FirstRefusal(caller))
          kv::Log(kv::DATAWARNING, kv::e_Server, "PortCheck: %s had its %zu checks of the minute: refused", callerText,
                  gate.GetLimits().checksPerWindow);
        // Rounds up to whole seconds, so the caller is not asked back too early: 25000 ms gives 25
        // and 25001 gives 26. The window may have moved on since Begin refused, which gives 0; the
        // header then says 1.
        const std::int64_t seconds = (gate.RetryAfterMs(caller) + 999) / 1000;
        SendResponse(429, kText,
                     fmt::format("Too many checks: at most {} a minute", gate.GetLimits().checksPerWindow),
                     fmt::format("Retry-After: {}", seconds > 0 ? seconds : 1));
        return;
      }
      case CallerGate::Admission::Full:
        ++counts.refusedFull;
        SendResponse(503, kText, "The service is busy, please try again later", "Retry-After: 10");
        return;
    }
    // Lives to the end of the function, so the caller stays busy until SendResponse has returned.
    GateTicket ticket(gate, caller);
    ++counts.checks;
    const ReachBackTimeouts& timeouts = m_Service.m_Settings.reachBack;
    // The target is the caller's address as settled above; the request chooses only the port and
    // the protocol.
    const ReachBackOutcome outcome = udp ? ReachBackUdp(caller, port, timeouts) : ReachBackTcp(caller, port, timeouts);
    if (outcome == ReachBackOutcome::Pong) ++counts.pongs;
    kv::Log(kv::IMPORTANT, kv::e_Server, "PortCheck: %s port %u of %s: %s", udp ? "UDP" : "TCP",
            static_cast<unsigned>(port), callerText, ReachBackOutcomeName(outcome));
    // Each outcome is sent with status 200, "refused" and "failed" too: the status speaks for the
    // request and the text for the port, as in "TCP 8080: pong".
    SendResponse(200, kText,
                 fmt::format("{} {}: {}", udp ? "UDP" : "TCP", static_cast<unsigned>(port), ReachBackOutcomeName(outcome)));
  }

  PortCheckServer& m_Service;
};

namespace {

// Behind a reverse proxy every connection comes from the proxy: its connections count against
// the overall cap only.
kv::HttpLimits ServerLimits(const PortCheckSettings& settings) {
  // Works on a copy, so m_Settings keeps the per-address limit as it was given.
  kv::HttpLimits limits = settings.limits;
  if (!settings.trustedProxies.empty()) limits.maxConnectionsPerAddress = limits.maxConnections;
  return limits;
}

}  // namespace

// The order matters: the base reads `settings` before it is moved from, and the gate is built from
// m_Settings, not from the emptied parameter. m_Settings must therefore stay declared before
// m_Gate.
PortCheckServer::PortCheckServer(PortCheckSettings settings)
    : HttpServerBase(ServerLimits(settings)), m_Settings(std::move(settings)), m_Gate(m_Settings.gate, m_Settings.clock) {}

// Stops the thread while the settings, the gate and CreateClient of this class still exist; by the
// time the base destructor runs they are gone.
PortCheckServer::~PortCheckServer() { StopThread(); }

// The address and port are set before the thread starts. The log line asks for the listening port
// instead of repeating the setting.
bool PortCheckServer::Start() {
  SetBindAddress(m_Settings.bindAddress);
  if (!SetListeningPort(m_Settings.port)) return false;
  SetEnabled(true);
  if (!StartThread()) return false;
  kv::Log(kv::IMPORTANT, kv::e_Server, "PortCheck: listening on %s:%u", m_Settings.bindAddress,
          static_cast<unsigned>(GetListeningPort()));
  return true;
}

void PortCheckServer::Stop() { StopThread(); }

// The connection keeps a reference to this server, not a share in it.
std::shared_ptr<kv::HttpClientBase> PortCheckServer::CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) {
  return std::make_shared<PortCheckConnection>(*this, std::move(socket), address);
}

}  // namespace portcheck
