// The embedded HTTP server: listening socket, accept loop, connection bookkeeping and files.
#include "HttpServer/HttpServerBase.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/Time/Clock.h"
#include "HttpServer/HttpClientBase.h"
#include "HttpServer/HttpResponse.h"
#include "HttpServer/HttpText.h"
#include "HttpServer/StaticPath.h"

namespace kv {

namespace {

// How long the listening thread waits for a connection while holding the listening socket,
// and how many waiting connections it takes at once.
constexpr unsigned kAcceptWaitMs = 50;
constexpr int kAcceptBatch = 64;
// How long the listening thread rests while disabled, without a socket or after an error.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
// A connection thread without work for this long ends.
constexpr auto kThreadIdleLife = std::chrono::seconds(10);

const char kListenerName[] = "web status";
#ifdef _WIN32
const char kAddressOption[] = "SO_EXCLUSIVEADDRUSE";
#else
const char kAddressOption[] = "SO_REUSEADDR";
#endif

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The short answer to a connection past a cap, sent from the listening thread.
void AnswerBusy(net::SocketHandle s) {
  static const std::string kBusy = [] {
    const std::string page =
        "<html>\n<head>\n<title>Busy</title>\n</head>\n<body>\n<p>The server is busy, please try again in a "
        "moment.</p>\n</body>\n</html>\n";
    return BuildResponseHeader(503, page.size(), "text/html", "Retry-After: 2") + page;
  }();
  net::SetSendTimeout(s, 100);
  net::SendSome(s, kBusy.data(), kBusy.size());
  net::ShutdownSend(s);
}

}  // namespace

HttpServerBase::HttpServerBase(HttpLimits limits, ResourceLoader resources)
    : m_Limits(limits),
      m_Resources(std::move(resources)),
      m_Threads(std::make_shared<ConnectionThreads>(m_Limits.maxConnections, kThreadIdleLife)),
      m_LogThrottle(m_Limits.logIntervalMs),
      m_AllowedHosts(std::make_shared<const std::vector<std::string>>()) {}

HttpServerBase::~HttpServerBase() { StopThread(); }

// ---- Listening socket ----

net::UniqueSocket HttpServerBase::CreateListener(std::uint16_t port) {
  net::UniqueSocket s(net::OpenTcp4Socket());
  if (!s) {
    Log(CODEERROR, e_VfsNetwork, "Can't create the %s socket", kListenerName);
    return {};
  }
  // Exclusive: no other program can bind the port beside this socket and take its clients.
  if (!net::SetExclusiveAddressUse(s.get())) {
    Log(CODEERROR, e_VfsNetwork, "Cannot set %s on the %s socket. (Error %d)", kAddressOption, kListenerName,
        net::LastSocketError());
    return {};
  }
  if (!net::BindIpv4(s.get(), m_BindAddress, port)) {
    const int error = net::LastSocketError();
    // On Windows connections of an exclusive socket that closed a moment ago can keep its port
    // from being bound exclusively again: a quick restart then binds without the option, which
    // still fails while another socket listens on the port.
    net::UniqueSocket plain;
    if (port != 0 && net::IsAddressInUseError(error)) {
      plain.reset(net::OpenTcp4Socket());
      if (plain && !net::BindIpv4(plain.get(), m_BindAddress, port)) plain.reset();
    }
    if (!plain) {
      Log(CODEERROR, e_VfsNetwork, "Cannot bind the %s socket on port %d. (Error %d)", kListenerName,
          static_cast<int>(port), error);
      return {};
    }
    Log(DATAWARNING, e_VfsNetwork,
        "The %s socket on port %d is bound without %s: connections of its last socket are still closing",
        kListenerName, static_cast<int>(port), kAddressOption);
    s = std::move(plain);
  }
  if (!net::ListenOn(s.get(), net::MaxListenBacklog())) {
    Log(CODEERROR, e_VfsNetwork, "listen() failed on the %s socket", kListenerName);
    return {};
  }
  // The listening thread waits for connections itself and must never block in accept.
  net::SetBlocking(s.get(), false);
  return s;
}

void HttpServerBase::CloseListener() {
  if (m_Listener) net::ShutdownSocket(m_Listener.get());
  m_Listener.reset();
  m_ListenerPort = 0;
}

bool HttpServerBase::SetListeningPort(std::uint16_t port) {
  Log(IMPORTANT, e_Server, "SetListeningPort: %u", static_cast<unsigned>(port));
  bool ok = true;
  ++m_ListenWaiting;
  {
    std::lock_guard<std::mutex> lock(m_ListenLock);
    --m_ListenWaiting;
    if (!m_Listener || port == 0 || port != m_ListenerPort) {
      CloseListener();
      m_Listener = CreateListener(port);
      if (m_Listener) {
        m_ListenerPort = net::LocalPort(m_Listener.get());
      } else {
        Log(CODEERROR, e_Server, "HttpServerBase thread can't create the listening socket");
        ok = false;
      }
    }
  }
  WakeListeningThread();
  return ok;
}

void HttpServerBase::SetBindAddress(const std::string& address) {
  ++m_ListenWaiting;
  std::lock_guard<std::mutex> lock(m_ListenLock);
  --m_ListenWaiting;
  m_BindAddress = address;
}

std::uint16_t HttpServerBase::GetListeningPort() const { return m_ListenerPort.load(); }

void HttpServerBase::SetEnabled(bool enabled) {
  Log(IMPORTANT, e_Server, "SetEnabled: %u", enabled ? 1u : 0u);
  m_Enabled.exchange(enabled);
  // Switching off answers at once: the connections are aborted and end by themselves.
  if (!enabled) StopAllClients(true, false);
  if (enabled && m_ThreadWanted) (void)StartListeningThread();
  WakeListeningThread();
}

void HttpServerBase::WakeListeningThread() {
  {
    std::lock_guard<std::mutex> lock(m_WakeLock);
    m_WakeRequested = true;
  }
  m_Wake.notify_all();
}

// ---- Listening thread ----

bool HttpServerBase::StartThread() {
  m_ThreadWanted = true;
  if (!m_Enabled.load()) return true;  // started when switched on
  return StartListeningThread();
}

bool HttpServerBase::StartListeningThread() {
  if (m_Thread.joinable()) return true;
  m_StopRequested = false;
  try {
    m_Thread = std::thread([this] { ThreadFn(); });
    return true;
  } catch (const std::system_error& e) {
    Log(CODEERROR, e_Server, "HttpServerBase: Could not start the listening thread: %s", e.what());
    return false;
  }
}

void HttpServerBase::StopThread() {
  m_ThreadWanted = false;
  m_StopRequested = true;
  WakeListeningThread();
  if (m_Thread.joinable()) m_Thread.join();
  StopAllClients(true);
}

void HttpServerBase::ThreadFn() {
  Log(IMPORTANT, e_Server, "HttpServerBase::ThreadFn - Start");
  while (!m_StopRequested.load()) {
    try {
      ListenOnce();
    } catch (const std::exception& e) {
      Log(CODEERROR, e_Server, "HttpServerBase: Exception caught: %s", e.what());
      std::this_thread::sleep_for(kIdleWait);
    } catch (...) {
      Log(CODEERROR, e_Server, "HttpServerBase: Unknown exception caught.");
      std::this_thread::sleep_for(kIdleWait);
    }
  }
  Log(IMPORTANT, e_Server, "HttpServerBase::ThreadFn - Quit");
}

void HttpServerBase::ListenOnce() {
  if (m_ListenWaiting.load() > 0) {
    // The owner's thread wants the listening socket: let it have it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  std::vector<std::pair<net::UniqueSocket, std::uint32_t>> accepted;
  bool idle = false;
  bool switchedOff = false;  // nothing to listen on until enabled or given a port
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_ListenLock);
    // Read under the listening lock: a StopAllClients that closes the listening socket moves
    // to the next generation while holding it, so connections accepted here are of this one.
    generation = m_Generation.load();
    if (!m_Enabled.load() || !m_Listener) {
      idle = true;
      switchedOff = true;
    } else {
      const int ready = net::WaitReadable(m_Listener.get(), kAcceptWaitMs);
      if (ready < 0) idle = true;
      for (int i = 0; ready == 1 && i < kAcceptBatch; ++i) {
        std::uint32_t address = 0;
        net::UniqueSocket s(net::AcceptConnection(m_Listener.get(), &address));
        if (!s) break;
        accepted.emplace_back(std::move(s), address);
      }
    }
  }
  if (idle) {
    // Switched off, the thread sleeps until SetEnabled, SetListeningPort or StopThread wakes it
    // (not a few times a second for months); a failing socket is tried again after a pause.
    std::unique_lock<std::mutex> lock(m_WakeLock);
    const auto woken = [this] { return m_WakeRequested || m_StopRequested.load(); };
    if (switchedOff)
      m_Wake.wait(lock, woken);
    else
      m_Wake.wait_for(lock, kIdleWait, woken);
    m_WakeRequested = false;
    return;
  }
  for (auto& [socket, address] : accepted) Admit(std::move(socket), address, generation);
}

void HttpServerBase::Admit(net::UniqueSocket socket, std::uint32_t address, std::uint64_t generation) {
  // Only this thread admits connections, so the counts checked here can only fall before the
  // connection is added below.
  std::size_t live = 0;
  std::size_t fromAddress = 0;
  {
    std::lock_guard<std::mutex> lock(m_ClientsLock);
    // Accepted before everything was stopped (the page was switched off meanwhile): closed.
    if (generation != m_Generation.load()) return;
    live = m_Clients.size();
    const auto counted = m_ClientsPerAddress.find(address);
    fromAddress = counted == m_ClientsPerAddress.end() ? 0 : counted->second;
  }
  if (live >= m_Limits.maxConnections || fromAddress >= m_Limits.maxConnectionsPerAddress) {
    LogLimited("connection limit", DATAWARNING,
               fmt::format("HttpServerBase: Connection limit reached ({} live, {} from {}): refused", live,
                           fromAddress, Ipv4AddressText(address)));
    // Past either cap the client is told to come back in a moment.
    AnswerBusy(socket.get());
    return;
  }
  std::shared_ptr<HttpClientBase> client = CreateClient(std::move(socket), address);
  if (!client) return;
  {
    std::lock_guard<std::mutex> lock(m_ClientsLock);
    if (generation != m_Generation.load()) return;  // stopped while the connection was made: closed
    m_Clients.emplace(client.get(), LiveClient{client, true});
    ++m_ClientsPerAddress[address];
  }
  if (!client->Start(*m_Threads)) {
    Log(CODEERROR, e_Server, "HttpServerBase: Could not start a connection thread");
    RemoveClient(client.get());
  }
}

// ---- Connections ----

void HttpServerBase::RemoveClient(const HttpClientBase* client) {
  {
    std::lock_guard<std::mutex> lock(m_ClientsLock);
    const auto it = m_Clients.find(client);
    if (it == m_Clients.end()) return;
    if (it->second.countsForAddress) {
      const auto counted = m_ClientsPerAddress.find(it->second.client->GetAddress());
      if (counted != m_ClientsPerAddress.end() && --counted->second == 0) m_ClientsPerAddress.erase(counted);
    }
    m_Clients.erase(it);
  }
  m_ClientsChanged.notify_all();
}

void HttpServerBase::ReleaseAddressSlot(const HttpClientBase* client) {
  std::lock_guard<std::mutex> lock(m_ClientsLock);
  const auto it = m_Clients.find(client);
  if (it == m_Clients.end() || !it->second.countsForAddress) return;
  it->second.countsForAddress = false;
  const auto counted = m_ClientsPerAddress.find(it->second.client->GetAddress());
  if (counted != m_ClientsPerAddress.end() && --counted->second == 0) m_ClientsPerAddress.erase(counted);
}

std::size_t HttpServerBase::GetClientCount() const {
  std::lock_guard<std::mutex> lock(m_ClientsLock);
  return m_Clients.size();
}

void HttpServerBase::StopAllClients(bool closeListeningSocket, bool wait) {
  {
    // Under the listening lock: connections accepted from now on are of the new generation,
    // those accepted before (and not yet admitted) of the old one.
    ++m_ListenWaiting;
    std::lock_guard<std::mutex> lock(m_ListenLock);
    --m_ListenWaiting;
    if (closeListeningSocket) CloseListener();
    ++m_Generation;
  }
  {
    std::unique_lock<std::mutex> lock(m_ClientsLock);
    for (auto& [key, live] : m_Clients) live.client->Abort();
    if (!wait) return;
    while (!m_Clients.empty()) m_ClientsChanged.wait_for(lock, std::chrono::milliseconds(100));
  }
  // Connection threads that have left the set finish their last steps; idle ones end.
  m_Threads->EndAll();
}

// ---- Host names and log lines ----

void HttpServerBase::SetAllowedHosts(std::vector<std::string> hosts) {
  auto list = std::make_shared<const std::vector<std::string>>(std::move(hosts));
  std::lock_guard<std::mutex> lock(m_HostsLock);
  m_AllowedHosts = std::move(list);
}

std::shared_ptr<const std::vector<std::string>> HttpServerBase::GetAllowedHosts() const {
  std::lock_guard<std::mutex> lock(m_HostsLock);
  return m_AllowedHosts;
}

void HttpServerBase::LogLimited(std::string_view kind, int level, const std::string& message) {
  std::uint64_t leftOut = 0;
  if (!m_LogThrottle.Allow(kind, SteadyMilliseconds(), leftOut)) return;
  Log(level, e_Server, "%s", LogThrottle::WithLeftOut(message, leftOut));
}

// ---- Static files ----

void HttpServerBase::AddRootFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_FileLock);
  m_RootFolders.push_back(folder);
}

void HttpServerBase::AddResource(const std::string& name, int id) {
  std::lock_guard<std::mutex> lock(m_FileLock);
  m_ResourceIds[name] = id;
}

bool HttpServerBase::LoadMissingFile(std::string_view, std::string&) { return false; }

bool HttpServerBase::LoadFromRoots(const std::string& normalized, std::string& buffer) {
  const std::string seasonal = SeasonalFolder(NowUtc());
  for (const std::string& root : m_RootFolders) {
    std::string base = root;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    if (!seasonal.empty() && ReadWholeFile(base + seasonal + normalized, buffer)) return true;
    if (ReadWholeFile(base + normalized, buffer)) return true;
  }
  return false;
}

bool HttpServerBase::LoadStaticFile(std::string_view path, std::string& buffer, bool forceReload) {
  buffer.clear();
  if (path.empty()) return true;
  if (!IsAllowedStaticPath(path)) {
    LogLimited("refused path", DATAWARNING,
               fmt::format("HttpServerBase: Refused the file path '{}'", TextForLog(path)));
    return false;
  }
  const std::string normalized = NormalizeStaticPath(path);

  std::lock_guard<std::mutex> lock(m_FileLock);
  const auto cached = m_FileCache.find(normalized);
  if (cached != m_FileCache.end() && !forceReload) {
    buffer = cached->second;
    return true;
  }
  bool found = LoadFromRoots(normalized, buffer);
  if (!found) {
    const auto resource = m_ResourceIds.find(path);
    found = resource != m_ResourceIds.end() && m_Resources && m_Resources(resource->second, buffer);
  }
  if (!found) found = LoadMissingFile(path, buffer);
  if (!found) {
    buffer.clear();
    return false;
  }
  // Only files that were found are kept, within the cache's bounds: requests for missing
  // files cannot grow it.
  if (cached != m_FileCache.end()) {
    m_CachedBytes -= cached->second.size();
    m_FileCache.erase(cached);
  }
  if (m_FileCache.size() < m_Limits.maxCachedFiles && m_CachedBytes + buffer.size() <= m_Limits.maxCachedBytes) {
    m_FileCache.emplace(normalized, buffer);
    m_CachedBytes += buffer.size();
  }
  return true;
}

}  // namespace kv
