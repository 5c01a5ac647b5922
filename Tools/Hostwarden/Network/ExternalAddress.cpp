// The machine's external IPv4 address from the port-check service.
#include "Tools/Hostwarden/Network/ExternalAddress.h"

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/URLLoader.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"

namespace hw {

namespace {

// An address answer is a handful of bytes; a longer body ends the transfer.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

}  // namespace

// Gets the machine's external IPv4 address over HTTP and works out what a new one changes, in two
// steps that share no state. FetchExternalAddress blocks on the request and passes the body
// through ParseExternalAddressAnswer, so that a value leaves it only after passing the address
// check; a refused body is logged through EscapedAnswerText. ApplyExternalAddress then compares
// the fetched value with the one its caller holds and returns the address to keep, which the
// caller has to store.
std::optional<std::string> ParseExternalAddressAnswer(std::string_view answer) {
  std::string address = kv::Trim(answer);
  if (!kv::IsValidIpv4Address(address)) return std::nullopt;
  return address;
}

std::string EscapedAnswerText(std::string_view answer, std::size_t limit) {
  std::string text;
  // The limit counts bytes read, not characters written: one byte can grow to four, so 40 bytes
  // give at most 160 characters and the dots.
  const std::size_t shown = std::min(answer.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    // Without the unsigned cast a byte such as 0xE9 could be negative and print as FFFFFFE9
    // instead of E9.
    const auto c = static_cast<unsigned char>(answer[i]);
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          text += static_cast<char>(c);
        } else {
          text += fmt::sprintf("\\x%02X", static_cast<unsigned>(c));
        }
    }
  }
  if (answer.size() > limit) text += "...";
  return text;
}

std::optional<std::string> FetchExternalAddress(const std::string& serviceBase, const std::string& localIp,
                                                const ExternalAddressTimeouts& timeouts) {
  kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "------------------ Hostwarden::CheckExternalIp() ------------------ ");
  kv::URLLoader loader;
  loader.SetConnectTimeout(timeouts.connectSeconds);
  loader.SetTimeout(timeouts.totalSeconds);
  loader.SetMaxResponseBytes(kMaxAnswerBytes);
  if (!localIp.empty()) loader.SetNetworkInterface(localIp);
  if (!loader.Load(PortCheckUrl(serviceBase, kExternalAddressPath))) {
    kv::Log(kv::DATAWARNING, kv::e_Hostwarden, "Could not fetch the external IP for local IP %s", localIp);
    return std::nullopt;
  }
  const std::string answer = loader.GetResponseText();
  std::optional<std::string> address = ParseExternalAddressAnswer(answer);
  if (!address) {
    kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
            "The external IP answer for local IP %s is not an IPv4 address: \"%s\" (%zu bytes); it is ignored",
            localIp, EscapedAnswerText(answer), answer.size());
  }
  return address;
}

std::string ExternalAddressChangeLine(const std::string& from, const std::string& to) {
  return fmt::sprintf("The external IP address for the server changed from %s to %s", from, to);
}

ExternalAddressChange ApplyExternalAddress(const std::string& current, const std::optional<std::string>& fetched) {
  ExternalAddressChange change;
  change.address = current;
  // A failed fetch ends here like an unchanged address, so it never clears an address already
  // known.
  if (!fetched || *fetched == current) return change;
  change.address = *fetched;
  change.changed = true;
  // For a first address changed is true while changeLine stays empty, so the two must be tested
  // separately.
  if (current.empty()) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "Detected external IP: %s", *fetched);
  } else {
    change.changeLine = ExternalAddressChangeLine(current, *fetched);
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "%s", change.changeLine);
  }
  return change;
}

}  // namespace hw
