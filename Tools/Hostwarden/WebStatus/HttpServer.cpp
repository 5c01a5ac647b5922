// Hostwarden's web server: settings hand-over, start and stop, and the shared status view.
#include "Tools/Hostwarden/WebStatus/HttpServer.h"

#include "Core/Debug/Logger.h"
#include "HttpServer/HttpQuery.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/WebStatus/HistoryCharts.h"
#include "Tools/Hostwarden/WebStatus/HttpClient.h"
#include "Tools/Hostwarden/WebStatus/StatusPage.h"
#include "Win32Toolbox/ProcessTools.h"

namespace {

// Runs the web server behind the status page: it takes over settings, keeps the host names that
// requests may use, and holds the rendered status that all connections share. StartListening sets
// the folders and the allowed hosts before it starts the thread, and the destructor stops it. Each
// accepted socket becomes an HttpClient that refers back to this server and reads the page through
// CurrentStatus. The adapter list is the default source of local addresses when the options bring
// none.
std::vector<std::string> AdapterAddresses() {
  std::vector<std::string> addresses;
  for (const kv::win32::AdapterInfo& adapter : kv::win32::ListAdapters())
    addresses.insert(addresses.end(), adapter.addresses.begin(), adapter.addresses.end());
  return addresses;
}

}  // namespace

// Separators in a row or at the end give no empty names: "alpha, beta;" yields "alpha" and "beta".
std::vector<std::string> SplitHostNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(",; \t", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

HttpServer::HttpServer(hw::StatusBoard& board, hw::RemoteControl& remote, kv::ResourceLoader resources,
                       WebStatusOptions options)
    : kv::HttpServerBase(options.limits, std::move(resources)),
      m_Board(board),
      m_Remote(remote),
      m_Logins(std::move(options.clock), std::move(options.random)),
      m_Version(std::move(options.version)),
      m_LocalAddresses(options.localAddresses ? std::move(options.localAddresses)
                                              : std::function<std::vector<std::string>()>(AdapterAddresses)) {
  AddResource("favicon.ico", IDR_WEB_ICON);
  AddResource("style.css", IDR_WEB_STYLE);
  // The page acts for a logged-in browser: a foreign name pointed at this machine is refused.
  SetHostCheck(true);
}

// The thread must stop here, while the logins and the cached status still exist; the base
// destructor runs after these members are gone.
HttpServer::~HttpServer() { StopThread(); }

bool HttpServer::StartListening(const std::string& storageFolder, const std::string& htmlFolder) {
  kv::HttpQuery::SetStoragePath(storageFolder);  // a failure is logged; the page works without it
  AddRootFolder(htmlFolder);
  RefreshAllowedHosts();
  return StartThread();
}

void HttpServer::RefreshAllowedHosts() {
  std::vector<std::string> hosts = m_LocalAddresses();
  hosts.insert(hosts.end(), m_ExtraHostNames.begin(), m_ExtraHostNames.end());
  SetAllowedHosts(std::move(hosts));
}

// The given names replace the earlier ones, and the host list is rebuilt at once so that they take
// effect.
void HttpServer::ApplyWebPageOptions(const WebPageOptions& options) {
  m_Logins.SetSessionLimits(options.sessionIdleSeconds, options.sessionLifetimeSeconds);
  m_ExtraHostNames.clear();
  for (const std::string& name : options.allowedHostNames)
    if (!name.empty()) m_ExtraHostNames.push_back(name);
  RefreshAllowedHosts();
}

// The password is set first, so it changes even when the page is switched off or the port is
// refused.
void HttpServer::ApplyWebPageSettings(bool enabled, int port, const std::string& password) {
  m_Logins.SetPassword(password);
  RefreshAllowedHosts();  // the machine's addresses may have changed since
  // Tested before the cast to 16 bits, which would turn 70000 into port 4464.
  if (port < 0 || port > 65535) {
    kv::Log(kv::DATAERROR, kv::e_Server, "WebStatus: %d is not a port number: the status page is not served", port);
    SetEnabled(false);
    return;
  }
  if (!enabled) {
    SetEnabled(false);
    return;
  }
  SetListeningPort(static_cast<std::uint16_t>(port));
  SetEnabled(true);
}

void HttpServer::Stop() { StopThread(); }

// Renders again only when the board holds another snapshot object. Snapshots are compared by
// pointer, so a published one must not be changed in place.
HttpServer::StatusView HttpServer::CurrentStatus() {
  std::shared_ptr<const hw::StatusSnapshot> snapshot = m_Board.Current();
  std::lock_guard<std::mutex> lock(m_StatusLock);
  if (snapshot != m_Status.snapshot || !m_Status.html) {
    m_Status.html = std::make_shared<const std::string>(hw::BuildStatusHtml(*snapshot));
    m_Status.flags = hw::OperationFlags(*snapshot);
    // The charts are compared separately: a new snapshot that carries the same history object
    // keeps the drawn ones.
    if (snapshot->history != m_History) {
      m_History = snapshot->history;
      m_Status.historyHtml =
          m_History ? std::make_shared<const std::string>(hw::BuildHistoryHtml(*m_History)) : nullptr;
    }
    // Moved last, because the lines above still read the snapshot.
    m_Status.snapshot = std::move(snapshot);
  }
  // The copy shares ownership of the texts, so callers can read them after the lock is released; a
  // later refresh swaps pointers and leaves the old strings unchanged.
  return m_Status;
}

std::shared_ptr<kv::HttpClientBase> HttpServer::CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) {
  return std::make_shared<HttpClient>(*this, std::move(socket), address);
}
