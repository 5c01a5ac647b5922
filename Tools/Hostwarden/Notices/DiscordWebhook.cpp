// Discord web-hook payloads and posts.
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "Core/Debug/Logger.h"
#include "Core/IO/URLLoader.h"
#include "Core/String/StringTools.h"

// Builds the JSON body of a Discord web-hook message, posts it and logs the outcome.
// PostDiscordWebhook blocks its thread and works against one deadline that covers the request, a
// rate-limit wait and the single repeat. DiscordRetryAfter reads the length of that wait from a
// 429 answer. MaskWebhookUrl makes the form of the URL that the log lines show, while the request
// uses the full one. No state is kept between calls.
std::string BuildDiscordWebhookBody(const std::string& message, const std::string& username, bool withTimeStamp,
                                    kv::DateTime nowUtc) {
  // Keys in the order Discord's documentation lists them (also ascending): the default object
  // type would sort them anyway, the ordered one keeps them as inserted.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (withTimeStamp) {
    const kv::CalendarTime c = kv::ToUtcCalendar(nowUtc);
    nlohmann::ordered_json embed = nlohmann::ordered_json::object();
    embed["description"] = message;
    embed["timestamp"] =
        fmt::sprintf("%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    body["embeds"] = nlohmann::ordered_json::array({embed});
  } else {
    body["content"] = message;
  }
  // When the key is left out, Discord shows the name configured for the web hook.
  if (!username.empty()) body["username"] = username;
  // Writes compact JSON. The replace handler puts U+FFFD in place of invalid UTF-8, where the
  // default handler would throw and the message would be lost.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string MaskWebhookUrl(const std::string& url) {
  std::string rest = url;
  std::string scheme;
  if (const std::size_t p = rest.find("://"); p != std::string::npos) {
    scheme = rest.substr(0, p + 3);
    rest.erase(0, p + 3);
  }
  // The authority is cut off first, so that an '@' in the path or query is not taken for the end
  // of user information.
  const std::size_t pathStart = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
  // Drops a user name and password; the last '@' is the divider, since a password may hold one
  // itself.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // Query and fragment are dropped entirely, as either may carry a secret.
  if (const std::size_t q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);

  std::string shown = scheme + authority;
  const std::string marker = "/webhooks/";
  const std::size_t hooks = path.find(marker);
  if (hooks != std::string::npos) {
    const std::size_t idStart = hooks + marker.size();
    const std::size_t idEnd = path.find('/', idStart);
    shown += path.substr(0, idEnd);
    if (idEnd != std::string::npos && idEnd + 1 < path.size()) shown += "/***";
    return shown;
  }
  // In a path of another shape the secret could be anywhere, so none of it is shown.
  if (!path.empty() && path != "/") shown += "/***";
  return shown;
}

namespace {

// A count of seconds (a fraction allowed) as milliseconds, rounded up; none when it is not a
// plain non-negative number below a day.
std::optional<std::chrono::milliseconds> SecondsToWait(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= 86400) return std::nullopt;
  // Rounding up keeps the repeat from coming too early: 0.0015 seconds become 2 ms, not 1.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::optional<double> ParseSeconds(const std::string& text) {
  const std::string trimmed = kv::Trim(text);
  // Keeps out forms that strtod would accept, such as signs, exponents, hexadecimal and "nan", and
  // also the date form that a Retry-After header may have.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // Catches what the character check lets through: for "1.2.3" strtod stops after "1.2", and for a
  // lone "." it reads nothing.
  if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  return value;
}

using SteadyClock = std::chrono::steady_clock;

}  // namespace

std::optional<std::chrono::milliseconds> DiscordRetryAfter(const std::string& retryAfterHeader,
                                                           const std::string& reply) {
  // With exceptions turned off, a reply that is not JSON gives a discarded value, which is no
  // object, so the header is tried next.
  const nlohmann::json document = nlohmann::json::parse(reply, nullptr, false);
  if (document.is_object()) {
    const auto field = document.find("retry_after");
    if (field != document.end() && field->is_number()) {
      // The reply's value comes first; one that is negative or a day or longer falls through to
      // the header.
      if (auto wait = SecondsToWait(field->get<double>())) return wait;
    }
  }
  if (const auto seconds = ParseSeconds(retryAfterHeader)) return SecondsToWait(*seconds);
  return std::nullopt;
}

DiscordPostResult PostDiscordWebhook(const std::string& url, const std::string& body, const std::string& messageForLog,
                                     const DiscordTimeouts& timeouts) {
  const std::string shownUrl = MaskWebhookUrl(url);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(std::max(timeouts.totalSeconds, 1u));
  const auto remainingMs = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<unsigned>(left) : 0u;
  };

  DiscordPostResult result;
  for (int attempt = 0;; ++attempt) {
    kv::URLLoader loader;
    // Never 0, even when the deadline has just passed, so the loader is always given a real limit.
    const unsigned left = std::max(remainingMs(), 1u);
    // Rounded up to whole seconds: 300 ms left gives 1 and not 0. The millisecond limit below
    // still bounds the whole transfer.
    loader.SetConnectTimeout(std::min(timeouts.connectSeconds, (left + 999) / 1000));
    loader.SetTimeoutMilliseconds(left);
    loader.SetMaxResponseBytes(1u << 20);
    loader.SetPostData(body, "application/json");
    // A failed transfer is not repeated; only a 429 answer is.
    if (!loader.Load(url)) {
      kv::Log(kv::DATAERROR, kv::e_Hostwarden,
              "SendDiscordWebhookMessage: Failed sending the message '%s' to the Discord Webhook URL '%s'",
              messageForLog, shownUrl);
      result = DiscordPostResult{false, loader.GetHttpStatus(), loader.GetResponseText()};
      return result;
    }
    result = DiscordPostResult{false, loader.GetHttpStatus(), loader.GetResponseText()};
    if (result.httpStatus >= 200 && result.httpStatus <= 299) {
      result.delivered = true;
      kv::Log(kv::IMPORTANT, kv::e_Hostwarden,
              "SendDiscordWebhookMessage: Successfully sent message '%s' to the Discord Webhook URL '%s'",
              messageForLog, shownUrl);
      return result;
    }
    // Only the first attempt may be repeated, so a second 429 is logged as an error like any other
    // status.
    if (result.httpStatus == 429 && attempt == 0) {
      const auto wait = DiscordRetryAfter(loader.GetResponseHeader("Retry-After"), result.reply);
      // The repeat needs a moment of its own within the bound, besides the wait.
      constexpr unsigned kLeastForARepeatMs = 1000;
      // A wait of 2000 ms needs at least 3000 ms left. If it does not fit, or no wait could be
      // read, the post fails now instead of sleeping past the deadline.
      if (wait && static_cast<unsigned long long>(wait->count()) + kLeastForARepeatMs <= remainingMs()) {
        kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
                "SendDiscordWebhookMessage: The Discord Webhook URL '%s' is rate limited (HTTP status 429): sending "
                "the message '%s' again in %.3f seconds",
                shownUrl, messageForLog, static_cast<double>(wait->count()) / 1000.0);
        std::this_thread::sleep_for(*wait);
        // The repeat builds a new loader but keeps the same deadline, so its limits are shorter by
        // the time already spent.
        continue;
      }
    }
    kv::Log(kv::DATAERROR, kv::e_Hostwarden,
            "SendDiscordWebhookMessage: The Discord Webhook URL '%s' answered with HTTP status %ld to the message '%s'",
            shownUrl, result.httpStatus, messageForLog);
    if (!result.reply.empty()) {
      kv::Log(kv::DATAERROR, kv::e_Hostwarden,
              "SendDiscordWebhookMessage: Received '%s' back when sending message '%s' to the Discord Webhook URL '%s'",
              result.reply, messageForLog, shownUrl);
    }
    return result;
  }
}
