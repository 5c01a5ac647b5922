#pragma once
// One connection of Hostwarden's web server: routes the request and writes the page.

#include <cstdint>
#include <string>
#include <string_view>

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
  // True when the request's Origin, Sec-Fetch-Site or (without an Origin) Referer shows that a
  // page of another site sent it; another port of this host counts as another site.
  bool FromAnotherSite() const;
  // Why a request to "/remote" from a logged-in browser does not come from the status page's
  // own form, or empty when it does: a POST whose Origin (or, without one, Referer) names
  // this server and that carries the session's form token.
  std::string OperationRefusal() const;
  void SendPage(const std::string& content, int httpStatus = 200, std::string_view extraLines = {});

  HttpServer& m_Owner;
  int m_PageMode = kNoPage;
  bool m_LoggedIn = false;
  unsigned m_RefreshPeriod = 10;
  std::string m_Token;        // the session cookie the browser sent
  std::string m_ExtraLines;   // response header lines of this answer (cookies)
};
