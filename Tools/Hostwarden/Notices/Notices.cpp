// Notices: messages to the players over RCON, message templates and Discord web hooks.
#include <string>

#include "Core/Debug/Logger.h"
#include "Core/IO/URLLoader.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/Net/Socket.h"
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Notices/MessageTemplate.h"
#include "Tools/Hostwarden/Notices/RconClient.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

// The trailing space is part of the prefix, as the caller simply joins the text to it: method 0
// and "hi" give "broadcast hi". A number outside 0 to 2, such as the context's initial -1, gives
// null, which has to be tested before joining.
const char* CommandPrefix(int method) {
  switch (method) {
    case 0: return "broadcast ";
    case 1: return "server ";
    case 2: return "alert ";
    default: return nullptr;
  }
}

constexpr const char* kDefaultReadyMessage = "Server {servername} is Ready: {steamconnect}";

}  // namespace

// Mixes the dialog's current control values with the members of this object. CurrentNoticeContext
// calls it only on the notice window's thread and with m_NoticeContextLock held.
NoticeContext Hostwarden::CaptureNoticeContext() const {
  const kv::win32::DialogControls& controls = Controls();
  NoticeContext c;
  c.rconEnabled = controls.IsChecked(IDC_RCON_ENABLE);
  c.rconMessageMethod = controls.GetSelection(IDC_RCON_MESSAGE_METHOD);
  c.discordEnabled = controls.IsChecked(IDC_DISCORD_ENABLE);
  c.discordTimeStamps = controls.IsChecked(IDC_DISCORD_TIME_STAMPS);
  c.discordUsername = controls.GetText(IDC_DISCORD_NAME);
  c.discordWebHook = controls.GetText(IDC_DISCORD_WEB_HOOKS);
  c.serverReadyMessage = controls.GetText(IDC_READY_MESSAGE);

  // The multihome address is used only when it is switched on and is a valid IPv4 address; an
  // empty or mistyped one falls back to the local address.
  c.rconHost = m_MultihomeEnabled && kv::IsValidIpv4Address(m_MultihomeIP) ? m_MultihomeIP : m_LocalIP;
  c.rconPort = m_RconPort;
  c.rconPassword = m_RconPassword;

  MessageTemplateValues& v = c.values;
  v.externalIP = m_ExternalIP;
  v.serverRevision = m_ServerRevision;
  v.serverSnapshot = m_ServerSnapshot;
  v.reason = m_RestartReason;
  v.queryPort = m_QueryPort;
  v.gamePort = m_GamePort;
  v.rconPort = m_RconPort;
  v.serverProcessId = m_ServerProcessId;
  v.serverPassword = m_ServerPassword;
  v.branchName = "";  // the SteamCMD beta name: no setting fills it
  v.adminPassword = m_AdminPassword;
  v.rconPassword = m_RconPassword;
  v.serverName = m_ServerName;
  v.mapName = m_StartupMapName;
  v.version = GetVersion();
  return c;
}

// Called for its effect on the cache: on the window's thread it stores a new capture for the other
// threads, elsewhere it changes nothing.
void Hostwarden::RefreshNoticeContext() { (void)CurrentNoticeContext(); }

// On the window's thread the cached context is renewed first; any other thread gets the last one
// stored, which is the default context until a first capture. The copy returned is made before the
// lock is released, so a reader can't see a half-written context.
NoticeContext Hostwarden::CurrentNoticeContext() const {
  std::lock_guard<std::mutex> lock(m_NoticeContextLock);
  if (kv::sys::GetCurrentThreadId() == m_NoticeWindowThread) m_NoticeContext = CaptureNoticeContext();
  return m_NoticeContext;
}

std::string Hostwarden::ExpandMessageTemplate(std::string_view text) const {
  return ExpandMessageTemplate(text, CurrentNoticeContext());
}

std::string Hostwarden::ExpandMessageTemplate(std::string_view text, const NoticeContext& context) const {
  // The leading "::" is needed: inside the class the member overloads hide the free function of
  // the same name.
  return ::ExpandMessageTemplate(text, context.values, kv::NowUtc());
}

// Takes one context for both the RCON and the Discord part, so the two work with the same values.
bool Hostwarden::BroadcastMessage(const std::string& message) {
  if (message.empty()) return true;
  return BroadcastMessage(message, CurrentNoticeContext());
}

bool Hostwarden::BroadcastMessage(const std::string& message, const NoticeContext& context) {
  if (message.empty()) return true;
  bool rconResult = true;
  if (context.rconEnabled) {
    const bool started = kv::net::SocketLibraryStartup(1, 1);
    if (!started) kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Failed initializing WinSock for Rcon access");
    {
      // The connection lives in a scope of its own so that its socket is gone before the socket
      // library is shut down below.
      RconConnection connection;
      connection.m_IoTimeoutMs = m_NoticeTimeouts.rconIoMs;
      connection.m_ConnectTimeoutMs = m_NoticeTimeouts.rconConnectMs;
      if (RconConnect(connection, context.rconHost, std::to_string(context.rconPort)) &&
          RconAuthenticate(connection, context.rconPassword)) {
        // Only the message is expanded, not the prefix. Without a known method nothing is sent and
        // the RCON result stays true.
        if (const char* prefix = CommandPrefix(context.rconMessageMethod))
          rconResult = RconSendCommand(connection, prefix + ExpandMessageTemplate(message, context));
      }
    }  // the connection closes here
    // Pairs the cleanup with a start that succeeded.
    if (started) kv::net::SocketLibraryCleanup();
  }
  // Stored before the results are combined: with the call inside the "&&" below, a failed RCON
  // command would suppress the Discord post.
  const bool discordResult = SendDiscordWebhookMessage(message, context);
  return rconResult && discordResult;
}

bool Hostwarden::SendDiscordWebhookMessage(const std::string& message) {
  return SendDiscordWebhookMessage(message, CurrentNoticeContext());
}

// Takes unexpanded text and expands it once, since PostToDiscord wants the finished message. A
// disabled or missing hook counts as success, so it does not fail a broadcast that only had RCON
// to do.
bool Hostwarden::SendDiscordWebhookMessage(const std::string& message, const NoticeContext& context) {
  if (context.discordWebHook.empty() || !context.discordEnabled) return true;
  return PostToDiscord(ExpandMessageTemplate(message, context), context);
}

bool Hostwarden::SendServerReadyMessage(const std::string& extraLine) {
  return SendServerReadyMessage(extraLine, CurrentNoticeContext());
}

// The template is expanded before the extra line is joined on; the other order would replace
// placeholders inside the extra line too. This path goes straight to PostToDiscord, as
// SendDiscordWebhookMessage would expand the text a second time.
bool Hostwarden::SendServerReadyMessage(const std::string& extraLine, const NoticeContext& context) {
  if (context.discordWebHook.empty() || !context.discordEnabled) return true;
  const std::string& ready = context.serverReadyMessage.empty() ? std::string(kDefaultReadyMessage)
                                                                 : context.serverReadyMessage;
  std::string message = ExpandMessageTemplate(ready, context);
  if (!extraLine.empty()) message += "\r\n" + extraLine;  // plain text: not expanded
  return PostToDiscord(message, context);
}

// Expects text that is already expanded and uses it both in the body and for the log. The user
// name is still a template and is expanded here; an empty one stays empty, which leaves the
// "username" key out of the body.
bool Hostwarden::PostToDiscord(const std::string& expandedMessage, const NoticeContext& context) {
  const std::string username =
      context.discordUsername.empty() ? std::string() : ExpandMessageTemplate(context.discordUsername, context);
  const std::string body =
      BuildDiscordWebhookBody(expandedMessage, username, context.discordTimeStamps, kv::NowUtc());
  // The time-outs are filled by position: connection first, then the whole post. Only the
  // delivered flag is passed on.
  return PostDiscordWebhook(context.discordWebHook, body, expandedMessage,
                            {m_NoticeTimeouts.discordConnectSeconds, m_NoticeTimeouts.discordTotalSeconds})
      .delivered;
}
