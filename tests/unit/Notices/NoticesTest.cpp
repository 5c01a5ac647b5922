// Notices end to end inside the process: BroadcastMessage against a loopback RCON server,
// Discord posts against a loopback HTTP sink (exact bodies, headers, outcomes and log lines).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LogTestSupport.h"
#include "LoopbackServers.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

using loopback::HttpSink;
using loopback::RconServer;

constexpr const char* kToken = "Zx9-secretTOKEN_value";

std::string HookUrl(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/api/webhooks/123456/" + kToken;
}

class NoticesTest : public loopback::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    auto controls = std::make_unique<kv::win32::MemoryDialogControls>();
    m_Controls = controls.get();
    for (const char* item : {"Broadcast", "Server Message", "Alert"}) m_Controls->AddItem(IDC_RCON_MESSAGE_METHOD, item);
    m_Hw.SetControls(std::move(controls));
    m_Hw.m_LocalIP = "127.0.0.1";
    m_Hw.m_RconPassword = "pw";
    m_Hw.m_ServerName = "Alpha";
    m_Hw.m_ExternalIP = "203.0.113.5";
    m_Hw.m_QueryPort = 27015;
    m_Hw.m_NoticeTimeouts.rconIoMs = 2000;
  }
  void EnableRcon(std::uint16_t port, int method) {
    m_Hw.m_RconPort = port;
    m_Controls->SetChecked(IDC_RCON_ENABLE, true);
    m_Controls->SetSelection(IDC_RCON_MESSAGE_METHOD, method);
  }
  void EnableDiscord(const std::string& url, bool timeStamps = false, const std::string& name = "") {
    m_Controls->SetChecked(IDC_DISCORD_ENABLE, true);
    m_Controls->SetChecked(IDC_DISCORD_TIME_STAMPS, timeStamps);
    m_Controls->SetText(IDC_DISCORD_NAME, name);
    m_Controls->SetText(IDC_DISCORD_WEB_HOOKS, url);
  }
  std::vector<std::string> NoticeLines() {
    auto lines = Lines("Rcon");
    for (auto& l : Lines("RCON")) lines.push_back(l);
    for (auto& l : Lines("Discord")) lines.push_back(l);
    return lines;
  }

  Hostwarden m_Hw;
  kv::win32::MemoryDialogControls* m_Controls = nullptr;
};

TEST_F(NoticesTest, BroadcastGoesOverRconWithTheChosenMethodThenToDiscord) {
  struct Case {
    int method;
    std::string command;
  } cases[] = {{0, "broadcast Alpha restarts"}, {1, "server Alpha restarts"}, {2, "alert Alpha restarts"}};
  for (const Case& c : cases) {
    RconServer rcon("pw", RconServer::Mode::Normal);
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableRcon(rcon.Port(), c.method);
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_TRUE(m_Hw.BroadcastMessage("{servername} restarts"));
    const auto received = rcon.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].body, c.command);
    // Discord gets the message as passed in and expands it itself.
    EXPECT_EQ(hook.Body(), R"({"content":"Alpha restarts"})");
    ResetSink();
  }
}

TEST_F(NoticesTest, WhatIsSentDependsOnTheWindowAsItStands) {
  {  // An empty message: nothing at all.
    RconServer rcon("pw", RconServer::Mode::Normal);
    EnableRcon(rcon.Port(), 0);
    EnableDiscord(HookUrl(loopback::ClosedPort()));
    EXPECT_TRUE(m_Hw.BroadcastMessage(""));
    // Nobody connected: let the server's accept wait end by connecting and leaving.
    RconConnection poke;
    ASSERT_TRUE(RconConnect(poke, "127.0.0.1", rcon.PortText()));
    poke.m_Socket.reset();
    EXPECT_TRUE(rcon.Received().empty());
    EXPECT_TRUE(NoticeLines().empty());
  }
  {  // RCON cleared: only Discord. No method chosen: logged in, but no command.
    RconServer rcon("pw", RconServer::Mode::Normal);
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableRcon(rcon.Port(), -1);
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_TRUE(m_Hw.BroadcastMessage("one"));
    EXPECT_EQ(rcon.Received().size(), 1u);
    EXPECT_EQ(hook.Body(), R"({"content":"one"})");
  }
  ResetSink();
  {  // Discord cleared, or no URL: success without a post.
    m_Controls->SetChecked(IDC_RCON_ENABLE, false);
    EnableDiscord(HookUrl(loopback::ClosedPort()));
    m_Controls->SetChecked(IDC_DISCORD_ENABLE, false);
    EXPECT_TRUE(m_Hw.BroadcastMessage("two"));
    EnableDiscord("");
    EXPECT_TRUE(m_Hw.BroadcastMessage("two"));
    EXPECT_TRUE(Lines("Discord").empty());
  }
}

TEST_F(NoticesTest, MultihomeAddressOnlyWhenItIsADottedAddress) {
  struct Case {
    bool enabled;
    std::string multihome;
    std::string expectedHost;  // local address: 10.1.2.3
  } cases[] = {
      {true, "192.168.7.9", "192.168.7.9"},
      {false, "192.168.7.9", "10.1.2.3"},
      {true, "server.example", "10.1.2.3"},
      {true, "192.168.7", "10.1.2.3"},
      {true, "192.168.7.256", "10.1.2.3"},
      {true, " 192.168.7.9", "10.1.2.3"},
      {true, "", "10.1.2.3"},
  };
  m_Hw.m_LocalIP = "10.1.2.3";
  for (const Case& c : cases) {
    m_Hw.m_MultihomeEnabled = c.enabled;
    m_Hw.m_MultihomeIP = c.multihome;
    EXPECT_EQ(m_Hw.CaptureNoticeContext().rconHost, c.expectedHost) << c.multihome;
  }
}

TEST_F(NoticesTest, RestartReasonFromOutsideIsSentAsPlainText) {
  RconServer rcon("pw", RconServer::Mode::Normal);
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableRcon(rcon.Port(), 0);
  EnableDiscord(HookUrl(hook.Port()));
  m_Hw.m_AdminPassword = "adm1n";
  m_Hw.m_RestartReason = "The server requested a restart: {rcon_password} {admin_password}";
  EXPECT_TRUE(m_Hw.BroadcastMessage("{reason}"));
  EXPECT_EQ(rcon.Received().at(1).body, "broadcast The server requested a restart: {rcon_password} {admin_password}");
  EXPECT_EQ(hook.Body(), R"({"content":"The server requested a restart: {rcon_password} {admin_password}"})");
}

TEST_F(NoticesTest, ReadyNoticeGoesToDiscordOnlyWithItsExtraLineAsPlainText) {
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableDiscord(HookUrl(hook.Port()), false, "{servername} bot");
  EXPECT_TRUE(m_Hw.SendServerReadyMessage("IP changed to {rcon_password}"));
  EXPECT_EQ(hook.Body(),
            R"({"content":"Server Alpha is Ready: steam://connect/203.0.113.5:27015\r\nIP changed to {rcon_password}","username":"Alpha bot"})");
}

TEST_F(NoticesTest, DiscordPostRequestAndItsOutcomes) {
  logtest::ManualClock clock;
  clock.Set(2024, 5, 6, 7, 8, 9, 10);
  {  // 204: the success line; the hook is named without its token.
    HttpSink hook(HttpSink::Response(204, "No Content", ""));
    EnableDiscord(HookUrl(hook.Port()), true, "Warden");
    EXPECT_TRUE(m_Hw.SendDiscordWebhookMessage("Hi {servername}"));
    const std::string body = R"({"embeds":[{"description":"Hi Alpha","timestamp":"2024-05-06T07:08:09"}],"username":"Warden"})";
    EXPECT_EQ(hook.Body(), body);
    EXPECT_EQ(hook.Head().substr(0, hook.Head().find("\r\n")), "POST /api/webhooks/123456/" + std::string(kToken) + " HTTP/1.1");
    EXPECT_EQ(hook.Header("Content-Type"), "application/json");
    EXPECT_EQ(hook.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(hook.Header("User-Agent"), "<none>");
    const std::string shown = "http://127.0.0.1:" + std::to_string(hook.Port()) + "/api/webhooks/123456/***";
    EXPECT_EQ(Lines("SendDiscordWebhookMessage"),
              (std::vector<std::string>{"IMPORTANT: Hostwarden - SendDiscordWebhookMessage: Successfully sent message "
                                        "'Hi Alpha' to the Discord Webhook URL '" + shown + "'\r\n"}));
    ResetSink();
  }
  {  // An error answer (a deleted hook) is no success.
    const std::string error = R"({"message": "Unknown Webhook", "code": 10015})";
    HttpSink hook(HttpSink::Response(404, "Not Found", error, "Content-Type: application/json\r\n"));
    EnableDiscord(HookUrl(hook.Port()));
    EXPECT_FALSE(m_Hw.SendDiscordWebhookMessage("Hi"));
    const std::string shown = "http://127.0.0.1:" + std::to_string(hook.Port()) + "/api/webhooks/123456/***";
    EXPECT_EQ(Lines("SendDiscordWebhookMessage"),
              (std::vector<std::string>{"DATAERROR: Hostwarden - SendDiscordWebhookMessage: The Discord Webhook URL '" +
                                            shown + "' answered with HTTP status 404 to the message 'Hi'\r\n",
                                        "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Received '" + error +
                                            "' back when sending message 'Hi' to the Discord Webhook URL '" + shown +
                                            "'\r\n"}));
    ResetSink();
  }
  {  // Refused, and a hook that never answers: false within the bound, the failure line.
    m_Hw.m_NoticeTimeouts.discordTotalSeconds = 1;  // the product bounds a post at 30 s
    HttpSink hanging(HttpSink::Response(204, "No Content", ""), 8000);
    for (std::uint16_t port : {loopback::ClosedPort(), hanging.Port()}) {
      EnableDiscord(HookUrl(port));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(m_Hw.SendDiscordWebhookMessage("Hi"));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      const auto lines = Lines("SendDiscordWebhookMessage");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "DATAERROR: Hostwarden - SendDiscordWebhookMessage: Failed sending the message 'Hi' to the "
                          "Discord Webhook URL 'http://127.0.0.1:" + std::to_string(port) + "/api/webhooks/123456/***'\r\n");
      EXPECT_EQ(Lines(kToken).size(), 0u);
      ResetSink();
    }
  }
}

TEST_F(NoticesTest, BroadcastFromAnotherThreadUsesTheStoredContext) {
  RconServer rcon("pw", RconServer::Mode::Normal);
  HttpSink hook(HttpSink::Response(204, "No Content", ""));
  EnableRcon(rcon.Port(), 1);
  EnableDiscord(HookUrl(hook.Port()));
  m_Hw.RefreshNoticeContext();  // the window's thread stores what the window shows
  // Later window changes are not seen by the other thread until the next refresh.
  m_Controls->SetSelection(IDC_RCON_MESSAGE_METHOD, 2);
  bool result = false;
  std::thread other([&] { result = m_Hw.BroadcastMessage("from the update check"); });
  other.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(rcon.Received().at(1).body, "server from the update check");
  EXPECT_EQ(hook.Body(), R"({"content":"from the update check"})");
}

}  // namespace
