#pragma once
// One connection of Hostwarden's web server: routes the request and writes the page.

#include <cstdint>
#include <string>

#include "HttpServer/HttpClientBase.h"

class HttpServer;

class HttpClient : public kv::HttpClientBase {
 public:
  enum PageMode : int {
    kStatusPage = 0,
    kLoginForm = 1,
    kLoginResult = 2,
    kLoggedOut = 3,
    kCommandSent = 5,
    kAuthenticationRequired = 6,
    kNoPage = 7,
  };

  HttpClient(HttpServer& server, kv::net::UniqueSocket socket, std::uint32_t address);

  std::string GetServerTitle() const override { return "Hostwarden Built-In Web Server"; }
  std::string GetHeadExtra() const override;
  void HandleRequest() override;

 private:
  void Route();
  std::string LoginResultHtml();
  std::string LogoutHtml();
  void PerformOperation(const std::string& operation, unsigned flags);
  void SendPage(const std::string& content);

  HttpServer& m_Owner;
  int m_PageMode = kNoPage;
  bool m_LoggedIn = false;
  unsigned m_RefreshPeriod = 10;
  std::string m_Token;        // the session cookie the browser sent
  std::string m_ExtraLines;   // response header lines of this answer (cookies)
};
