#pragma once
// The machine's external IPv4 address, as the port-check service sees it: a blocking fetch of
// the service's "/ip.php" (for a worker), a pure reading of its answer, and the step that
// decides, on the owner's thread, what a fetched address changes. The address feeds the
// message placeholders "{ip}" and "{steamconnect}" and the copied server information, so only
// a dotted IPv4 address is ever taken.

#include <optional>
#include <string>
#include <string_view>

namespace hw {

// Bounds of one fetch: the connection, and the whole request.
struct ExternalAddressTimeouts {
  unsigned connectSeconds = 15;
  unsigned totalSeconds = 30;
};

// The address an answer of "/ip.php" holds: the answer with white space trimmed from both ends,
// when what is left is a dotted IPv4 address; nothing otherwise.
std::optional<std::string> ParseExternalAddressAnswer(std::string_view answer);

// Outside text for a log line: printable ASCII as it is, backslash, CR, LF and tab as "\\",
// "\r", "\n", "\t", every other byte as "\xNN"; cut to `limit` bytes of the original with "...".
std::string EscapedAnswerText(std::string_view answer, std::size_t limit = 40);

// Blocking, bounded by `timeouts`: logs the fetch's heading line, asks the service at
// `serviceBase` for "/ip.php", leaving through the local address `localIp` (any, when empty),
// and returns the address of its answer. A failed request logs "Could not fetch the external IP
// for local IP %s"; an answer that is not an address is logged, escaped and cut; both return
// nothing.
std::optional<std::string> FetchExternalAddress(const std::string& serviceBase, const std::string& localIp,
                                                const ExternalAddressTimeouts& timeouts = {});

// What a fetch changes.
struct ExternalAddressChange {
  std::string address;        // the external address to keep
  bool changed = false;       // it differs from the one held before
  // "The external IP address for the server changed from %s to %s" when an address held before
  // was replaced (not for the first one); while the game server runs it goes to Discord as the
  // extra line of the server-ready notice.
  std::string changeLine;
};

// On the owner's thread, with the address it holds now: nothing fetched keeps it; a different
// address replaces it and is logged ("Detected external IP: %s" the first time, the change line
// afterwards).
ExternalAddressChange ApplyExternalAddress(const std::string& current, const std::optional<std::string>& fetched);

// "The external IP address for the server changed from <from> to <to>".
std::string ExternalAddressChangeLine(const std::string& from, const std::string& to);

}  // namespace hw
