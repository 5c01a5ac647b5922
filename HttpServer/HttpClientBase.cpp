// One connection of the embedded HTTP server.
#include "HttpServer/HttpClientBase.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "Core/Debug/Logger.h"
#include "HttpServer/ConnectionThreads.h"
#include "HttpServer/HttpHost.h"
#include "HttpServer/HttpResponse.h"
#include "HttpServer/HttpServerBase.h"
#include "HttpServer/HttpText.h"

namespace kv {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReceiveChunk = 16384;
constexpr std::size_t kSendPiece = 65536;
// A stop is noticed within this time while waiting for bytes.
constexpr unsigned kWaitSliceMs = 250;
// After the answer: how long unread input is taken off before the socket closes (closing with
// unread input would reset the connection and could destroy the answer in flight).
constexpr unsigned kLingerMs = 100;
constexpr std::size_t kLingerBytes = 64 * 1024;

unsigned MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

}  // namespace

HttpClientBase::HttpClientBase(HttpServerBase& server, net::UniqueSocket socket, std::uint32_t address)
    : m_Server(server),
      m_Socket(std::move(socket)),
      m_Address(address),
      m_AddressText(Ipv4AddressText(address)),
      m_AcceptedAt(SteadyClock::now()) {}

HttpClientBase::~HttpClientBase() = default;

bool HttpClientBase::IsStopRequested() const { return m_Aborted.load() || m_Server.IsStopRequested(); }

bool HttpClientBase::ReceiveRequest() {
  if (IsStopRequested()) return false;
  const HttpLimits& limits = m_Server.GetLimits();
  const net::SocketHandle s = m_Socket.get();
  net::SetBlocking(s, true);  // an accepted socket may inherit the listener's mode
  net::SetSendTimeout(s, limits.sendTimeoutMs);

  // Both deadlines count from the connection, not from when a thread took it: a client that
  // trickles a byte now and then cannot keep its slot for long.
  const auto headerDeadline = m_AcceptedAt + std::chrono::milliseconds(limits.headerTimeoutMs);
  const auto requestDeadline = m_AcceptedAt + std::chrono::milliseconds(limits.requestTimeoutMs);
  std::string received;
  std::size_t scanFrom = 0;  // where the end of the header block may still start
  bool headerComplete = false;
  char chunk[kReceiveChunk];
  for (;;) {
    // Wait for bytes: at most the idle time-out, never past the header's or the request's
    // deadline.
    const auto deadline = std::min({headerComplete ? requestDeadline : std::min(headerDeadline, requestDeadline),
                                    SteadyClock::now() + std::chrono::milliseconds(limits.idleTimeoutMs)});
    int ready = 0;
    while (ready == 0) {
      if (IsStopRequested()) return false;
      const unsigned left = MillisecondsUntil(deadline);
      if (left == 0) break;
      ready = net::WaitReadable(s, std::min(left, kWaitSliceMs));
    }
    if (ready != 1) return false;  // time-out or error: closed without an answer

    const int n = net::ReceiveSome(s, chunk, sizeof chunk);
    if (n <= 0) {
      // The client closed or failed: nothing to answer when it sent nothing.
      if (received.empty()) return false;
      SendErrorPage(501, "This minimalistic server can only process GET requests - Did not understand the request.");
      return false;
    }
    received.append(chunk, static_cast<std::size_t>(n));

    // Parse only when it can make a difference: once the header block has ended, and for a
    // body once all of it is there.
    if (!headerComplete) {
      if (received.find("\r\n\r\n", scanFrom) == std::string::npos) {
        scanFrom = received.size() > 3 ? received.size() - 3 : 0;
        if (received.size() < limits.maxHeaderBytes) continue;
      }
      headerComplete = true;
    } else if (m_Query.m_BytesNeeded != 0 && received.size() < m_Query.m_BytesNeeded) {
      continue;
    }
    const HttpParseResult result = m_Query.Parse(received, limits);
    if (result == HttpParseResult::Incomplete) continue;
    if (result == HttpParseResult::Complete) break;
    if (result == HttpParseResult::HeaderTooLarge || result == HttpParseResult::BodyTooLarge) {
      m_Server.LogLimited("oversized request", DATAWARNING,
                          fmt::format("HttpClientBase: Request from {} is too large", m_AddressText));
      SendErrorPage(503, "The request is too large.");
    } else if (result == HttpParseResult::UnsupportedContentType) {
      m_Server.LogLimited(
          "unsupported content type", CODEWARNING,
          fmt::format("HttpQuery: Content type '{}' was not actually tested, it will probably miserably fail.",
                      TextForLog(m_Query.GetHeader("Content-Type"))));
      SendErrorPage(501, "This minimalistic server can only process GET requests - Did not understand the request.");
    } else {
      SendErrorPage(501, "This minimalistic server can only process GET requests - Did not understand the request.");
    }
    return false;
  }

  if (IsStopRequested()) return false;
  // A request for a name that is not this server's (a foreign page that points its own name at
  // this machine) is refused before anything else.
  const std::string host = m_Query.GetHeader("Host");
  if (m_Server.HostCheck() && !IsAllowedHost(host, net::LocalIpv4Address(s), *m_Server.GetAllowedHosts())) {
    m_Server.LogLimited("foreign host", DATAWARNING,
                        fmt::format("HttpClientBase: Request from {} for the host '{}' refused", m_AddressText,
                                    TextForLog(host)));
    SendErrorPage(400, "This server does not answer to that host name.");
    return false;
  }
  if (m_Query.m_Method == HttpMethod::Options) {
    SendResponseHeader(204, kNoContentLength, {}, {});
    return false;
  }
  m_OnLoadScript.clear();
  return true;
}

bool HttpClientBase::SendData(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const int n = net::SendSome(m_Socket.get(), bytes, std::min(length, kSendPiece));
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool HttpClientBase::SendResponseHeader(int status, std::size_t length, std::string_view contentType,
                                        std::string_view extraLines) {
  const std::string header = BuildResponseHeader(status, length, contentType, extraLines);
  return SendData(header.data(), header.size());
}

bool HttpClientBase::SendResponse(int status, std::string_view contentType, std::string_view body,
                                  std::string_view extraLines) {
  std::string message = BuildResponseHeader(status, body.size(), contentType, extraLines);
  if (message.size() + body.size() <= kSendPiece) {
    message.append(body);
    return SendData(message.data(), message.size());
  }
  return SendData(message.data(), message.size()) && SendData(body.data(), body.size());
}

bool HttpClientBase::SendHtmlPage(const std::string& page, std::string_view extraLines) {
  if (page.size() > m_Server.GetLimits().maxPageBytes) {
    Log(CODEERROR, e_Server, "HttpClientBase: A page of %zu bytes is too large to be sent", page.size());
    return SendErrorPage(500, "The page is too large to be sent.");
  }
  return SendResponse(200, "text/html", page, extraLines);
}

void HttpClientBase::WritePageHeader(std::string& page, std::string_view title) {
  page.reserve(16384);
  page += "<html>\n<head>\n<title>";
  page += GetServerTitle();
  if (!title.empty()) {
    page += ": ";
    page += title;
  }
  page += "</title>\n";
  page += GetHeadExtra();
  page += "</head>\n<body>\n";
  page += GetBodyExtra();
}

void HttpClientBase::WritePageFooter(std::string& page, std::string_view script) {
  m_OnLoadScript += script;
  if (!m_OnLoadScript.empty()) {
    page += "<script>\nwindow.onload = function onLoadFunction() {";
    page += m_OnLoadScript;
    page += "};</script>\n";
  }
  page += "</body>\n</html>\n";
}

bool HttpClientBase::SendErrorPage(int status, std::string_view message) {
  std::string page;
  WritePageHeader(page, "Error");
  page += "<p>";
  page += HtmlEscape(message);
  page += "</p>\n";
  WritePageFooter(page, {});
  return SendResponse(status, "text/html", page);
}

bool HttpClientBase::ServeStaticFile(std::string_view path) {
  std::string bytes;
  if (!m_Server.LoadStaticFile(path, bytes, false)) return SendErrorPage(500, "The requested file could not be opened");
  const MimeType mime = GetMimeType(path);
  const std::string extra = mime.cacheSeconds != 0 ? fmt::format("Cache-Control: max-age={}", mime.cacheSeconds) : "";
  return SendResponse(200, mime.type, bytes, extra);
}

bool HttpClientBase::Start(ConnectionThreads& threads) {
  return threads.Run([self = shared_from_this()] { self->Run(); });
}

void HttpClientBase::Abort() {
  m_Aborted = true;
  if (m_Socket) net::ShutdownSocket(m_Socket.get());
}

void HttpClientBase::Run() {
  try {
    HandleRequest();
  } catch (const std::exception& e) {
    Log(CODEERROR, e_Server, "HttpClientBase: Exception caught: %s", e.what());
  } catch (...) {
    Log(CODEERROR, e_Server, "HttpClientBase: Unknown exception caught.");
  }
  Finish();
}

void HttpClientBase::Finish() {
  m_Server.ReleaseAddressSlot(this);
  if (m_Socket) {
    const net::SocketHandle s = m_Socket.get();
    net::ShutdownSend(s);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kLingerMs);
    std::size_t drained = 0;
    char scratch[4096];
    while (drained < kLingerBytes && !m_Aborted.load()) {
      const unsigned left = MillisecondsUntil(deadline);
      if (left == 0 || net::WaitReadable(s, left) != 1) break;
      const int n = net::ReceiveSome(s, scratch, sizeof scratch);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  // Out of the server's set first: from then on nobody else touches this socket.
  m_Server.RemoveClient(this);
  m_Socket.reset();
}

}  // namespace kv
