// Hostwarden's web server: settings hand-over, start and stop, and the shared status view.
#include "Tools/Hostwarden/WebStatus/HttpServer.h"

#include "Core/Debug/Logger.h"
#include "HttpServer/HttpQuery.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/WebStatus/HttpClient.h"
#include "Tools/Hostwarden/WebStatus/StatusPage.h"

HttpServer::HttpServer(hw::StatusBoard& board, hw::RemoteControl& remote, kv::ResourceLoader resources,
                       WebStatusOptions options)
    : kv::HttpServerBase(options.limits, std::move(resources)),
      m_Board(board),
      m_Remote(remote),
      m_Logins(std::move(options.clock), std::move(options.random)),
      m_Version(std::move(options.version)) {
  AddResource("favicon.ico", IDR_WEB_ICON);
  AddResource("style.css", IDR_WEB_STYLE);
}

HttpServer::~HttpServer() { StopThread(); }

bool HttpServer::StartListening(const std::string& storageFolder, const std::string& htmlFolder) {
  kv::HttpQuery::SetStoragePath(storageFolder);  // a failure is logged; the page works without it
  AddRootFolder(htmlFolder);
  return StartThread();
}

void HttpServer::ApplyWebPageSettings(bool enabled, int port, const std::string& password) {
  m_Logins.SetPassword(password);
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

HttpServer::StatusView HttpServer::CurrentStatus() {
  std::shared_ptr<const hw::StatusSnapshot> snapshot = m_Board.Current();
  std::lock_guard<std::mutex> lock(m_StatusLock);
  if (snapshot != m_Status.snapshot || !m_Status.html) {
    m_Status.html = std::make_shared<const std::string>(hw::BuildStatusHtml(*snapshot));
    m_Status.flags = hw::OperationFlags(*snapshot);
    m_Status.snapshot = std::move(snapshot);
  }
  return m_Status;
}

std::shared_ptr<kv::HttpClientBase> HttpServer::CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) {
  return std::make_shared<HttpClient>(*this, std::move(socket), address);
}
