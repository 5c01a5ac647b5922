#pragma once
// Notices: messages to the players over RCON and to the Discord web hooks. Each notice is an
// exchange with a peer that may be slow or silent, so it runs as a job on the notice worker with
// the context taken on the window's thread when it was asked for; notices go out one at a time,
// in the order they were asked for, and a caller that must act after the notice (a stop after
// its warning) gets a completion on the window's thread.

#include <functional>
#include <string>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Notices/NoticeContext.h"

namespace hw {

// The notices themselves, blocking (bounded by the context's time-outs); for a worker.
// A message to the players over RCON (when enabled) and then to Discord; an empty message sends
// nothing. True when every part that was due went through.
bool BroadcastMessage(const std::string& message, const NoticeContext& context, kv::DateTime nowUtc);
// The expanded message to the web hook when Discord is enabled; true when nothing had to be sent
// or the hook took it.
bool SendDiscordWebhookMessage(const std::string& message, const NoticeContext& context, kv::DateTime nowUtc);
// The "Ready" message (or the built-in one) to Discord only; a non-empty extra line (outside
// text) is appended after a CR LF as plain text.
bool SendServerReadyMessage(const std::string& extraLine, const NoticeContext& context, kv::DateTime nowUtc);
std::string ExpandMessageTemplate(std::string_view text, const NoticeContext& context, kv::DateTime nowUtc);

class Notifier {
 public:
  Notifier(kv::Worker& worker, const kv::Clock& clock) : m_Worker(worker), m_Clock(clock) {}

  using Done = std::function<void(bool delivered)>;
  // Each runs on the notice worker; `done` (optional) on the window's thread afterwards.
  void Broadcast(const std::string& message, const NoticeContext& context, Done done = {});
  void SendDiscord(const std::string& message, const NoticeContext& context, Done done = {});
  void SendServerReady(const std::string& extraLine, const NoticeContext& context, Done done = {});

 private:
  template <typename Send>
  void Run(Send send, Done done);

  kv::Worker& m_Worker;
  const kv::Clock& m_Clock;
};

}  // namespace hw
