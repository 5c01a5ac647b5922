// The external address: the service's answer read as a dotted IPv4 address or refused, the fetch
// over loopback with its log lines, and what a fetched address changes.
#include <gtest/gtest.h>

#include <optional>

#include "LoopbackHttp.h"
#include "Tools/Hostwarden/Network/ExternalAddress.h"
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"
#include "Tools/Hostwarden/Notices/MessageTemplate.h"

namespace {

TEST(ExternalAddressAnswer, OnlyADottedAddressTrimmedIsTaken) {
  // Blanks and line ends are dropped at both ends only; what remains must be four numbers up to
  // 255 without leading zeros and nothing else. So 256, "05", a second address or text after a
  // line feed refuses the whole answer rather than part of it.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"203.0.113.5\n", "203.0.113.5"},  // the line feed never reaches "{ip}"
      {" \t203.0.113.5\r\n", "203.0.113.5"},
      {"10.0.0.1\n", "10.0.0.1"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"203.0.113", std::nullopt},
      {"203.0.113.256", std::nullopt},
      {"203.0.113.05", std::nullopt},
      {"203.0.113.5 203.0.113.6", std::nullopt},
      {"203.0.113.5\nextra", std::nullopt},
      {"2001:db8::1", std::nullopt},
      {"<html><body>Bad Gateway</body></html>", std::nullopt},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(hw::ParseExternalAddressAnswer(answer), expected) << answer;
  EXPECT_EQ(hw::ParseExternalAddressAnswer(std::string("1.2.3.4\0", 8)), std::nullopt);
}

TEST(ExternalAddressAnswer, ShownEscapedAndCut) {
  // A backslash is doubled, so an escape can't be confused with text that was in the answer. Other
  // bytes outside plain text become \x and two upper-case hex digits.
  EXPECT_EQ(hw::EscapedAnswerText("a\\b\r\n\t\x01\xff"), "a\\\\b\\r\\n\\t\\x01\\xFF");
  // The limit counts the text without the dots: 10 letters plus "..." make 13 characters.
  EXPECT_EQ(hw::EscapedAnswerText(std::string(100, 'x'), 10), "xxxxxxxxxx...");
  EXPECT_EQ(hw::EscapedAnswerText("short", 10), "short");
}

// The address feeds the placeholders as it was taken: no line feed inside the connect link.
TEST(ExternalAddressChange, FeedsTheAddressPlaceholders) {
  MessageTemplateValues values;
  values.externalIP = hw::ParseExternalAddressAnswer("203.0.113.5\n").value_or("");
  // The Steam link takes the query port, so 27015 must follow the address in the expanded text.
  values.queryPort = 27015;
  EXPECT_EQ(ExpandMessageTemplate("{ip} {steamconnect}", values, 0), "203.0.113.5 steam://connect/203.0.113.5:27015");
}

// The base class collects the log; Lines() gives back the logged lines that contain a text, which
// lets each test check both the result and what was written.
class ExternalAddressFetch : public loopback::LoggingTest {
 protected:
  // The port is the one the local service listens on. No slash is added, so the tests can try the
  // address with and without one.
  static std::string Base(const loopback::HttpSink& service) { return "http://127.0.0.1:" + service.PortText(); }
};

TEST_F(ExternalAddressFetch, AnAddressWithALineFeedIsTakenTrimmed) {
  loopback::HttpSink service(loopback::HttpSink::Response(200, "OK", "203.0.113.5\n"));
  // The slash at the end must not be doubled: the request line checked next is "/ip.php", not
  // "//ip.php".
  EXPECT_EQ(hw::FetchExternalAddress(Base(service) + "/", "127.0.0.1"), "203.0.113.5");
  EXPECT_EQ(service.Head().substr(0, service.Head().find("\r\n")), "GET /ip.php HTTP/1.1");
  EXPECT_EQ(Lines("CheckExternalIp"),
            std::vector<std::string>{
                "IMPORTANT: Hostwarden - ------------------ Hostwarden::CheckExternalIp() ------------------ \r\n"});
  // A good answer leaves the heading line only, with neither warning.
  EXPECT_TRUE(Lines("IPv4").empty());
  EXPECT_TRUE(Lines("Could not").empty());
}

TEST_F(ExternalAddressFetch, AnythingElseIsLoggedEscapedAndIgnored) {
  // The body is 21 bytes long, the figure the log line must give. It counts the answer as
  // received: escaping turns the two line-end bytes into four characters, and the warning stays on
  // one line.
  loopback::HttpSink service(loopback::HttpSink::Response(502, "Bad Gateway", "<h1>Bad\r\nGateway</h1>"));
  EXPECT_EQ(hw::FetchExternalAddress(Base(service), "127.0.0.1"), std::nullopt);
  EXPECT_EQ(Lines("not an IPv4 address"),
            std::vector<std::string>{"DATAWARNING: Hostwarden - The external IP answer for local IP 127.0.0.1 is not an "
                                     "IPv4 address: \"<h1>Bad\\r\\nGateway</h1>\" (21 bytes); it is ignored\r\n"});
}

TEST_F(ExternalAddressFetch, AServiceThatCannotBeReachedIsLogged) {
  // Nobody listens on this port, so the connection itself fails. That has a warning of its own,
  // different from the one for an unusable answer.
  EXPECT_EQ(hw::FetchExternalAddress("http://127.0.0.1:" + std::to_string(loopback::ClosedPort()), "127.0.0.1"),
            std::nullopt);
  EXPECT_EQ(Lines("Could not fetch"),
            std::vector<std::string>{
                "DATAWARNING: Hostwarden - Could not fetch the external IP for local IP 127.0.0.1\r\n"});
}

TEST_F(ExternalAddressFetch, AFetchedAddressIsTakenWhenItDiffersAndLogged) {
  struct Case {
    const char* current;
    std::optional<std::string> fetched;
    const char* address;
    bool changed;
    const char* changeLine;
  };
  // A failed fetch keeps the current address and reports no change, and so does the same address
  // again. The first address counts as a change but has no change line, as there is no earlier one
  // to name.
  const Case cases[] = {
      {"", std::nullopt, "", false, ""},
      {"203.0.113.5", std::nullopt, "203.0.113.5", false, ""},
      {"203.0.113.5", "203.0.113.5", "203.0.113.5", false, ""},
      {"", "203.0.113.5", "203.0.113.5", true, ""},
      {"203.0.113.5", "198.51.100.7", "198.51.100.7", true,
       "The external IP address for the server changed from 203.0.113.5 to 198.51.100.7"},
  };
  for (const Case& c : cases) {
    const hw::ExternalAddressChange change = hw::ApplyExternalAddress(c.current, c.fetched);
    EXPECT_EQ(change.address, c.address) << c.current;
    EXPECT_EQ(change.changed, c.changed) << c.current;
    EXPECT_EQ(change.changeLine, c.changeLine) << c.current;
  }
  // The log adds up over all five cases, yet only the last two write: one line for the first
  // address detected, one for the replacement.
  EXPECT_EQ(Lines("external IP"),
            (std::vector<std::string>{
                "IMPORTANT: Hostwarden - Detected external IP: 203.0.113.5\r\n",
                "IMPORTANT: Hostwarden - The external IP address for the server changed from 203.0.113.5 to "
                "198.51.100.7\r\n"}));
}

TEST(PortCheckEndpoint, RequestAddresses) {
  EXPECT_EQ(hw::PortCheckUrl("http://h:81", "/ip.php"), "http://h:81/ip.php");
  // All slashes at the end of the base are dropped before the path is joined, as the path brings
  // its own.
  EXPECT_EQ(hw::PortCheckUrl("http://h//", "/ip.php"), "http://h/ip.php");
  EXPECT_EQ(hw::PortCheckUrl(hw::kPortCheckServiceUrl, hw::kUdpCheckPath),
            std::string(hw::kPortCheckServiceUrl) + "/udp.php?port=");
}

}  // namespace
