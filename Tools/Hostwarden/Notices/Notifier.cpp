// Notices: messages to the players over RCON, message templates and Discord web hooks.
#include "Tools/Hostwarden/Notices/Notifier.h"

#include <string>

#include "Core/Debug/Logger.h"
#include "Core/IO/URLLoader.h"
#include "Core/Net/Socket.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"
#include "Tools/Hostwarden/Notices/MessageTemplate.h"
#include "Tools/Hostwarden/Notices/RconClient.h"

namespace hw {

namespace {

// Null stands for "no method chosen"; BroadcastMessage tests for it before joining the prefix to
// the text.
const char* CommandPrefix(int method) {
  switch (method) {
    case 0: return "broadcast ";
    case 1: return "server ";
    case 2: return "alert ";
    default: return nullptr;
  }
}

constexpr const char* kDefaultReadyMessage = "Server {servername} is Ready: {steamconnect}";

// The same `nowUtc` serves the user name's placeholders and the body's time stamp, so the two
// can't differ within one post. The message must arrive expanded; only the user name is expanded
// here.
bool PostToDiscord(const std::string& expandedMessage, const NoticeContext& context, kv::DateTime nowUtc) {
  const std::string username =
      context.discordUsername.empty() ? std::string() : ExpandMessageTemplate(context.discordUsername, context, nowUtc);
  const std::string body = BuildDiscordWebhookBody(expandedMessage, username, context.discordTimeStamps, nowUtc);
  return PostDiscordWebhook(context.discordWebHook, body, expandedMessage,
                            {context.timeouts.discordConnectSeconds, context.timeouts.discordTotalSeconds})
      .delivered;
}

}  // namespace

// Needs the "::" to reach the free function that takes the values; the plain name would find this
// namespace's overload.
std::string ExpandMessageTemplate(std::string_view text, const NoticeContext& context, kv::DateTime nowUtc) {
  return ::ExpandMessageTemplate(text, context.values, nowUtc);
}

// RCON goes first, then Discord, both with the same context and time. The calls block, so the time
// spent can be the sum of the RCON and Discord bounds.
bool BroadcastMessage(const std::string& message, const NoticeContext& context, kv::DateTime nowUtc) {
  if (message.empty()) return true;
  bool rconResult = true;
  if (context.rconEnabled) {
    const bool started = kv::net::SocketLibraryStartup(1, 1);
    if (!started) kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Failed initializing WinSock for Rcon access");
    {
      // Has to be destroyed before the socket library's cleanup, hence the inner scope.
      RconConnection connection;
      connection.m_IoTimeoutMs = context.timeouts.rconIoMs;
      connection.m_ConnectTimeoutMs = context.timeouts.rconConnectMs;
      if (RconConnect(connection, context.rconHost, std::to_string(context.rconPort)) &&
          RconAuthenticate(connection, context.rconPassword)) {
        if (const char* prefix = CommandPrefix(context.rconMessageMethod))
          rconResult = RconSendCommand(connection, prefix + ExpandMessageTemplate(message, context, nowUtc));
      } else {
        // A failed connection or login makes the whole broadcast report false, yet the Discord
        // part below still runs.
        rconResult = false;
      }
    }  // the connection closes here
    if (started) kv::net::SocketLibraryCleanup();
  }
  // Kept out of the "&&" so that an RCON failure does not skip the post.
  const bool discordResult = SendDiscordWebhookMessage(message, context, nowUtc);
  return rconResult && discordResult;
}

bool SendDiscordWebhookMessage(const std::string& message, const NoticeContext& context, kv::DateTime nowUtc) {
  if (context.discordWebHook.empty() || !context.discordEnabled) return true;
  return PostToDiscord(ExpandMessageTemplate(message, context, nowUtc), context, nowUtc);
}

// An empty template in the context selects the built-in one. The extra line joins after expansion,
// so braces in it reach Discord as written.
bool SendServerReadyMessage(const std::string& extraLine, const NoticeContext& context, kv::DateTime nowUtc) {
  if (context.discordWebHook.empty() || !context.discordEnabled) return true;
  const std::string ready =
      context.serverReadyMessage.empty() ? std::string(kDefaultReadyMessage) : context.serverReadyMessage;
  std::string message = ExpandMessageTemplate(ready, context, nowUtc);
  if (!extraLine.empty()) message += "\r\n" + extraLine;  // plain text: not expanded
  return PostToDiscord(message, context, nowUtc);
}

// Turns a callable that takes the time and returns the delivery result into a worker job. As the
// template is defined here, only code in this source can instantiate it.
template <typename Send>
void Notifier::Run(Send send, Done done) {
  // The job captures this pointer rather than `this`, so it needs the clock, but not the Notifier,
  // to be alive when it runs.
  const kv::Clock* clock = &m_Clock;
  if (done) {
    // The clock is read inside the job: a notice that waited behind a slow one carries the time it
    // is sent, although its context dates from the request.
    m_Worker.Run([send = std::move(send), clock] { return send(clock->NowUtc()); },
                 [done = std::move(done)](bool delivered) { done(delivered); });
  } else {
    // An empty `done` must not be wrapped and called, because calling an empty std::function
    // throws; the result is dropped instead.
    m_Worker.RunThen([send = std::move(send), clock] { (void)send(clock->NowUtc()); }, {});
  }
}

// Message and context are captured by copy, since the job runs after the caller's references may
// have ended. The same holds for the two methods below.
void Notifier::Broadcast(const std::string& message, const NoticeContext& context, Done done) {
  Run([message, context](kv::DateTime now) { return BroadcastMessage(message, context, now); }, std::move(done));
}

void Notifier::SendDiscord(const std::string& message, const NoticeContext& context, Done done) {
  Run([message, context](kv::DateTime now) { return SendDiscordWebhookMessage(message, context, now); },
      std::move(done));
}

void Notifier::SendServerReady(const std::string& extraLine, const NoticeContext& context, Done done) {
  Run([extraLine, context](kv::DateTime now) { return SendServerReadyMessage(extraLine, context, now); },
      std::move(done));
}

}  // namespace hw
