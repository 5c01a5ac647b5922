// Discord web-hook payloads.
#include "Tools/Hostwarden/Notices/DiscordWebhook.h"

#include <fmt/printf.h>

#include <nlohmann/json.hpp>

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
  if (!username.empty()) body["username"] = username;
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string MaskWebhookUrl(const std::string& url) {
  std::string rest = url;
  std::string scheme;
  if (const std::size_t p = rest.find("://"); p != std::string::npos) {
    scheme = rest.substr(0, p + 3);
    rest.erase(0, p + 3);
  }
  const std::size_t pathStart = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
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
  if (!path.empty() && path != "/") shown += "/***";
  return shown;
}
