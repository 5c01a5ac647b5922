// The status page: routes, page modes, login and the remote operations.
#include "Tools/Hostwarden/WebStatus/HttpClient.h"

#include <exception>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "HttpServer/HttpText.h"
#include "Tools/Hostwarden/WebStatus/HttpServer.h"
#include "Tools/Hostwarden/WebStatus/StatusPage.h"

namespace {

constexpr const char* kNoStore = "Cache-Control: no-store";

std::string SessionCookieLine(const std::string& token) {
  return std::string("Set-Cookie: ") + HttpServer::kSessionCookie + "=" + token +
         "; Path=/; HttpOnly; SameSite=Strict";
}

std::string ExpiredCookieLine() {
  return std::string("Set-Cookie: ") + HttpServer::kSessionCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
}

}  // namespace

HttpClient::HttpClient(HttpServer& server, kv::net::UniqueSocket socket, std::uint32_t address)
    : kv::HttpClientBase(server, std::move(socket), address), m_Owner(server) {}

std::string HttpClient::GetHeadExtra() const {
  unsigned period = 1;
  switch (m_PageMode) {
    case kStatusPage: period = m_RefreshPeriod; break;
    case kLoginForm: period = 0; break;
    case kLoginResult: case 4: case kLoggedOut: case kCommandSent: case kAuthenticationRequired: period = 2; break;
    default: period = 1; break;
  }
  std::string head;
  if (period != 0) head += fmt::sprintf("<meta http-equiv='refresh' content='%u; url=%s'>\n", period, "/");
  head += "<link rel='stylesheet' type='text/css' href='/style.css'>\n";
  head += "<meta name='viewport' content='width=device-width, initial-scale=1'>\n";
  return head;
}

void HttpClient::HandleRequest() {
  try {
    if (!ReceiveRequest()) return;
    Route();
  } catch (const std::exception& e) {
    kv::Log(kv::CODEERROR, kv::e_Server, "WebStatusClient: Exception caught: %s", e.what());
  } catch (...) {
    kv::Log(kv::CODEERROR, kv::e_Server, "WebStatusClient: Unknown exception caught.");
  }
}

void HttpClient::Route() {
  const std::string& path = m_Query.m_Path;
  m_Token = hw::CookieValue(m_Query.GetHeader("Cookie"), HttpServer::kSessionCookie);
  m_LoggedIn = !m_Token.empty() && m_Owner.Logins().IsLoggedIn(m_Token);

  if (path == "/status.json") {
    SendResponse(200, "application/json", hw::BuildStatusJson(*m_Owner.CurrentStatus().snapshot), kNoStore);
    return;
  }
  if (path == "/metrics") {
    SendResponse(200, "text/plain; version=0.0.4", hw::BuildMetricsText(*m_Owner.CurrentStatus().snapshot), kNoStore);
    return;
  }

  std::string content;
  if (path == "/") {
    m_PageMode = kStatusPage;
    const HttpServer::StatusView status = m_Owner.CurrentStatus();
    content += m_LoggedIn ? hw::ButtonHtml("logout", "/logout", "Log Out") : hw::ButtonHtml("login", "/login", "Log In");
    content += *status.html;
    if (m_LoggedIn && (status.flags & (hw::kOfferStart | hw::kOfferRestart | hw::kOfferStop)) != 0) {
      if (status.flags & hw::kOfferStart)
        content += hw::ButtonHtml("option-start-server", "/remote?operation=start", "Start Server");
      if (status.flags & hw::kOfferRestart)
        content += hw::ButtonHtml("option-restart-server", "/remote?operation=restart", "Restart Server");
      if (status.flags & hw::kOfferStop)
        content += hw::ButtonHtml("option-stop-server", "/remote?operation=stop", "Stop Server");
    }
  } else if (path == "/login") {
    m_PageMode = kLoginForm;
    if (!m_LoggedIn) {
      // The form posts its fields: the password never appears in an address.
      content +=
          "<form class='password-dialog' name='input' action='/loginResult' method='post'>Password for Advanced "
          "features:<input type='password' size='25' name='password' placeholder='Authentication password' "
          "title='Please note that all log-in attempts are logged. (Your IP address is ";
      content += kv::HtmlEscape(GetAddressText());
      content +=
          ")' required><input class='submitlogin' type='submit' name='operation' value='Log in'/></form>";
    }
  } else if (path == "/loginResult") {
    m_PageMode = kLoginResult;
    content += LoginResultHtml();
  } else if (path == "/logout") {
    m_PageMode = kLoggedOut;
    content += LogoutHtml();
  } else if (path == "/remote") {
    if (!m_LoggedIn) {
      m_PageMode = kAuthenticationRequired;
      content += "This operation requires authentication";
    } else {
      PerformOperation(m_Query.GetParameter("operation"), m_Owner.CurrentStatus().flags);
      m_PageMode = kCommandSent;
      content += "Command sent";
    }
  } else {
    ServeStaticFile(std::string_view(path).substr(1));
    return;
  }
  SendPage(content);
}

std::string HttpClient::LoginResultHtml() {
  const std::string operation = m_Query.GetParameter("operation", "<none>");
  if (m_LoggedIn || operation != "Log in")
    return "<span class='login-bypass-attempt'>Are you trying to bypass the login page?</span>";

  const hw::WebLogins::Outcome outcome =
      m_Owner.Logins().TryLogin(GetAddress(), m_Query.GetParameter("password", "<none>"));
  switch (outcome.result) {
    case hw::WebLogins::Result::Success:
      m_LoggedIn = true;
      m_Token = outcome.token;
      m_ExtraLines = SessionCookieLine(outcome.token);
      kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: Client %s logged-in with the proper password",
              GetAddressText());
      return "<span class='login-successful'>Login Successful</span>";
    case hw::WebLogins::Result::NoPassword:
      return "<span class='login-disabled'>Set a web page password in Hostwarden to enable logging in</span>";
    case hw::WebLogins::Result::LockedOut:
      return "<span class='login-locked-out'>Too many wrong passwords from your address: logging in is refused for "
             "10 minutes</span>";
    case hw::WebLogins::Result::WrongPassword:
      kv::Log(kv::DATAWARNING, kv::e_Server, "WebStatus: Client %s used a wrong password", GetAddressText());
      if (outcome.lockoutStarted) {
        kv::Log(kv::DATAWARNING, kv::e_Server,
                "WebStatus: Client %s gave %d wrong passwords within 10 minutes: logging in refused for 10 minutes",
                GetAddressText(), hw::WebLogins::kMaxWrongPasswords);
      }
      return "<span class='login-invalid-password'>Invalid password</span>";
    case hw::WebLogins::Result::Failed:
      break;
  }
  kv::Log(kv::CODEERROR, kv::e_Server, "WebStatus: No session token could be made for client %s", GetAddressText());
  return "<span class='login-invalid-password'>The login could not be completed</span>";
}

std::string HttpClient::LogoutHtml() {
  if (m_Owner.Logins().Logout(m_Token))
    kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: Client %s logged-out.", GetAddressText());
  m_LoggedIn = false;
  m_Token.clear();
  m_ExtraLines = ExpiredCookieLine();
  return "Logged Out";
}

void HttpClient::PerformOperation(const std::string& operation, unsigned flags) {
  // Start only starts a stopped server and stop only stops a running one, by the latest
  // snapshot: a button on a page that has gone stale does nothing (the window checks again).
  struct Entry {
    const char* name;
    const char* logLine;
    unsigned offeredFlag;
    hw::RemoteOperation operation;
  };
  static constexpr Entry kOperations[] = {
      {"start", "WebStatus: START", hw::kOfferStart, hw::RemoteOperation::Start},
      {"restart", "WebStatus: RESTART", hw::kOfferRestart, hw::RemoteOperation::Restart},
      {"stop", "WebStatus: STOP", hw::kOfferStop, hw::RemoteOperation::Stop},
  };
  for (const Entry& e : kOperations) {
    if (operation != e.name) continue;
    kv::Log(kv::CODEWARNING, kv::e_Server, "%s", e.logLine);
    if ((flags & e.offeredFlag) == 0) {
      kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: %s ignored: %s", e.name,
              hw::ServerStateText(*m_Owner.CurrentStatus().snapshot));
      return;
    }
    if (!m_Owner.Remote().Post(e.operation))
      kv::Log(kv::CODEERROR, kv::e_Server, "WebStatus: The %s operation could not be passed to the window", e.name);
    return;
  }
}

void HttpClient::SendPage(const std::string& content) {
  const HttpServer::StatusView status = m_Owner.CurrentStatus();
  const std::string& version = status.snapshot->version.empty() ? m_Owner.DefaultVersion() : status.snapshot->version;
  std::string page;
  WritePageHeader(page, "Game Server Status");
  page += "<div class='page-header'>";
  page += fmt::sprintf("<h1>Hostwarden %s</h1>\r\n", kv::HtmlEscape(version));
  page += "</div>";
  page += content;
  WritePageFooter(page, {});
  std::string extra = kNoStore;
  if (!m_ExtraLines.empty()) extra += "\r\n" + m_ExtraLines;
  SendHtmlPage(page, extra);
}
