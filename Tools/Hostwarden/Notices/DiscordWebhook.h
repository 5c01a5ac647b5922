#pragma once
// Discord web-hook payloads and how a hook is named in the log. Pure functions.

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
