// Notices end to end inside the process: BroadcastMessage against a loopback RCON server,
// Discord posts against a loopback HTTP sink (exact bodies, headers, outcomes and log lines),
// the notifier that runs them on a worker, the notice values the main window takes, the payload
// builder, the masked hook URL, and the HTTP client's own rules.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Core/IO/URLLoader.h"
#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "LogTestSupport.h"
#include "LoopbackServers.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"
#include "Tools/Hostwarden/Notices/NoticeContext.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "WindowRig.h"

namespace {

using loopback::HttpSink;
using loopback::RconServer;

// Points a NoticeContext at loopback RCON and HTTP servers, sends notices, and checks what
// arrived, what was returned and what was logged. The fixture's context is shared by all blocks of
// a test, so a setting stays until a later call changes it. The notifier tests add a worker and a
// completion queue: the worker delivers, but callbacks run only when the test runs the queue. The
// window tests instead read the context that a window rig produces after a tick. The token here is
// the last part of the hook URL, the part log lines must replace with asterisks.
constexpr const char* kToken = "Zx9-secretTOKEN_value";

// Must stay in step with ShownHook, which builds the same URL with the token masked; the log
// checks compare against that one.
std::string HookUrl(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/api/webhooks/123456/" + kToken;
}

kv::DateTime Utc(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  kv::CalendarTime c;
  c.year = year, c.month = month, c.day = day, c.hour = hour, c.minute = minute, c.second = second;
  c.millisecond = millisecond;
  return kv::FromUtcCalendar(c);
}

// Holds the context and the time that the sending tests pass on. Each test gets a new fixture
// object, so changes to the context never reach another test.
class NoticesTest : public loopback::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    m_Context.rconHost = "127.0.0.1";
    m_Context.rconPassword = "pw";
    m_Context.values.serverName = "Alpha";
    m_Context.values.externalIP = "203.0.113.5";
    m_Context.values.queryPort = 27015;
    // A short bound for RCON traffic, so a server that stops answering costs a test about two
    // seconds.
    m_Context.timeouts.rconIoMs = 2000;
  }
  // The method picks the command word: 0 is broadcast, 1 is server, 2 is alert, and -1 sends no
  // command. The host and password stay as SetUp or the test left them.
  void EnableRcon(std::uint16_t port, int method) {
    m_Context.rconEnabled = true;
    m_Context.rconPort = port;
    m_Context.rconMessageMethod = method;
  }
  // Writes all four Discord fields on each call, so leaving out the last two arguments also clears
  // time stamps and a name set by an earlier call.
  void EnableDiscord(const std::string& url, bool timeStamps = false, const std::string& name = "") {
    m_Context.discordEnabled = true;
    m_Context.discordTimeStamps = timeStamps;
    m_Context.discordUsername = name;
    m_Context.discordWebHook = url;
  }
  // Collects by search word, so the result is grouped by word and not in the order of logging. The
  // tests only ask whether it is empty.
  std::vector<std::string> NoticeLines() {
    auto lines = Lines("Rcon");
    for (auto& l : Lines("RCON")) lines.push_back(l);
    for (auto& l : Lines("Discord")) lines.push_back(l);
    return lines;
  }
  std::string ShownHook(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/webhooks/123456/***";
  }

  NoticeContext m_Context;
  // Given to the calls and to the notifier's clock. Discord time stamps made from it end at the
  // seconds: 2024-05-06T07:08:09, without the 10 milliseconds.
  kv::DateTime m_Now = Utc(2024, 5, 6, 7, 8, 9, 10);
};

TEST_F(NoticesTest, BroadcastGoesOverRconWithTheChosenMethodThenToDiscord) {
  struct Case {
    int method;
    std::string command;
  } cases[] = {{0, "broadcast Alpha restarts"}, {1, "server Alpha restarts"}, {2, "alert Alpha restarts"}};
  for (const Case& c : cases) {
    // New servers for each method, so what they recorded belongs to this case alone.
    RconServer rcon("pw", RconServer::Mode::Normal);
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableRcon(rcon.Port(), c.method);
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_TRUE(hw::BroadcastMessage("{servername} restarts", m_Context, m_Now));
    const auto received = rcon.Received();
    // Two packets are a complete exchange: the login, whose body is the password, then the
    // command.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].body, "pw");
    EXPECT_EQ(received[1].body, c.command);
    // Discord gets the message as passed in and expands it itself.
    EXPECT_EQ(hook.Body(), R"({"content":"Alpha restarts"})");
    // Drops the captured log lines, so the next round does not see those of this one.
    ResetSink();
  }
}

TEST_F(NoticesTest, WhatIsSentDependsOnTheNoticeValues) {
  {  // An empty message: nothing at all.
    RconServer rcon("pw", RconServer::Mode::Normal);
    EnableRcon(rcon.Port(), 0);
    // Discord is enabled but points at a port nobody listens on. A post would fail and turn the
    // result false, so the true below shows that none was tried.
    EnableDiscord(HookUrl(loopback::ClosedPort()));
    EXPECT_TRUE(hw::BroadcastMessage("", m_Context, m_Now));
    // Nobody connected: let the server's accept wait end by connecting and leaving.
    RconConnection poke;
    ASSERT_TRUE(RconConnect(poke, "127.0.0.1", rcon.PortText()));
    poke.m_Socket.reset();
    EXPECT_TRUE(rcon.Received().empty());
    EXPECT_TRUE(NoticeLines().empty());
  }
  {  // No method chosen: logged in, but no command; Discord still gets it.
    RconServer rcon("pw", RconServer::Mode::Normal);
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableRcon(rcon.Port(), -1);
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_TRUE(hw::BroadcastMessage("one", m_Context, m_Now));
    // The single packet is the login. Having no command to send is not a failure, so the result
    // above is still true.
    EXPECT_EQ(rcon.Received().size(), 1u);
    EXPECT_EQ(hook.Body(), R"({"content":"one"})");
  }
  ResetSink();
  {  // RCON cleared, Discord cleared or without a URL: success without anything sent.
    m_Context.rconEnabled = false;
    EnableDiscord(HookUrl(loopback::ClosedPort()));
    // Has to come after EnableDiscord, which sets the flag to true. The URL is still filled in, so
    // this checks the flag alone.
    m_Context.discordEnabled = false;
    EXPECT_TRUE(hw::BroadcastMessage("two", m_Context, m_Now));
    // The opposite case: the flag is set and the URL is empty, which also counts as nothing to
    // send.
    EnableDiscord("");
    EXPECT_TRUE(hw::BroadcastMessage("two", m_Context, m_Now));
    EXPECT_TRUE(hw::SendServerReadyMessage("", m_Context, m_Now));
    EXPECT_TRUE(NoticeLines().empty());
  }
  {  // RCON cleared: only Discord.
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableDiscord(HookUrl(hook.Port()));
    // rconEnabled is still false from the block before, so the Discord post alone decides the
    // result.
    EXPECT_TRUE(hw::BroadcastMessage("three", m_Context, m_Now));
    EXPECT_EQ(hook.Body(), R"({"content":"three"})");
    EXPECT_TRUE(Lines("Rcon").empty());
  }
}

// The two channels are tried independently, and the result is true only if no enabled one failed.
// A refused RCON login therefore gives false even though the Discord post arrives.
TEST_F(NoticesTest, ARefusedLoginIsAFailedNoticeAndDiscordStillGetsIt) {
  RconServer rcon("right", RconServer::Mode::Normal);
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableRcon(rcon.Port(), 0);
  EnableDiscord(HookUrl(hook.Port()));
  m_Context.rconPassword = "wrong-s3cret";
  EXPECT_FALSE(hw::BroadcastMessage("hello", m_Context, m_Now));
  const auto received = rcon.Received();
  ASSERT_EQ(received.size(), 1u);  // the login only: no command
  EXPECT_EQ(received[0].type, kRconTypeAuth);
  EXPECT_EQ(hook.Body(), R"({"content":"hello"})");
  EXPECT_TRUE(Lines("wrong-s3cret").empty());  // the password never reaches the log

  // Nobody listening: failed as well.
  EnableRcon(loopback::ClosedPort(), 0);
  // The empty URL takes Discord out, so the false below can only come from the RCON connection.
  EnableDiscord("");
  EXPECT_FALSE(hw::BroadcastMessage("hello", m_Context, m_Now));
}

TEST_F(NoticesTest, RestartReasonFromOutsideIsSentAsPlainText) {
  RconServer rcon("pw", RconServer::Mode::Normal);
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableRcon(rcon.Port(), 0);
  EnableDiscord(HookUrl(hook.Port()));
  // Both passwords have values, so a second pass over the inserted reason would show "adm1n" or
  // "pw" in the command or the post.
  m_Context.values.adminPassword = "adm1n";
  m_Context.values.rconPassword = "pw";
  m_Context.values.reason = "The server requested a restart: {rcon_password} {admin_password}";
  EXPECT_TRUE(hw::BroadcastMessage("{reason}", m_Context, m_Now));
  // Index 1 is the command, after the login. at() throws if it never came, so the test fails
  // instead of reading past the end.
  EXPECT_EQ(rcon.Received().at(1).body, "broadcast The server requested a restart: {rcon_password} {admin_password}");
  EXPECT_EQ(hook.Body(), R"({"content":"The server requested a restart: {rcon_password} {admin_password}"})");
}

TEST_F(NoticesTest, ReadyNoticeGoesToDiscordOnlyWithItsExtraLineAsPlainText) {
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  // The name is a template too: "{servername} bot" must arrive as "Alpha bot".
  EnableDiscord(HookUrl(hook.Port()), false, "{servername} bot");
  m_Context.values.rconPassword = "pw";
  EXPECT_TRUE(hw::SendServerReadyMessage("IP changed to {rcon_password}", m_Context, m_Now));
  // The built-in ready text is expanded first and the extra line is joined on unexpanded. In this
  // raw string the \r\n is four characters, the JSON escape of a line break, and not a line break
  // itself.
  EXPECT_EQ(hook.Body(),
            R"({"content":"Server Alpha is Ready: steam://connect/203.0.113.5:27015\r\nIP changed to {rcon_password}","username":"Alpha bot"})");

  // The "Ready" field, when filled, is the template.
  HttpSink second(HttpSink::Response(204, "No Content", ""));
  EnableDiscord(HookUrl(second.Port()));
  m_Context.serverReadyMessage = "{servername} is up";
  // The extra line is empty here, so no line break may follow the template's text.
  EXPECT_TRUE(hw::SendServerReadyMessage("", m_Context, m_Now));
  EXPECT_EQ(second.Body(), R"({"content":"Alpha is up"})");
}

TEST_F(NoticesTest, DiscordPostRequestAndItsOutcomes) {
  {  // 204: the success line; the hook is named without its token.
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    // With time stamps on, the text moves from "content" to the description of an embed, which has
    // a timestamp field next to it.
    EnableDiscord(HookUrl(hook.Port()), true, "Warden");
    EXPECT_TRUE(hw::SendDiscordWebhookMessage("Hi {servername}", m_Context, m_Now));
    const std::string body = R"({"embeds":[{"description":"Hi Alpha","timestamp":"2024-05-06T07:08:09"}],"username":"Warden"})";
    EXPECT_EQ(hook.Body(), body);
    // The request itself must carry the real token; only the log masks it.
    EXPECT_EQ(hook.Head().substr(0, hook.Head().find("\r\n")), "POST /api/webhooks/123456/" + std::string(kToken) + " HTTP/1.1");
    EXPECT_EQ(hook.Header("Content-Type"), "application/json");
    EXPECT_EQ(hook.Header("Content-Length"), std::to_string(body.size()));
    // The expected value is the sink's marker for a header that did not arrive, so the post goes
    // out without a User-Agent.
    EXPECT_EQ(hook.Header("User-Agent"), "<none>");
    // The log shows the expanded text, "Hi Alpha", and not the template that was passed in.
    EXPECT_EQ(Lines("SendDiscordWebhookMessage"),
              (std::vector<std::string>{"IMPORTANT: Hostwarden - SendDiscordWebhookMessage: Successfully sent message "
                                        "'Hi Alpha' to the Discord Webhook URL '" + ShownHook(hook.Port()) + "'\r\n"}));
    ResetSink();
  }
  {  // An error answer (a deleted hook) is no success.
    const std::string error = R"({"message": "Unknown Webhook", "code": 10015})";
    // The request is delivered and answered here, so the false below comes from the status alone.
    // The log gets two lines: one with the status, one with the answer's body unchanged.
    HttpSink hook(HttpSink::Response(404, "Not Found", error, "Content-Type: application/json\r\n"));
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_FALSE(hw::SendDiscordWebhookMessage("Hi", m_Context, m_Now));
    const std::string shown = ShownHook(hook.Port());
    EXPECT_EQ(Lines("SendDiscordWebhookMessage"),
              (std::vector<std::string>{"DATAERROR: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL '" +
                                            shown + "' answered with HTTP status 404 to the message 'Hi'\r\n",
                                        "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Received '" + error +
                                            "' back when sending message 'Hi' to the Discord Webhook URL '" + shown +
                                            "'\r\n"}));
    ResetSink();
  }
  {  // Refused, and a hook that never answers: false within the bound, the failure line.
    m_Context.timeouts.discordTotalSeconds = 1;  // the product bounds a post at 30 s
    // This hook holds its answer back for 8 seconds, well past the 1 second bound, so the post
    // must end by its own time limit.
    HttpSink hanging(HttpSink::Response(204, "No Content", ""), 8000);
    for (std::uint16_t port : {loopback::ClosedPort(), hanging.Port()}) {
      EnableDiscord(HookUrl(port));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(hw::SendDiscordWebhookMessage("Hi", m_Context, m_Now));
      // Five seconds lies between the 1 second bound and the hook's 8 second delay: slack for a
      // slow machine, yet too short for a post that waited for the answer.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      const auto lines = Lines("SendDiscordWebhookMessage");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Failed sending the message 'Hi' to the "
                          "Discord Webhook URL '" + ShownHook(port) + "'\r\n");
      // The token must stay out of the whole log on the failure path too, not just out of the line
      // checked above.
      EXPECT_EQ(Lines(kToken).size(), 0u);
      ResetSink();
    }
  }
}

TEST_F(NoticesTest, NotifierCompletesThroughTheQueueWithWhatWasDelivered) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  // Runs a job inside the call that hands it over, so the post is finished when SendDiscord
  // returns. Completions still go to the queue.
  kv::ImmediateWorker worker(queue);
  // The notifier takes the time from this clock, which makes the time stamp in the body below
  // predictable.
  kv::ManualClock clock(m_Now);
  hw::Notifier notifier(worker, clock);

  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableDiscord(HookUrl(hook.Port()), true);
  std::vector<std::string> done;
  notifier.SendDiscord("one", m_Context, [&](bool delivered) { done.push_back(delivered ? "one sent" : "one lost"); });
  // The post has gone out (with the notifier's clock); the caller learns of it only from the queue.
  EXPECT_EQ(hook.Body(), R"({"embeds":[{"description":"one","timestamp":"2024-05-06T07:08:09"}]})");
  EXPECT_TRUE(done.empty());

  m_Context.timeouts.discordTotalSeconds = 1;
  // Leaves time stamps off and aims the next three notices at a closed port, so each of them is
  // lost. A lost notice must still complete, with false.
  EnableDiscord(HookUrl(loopback::ClosedPort()));
  notifier.Broadcast("two", m_Context, [&](bool delivered) { done.push_back(delivered ? "two sent" : "two lost"); });
  notifier.SendServerReady("", m_Context, [&](bool delivered) { done.push_back(delivered ? "ready sent" : "ready lost"); });
  notifier.Broadcast("without completion", m_Context);
  EXPECT_TRUE(done.empty());
  // The three are "one", "two" and the ready notice; the fourth notice went out without a
  // callback.
  EXPECT_EQ(queue->PendingCount(), 3u);  // nothing is posted for a notice without `done`
  EXPECT_EQ(queue->RunPending(), 3u);
  EXPECT_EQ(done, (std::vector<std::string>{"one sent", "two lost", "ready lost"}));
}

TEST_F(NoticesTest, NotifierSendsOneNoticeAtATimeInOrderWithTheContextOfTheRequest) {
  auto queue = std::make_shared<kv::CompletionQueue>();
  kv::ManualClock clock(m_Now);
  // Filled only by callbacks that RunPending calls on the test's own thread, so it needs no lock
  // although a worker thread does the sending.
  std::vector<std::string> done;
  // The first hook answers late: a second notice that did not wait would be logged first.
  HttpSink slow(HttpSink::Response(204, "No Content", ""), 300);
  HttpSink second(HttpSink::Response(204, "No Content", ""));
  RconServer rcon("pw", RconServer::Mode::Normal);
  HttpSink third(HttpSink::Response(204, "No Content", ""));
  {
    // The servers and the result list are declared outside this block and outlive the worker. The
    // notifier is declared after the worker it uses, so it is destroyed first.
    kv::ThreadWorker worker(queue, "notices");
    hw::Notifier notifier(worker, clock);
    EnableDiscord(HookUrl(slow.Port()));
    notifier.SendDiscord("first", m_Context, [&](bool delivered) { done.push_back("first " + std::to_string(delivered)); });
    // Redirects the shared context while the first notice may still be waiting for its late
    // answer. That is harmless only because each request keeps its own copy of the context.
    EnableDiscord(HookUrl(second.Port()));
    notifier.SendDiscord("second", m_Context, [&](bool delivered) { done.push_back("second " + std::to_string(delivered)); });
    EnableRcon(rcon.Port(), 1);
    EnableDiscord(HookUrl(third.Port()));
    notifier.Broadcast("{servername} third", m_Context, [&](bool delivered) { done.push_back("third " + std::to_string(delivered)); });
    // Values changed after the request are not seen by the notice.
    m_Context.rconMessageMethod = 2;
    m_Context.values.serverName = "Changed";
    // Waits until the three jobs are done. The empty list below then means that their callbacks
    // are still queued, not that the sending is unfinished.
    ASSERT_TRUE(worker.WaitIdle(20000));
    EXPECT_TRUE(done.empty());  // nothing is applied until the owner runs the queue
  }
  EXPECT_EQ(queue->RunPending(), 3u);
  EXPECT_EQ(done, (std::vector<std::string>{"first 1", "second 1", "third 1"}));
  // Had the notice seen the later changes, method 2 and the new name, this would read "alert
  // Changed third".
  EXPECT_EQ(rcon.Received().at(1).body, "server Alpha third");
  EXPECT_EQ(third.Body(), R"({"content":"Alpha third"})");
  // Each success line is written when its post is answered, so their order is the order of
  // sending. The first hook's 300 ms delay would put "second" in front if the notices overlapped.
  const auto lines = Lines("Successfully sent message");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("'first'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("'second'"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("'Alpha third'"), std::string::npos) << lines[2];
}

// ---- The notice values of the main window ----

TEST(WindowNoticeContext, RconGoesToTheMultihomeAddressOrToThisMachine) {
  hwtest::WindowRig rig;
  // The multihome address counts only when it is enabled and is a strict IPv4 address: four parts
  // up to 255, no blank, no leading zero. The cases with three parts, with 256, with a host name
  // or with nothing all fall back to 127.0.0.1.
  struct Case {
    bool enabled;
    std::string multihome;
    std::string expectedHost;
  } cases[] = {
      {true, "192.168.7.9", "192.168.7.9"},
      {false, "192.168.7.9", "127.0.0.1"},
      {true, "server.example", "127.0.0.1"},
      {true, "192.168.7", "127.0.0.1"},
      {true, "192.168.7.256", "127.0.0.1"},
      {true, " 192.168.7.9", "127.0.0.1"},
      {true, "010.0.0.1", "127.0.0.1"},  // read as octal elsewhere: not an address here
      {true, "", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    rig.Save([&](SettingsRecord& r) {
      r.m_MultihomeEnabled = c.enabled;
      r.m_MultihomeIP = c.multihome;
      r.m_RconPort = 27020;
      r.m_RconPassword = "pw";
    });
    // The supervisor's inputs are renewed by a tick, so the context is read after it. Without the
    // tick the saved values would not be there yet.
    rig.Second();
    const NoticeContext& context = rig.supervisor.Inputs().notice;
    EXPECT_EQ(context.rconHost, c.expectedHost) << c.multihome;
    // Port and password come from the settings in each case, also when the host falls back.
    EXPECT_EQ(context.rconPort, 27020);
    EXPECT_EQ(context.rconPassword, "pw");
  }
}

TEST(WindowNoticeContext, TheWindowsNoticeValuesCountBeforeTheyAreSaved) {
  hwtest::WindowRig rig;
  // The test changes the controls directly and never saves, so the values checked below can only
  // have come from the window.
  kv::win32::MemoryDialogControls& controls = *rig.controls;
  controls.SetChecked(IDC_RCON_ENABLE, true);
  controls.SetSelection(IDC_RCON_MESSAGE_METHOD, 2);
  controls.SetChecked(IDC_DISCORD_ENABLE, true);
  controls.SetChecked(IDC_DISCORD_TIME_STAMPS, true);
  controls.SetText(IDC_DISCORD_NAME, "{servername} bot");
  controls.SetText(IDC_DISCORD_WEB_HOOKS, "https://discord.example/api/webhooks/1/t");
  rig.Second();  // the window's values are read once per tick
  const NoticeContext& context = rig.supervisor.Inputs().notice;
  EXPECT_TRUE(context.rconEnabled);
  EXPECT_EQ(context.rconMessageMethod, 2);
  EXPECT_TRUE(context.discordEnabled);
  EXPECT_TRUE(context.discordTimeStamps);
  EXPECT_EQ(context.discordUsername, "{servername} bot");
  EXPECT_EQ(context.discordWebHook, "https://discord.example/api/webhooks/1/t");
  // The stored record still has RCON off while the context has it on, which shows that the two are
  // separate.
  EXPECT_FALSE(rig.settings.Record().m_RconEnabled);  // nothing was saved
}

}  // namespace
