// Sessions and logins of the status page: the login table alone, then through the server the
// way browsers use it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Tools/Hostwarden/WebStatus/WebLogins.h"
#include "WebTestSupport.h"

namespace {

constexpr std::uint64_t kSecond = 10'000'000;

class WebLoginsTest : public ::testing::Test {
 protected:
  std::uint64_t m_Now = 1'000'000 * kSecond;
  hw::WebLogins m_Logins{[this] { return m_Now; }};
};

TEST_F(WebLoginsTest, TokensAreLongRandomAndDistinct) {
  m_Logins.SetPassword("secret");
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) {
    const auto outcome = m_Logins.TryLogin(0x7f000001, "secret");
    ASSERT_EQ(outcome.result, hw::WebLogins::Result::Success);
    EXPECT_EQ(outcome.token.size(), 64u);  // 256 bits in hex
    EXPECT_EQ(outcome.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(m_Logins.IsLoggedIn(outcome.token));
    tokens.insert(outcome.token);
  }
  EXPECT_EQ(tokens.size(), 20u);
  EXPECT_FALSE(m_Logins.IsLoggedIn(""));
  EXPECT_FALSE(m_Logins.IsLoggedIn(std::string(64, '0')));
}

TEST_F(WebLoginsTest, NoLoginWithoutAPassword) {
  EXPECT_EQ(m_Logins.TryLogin(1, "").result, hw::WebLogins::Result::NoPassword);
  EXPECT_EQ(m_Logins.TryLogin(1, "anything").result, hw::WebLogins::Result::NoPassword);
  EXPECT_FALSE(m_Logins.HasPassword());
}

TEST_F(WebLoginsTest, PasswordChangeEndsEverySessionButTheSameOneDoesNot) {
  m_Logins.SetPassword("one");
  const std::string a = m_Logins.TryLogin(1, "one").token;
  const std::string b = m_Logins.TryLogin(2, "one").token;
  EXPECT_FALSE(m_Logins.SetPassword("one"));
  EXPECT_EQ(m_Logins.SessionCount(), 2u);
  EXPECT_TRUE(m_Logins.SetPassword("two"));
  EXPECT_FALSE(m_Logins.IsLoggedIn(a));
  EXPECT_FALSE(m_Logins.IsLoggedIn(b));
  EXPECT_EQ(m_Logins.TryLogin(1, "one").result, hw::WebLogins::Result::WrongPassword);
}

TEST_F(WebLoginsTest, FiveWrongPasswordsInTenMinutesLockTheAddressOutForTenMinutes) {
  m_Logins.SetPassword("right");
  for (int i = 1; i <= 5; ++i) {
    const auto outcome = m_Logins.TryLogin(7, "wrong");
    EXPECT_EQ(outcome.result, hw::WebLogins::Result::WrongPassword) << i;
    EXPECT_EQ(outcome.lockoutStarted, i == 5) << i;
    m_Now += 60 * kSecond;
  }
  // The sixth attempt is refused even with the right password; other addresses are not.
  EXPECT_EQ(m_Logins.TryLogin(7, "right").result, hw::WebLogins::Result::LockedOut);
  EXPECT_EQ(m_Logins.TryLogin(8, "right").result, hw::WebLogins::Result::Success);
  m_Now += 9 * 60 * kSecond;  // 4 + 9 minutes after the fifth
  EXPECT_EQ(m_Logins.TryLogin(7, "right").result, hw::WebLogins::Result::Success);
}

TEST_F(WebLoginsTest, WrongPasswordsSpreadOverMoreThanTenMinutesDoNotLockOut) {
  m_Logins.SetPassword("right");
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(m_Logins.TryLogin(7, "wrong").result, hw::WebLogins::Result::WrongPassword) << i;
    m_Now += 150 * kSecond;  // four within any ten minutes
  }
  EXPECT_EQ(m_Logins.TryLogin(7, "right").result, hw::WebLogins::Result::Success);
}

// With the table of guessing addresses full, the newcomer's room comes from the unlocked entry
// whose wrong passwords are oldest: guessing from many addresses does not erase a lock-out.
TEST_F(WebLoginsTest, AFullGuessTableKeepsItsLockOuts) {
  constexpr std::uint32_t kTable = 64;
  hw::WebLogins logins([this] { return m_Now; }, {}, kTable);
  logins.SetPassword("right");
  constexpr std::uint32_t kLocked = 0x0a000001;  // the lowest address of all
  for (int i = 0; i < 5; ++i) logins.TryLogin(kLocked, "wrong");
  ASSERT_EQ(logins.TryLogin(kLocked, "right").result, hw::WebLogins::Result::LockedOut);
  // The rest of the table, then as many newcomers again, one wrong password each.
  const std::uint32_t first = 0x0b000000;
  for (std::uint32_t i = 0; i < 2 * kTable; ++i) {
    m_Now += kSecond;
    logins.TryLogin(first + i, "wrong");
  }
  EXPECT_EQ(logins.TryLogin(kLocked, "right").result, hw::WebLogins::Result::LockedOut);
  // The newest guesses are still counted: four more wrong passwords lock the last newcomer out.
  const std::uint32_t newest = first + 2 * kTable - 1;
  for (int i = 0; i < 4; ++i) logins.TryLogin(newest, "wrong");
  EXPECT_EQ(logins.TryLogin(newest, "right").result, hw::WebLogins::Result::LockedOut);
  // Only a table full of lock-outs gives one up: the one that ends first.
  constexpr std::uint32_t kOthers = 0x0c000000;
  for (std::uint32_t i = 0; i < kTable; ++i) {
    m_Now += kSecond / 100;
    for (int j = 0; j < 5; ++j) logins.TryLogin(kOthers + i, "wrong");
  }
  EXPECT_EQ(logins.TryLogin(kOthers + kTable - 1, "right").result, hw::WebLogins::Result::LockedOut);
}

TEST_F(WebLoginsTest, SessionsEndWhenIdleAndAfterTheirLifetime) {
  m_Logins.SetPassword("pw");
  constexpr std::uint64_t kHour = 3600 * kSecond;
  struct Case {
    const char* what;
    std::uint64_t idleSeconds, lifetimeSeconds;  // 0: the defaults (12 hours, 7 days)
    std::uint64_t step;                          // time between requests
    int requests;                                // requests that keep the session alive
    bool alive;                                  // at the last request
  };
  const Case cases[] = {
      {"used every 11 hours, day 6", 0, 0, 11 * kHour, 13, true},
      {"used every 11 hours, past 7 days", 0, 0, 11 * kHour, 16, false},
      {"12 hours without a request", 0, 0, 12 * kHour, 1, false},
      {"just under 12 hours", 0, 0, 12 * kHour - kSecond, 1, true},
      {"shorter idle limit", 600, 0, 11 * 60 * kSecond, 1, false},
      {"shorter lifetime", 0, 3600, 10 * 60 * kSecond, 6, false},
      {"within the shorter lifetime", 0, 3600, 10 * 60 * kSecond, 5, true},
  };
  for (const Case& c : cases) {
    m_Logins.SetSessionLimits(c.idleSeconds, c.lifetimeSeconds);
    const std::string token = m_Logins.TryLogin(1, "pw").token;
    ASSERT_FALSE(token.empty()) << c.what;
    bool alive = true;
    for (int i = 0; i < c.requests && alive; ++i) {
      m_Now += c.step;
      alive = m_Logins.IsLoggedIn(token);
    }
    EXPECT_EQ(alive, c.alive) << c.what;
    EXPECT_EQ(m_Logins.FormToken(token).empty(), !c.alive) << c.what;
    // An ended session stays ended.
    if (!c.alive) {
      EXPECT_FALSE(m_Logins.IsLoggedIn(token)) << c.what;
    }
    m_Logins.Logout(token);
  }
}

TEST_F(WebLoginsTest, FormTokensBelongToTheirSession) {
  m_Logins.SetPassword("pw");
  const std::string a = m_Logins.TryLogin(1, "pw").token;
  const std::string b = m_Logins.TryLogin(1, "pw").token;
  const std::string formA = m_Logins.FormToken(a);
  EXPECT_EQ(formA.size(), 64u);
  EXPECT_NE(formA, a);
  EXPECT_TRUE(m_Logins.IsFormTokenOf(a, formA));
  EXPECT_FALSE(m_Logins.IsFormTokenOf(b, formA));
  EXPECT_FALSE(m_Logins.IsFormTokenOf(a, ""));
  EXPECT_FALSE(m_Logins.IsFormTokenOf(a, a));
  m_Logins.Logout(a);
  EXPECT_FALSE(m_Logins.IsFormTokenOf(a, formA));
}

TEST_F(WebLoginsTest, ConstantTimeCompare) {
  using W = hw::WebLogins;
  EXPECT_TRUE(W::ConstantTimeEquals("secret", "secret"));
  EXPECT_FALSE(W::ConstantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(W::ConstantTimeEquals("secret", "secre"));
  EXPECT_FALSE(W::ConstantTimeEquals("secret", "secrets"));
  EXPECT_FALSE(W::ConstantTimeEquals("secret", ""));
  EXPECT_FALSE(W::ConstantTimeEquals("", "x"));
  EXPECT_FALSE(W::ConstantTimeEquals("a", std::string("a\0", 2)));
}

TEST_F(WebLoginsTest, AFailingGeneratorGivesNoSession) {
  hw::WebLogins logins([this] { return m_Now; }, [](void*, std::size_t) { return false; });
  logins.SetPassword("pw");
  EXPECT_EQ(logins.TryLogin(1, "pw").result, hw::WebLogins::Result::Failed);
  EXPECT_EQ(logins.SessionCount(), 0u);
}

TEST(CookieValueTest, FindsTheNamedCookie) {
  EXPECT_EQ(hw::CookieValue("a=1; HostwardenSession=abc; b=2", "HostwardenSession"), "abc");
  EXPECT_EQ(hw::CookieValue("HostwardenSession=abc", "HostwardenSession"), "abc");
  EXPECT_EQ(hw::CookieValue("XHostwardenSession=abc", "HostwardenSession"), "");
  EXPECT_EQ(hw::CookieValue("", "HostwardenSession"), "");
}

// ---- Through the server, as browsers use it ----

class WebSessionTest : public webtest::WebServerTest {};

using webtest::Exchange;

TEST_F(WebSessionTest, LoginSetsACookieThatOnlyThatBrowserSends) {
  StartServer("s3cret");
  const webtest::HttpAnswer login = Login("s3cret");
  EXPECT_NE(login.body.find("<span class='login-successful'>Login Successful</span>"), std::string::npos);
  const std::string setCookie = login.Header("Set-Cookie");
  EXPECT_EQ(setCookie.rfind("HostwardenSession=", 0), 0u);
  EXPECT_NE(setCookie.find("; Path=/"), std::string::npos);
  EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("; Max-Age=604800"), std::string::npos);  // not kept past the session's 7 days
  EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos);
  EXPECT_EQ(Lines("WebStatus: Client 127.0.0.1 logged-in with the proper password").size(), 1u);
  const std::string cookie = CookieOf(login);

  const webtest::HttpAnswer withCookie = Get("/", cookie);
  EXPECT_NE(withCookie.body.find("Log Out"), std::string::npos);
  EXPECT_NE(withCookie.body.find("option-start-server"), std::string::npos);
  // A second browser on the same address, without the cookie: not logged in.
  const webtest::HttpAnswer other = Get("/");
  EXPECT_NE(other.body.find("Log In"), std::string::npos);
  EXPECT_EQ(other.body.find("option-"), std::string::npos);
  EXPECT_NE(Get("/remote?operation=start").body.find("This operation requires authentication"), std::string::npos);
  EXPECT_TRUE(m_Remote.Posted().empty());
}

TEST_F(WebSessionTest, LogoutEndsOnlyThatSession) {
  StartServer("pw");
  const std::string first = CookieOf(Login("pw"));
  const std::string second = CookieOf(Login("pw"));
  ASSERT_NE(first, second);
  const webtest::HttpAnswer out = Get("/logout", first);
  EXPECT_NE(out.body.find("Logged Out"), std::string::npos);
  EXPECT_NE(out.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Lines("WebStatus: Client 127.0.0.1 logged-out.").size(), 1u);
  EXPECT_NE(Get("/", first).body.find("Log In"), std::string::npos);
  EXPECT_NE(Get("/", second).body.find("Log Out"), std::string::npos);
}

TEST_F(WebSessionTest, PasswordChangeEndsAllSessions) {
  StartServer("old");
  const std::string cookie = CookieOf(Login("old"));
  EXPECT_NE(Get("/", cookie).body.find("Log Out"), std::string::npos);
  m_Server->ApplyWebPageSettings(true, m_Port, "new");
  EXPECT_NE(Get("/", cookie).body.find("Log In"), std::string::npos);
  // The same settings again change nothing.
  const std::string again = CookieOf(Login("new"));
  m_Server->ApplyWebPageSettings(true, m_Port, "new");
  EXPECT_NE(Get("/", again).body.find("Log Out"), std::string::npos);
}

TEST_F(WebSessionTest, EmptyPasswordRefusesLoginAndStillShowsTheStatus) {
  StartServer("");
  const webtest::HttpAnswer a =
      Exchange(m_Port, webtest::GetRequest("/loginResult?operation=Log+in&password="));
  EXPECT_NE(a.body.find("<span class='login-disabled'>Set a web page password in Hostwarden to enable logging "
                        "in</span>"),
            std::string::npos);
  EXPECT_EQ(a.Header("Set-Cookie"), "");
  EXPECT_NE(Get("/").body.find("Game Server information"), std::string::npos);
}

TEST_F(WebSessionTest, SixthWrongPasswordIsRefusedAndTheLockOutLoggedOnce) {
  StartServer("right");
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(Login("wrong").body.find("<span class='login-invalid-password'>Invalid password</span>"),
              std::string::npos);
  const webtest::HttpAnswer sixth = Login("right");
  EXPECT_NE(sixth.body.find("login-locked-out"), std::string::npos);
  EXPECT_EQ(sixth.Header("Set-Cookie"), "");
  Login("right");
  EXPECT_EQ(Lines("wrong passwords within 10 minutes").size(), 1u);
  EXPECT_NE(Lines("wrong passwords within 10 minutes")[0].find("127.0.0.1"), std::string::npos);
  // Another address is not affected.
  EXPECT_NE(Login("right", "127.0.0.2").body.find("Login Successful"), std::string::npos);
}

TEST_F(WebSessionTest, LoginResultRulesOfTheForm) {
  StartServer("pw");
  // Without the form's operation: the bypass text, even with the right password.
  EXPECT_NE(Get("/loginResult?password=pw").body.find(
                "<span class='login-bypass-attempt'>Are you trying to bypass the login page?</span>"),
            std::string::npos);
  // A GET with the form's fields is still answered as a login.
  const webtest::HttpAnswer get = Get("/loginResult?password=pw&operation=Log+in");
  EXPECT_NE(get.body.find("Login Successful"), std::string::npos);
  // Already logged in: the bypass text, and no second session.
  const webtest::HttpAnswer again = Exchange(
      m_Port, webtest::PostRequest("/loginResult", "password=pw&operation=Log+in", CookieOf(get)));
  EXPECT_NE(again.body.find("login-bypass-attempt"), std::string::npos);
  EXPECT_EQ(m_Server->Logins().SessionCount(), 1u);
}

TEST_F(WebSessionTest, StaleStartAndStopDoNothing) {
  StartServer("pw");
  const std::string cookie = CookieOf(Login("pw"));

  // Stopped server: "stop" and "restart" are stale, "start" goes through.
  EXPECT_EQ(Operate(cookie, "stop").status, 303);
  EXPECT_EQ(Operate(cookie, "restart").status, 303);
  EXPECT_TRUE(m_Remote.Posted().empty());
  Operate(cookie, "start");
  EXPECT_EQ(m_Remote.Posted(), (std::vector<hw::RemoteOperation>{hw::RemoteOperation::Start}));

  // Running server: "start" is stale; "stop" and "restart" go through as themselves.
  PublishRunning();
  Operate(cookie, "start");
  Operate(cookie, "stop");
  Operate(cookie, "restart");
  EXPECT_EQ(m_Remote.Posted(), (std::vector<hw::RemoteOperation>{hw::RemoteOperation::Start,
                                                                  hw::RemoteOperation::Stop,
                                                                  hw::RemoteOperation::Restart}));
  // Shutting down: nothing is offered, a restart included.
  Publish([](hw::StatusSnapshot& s) {
    s.serverProcessId = 4242;
    s.shuttingDown = true;
  });
  Operate(cookie, "stop");
  Operate(cookie, "start");
  Operate(cookie, "restart");
  EXPECT_EQ(m_Remote.Posted().size(), 3u);
  // An unknown operation does nothing.
  EXPECT_EQ(Operate(cookie, "reboot").status, 303);
  EXPECT_EQ(m_Remote.Posted().size(), 3u);

  EXPECT_EQ(Lines("WebStatus: START").size(), 3u);  // every request is logged ...
  EXPECT_EQ(Lines("WebStatus: STOP").size(), 3u);
  EXPECT_EQ(Lines("WebStatus: RESTART").size(), 3u);
  EXPECT_EQ(Lines("ignored").size(), 6u);  // ... and so is every one that did nothing
}

// Only the page's own form starts, stops or restarts the server: a POST from this server's
// origin with the session's form token. Anything a foreign page can make the operator's
// browser send (an image, a link, a form of its own, a page on another port of this host)
// does nothing and is answered as an unknown operation is.
TEST_F(WebSessionTest, OperationsOnlyFromThePagesOwnForm) {
  StartServer("pw");
  PublishRunning();
  const std::string cookie = CookieOf(Login("pw"));
  const std::string token = FormTokenFor(cookie);
  const std::string otherCookie = CookieOf(Login("pw"));
  const std::string body = "token=" + token + "&operation=stop";
  struct Case {
    const char* what;
    std::string request;
  };
  const Case refused[] = {
      {"GET with the fields", webtest::GetRequest("/remote?operation=stop&token=" + token, cookie,
                                                  "Sec-Fetch-Site: cross-site\r\n")},
      {"GET from the page itself", webtest::GetRequest("/remote?operation=stop&token=" + token, cookie,
                                                       webtest::kSameOrigin)},
      {"POST without the token", webtest::PostRequest("/remote", "operation=stop", cookie, webtest::kSameOrigin)},
      {"POST with a wrong token", webtest::PostRequest("/remote", "token=" + std::string(64, 'a') + "&operation=stop",
                                                       cookie, webtest::kSameOrigin)},
      {"POST with another session's token", webtest::PostRequest("/remote", body, otherCookie, webtest::kSameOrigin)},
      {"POST from another site", webtest::PostRequest("/remote", body, cookie, "Origin: http://evil.example\r\n")},
      {"POST from another port", webtest::PostRequest("/remote", body, cookie, "Origin: http://localhost:8081\r\n")},
      {"POST from https", webtest::PostRequest("/remote", body, cookie, "Origin: https://localhost\r\n")},
      {"POST with a null origin", webtest::PostRequest("/remote", body, cookie, "Origin: null\r\n")},
      {"POST with a foreign referer", webtest::PostRequest("/remote", body, cookie,
                                                           "Referer: http://evil.example/localhost/\r\n")},
      {"POST with neither", webtest::PostRequest("/remote", body, cookie)},
  };
  for (const Case& c : refused) {
    const webtest::HttpAnswer a = Exchange(m_Port, c.request);
    EXPECT_EQ(a.status, 200) << c.what;
    EXPECT_NE(a.body.find("Command sent"), std::string::npos) << c.what;
    EXPECT_TRUE(m_Remote.Posted().empty()) << c.what;
  }
  EXPECT_TRUE(Lines("WebStatus: STOP").empty());
  EXPECT_FALSE(Lines("WebStatus: Operation request from 127.0.0.1 refused").empty());
  // Without a login: the authentication page, whatever is sent.
  EXPECT_NE(Exchange(m_Port, webtest::PostRequest("/remote", body, {}, webtest::kSameOrigin))
                .body.find("This operation requires authentication"),
            std::string::npos);

  // The page's own form, from its own origin (or, without one, its own referer): done, and the
  // browser is sent back to the status page.
  webtest::HttpAnswer a = Exchange(m_Port, webtest::PostRequest("/remote", body, cookie, webtest::kSameOrigin));
  EXPECT_EQ(a.status, 303);
  EXPECT_EQ(a.head.rfind("HTTP/1.1 303 See Other\r\n", 0), 0u);
  EXPECT_EQ(a.Header("Location"), "/");
  EXPECT_EQ(m_Remote.Posted(), (std::vector<hw::RemoteOperation>{hw::RemoteOperation::Stop}));
  a = Exchange(m_Port, webtest::PostRequest("/remote", "token=" + token + "&operation=restart", cookie,
                                            "Referer: http://LOCALHOST:80/\r\n"));
  EXPECT_EQ(a.status, 303);
  EXPECT_EQ(m_Remote.Posted().size(), 2u);
}

// A foreign page can make the operator's browser send wrong passwords, but they are refused
// without counting: the operator can still log in afterwards.
TEST_F(WebSessionTest, CrossSiteLoginAttemptsDoNotLockTheOperatorOut) {
  StartServer("right");
  const std::string markers[] = {
      "Origin: http://evil.example\r\n",
      "Origin: http://localhost:8081\r\n",  // another port of the same host
      "Origin: null\r\n",
      "Sec-Fetch-Site: cross-site\r\n",
      "Sec-Fetch-Site: same-site\r\n",
      "Referer: http://evil.example/page.html\r\n",
  };
  for (const std::string& marker : markers) {
    for (int i = 0; i < 5; ++i) {
      const webtest::HttpAnswer a = Login("wrong", "127.0.0.1", marker);
      EXPECT_NE(a.body.find("<span class='login-cross-site'>Please log in from this server's own login "
                            "page</span>"),
                std::string::npos)
          << marker;
    }
    // The same by GET, as an image on a foreign page would send it.
    Exchange(m_Port, webtest::GetRequest("/loginResult?operation=Log+in&password=wrong", {}, marker));
  }
  EXPECT_TRUE(Lines("used a wrong password").empty());
  EXPECT_LE(Lines("sent by another site's page was refused").size(), 2u);  // limited, not one per attempt
  // The operator's own login form still works: the right password logs in.
  const webtest::HttpAnswer own = Login("right", "127.0.0.1",
                                        "Origin: http://localhost\r\nSec-Fetch-Site: same-origin\r\n");
  EXPECT_NE(own.body.find("Login Successful"), std::string::npos);
  // A client that sends none of these headers is counted as before.
  for (int i = 0; i < 5; ++i) Login("wrong", "127.0.0.2", "");
  EXPECT_NE(Login("right", "127.0.0.2", "").body.find("login-locked-out"), std::string::npos);
}

TEST_F(WebSessionTest, AnExpiredSessionIsRefused) {
  StartServer("pw");
  WebPageOptions options;
  options.sessionIdleSeconds = 3600;
  options.sessionLifetimeSeconds = 4 * 3600;
  m_Server->ApplyWebPageOptions(options);
  const std::string cookie = CookieOf(Login("pw"));
  const std::string token = FormTokenFor(cookie);
  EXPECT_NE(Login("pw").Header("Set-Cookie").find("; Max-Age=14400;"), std::string::npos);
  // Requests every 50 minutes keep it alive ...
  for (int i = 0; i < 4; ++i) {
    m_Now += 50 * 60 * kSecond;
    EXPECT_NE(Get("/", cookie).body.find("Log Out"), std::string::npos) << i;
  }
  // ... up to its lifetime: then the page shows a visitor, and its form token does nothing.
  m_Now += 50 * 60 * kSecond;
  EXPECT_NE(Get("/", cookie).body.find("Log In"), std::string::npos);
  PublishRunning();
  const webtest::HttpAnswer a = Exchange(
      m_Port, webtest::PostRequest("/remote", "token=" + token + "&operation=stop", cookie, webtest::kSameOrigin));
  EXPECT_NE(a.body.find("This operation requires authentication"), std::string::npos);
  EXPECT_TRUE(m_Remote.Posted().empty());
  // An hour without a request ends a fresh one too.
  const std::string fresh = CookieOf(Login("pw"));
  m_Now += 3600 * kSecond;
  EXPECT_NE(Get("/", fresh).body.find("Log In"), std::string::npos);
}

}  // namespace
