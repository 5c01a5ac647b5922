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

  // Stopped server: "stop" is stale, "start" goes through.
  EXPECT_NE(Get("/remote?operation=stop", cookie).body.find("Command sent"), std::string::npos);
  EXPECT_NE(Get("/remote?operation=restart", cookie).body.find("Command sent"), std::string::npos);
  EXPECT_TRUE(m_Remote.Posted().empty());
  Get("/remote?operation=start", cookie);
  EXPECT_EQ(m_Remote.Posted(), (std::vector<hw::RemoteOperation>{hw::RemoteOperation::Start}));

  // Running server: "start" is stale; "stop" and "restart" go through as themselves.
  PublishRunning();
  Get("/remote?operation=start", cookie);
  Get("/remote?operation=stop", cookie);
  Get("/remote?operation=restart", cookie);
  EXPECT_EQ(m_Remote.Posted(), (std::vector<hw::RemoteOperation>{hw::RemoteOperation::Start,
                                                                  hw::RemoteOperation::Stop,
                                                                  hw::RemoteOperation::Restart}));
  // Shutting down: nothing is offered.
  Publish([](hw::StatusSnapshot& s) {
    s.serverProcessId = 4242;
    s.shuttingDown = true;
  });
  Get("/remote?operation=stop", cookie);
  Get("/remote?operation=start", cookie);
  EXPECT_EQ(m_Remote.Posted().size(), 3u);
  // An unknown operation does nothing and still answers "Command sent".
  EXPECT_NE(Get("/remote?operation=reboot", cookie).body.find("Command sent"), std::string::npos);
  EXPECT_EQ(m_Remote.Posted().size(), 3u);

  EXPECT_EQ(Lines("WebStatus: START").size(), 3u);  // every request is logged ...
  EXPECT_EQ(Lines("WebStatus: STOP").size(), 3u);
  EXPECT_EQ(Lines("WebStatus: RESTART").size(), 2u);
  EXPECT_EQ(Lines("ignored").size(), 5u);  // ... and so is every one that did nothing
}

}  // namespace
