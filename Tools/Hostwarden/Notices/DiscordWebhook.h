#pragma once
// Discord web-hook payloads, how a hook is named in the log, and the post itself.

#include <chrono>
#include <optional>
#include <string>

#include "Core/Time/Clock.h"

// The compact JSON body of one post. Without a time stamp: {"content":message}; with one:
// {"embeds":[{"description":message,"timestamp":"YYYY-MM-DDThh:mm:ss"}]} (UTC). A non-empty
// user name adds "username" as the last key. Text that is not valid UTF-8 has its bad bytes
// replaced by U+FFFD.
std::string BuildDiscordWebhookBody(const std::string& message, const std::string& username, bool withTimeStamp,
                                    kv::DateTime nowUtc);

// The hook URL as it may appear in a log line: no user information, no query, and the secret
// token (everything behind the hook id of ".../webhooks/<id>/") replaced by "***". A URL of
// another shape keeps only its scheme and host, its path masked.
std::string MaskWebhookUrl(const std::string& url);

// The wait a rate-limited answer (HTTP 429) names: the JSON field "retry_after" of the reply
// (seconds, with a fraction) when there is one, else the "Retry-After" header in seconds.
// None when neither holds a usable number of seconds (a date, a negative or absurd value).
std::optional<std::chrono::milliseconds> DiscordRetryAfter(const std::string& retryAfterHeader,
                                                           const std::string& reply);

// Bounds of one post: the connection phase, and the whole post (a repeat after a rate limit
// and the wait before it included).
struct DiscordTimeouts {
  unsigned connectSeconds = 15;
  unsigned totalSeconds = 30;
};

struct DiscordPostResult {
  bool delivered = false;  // the hook answered 2xx
  long httpStatus = 0;     // of the last answer; 0 when none came
  std::string reply;       // the last answer's body
};

// Posts `body` (JSON) to the hook and logs the outcome (category Hostwarden), naming the hook
// without its token and the message as `messageForLog`:
// - a 2xx answer: IMPORTANT "SendDiscordWebhookMessage: Successfully sent message '%s' to the
//   Discord Webhook URL '%s'";
// - another status: DATAERROR "SendDiscordWebhookMessage: The Discord Webhook URL '%s' answered
//   with HTTP status %ld to the message '%s'", then, when the reply is not empty, DATAERROR
//   "SendDiscordWebhookMessage: Received '%s' back when sending message '%s' to the Discord
//   Webhook URL '%s'";
// - no answer (refused, timed out): DATAERROR "SendDiscordWebhookMessage: Failed sending the
//   message '%s' to the Discord Webhook URL '%s'".
// A 429 naming a wait (DiscordRetryAfter) that still fits in the post's total bound is logged
// (DATAWARNING), waited for and posted once more; the second answer decides. Blocks the
// calling thread for at most timeouts.totalSeconds (and a moment).
DiscordPostResult PostDiscordWebhook(const std::string& url, const std::string& body, const std::string& messageForLog,
                                     const DiscordTimeouts& timeouts);
