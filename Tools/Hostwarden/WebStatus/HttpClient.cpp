// The status page: routes, page modes, login and the remote operations.
#include "Tools/Hostwarden/WebStatus/HttpClient.h"

#include <exception>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "HttpServer/HttpHost.h"
#include "HttpServer/HttpText.h"
#include "Tools/Hostwarden/WebStatus/HttpServer.h"
#include "Tools/Hostwarden/WebStatus/StatusPage.h"

namespace {

// Answers one request to the status web server. HandleRequest receives it and hands it to Route,
// which first settles from the cookie whether the browser is logged in, then sends the JSON or
// metrics text, serves a static file, or collects a page's content for SendPage. Each page route
// sets the page mode, from which GetHeadExtra picks the refresh period. Login and logout leave
// their cookie line in m_ExtraLines, so they must run before SendPage. An operation reaches the
// window only after OperationRefusal finds no objection and PerformOperation sees it offered by
// the current status.
constexpr const char* kNoStore = "Cache-Control: no-store";

// Said plainly on the login form and the status page: nothing of this page is encrypted.
constexpr const char* kPlainHttpNotice =
    "<p class='plain-http'>This page is served over plain HTTP: the password and the session travel unencrypted "
    "on the network.</p>";

// The cookie ends with the session at the latest.
std::string SessionCookieLine(const std::string& token, std::uint64_t lifetimeSeconds) {
  // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps the browser from attaching
  // it to requests that other sites start.
  return std::string("Set-Cookie: ") + HttpServer::kSessionCookie + "=" + token + "; Path=/; Max-Age=" +
         std::to_string(lifetimeSeconds) + "; HttpOnly; SameSite=Strict";
}

// Max-Age=0 makes the browser delete the cookie, but only one with the same name and Path, so both
// must stay equal to those in SessionCookieLine.
std::string ExpiredCookieLine() {
  return std::string("Set-Cookie: ") + HttpServer::kSessionCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
}

}  // namespace

// The server is held by reference and must outlive this connection.
HttpClient::HttpClient(HttpServer& server, kv::net::UniqueSocket socket, std::uint32_t address)
    : kv::HttpClientBase(server, std::move(socket), address), m_Owner(server) {}

// A period of 0 leaves the refresh tag out, so the login form is not reloaded while someone types.
// The pages that report a result stay for two seconds.
std::string HttpClient::GetHeadExtra() const {
  unsigned period = 1;
  switch (m_PageMode) {
    case kStatusPage: period = m_RefreshPeriod; break;
    case kLoginForm: period = 0; break;
    case kLoginResult: case 4: case kLoggedOut: case kCommandSent: case kAuthenticationRequired: period = 2; break;
    default: period = 1; break;
  }
  std::string head;
  // The target is the status page, not the current address: refreshing a result page in place
  // would repeat its login or logout request.
  if (period != 0) head += fmt::sprintf("<meta http-equiv='refresh' content='%u; url=%s'>\n", period, "/");
  head += "<link rel='stylesheet' type='text/css' href='/style.css'>\n";
  head += "<meta name='viewport' content='width=device-width, initial-scale=1'>\n";
  return head;
}

// Exceptions end here with a log entry, so one failed request does not reach the caller. No error
// page is sent from the handlers.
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
  // This comes before the routes because they depend on it, and OperationRefusal later checks the
  // form token against m_Token. Without a cookie the token is empty and no session is looked up.
  m_Token = hw::CookieValue(m_Query.GetHeader("Cookie"), HttpServer::kSessionCookie);
  m_LoggedIn = !m_Token.empty() && m_Owner.Logins().IsLoggedIn(m_Token);

  // This answer and the metrics need no login. They skip SendPage, so they carry no page frame and
  // set no-store themselves.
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
    // One view serves the whole page, so its text, buttons and charts stem from the same call; a
    // second call could already return a newer snapshot.
    const HttpServer::StatusView status = m_Owner.CurrentStatus();
    content += m_LoggedIn ? hw::LinkButtonHtml("logout", "/logout", "Log Out")
                          : hw::LinkButtonHtml("login", "/login", "Log In");
    content += *status.html;
    // Stays empty for a browser that is not logged in, and the condition below then leaves out all
    // the operation buttons.
    const std::string formToken = m_LoggedIn ? m_Owner.Logins().FormToken(m_Token) : std::string();
    if (!formToken.empty() && (status.flags & (hw::kOfferStart | hw::kOfferRestart | hw::kOfferStop)) != 0) {
      // Each operation is a form that posts the session's form token: only this page can
      // send it, and a reload or a step back sends nothing again.
      if (status.flags & hw::kOfferStart)
        content += hw::OperationButtonHtml("option-start-server", "start", "Start Server", formToken);
      if (status.flags & hw::kOfferRestart)
        content += hw::OperationButtonHtml("option-restart-server", "restart", "Restart Server", formToken);
      if (status.flags & hw::kOfferStop)
        content += hw::OperationButtonHtml("option-stop-server", "stop", "Stop Server", formToken);
    }
    if (status.historyHtml) content += *status.historyHtml;
    content += kPlainHttpNotice;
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
      content += kPlainHttpNotice;
    }
  } else if (path == "/loginResult") {
    m_PageMode = kLoginResult;
    // Must run before SendPage, which sends the cookie line that a successful login stores.
    content += LoginResultHtml();
  } else if (path == "/logout") {
    m_PageMode = kLoggedOut;
    content += LogoutHtml();
  } else if (path == "/remote") {
    // Checked before OperationRefusal, whose form token test needs a session to compare with.
    if (!m_LoggedIn) {
      m_PageMode = kAuthenticationRequired;
      content += "This operation requires authentication";
    } else {
      m_PageMode = kCommandSent;
      content += "Command sent";
      const std::string refusal = OperationRefusal();
      if (refusal.empty()) {
        // The flags are fetched anew here, because the status may have changed since the browser
        // loaded the page with the button.
        PerformOperation(m_Query.GetParameter("operation"), m_Owner.CurrentStatus().flags);
        // Back to the status page by a GET: reloading it or going back sends nothing again.
        SendPage(content, 303, "Location: /");
        // The answer has gone out; falling through to the SendPage at the end would send a second
        // one.
        return;
      }
      // Answered as an unknown operation is, and nothing is done.
      m_Owner.LogLimited("refused operation", kv::DATAWARNING,
                         fmt::format("WebStatus: Operation request from {} refused: {}", GetAddressText(), refusal));
    }
  } else {
    // Drops the leading slash: "/style.css" becomes "style.css", the name under which HttpServer
    // registers it. The path must have at least one character.
    ServeStaticFile(std::string_view(path).substr(1));
    return;
  }
  SendPage(content);
}

// The tests run in a fixed order: a request that did not come from the form or is already logged
// in, then one from another site, and only then the password, since TryLogin is what counts wrong
// ones.
std::string HttpClient::LoginResultHtml() {
  const std::string operation = m_Query.GetParameter("operation", "<none>");
  if (m_LoggedIn || operation != "Log in")
    return "<span class='login-bypass-attempt'>Are you trying to bypass the login page?</span>";
  // A login that another site's page sent from the operator's browser is refused and does not
  // count toward the lock-out: a foreign page cannot lock the operator out.
  if (FromAnotherSite()) {
    m_Owner.LogLimited(
        "cross-site login", kv::DATAWARNING,
        fmt::format("WebStatus: A login for client {} sent by another site's page was refused", GetAddressText()));
    return "<span class='login-cross-site'>Please log in from this server's own login page</span>";
  }

  const hw::WebLogins::Outcome outcome =
      m_Owner.Logins().TryLogin(GetAddress(), m_Query.GetParameter("password", "<none>"));
  switch (outcome.result) {
    case hw::WebLogins::Result::Success:
      m_LoggedIn = true;
      m_Token = outcome.token;
      // Only stored here; SendPage adds it to the response headers. The refresh two seconds later
      // then arrives with the cookie.
      m_ExtraLines = SessionCookieLine(outcome.token, m_Owner.SessionLifetimeSeconds());
      kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: Client %s logged-in with the proper password",
              GetAddressText());
      return "<span class='login-successful'>Login Successful</span>";
    case hw::WebLogins::Result::NoPassword:
      return "<span class='login-disabled'>Set a web page password in Hostwarden to enable logging in</span>";
    case hw::WebLogins::Result::LockedOut:
      return "<span class='login-locked-out'>Too many wrong passwords from your address: logging in is refused for "
             "10 minutes</span>";
    case hw::WebLogins::Result::WrongPassword:
      m_Owner.LogLimited("wrong password", kv::DATAWARNING,
                         fmt::format("WebStatus: Client {} used a wrong password", GetAddressText()));
      // Set on the wrong password that starts the lock-out. That browser still reads "Invalid
      // password"; later attempts end in the LockedOut case, which logs nothing here.
      if (outcome.lockoutStarted) {
        m_Owner.LogLimited("lockout", kv::DATAWARNING,
                           fmt::format("WebStatus: Client {} gave {} wrong passwords within 10 minutes: logging in "
                                       "refused for 10 minutes",
                                       GetAddressText(), hw::WebLogins::kMaxWrongPasswords));
      }
      return "<span class='login-invalid-password'>Invalid password</span>";
    case hw::WebLogins::Result::Failed:
      // The one case that does not return: it goes on to the error entry and answer below the
      // switch.
      break;
  }
  kv::Log(kv::CODEERROR, kv::e_Server, "WebStatus: No session token could be made for client %s", GetAddressText());
  return "<span class='login-invalid-password'>The login could not be completed</span>";
}

// The cookie is expired even when Logout finds no session to end, so a browser with an outdated
// token drops it too. Only a session that really ended is logged.
std::string HttpClient::LogoutHtml() {
  if (m_Owner.Logins().Logout(m_Token))
    kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: Client %s logged-out.", GetAddressText());
  m_LoggedIn = false;
  m_Token.clear();
  m_ExtraLines = ExpiredCookieLine();
  return "Logged Out";
}

// An unknown name matches no entry and returns without a log line. A known one is logged before
// the flag test, so a request that comes too late still leaves a trace: "restart" on a stopped
// server logs RESTART and then that it was ignored.
void HttpClient::PerformOperation(const std::string& operation, unsigned flags) {
  // Start only starts a stopped server and stop only stops a running one, by the latest
  // snapshot: a button on a page that has gone stale does nothing (the window checks again).
  struct Entry {
    const char* name;
    const char* logLine;
    unsigned offeredFlag;
    hw::RemoteOperation operation;
  };
  // The names must equal those Route gives to OperationButtonHtml, and each flag is the one that
  // decides there whether the button is shown.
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
    // Post only hands the operation over. A failure is logged, while the browser is redirected as
    // usual.
    if (!m_Owner.Remote().Post(e.operation))
      kv::Log(kv::CODEERROR, kv::e_Server, "WebStatus: The %s operation could not be passed to the window", e.name);
    return;
  }
}

// A single foreign sign is enough. A request with none of the three headers passes here, whereas
// OperationRefusal turns down one that has neither Origin nor Referer.
bool HttpClient::FromAnotherSite() const {
  const std::string host = m_Query.GetHeader("Host");
  const std::string origin = m_Query.GetHeader("Origin");
  if (!origin.empty() && !kv::NamesThisServer(origin, host)) return true;
  // The browser's own word on who sent the request: only this server's pages, or the
  // operator typing the address, count as this site.
  const std::string fetchSite = m_Query.GetHeader("Sec-Fetch-Site");
  // Browsers also send "same-site", for example for another subdomain; that counts as foreign
  // here, like "cross-site".
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return true;
  const std::string referer = m_Query.GetHeader("Referer");
  // An Origin that got this far names this server, so the Referer decides only when there is none.
  return origin.empty() && !referer.empty() && !kv::NamesThisServer(referer, host);
}

// Returns the first reason that applies. The text goes to the log, not to the browser.
std::string HttpClient::OperationRefusal() const {
  if (m_Query.m_Method != kv::HttpMethod::Post) return "not sent by the page's form (not a POST)";
  std::string origin = m_Query.GetHeader("Origin");
  if (origin.empty()) origin = m_Query.GetHeader("Referer");
  if (origin.empty()) return "it has neither an Origin nor a Referer";
  if (!kv::NamesThisServer(origin, m_Query.GetHeader("Host"))) return "sent by another site's page";
  if (!m_Owner.Logins().IsFormTokenOf(m_Token, m_Query.GetParameter("token")))
    return "without the form token of the session";
  return {};
}

void HttpClient::SendPage(const std::string& content, int httpStatus, std::string_view extraLines) {
  const HttpServer::StatusView status = m_Owner.CurrentStatus();
  // An empty version in the snapshot falls back to the server's default. The local status keeps
  // the snapshot alive while version may refer to it.
  const std::string& version = status.snapshot->version.empty() ? m_Owner.DefaultVersion() : status.snapshot->version;
  std::string page;
  WritePageHeader(page, "Game Server Status");
  page += "<div class='page-header'>";
  page += fmt::sprintf("<h1>Hostwarden %s</h1>\r\n", kv::HtmlEscape(version));
  page += "</div>";
  page += content;
  WritePageFooter(page, {});
  std::string extra = kNoStore;
  // Header lines are joined by CRLF without one at the end. After a login the result is
  // "Cache-Control: no-store", CRLF and the Set-Cookie line.
  if (!m_ExtraLines.empty()) extra += "\r\n" + m_ExtraLines;
  if (!extraLines.empty()) {
    extra += "\r\n";
    extra += extraLines;
  }
  if (httpStatus == 200) {
    SendHtmlPage(page, extra);
  } else {
    SendResponse(httpStatus, "text/html", page, extra);
  }
}
