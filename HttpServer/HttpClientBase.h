#pragma once
// One connection of the embedded HTTP server, served on a connection thread: the subclass's
// HandleRequest reads the request (ReceiveRequest) and answers it with the Send operations;
// afterwards the connection is closed and removes itself from its server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Core/Net/Socket.h"
#include "HttpServer/HttpQuery.h"

namespace kv {

class HttpServerBase;
class ConnectionThreads;

class HttpClientBase : public std::enable_shared_from_this<HttpClientBase> {
 public:
  HttpClientBase(HttpServerBase& server, net::UniqueSocket socket, std::uint32_t address);
  virtual ~HttpClientBase();
  HttpClientBase(const HttpClientBase&) = delete;
  HttpClientBase& operator=(const HttpClientBase&) = delete;

  // The page frame: <html>, the head with the title and GetHeadExtra(), <body> and
  // GetBodyExtra(); the footer adds the collected onload script and closes the document.
  virtual void WritePageHeader(std::string& page, std::string_view title);
  virtual void WritePageFooter(std::string& page, std::string_view script);
  // True once the server stops or this connection was shut down from outside.
  virtual bool IsStopRequested() const;
  // Reads one request. True when a GET or POST arrived that should now be answered; false
  // when the connection is to be closed (nothing came in time, a stop, or an answer such as
  // the 501 page, the 400 page for a Host that is not this server's, or OPTIONS' 204 was
  // already sent).
  virtual bool ReceiveRequest();
  virtual std::string GetServerTitle() const { return "Minimalistic Web Server"; }
  virtual std::string GetHeadExtra() const { return {}; }
  virtual std::string GetBodyExtra() const { return {}; }
  // The connection's work, run on its thread.
  virtual void HandleRequest() = 0;

  // The header block (see BuildResponseHeader) and then the bytes, in one send where possible.
  bool SendResponse(int status, std::string_view contentType, std::string_view body,
                    std::string_view extraLines = {});
  bool SendResponseHeader(int status, std::size_t length, std::string_view contentType, std::string_view extraLines);
  bool SendData(const void* data, std::size_t length);
  // Status 200, text/html. A page over the server's page limit is not sent: the client gets
  // the 500 error page instead (never a page cut short).
  bool SendHtmlPage(const std::string& page, std::string_view extraLines = {});
  bool SendErrorPage(int status, std::string_view message);
  // The static file at `path` (request path without its leading slash), or the 500 error page
  // "The requested file could not be opened" when it is refused or found nowhere.
  bool ServeStaticFile(std::string_view path);

  const HttpQuery& GetQuery() const { return m_Query; }
  std::uint32_t GetAddress() const { return m_Address; }
  const std::string& GetAddressText() const { return m_AddressText; }
  HttpServerBase& GetServer() const { return m_Server; }

  // Hands the connection to a connection thread, which holds it until it is served and closed.
  // False when no thread could be made.
  bool Start(ConnectionThreads& threads);
  // Shuts the socket down so that a blocked receive or send ends (StopAllClients).
  void Abort();

 protected:
  HttpQuery m_Query;
  std::string m_OnLoadScript;

 private:
  void Run();
  void Finish();

  HttpServerBase& m_Server;
  net::UniqueSocket m_Socket;
  const std::uint32_t m_Address;
  const std::string m_AddressText;
  const std::chrono::steady_clock::time_point m_AcceptedAt;
  std::atomic<bool> m_Aborted{false};
};

}  // namespace kv
