// The status page's texts: the status blocks, operation flags and buttons of a snapshot, the
// JSON and metrics forms, and the pages of every mode as a browser gets them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Tools/Hostwarden/WebStatus/StatusPage.h"
#include "WebTestSupport.h"

namespace {

// Snapshot durations count ticks of 100 ns, so ten million make one second. The uptimes below are
// written as seconds times this factor.
constexpr std::uint64_t kSecond = 10'000'000;

// Baseline for a running server: the non-zero process ID is what makes it count as running. The
// name holds <, > and & so that a form which forgets to escape it shows up. The publicBeta flag
// and both hang texts keep their defaults, which gives the "Live" branch and no zombie line until
// a test sets one.
hw::StatusSnapshot Running() {
  hw::StatusSnapshot s;
  s.sequence = 1;
  s.version = "1.7.3";
  s.serverName = "Night <Raid> & Co";
  s.mapName = "TheIsland";
  s.playerCount = 3;
  s.maxPlayers = 40;
  s.operatingSystem = "Windows 10 Pro (Build 19045)";
  // 90 * 60 + 5 is 5405 seconds, which must come out as 1 hour, 30 minutes, 5 seconds.
  s.systemUptime = (90 * 60 + 5) * kSecond;
  // 7.25 has an exact binary form, so showing one decimal is a true tie. The expected 7.2% pins
  // rounding to the even digit; rounding half up would give 7.3%.
  s.cpuLoad = 7.25;
  s.serverRevision = "412";
  s.serverSnapshot = "9931";
  s.serverProcessId = 4321;
  s.memoryValid = true;
  // Exactly 3 * 1024^3 bytes, shown as 3.00GB. The peak below is smaller on purpose of the
  // arithmetic only: 1536 / 1024 gives 1.50KB, so the two figures exercise different units and are
  // not checked against each other.
  s.workingSetBytes = 3221225472ULL;
  s.peakWorkingSetBytes = 1536;
  s.serverUptime = 90 * kSecond;
  // This text is expected twice on the page: in brackets after the server uptime and again as a
  // second "Server Status" line.
  s.restartStatusText = "Restart in 4 hours, 30 minutes";
  return s;
}

// The blocks are compared as one string, so the order of lines, the CRLF after each item, the
// unclosed li tags and the differing block ends are all pinned. The first two blocks end in
// "</ul>\r\n</div>", the last in "</ul></div>", and other tests search for that last form.
TEST(StatusPageTest, RunningServerBlocks) {
  hw::StatusSnapshot s = Running();
  s.zombieText = "No answer for 45 seconds";
  EXPECT_EQ(hw::BuildStatusHtml(s),
            "<div class='server-details'><h2>Game Server information</h2><ul>"
            "<li><span class='label'>Server Name:</span> Night &lt;Raid&gt; &amp; Co\r\n"
            "<li><span class='label'>Map Name:</span> TheIsland\r\n"
            "<li><span class='label'>Player count:</span> 3/40\r\n"
            "</ul>\r\n</div>"
            "<div class='os-info'><h2>Operating System information</h2><ul>"
            "<li><span class='label'>Operating System:</span> Windows 10 Pro (Build 19045)\r\n"
            "<li><span class='label'>System Uptime:</span> 1 hour, 30 minutes, 5 seconds\r\n"
            "<li><span class='label'>System Load:</span> 7.2%\r\n"
            "</ul>\r\n</div>"
            "<div class='server-status'><h2>Game Server status</h2><ul>"
            "<li><span class='label'>Server Version:</span> 412/9931 using the Live version<br>\r\n"
            "<li><span class='label'>Server Status:</span> The server is running\r\n"
            "<li><span class='label'>Server Process ID:</span> 4321\r\n"
            "<li><span class='label'>Memory usage:</span> 3.00GB (Peak:1.50KB)\r\n"
            "<li><span class='label'>Server Uptime:</span> 1 minute, 30 seconds (Restart in 4 hours, 30 minutes)\r\n"
            "<li><span class='label'>Server Status:</span> Restart in 4 hours, 30 minutes\r\n"
            "<li><span class='label'>Zombie Status:</span> No answer for 45 seconds\r\n"
            "</ul></div>");
}

// A server whose hangs cannot be seen says so where a hang would be shown; a hang outranks it.
TEST(StatusPageTest, HangStateLine) {
  hw::StatusSnapshot s = Running();
  // With neither hang text set, the line is left out altogether instead of being shown empty.
  const std::string answering = hw::BuildStatusHtml(s);
  EXPECT_EQ(answering.find("Zombie Status"), std::string::npos);
  s.hangCheckNote = "Hang detection unavailable";
  const std::string unwatched = hw::BuildStatusHtml(s);
  EXPECT_NE(unwatched.find("<li><span class='label'>Zombie Status:</span> Hang detection unavailable\r\n"),
            std::string::npos);
  // The note from the step before is still set, so both texts compete for the one line and the
  // zombie text has to win.
  s.zombieText = "Been a Zombie for 2 minutes";
  const std::string hung = hw::BuildStatusHtml(s);
  EXPECT_NE(hung.find("Zombie Status:</span> Been a Zombie for 2 minutes\r\n"), std::string::npos);
  EXPECT_EQ(hung.find("unavailable"), std::string::npos);
}

TEST(StatusPageTest, StoppedServerShowsOneStatusLine) {
  // A default snapshot has process ID 0 and so describes a stopped server; only the fields needed
  // for the version line are filled in.
  hw::StatusSnapshot s;
  s.serverName = "x";
  s.publicBeta = true;
  s.serverRevision = "1";
  s.serverSnapshot = "2";
  const std::string html = hw::BuildStatusHtml(s);
  EXPECT_NE(html.find("1/2 using the Public Beta version<br>"), std::string::npos);
  // The closing tags belong to the searched text: they prove that nothing follows the status line,
  // neither memory, uptime nor restart text.
  EXPECT_NE(html.find("<li><span class='label'>Server Status:</span> The server is not running\r\n</ul></div>"),
            std::string::npos);
  EXPECT_EQ(html.find("Process ID"), std::string::npos);
  // The snapshot part is still "2" here, so an empty revision alone is enough to drop the version
  // line.
  s.serverRevision.clear();
  EXPECT_EQ(hw::BuildStatusHtml(s).find("Server Version"), std::string::npos);
}

TEST(StatusPageTest, StateTextsAndOperationFlags) {
  struct Case {
    std::uint32_t pid;
    bool shuttingDown;
    bool steamCmd;
    unsigned flags;
    const char* text;
  };
  // Expected flags are sums of powers of two: 9 is 8 + 1, 22 is 16 + 4 + 2, 24 is 16 + 8 and 40 is
  // 32 + 8. In these rows 8 appears exactly when shuttingDown is set and 16 exactly when there is
  // a process ID. The text follows its own ranking: Steam CMD first, then shutting down, then the
  // process ID. Hence the last row reads "Steam CMD is running" yet keeps the 22 of a plain
  // running server.
  const Case cases[] = {
      {0, false, false, 1, "The server is not running"},
      {0, true, false, 9, "The Server is shutting down"},
      {0, false, true, 32, "Steam CMD is running"},
      {0, true, true, 40, "Steam CMD is running"},
      {7, false, false, 22, "The server is running"},
      {7, true, false, 24, "The Server is shutting down"},
      {7, false, true, 22, "Steam CMD is running"},
  };
  for (const Case& c : cases) {
    hw::StatusSnapshot s;
    s.serverProcessId = c.pid;
    s.shuttingDown = c.shuttingDown;
    s.steamCmdRunning = c.steamCmd;
    // The three inputs are printed without separators, so a failure marked 701 is process ID 7,
    // not shutting down, Steam CMD running.
    EXPECT_EQ(hw::OperationFlags(s), c.flags) << c.pid << c.shuttingDown << c.steamCmd;
    EXPECT_EQ(hw::ServerStateText(s), c.text) << c.pid << c.shuttingDown << c.steamCmd;
  }
}

// Buttons are forms: the page runs no script, and operations are posted with the form token.
TEST(StatusPageTest, ButtonForms) {
  // A link button is a plain GET form and carries no token. The space after the form is part of
  // the result, and the page tests below rely on it between neighbouring buttons.
  EXPECT_EQ(hw::LinkButtonHtml("login", "/login", "Log In"),
            "<form class='button' method='get' action='/login'><button class='login' type='submit'>Log "
            "In</button></form> ");
  // The token contains an apostrophe because the attributes are quoted with apostrophes;
  // unescaped, it would end the value early. The operation travels as the name and value of the
  // pressed button, so the form needs no other field than the token.
  EXPECT_EQ(hw::OperationButtonHtml("option-stop-server", "stop", "Stop Server", "ab'c"),
            "<form class='button' method='post' action='/remote'><input type='hidden' name='token' "
            "value='ab&#39;c'><button class='option-stop-server' type='submit' name='operation' value='stop'>Stop "
            "Server</button></form> ");
}

TEST(StatusPageTest, JsonHasTheStatusFigures) {
  hw::StatusSnapshot s = Running();
  // The time is stored in the snapshot's own form and must come back from the JSON as the same
  // Unix seconds.
  s.nextRestartTime = kv::FromUnixSeconds(1'750'000'000);
  s.restartsTotal = 2;
  // The byte 0xFF never occurs in valid UTF-8, and nlohmann::json throws on such a string by
  // default when it writes it out. The space after the escape matters: a hex escape takes in every
  // hex digit that follows, and the "b" of "byte" is one.
  s.serverName = std::string("bad \xff byte");
  // Parsing the text back checks its syntax as well as its values. The object is const, so looking
  // up a key does not add it, and the keys read below have to exist.
  const nlohmann::json j = nlohmann::json::parse(hw::BuildStatusJson(s));
  EXPECT_EQ(j["serverName"], "bad \xEF\xBF\xBD byte");  // replaced, not thrown
  EXPECT_EQ(j["mapName"], "TheIsland");
  EXPECT_EQ(j["players"], 3);
  EXPECT_EQ(j["maxPlayers"], 40);
  EXPECT_EQ(j["state"], "The server is running");
  EXPECT_EQ(j["running"], true);
  EXPECT_EQ(j["processId"], 4321);
  // JSON carries the raw byte count, where the HTML page shows the same figure as 3.00GB.
  EXPECT_EQ(j["memoryBytes"], 3221225472ULL);
  // 90 * kSecond ticks are reported as whole seconds, not as ticks.
  EXPECT_EQ(j["uptimeSeconds"], 90);
  EXPECT_EQ(j["nextRestart"], 1'750'000'000);
  EXPECT_EQ(j["nextRestartText"], "Restart in 4 hours, 30 minutes");
  EXPECT_EQ(j["version"], "1.7.3");
  EXPECT_EQ(j["branch"], "Live");
  EXPECT_EQ(j["serverVersion"], "412/9931");
  EXPECT_EQ(j["hung"], false);
  EXPECT_EQ(j["hangCheckAvailable"], true);
  EXPECT_EQ(j["restartsTotal"], 2);

  s.hangCheckNote = "Hang detection unavailable";
  EXPECT_EQ(nlohmann::json::parse(hw::BuildStatusJson(s))["hangCheckAvailable"], false);

  // Figures that a stopped server does not have are null and not 0, so a reader can tell "no
  // value" from a measured zero. The keys themselves stay present.
  const nlohmann::json stopped = nlohmann::json::parse(hw::BuildStatusJson(hw::StatusSnapshot{}));
  EXPECT_EQ(stopped["running"], false);
  EXPECT_TRUE(stopped["memoryBytes"].is_null());
  EXPECT_TRUE(stopped["nextRestart"].is_null());
}

TEST(StatusPageTest, MetricsInTheTextFormat) {
  hw::StatusSnapshot s = Running();
  s.restartsTotal = 5;
  // The value is 4"1\2. Inside a quoted label both the quote and the backslash need a backslash
  // before them, so the output must read 4\"1\\2.
  s.serverRevision = "4\"1\\2";
  const std::string text = hw::BuildMetricsText(s);
  // The newlines around a sample anchor it: the leading one rules out a match in the middle of a
  // line, the trailing one stops "3" from matching "30". Where the TYPE line is included, it must
  // stand directly before its sample.
  for (const char* line : {"# TYPE hostwarden_server_up gauge\nhostwarden_server_up 1\n",
                           "\nhostwarden_players 3\n", "\nhostwarden_players_max 40\n",
                           "\nhostwarden_server_memory_bytes 3221225472\n",
                           "\nhostwarden_server_uptime_seconds 90\n",
                           "# TYPE hostwarden_restarts_total counter\nhostwarden_restarts_total 5\n",
                           "hostwarden_info{version=\"1.7.3\",branch=\"Live\",server_version=\"4\\\"1\\\\2/9931\"} 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Every sample line is "name value" or "name{labels} value"; comments start with "# ".
  std::size_t start = 0;
  // Walks the text line by line, with start at the first character of the next line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The last line must end in a newline too. This has to be an ASSERT: with end at npos, end + 1
    // wraps to 0 and the loop would start over without end.
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    // Calling rfind with position 0 can match only at the start, so it serves as a "starts with"
    // test here and in the page tests.
    if (line.rfind("# ", 0) != 0) {
      EXPECT_EQ(line.rfind("hostwarden_", 0), 0u) << line;
      EXPECT_NE(line.find(' '), std::string::npos) << line;
    }
    start = end + 1;
  }
  // A stopped server still reports the sample, with the value 0, instead of leaving it out.
  EXPECT_NE(hw::BuildMetricsText(hw::StatusSnapshot{}).find("\nhostwarden_server_up 0\n"), std::string::npos);
}

// ---- Pages as a browser gets them ----

class StatusPagesTest : public webtest::WebServerTest {};

// Stops just where a page may insert its refresh tag. Pages that reload put the tag between this
// and kStyle; pages that do not have the two directly joined.
constexpr const char* kHead =
    "<html>\n<head>\n<title>Hostwarden Built-In Web Server: Game Server Status</title>\n";
// Runs from the style sheet link to the end of the page header. The header shows the version, so
// the server under test has to report 1.7.3.
constexpr const char* kStyle =
    "<link rel='stylesheet' type='text/css' href='/style.css'>\n"
    "<meta name='viewport' content='width=device-width, initial-scale=1'>\n</head>\n<body>\n"
    "<div class='page-header'><h1>Hostwarden 1.7.3</h1>\r\n</div>";
// Finding this at the end of a body shows that the page was sent to its end and not cut off.
constexpr const char* kFoot = "</body>\n</html>\n";
// Stands last before kFoot on the status page and the login form. Result pages and the login page
// of a session already logged in are expected without it.
constexpr const char* kPlainHttp =
    "<p class='plain-http'>This page is served over plain HTTP: the password and the session travel unencrypted "
    "on the network.</p>";

// The fixture's suite needs a name different from StatusPageTest, since GoogleTest does not allow
// TEST and TEST_F in the same suite.
TEST_F(StatusPagesTest, StatusPageForAVisitor) {
  StartServer("pw");
  Publish([](hw::StatusSnapshot& s) { s.serverName = "<b>Mine</b>"; });
  const webtest::HttpAnswer a = Get("/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(a.Header("Content-Security-Policy"),
            "default-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  EXPECT_EQ(a.Header("Connection"), "close");
  // Compares the announced length with the bytes received, which catches a body that was cut or
  // counted before escaping.
  EXPECT_EQ(a.Header("Content-Length"), std::to_string(a.body.size()));
  // The refresh tag sits between head and style, and the login button directly before the first
  // block, since this request carries no session cookie.
  const std::string expectedStart =
      std::string(kHead) + "<meta http-equiv='refresh' content='10; url=/'>\n" + kStyle +
      "<form class='button' method='get' action='/login'><button class='login' type='submit'>Log "
      "In</button></form> <div class='server-details'>";
  EXPECT_EQ(a.body.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(a.body.find("Server Name:</span> &lt;b&gt;Mine&lt;/b&gt;\r\n"), std::string::npos);
  EXPECT_EQ(a.body.find("<b>Mine"), std::string::npos);
  // Class names of operation buttons start with "option-", so this one search covers start, stop
  // and restart for a visitor.
  EXPECT_EQ(a.body.find("option-"), std::string::npos);
  EXPECT_EQ(a.body.find("<script"), std::string::npos);
  EXPECT_EQ(a.body.find("onclick"), std::string::npos);
  const std::string end = std::string("</ul></div>") + kPlainHttp + kFoot;
  EXPECT_EQ(a.body.substr(a.body.size() - end.size()), end);
}

TEST_F(StatusPagesTest, OperationButtonsFollowTheState) {
  StartServer("pw");
  const std::string cookie = CookieOf(Login("pw"));
  const std::string token = FormTokenFor(cookie);
  // An ASSERT, because the token is built into the texts searched for below and those checks mean
  // nothing without it.
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(token, cookie.substr(cookie.find('=') + 1));  // not the session's own token
  std::string body = Get("/", cookie).body;
  EXPECT_NE(body.find("<form class='button' method='get' action='/logout'><button class='logout' "
                      "type='submit'>Log Out</button></form> "),
            std::string::npos);
  // The text runs without a gap from the end of the status block to the closing body tag, so start
  // is proved to be the only operation offered while the server is stopped.
  EXPECT_NE(body.find("</ul></div><form class='button' method='post' action='/remote'><input type='hidden' "
                      "name='token' value='" + token +
                      "'><button class='option-start-server' type='submit' name='operation' value='start'>Start "
                      "Server</button></form> " + kPlainHttp + "</body>"),
            std::string::npos);
  PublishRunning();
  body = Get("/", cookie).body;
  EXPECT_EQ(body.find("option-start-server"), std::string::npos);
  // Restart is followed directly by stop and then the notice. The token is the one fetched before
  // the state changed, so a session's form token must survive a new snapshot.
  EXPECT_NE(body.find("<button class='option-restart-server' type='submit' name='operation' value='restart'>Restart "
                      "Server</button></form> <form class='button' method='post' action='/remote'><input "
                      "type='hidden' name='token' value='" + token +
                      "'><button class='option-stop-server' type='submit' name='operation' value='stop'>Stop "
                      "Server</button></form> " + kPlainHttp + "</body>"),
            std::string::npos);
  Publish([](hw::StatusSnapshot& s) { s.steamCmdRunning = true; });
  EXPECT_EQ(Get("/", cookie).body.find("option-"), std::string::npos);
}

TEST_F(StatusPagesTest, LoginFormPostsItsFieldsAndHasNoRefresh) {
  StartServer("pw");
  const webtest::HttpAnswer a = Get("/login", {}, "127.0.0.2");
  // Comparing the whole body, with kStyle directly after kHead, proves that there is no refresh
  // tag; a reload would wipe a half-typed password.
  EXPECT_EQ(a.body, std::string(kHead) + kStyle +
                        "<form class='password-dialog' name='input' action='/loginResult' method='post'>Password "
                        "for Advanced features:<input type='password' size='25' name='password' "
                        "placeholder='Authentication password' title='Please note that all log-in attempts are "
                        "logged. (Your IP address is 127.0.0.2)' required><input class='submitlogin' type='submit' "
                        "name='operation' value='Log in'/></form>" +
                        kPlainHttp + kFoot);
  const std::string cookie = CookieOf(Login("pw"));
  // With a valid session the page keeps its frame but has neither the form nor the plain HTTP
  // notice.
  EXPECT_EQ(Get("/login", cookie).body, std::string(kHead) + kStyle + kFoot);
}

TEST_F(StatusPagesTest, ResultPagesReturnToTheStatusPageAfterTwoSeconds) {
  StartServer("pw");
  // Plain GETs without a session: the quick return to the status page holds even when nothing was
  // carried out.
  for (const char* target : {"/loginResult", "/logout", "/remote?operation=start"}) {
    const webtest::HttpAnswer a = Get(target);
    EXPECT_EQ(a.body.rfind(std::string(kHead) + "<meta http-equiv='refresh' content='2; url=/'>\n", 0), 0u)
        << target;
  }
  EXPECT_NE(Get("/remote?operation=start").body.find("</div>This operation requires authentication</body>"),
            std::string::npos);
  // Error pages return after one second.
  const webtest::HttpAnswer missing = Get("/missing.png");
  // Error pages have a title of their own, which is why kHead cannot be used here.
  EXPECT_EQ(missing.body.rfind("<html>\n<head>\n<title>Hostwarden Built-In Web Server: Error</title>\n"
                               "<meta http-equiv='refresh' content='1; url=/'>\n",
                               0),
            0u);
}

TEST_F(StatusPagesTest, JsonAndMetricsNeedNoLogin) {
  StartServer("pw");
  PublishRunning();
  webtest::HttpAnswer a = Get("/status.json");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
  // 4242 is the process ID that PublishRunning() puts into the snapshot.
  EXPECT_EQ(nlohmann::json::parse(a.body)["processId"], 4242);
  a = Get("/metrics");
  // 0.0.4 is the version of the Prometheus text format, not that of the program.
  EXPECT_EQ(a.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(a.body.find("\nhostwarden_server_up 1\n"), std::string::npos);
}

TEST_F(StatusPagesTest, APageOverTheLimitIsRefusedWholeNotCut) {
  kv::HttpLimits limits = webtest::ShortLimits();
  // Large enough for the ordinary page, as the next request shows, but smaller than the 5000
  // character name published after it.
  limits.maxPageBytes = 4000;
  StartServer("pw", limits);
  EXPECT_EQ(Get("/").status, 200);
  // A server name that makes the page far larger than its buffer and the limit.
  Publish([](hw::StatusSnapshot& s) { s.serverName = std::string(5000, 'n'); });
  const webtest::HttpAnswer a = Get("/");
  // The oversized page is replaced by an error page, so no piece of the name may arrive and the
  // answer still ends in a complete foot.
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body.find("nnnn"), std::string::npos);
  EXPECT_EQ(a.body.substr(a.body.size() - std::string(kFoot).size()), kFoot);
  // Within the limit a page larger than its 16 KiB buffer goes out whole.
  limits.maxPageBytes = 1024 * 1024;
  // The raised limit reaches the server through StartServer, so the running one is stopped and
  // released before another is started.
  m_Server->Stop();
  m_Server.reset();
  StartServer("pw", limits);
  // 40000 characters exceed the 16384 bytes of the buffer but stay far below the new limit of
  // 1048576, so only the growth of the page is tested.
  Publish([](hw::StatusSnapshot& s) { s.serverName = std::string(40000, 'n'); });
  const webtest::HttpAnswer big = Get("/");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.Header("Content-Length"), std::to_string(big.body.size()));
  EXPECT_EQ(big.body.substr(big.body.size() - std::string(kFoot).size()), kFoot);
}

}  // namespace
