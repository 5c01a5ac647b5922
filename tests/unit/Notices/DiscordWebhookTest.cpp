// Discord web hooks: the payload builder, the hook as named in the log, the wait a rate limit
// names, and posts against a loopback HTTP sink (outcomes, repeats and log lines).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "LoopbackHttp.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"

namespace {

using loopback::HttpSink;
using namespace std::chrono_literals;

// Part of each hook address built below and distinctive enough that finding it in a log line means
// the token was written there.
constexpr const char* kToken = "Zx9-secretTOKEN_value";

TEST(DiscordPayload, BodiesAreCompactWithKeysInOrder) {
  logtest::ManualClock clock;
  // A leap day with 999 ms on the clock: the expected 23:59:58 shows that the fraction is cut off,
  // not rounded up to 59.
  clock.Set(2024, 2, 29, 23, 59, 58, 999);
  struct Case {
    std::string message, username;
    bool timeStamp;
    std::string expected;
  } cases[] = {
      {"Hello", "", false, R"({"content":"Hello"})"},
      {"Hello", "Warden", false, R"({"content":"Hello","username":"Warden"})"},
      {"Hello", "Warden", true,
       R"({"embeds":[{"description":"Hello","timestamp":"2024-02-29T23:59:58"}],"username":"Warden"})"},
      {"Hello", "", true, R"({"embeds":[{"description":"Hello","timestamp":"2024-02-29T23:59:58"}]})"},
      {"Say \"hi\"\r\nback\\slash\ttab", "", false, R"({"content":"Say \"hi\"\r\nback\\slash\ttab"})"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "", false, "{\"content\":\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\"}"},
      {"bad \xff byte", "", false, "{\"content\":\"bad \xef\xbf\xbd byte\"}"},
  };
  // With a time stamp the message moves from "content" into an embed's "description"; an empty
  // user name leaves its key out. Valid UTF-8 passes unchanged, while the lone byte ff, which is
  // not UTF-8, becomes the replacement character ef bf bd.
  for (const Case& c : cases)
    EXPECT_EQ(BuildDiscordWebhookBody(c.message, c.username, c.timeStamp, kv::NowUtc()), c.expected) << c.message;
}

TEST(DiscordPayload, HookUrlsAreLoggedWithoutTheirToken) {
  struct Case {
    std::string url, shown;
  } cases[] = {
      {"https://discord.com/api/webhooks/123456/abcDEF-token", "https://discord.com/api/webhooks/123456/***"},
      {"https://discord.com/api/webhooks/123456/abc/slack?wait=true", "https://discord.com/api/webhooks/123456/***"},
      {"https://discord.com/api/webhooks/123456", "https://discord.com/api/webhooks/123456"},
      {"https://user:pw@hooks.example/api/webhooks/1/t", "https://hooks.example/api/webhooks/1/***"},
      {"https://hooks.example/some/secret/path?key=k", "https://hooks.example/***"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"", ""},
  };
  // Everything after the hook's number becomes ***, so "/abc/slack?wait=true" vanishes as a whole;
  // an address that ends at the number has nothing to hide. A user name and password are dropped,
  // and a path of another form is masked entirely because any part of it could be the secret.
  for (const Case& c : cases) EXPECT_EQ(MaskWebhookUrl(c.url), c.shown) << c.url;
}

TEST(DiscordPayload, RateLimitWaitFromTheReplyOrTheHeader) {
  struct Case {
    std::string header, reply;
    std::optional<std::chrono::milliseconds> wait;
  } cases[] = {
      {"2", "", 2000ms},
      {" 1.5 ", "", 1500ms},
      {"", R"({"message": "You are being rate limited.", "retry_after": 0.25, "global": false})", 250ms},
      {"3", R"({"retry_after": 0.0004})", 1ms},  // the reply's finer figure, rounded up
      {"3", R"({"retry_after": "soon"})", 3000ms},
      {"3", "not json", 3000ms},
      {"Wed, 21 Oct 2015 07:28:00 GMT", "", std::nullopt},
      {"-1", "", std::nullopt},
      {"", R"({"retry_after": -2})", std::nullopt},
      {"1e9", "", std::nullopt},
      {"", R"({"retry_after": 1e300})", std::nullopt},
      {"", "", std::nullopt},
  };
  // A usable number in the reply wins over the header; text such as "soon" or a body that is not
  // JSON falls back to the header's seconds. 0.0004 s is 0.4 ms and becomes 1 ms, so the wait is
  // not shorter than asked. Dates, negative numbers and huge values name no wait, which also keeps
  // 1e300 from overflowing the milliseconds.
  for (const Case& c : cases) EXPECT_EQ(DiscordRetryAfter(c.header, c.reply), c.wait) << c.header << " / " << c.reply;
}

class DiscordPost : public loopback::LoggingTest {
 protected:
  static std::string HookUrl(const HttpSink& hook) {
    return "http://127.0.0.1:" + hook.PortText() + "/api/webhooks/123456/" + kToken;
  }
  // Must differ from HookUrl only in the last part, because the expected log lines are built from
  // it.
  static std::string Shown(const HttpSink& hook) {
    return "http://127.0.0.1:" + hook.PortText() + "/api/webhooks/123456/***";
  }
  std::vector<std::string> PostLines() {
    auto lines = Lines("SendDiscordWebhookMessage");
    // Each test that reads its log lines through this method checks for the token as well. It has
    // to be called before ResetSink, while the lines are still there.
    EXPECT_TRUE(Lines(kToken).empty()) << "the token is never logged";
    return lines;
  }
  const std::string m_Body = R"({"content":"Hi"})";
  // Starts with the default limits. Each test has its own fixture object, so shortening them in
  // one test does not affect another.
  DiscordTimeouts m_Timeouts;
};

TEST_F(DiscordPost, OnlyTwoHundredsAreDelivered) {
  const std::string sent = "IMPORTANT: Hostwarden - SendDiscordWebhookMessage: Successfully sent message 'Hi' to the "
                           "Discord Webhook URL '";
  const std::string status = "DATAERROR: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL '";
  const std::string back = "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Received '";
  struct Case {
    int code;
    const char* reason;
    std::string reply;
    bool delivered;
  } cases[] = {
      {204, "No Content", "", true},
      {200, "OK", R"({"id": "1", "content": "Hi"})", true},
      {404, "Not Found", R"({"message": "Unknown Webhook", "code": 10015})", false},
      {400, "Bad Request", R"({"message": "Cannot send an empty message", "code": 50006})", false},
      {401, "Unauthorized", "", false},
      {500, "Internal Server Error", "oops", false},
      {302, "Found", "", false},
  };
  for (const Case& c : cases) {
    // Each case has its own sink and so its own port, which is why the addresses are built again
    // inside the loop.
    HttpSink hook(HttpSink::Response(c.code, c.reason, c.reply, "Content-Type: application/json\r\n"));
    const DiscordPostResult result = PostDiscordWebhook(HookUrl(hook), m_Body, "Hi", m_Timeouts);
    EXPECT_EQ(result.delivered, c.delivered) << c.code;
    // The 302 case must report 302 itself: a redirect counts as a failed delivery and is not
    // followed.
    EXPECT_EQ(result.httpStatus, c.code);
    EXPECT_EQ(result.reply, c.reply);
    EXPECT_EQ(hook.Body(), m_Body);
    EXPECT_EQ(hook.Header("Content-Type"), "application/json");
    std::vector<std::string> expected;
    if (c.delivered) {
      expected.push_back(sent + Shown(hook) + "'\r\n");
    } else {
      expected.push_back(status + Shown(hook) + "' answered with HTTP status " + std::to_string(c.code) +
                         " to the message 'Hi'\r\n");
      // A failure with a reply gives two lines, one for the status and one for the text that came
      // back; 401 and 302 have an empty reply and give only the first.
      if (!c.reply.empty())
        expected.push_back(back + c.reply + "' back when sending message 'Hi' to the Discord Webhook URL '" +
                           Shown(hook) + "'\r\n");
    }
    EXPECT_EQ(PostLines(), expected) << c.code;
    // The lines are compared as a whole list, so those of this case must be gone before the next
    // post.
    ResetSink();
  }
}

TEST_F(DiscordPost, RateLimitIsWaitedForOnceWithinTheBound) {
  const std::string limited = R"({"message": "You are being rate limited.", "retry_after": 0.3, "global": false})";
  {  // 429, then 204: delivered by the second post, after the wait the reply names.
    // The header says 1 second and the reply 0.3; the reply wins, so the post is repeated after
    // 300 ms and the log says "0.300 seconds".
    HttpSink hook({HttpSink::Response(429, "Too Many Requests", limited, "Retry-After: 1\r\n"),
                   HttpSink::Response(204, "No Content", "")},
                  0);
    const auto start = std::chrono::steady_clock::now();
    const DiscordPostResult result = PostDiscordWebhook(HookUrl(hook), m_Body, "Hi", m_Timeouts);
    // Only a lower limit, since a slow machine may take longer. That the wait came from the reply
    // and not the header is shown by the log line below.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(result.delivered);
    EXPECT_EQ(result.httpStatus, 204);
    EXPECT_EQ(hook.Bodies(), (std::vector<std::string>{m_Body, m_Body}));
    EXPECT_EQ(PostLines(),
              (std::vector<std::string>{
                  "DATAWARNING: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL '" + Shown(hook) +
                      "' is rate limited (HTTP status 429): sending the message 'Hi' again in 0.300 seconds\r\n",
                  "IMPORTANT: Hostwarden - SendDiscordWebhookMessage: Successfully sent message 'Hi' to the Discord "
                  "Webhook URL '" + Shown(hook) + "'\r\n"}));
    ResetSink();
  }
  {  // 429 twice: one repeat only; the second answer is reported.
    // A wait of 0 is a valid wait: the post is repeated at once. The second answer names 0.3
    // seconds, which would fit the bound, but the one repeat is already used up.
    HttpSink hook({HttpSink::Response(429, "Too Many Requests", "", "Retry-After: 0\r\n"),
                   HttpSink::Response(429, "Too Many Requests", limited)},
                  0);
    const DiscordPostResult result = PostDiscordWebhook(HookUrl(hook), m_Body, "Hi", m_Timeouts);
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.httpStatus, 429);
    EXPECT_EQ(hook.Bodies().size(), 2u);
    const auto lines = PostLines();
    // The warning about the first 429, then the status and the reply of the second. The assertion
    // stops the test before it indexes lines that are not there.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("answered with HTTP status 429 to the message 'Hi'"), std::string::npos);
    EXPECT_NE(lines[2].find("Received '" + limited + "' back"), std::string::npos);
    ResetSink();
  }
  {  // A wait beyond the post's bound, or none named: no repeat.
    // 60 seconds is more than the whole post may take, so waiting would be pointless; without the
    // header, and with an empty reply, there is no wait to go by. Both end as a plain failure with
    // no rate limit warning.
    for (const std::string& retryAfter : {std::string("Retry-After: 60\r\n"), std::string()}) {
      HttpSink hook(HttpSink::Response(429, "Too Many Requests", "", retryAfter));
      const auto start = std::chrono::steady_clock::now();
      const DiscordPostResult result = PostDiscordWebhook(HookUrl(hook), m_Body, "Hi", m_Timeouts);
      // Far below the 60 seconds named, so it shows that the post gave up at once instead of
      // waiting.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
      EXPECT_FALSE(result.delivered);
      EXPECT_EQ(hook.Bodies().size(), 1u);
      EXPECT_EQ(PostLines(), std::vector<std::string>{"DATAERROR: Hostwarden - SendDiscordWebhookMessage: The Discord "
                                                      "Webhook URL '" + Shown(hook) +
                                                      "' answered with HTTP status 429 to the message 'Hi'\r\n"});
      ResetSink();
    }
  }
}

TEST_F(DiscordPost, HookThatNeverAnswersOrRefusesEndsWithinTheBound) {
  // Without this the hanging hook would hold the test for the full default time.
  m_Timeouts.totalSeconds = 1;  // the product bounds a post at 30 s
  // The sink holds its answer back for 60000 ms, far past the one second limit, so the 204 cannot
  // arrive in time.
  HttpSink hanging(HttpSink::Response(204, "No Content", ""), 60000);
  // Carries the token too, so the check in PostLines also covers the failure to connect.
  const std::string refused = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/api/webhooks/1/" + kToken;
  for (const std::string& url : {HookUrl(hanging), refused}) {
    const auto start = std::chrono::steady_clock::now();
    const DiscordPostResult result = PostDiscordWebhook(url, m_Body, "Hi", m_Timeouts);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(result.delivered);
    // 0 means that no HTTP answer came, whether the connection was refused or the time ran out.
    EXPECT_EQ(result.httpStatus, 0);
    const auto lines = PostLines();
    ASSERT_EQ(lines.size(), 1u);
    // Both failures give the same single line. Shown needs a sink, and the refused address has
    // none, so the masked form comes from the product's own function.
    EXPECT_EQ(lines[0], "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Failed sending the message 'Hi' to the "
                        "Discord Webhook URL '" + MaskWebhookUrl(url) + "'\r\n");
    ResetSink();
  }
}

}  // namespace
