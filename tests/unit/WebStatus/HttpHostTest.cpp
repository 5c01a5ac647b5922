// The Host header and the origin of a request: which names the server answers to, and which
// origins name the server a request was sent to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpServer/HttpHost.h"

namespace {

// HostNameOf reduces a Host header to the bare name that gets compared: the port is cut off,
// letters are lower-cased and one trailing dot is dropped, so "example.org." and "example.org" are
// the same host. An IPv6 literal keeps its brackets, which separate its own colons from the one
// before the port.
TEST(HttpHostTest, HostNames) {
  struct Case {
    const char* header;
    const char* name;  // "" when malformed
  };
  // A colon must be followed by a plausible number: no digits, a stray letter and six digits all
  // spoil the whole header, not just the port.
  const Case cases[] = {
      {"localhost", "localhost"},       {"LocalHost:8080", "localhost"}, {"example.org.", "example.org"},
      {"192.168.1.5:80", "192.168.1.5"}, {"[::1]:8080", "[::1]"},         {"[FE80::1]", "[fe80::1]"},
      {"", ""},                          {"host:", ""},                   {"host:80x", ""},
      {"host:123456", ""},               {"a b", ""},                     {"a/b", ""},
      {"user@host", ""},                 {"[::1", ""},                    {"[::1]x", ""},
      {"[]", ""},                        {":80", ""},                     {"host\r\nX: y", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::HostNameOf(c.header), c.name) << c.header;
}

TEST(HttpHostTest, AllowedHosts) {
  // The first octet sits in the highest byte: c0.a8.01.05 is 192.168.1.5.
  const std::uint32_t local = 0xc0a80105;  // 192.168.1.5, the address the connection came in on
  // The mixed-case entry shows that list entries, too, match without regard to case.
  const std::vector<std::string> allowed = {"10.0.0.7", "Status.Example.Org"};
  struct Case {
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", true},           {"localhost:8080", true},       {"127.0.0.1", true},
      {"127.200.1.1:99", true},      {"192.168.1.5:8080", true},     {"10.0.0.7", true},
      {"status.example.org", true},  {"STATUS.example.org.:81", true},
      {"192.168.1.6", false},        {"evil.example", false},        {"status.example.org.evil", false},
      {"localhost.evil.example", false}, {"0177.0.0.1", false},       {"2130706433", false},
      {"[::1]", false},              {"", false},                    {"10.0.0.7x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::IsAllowedHost(c.header, local, allowed), c.allowed) << c.header;
  // Without the connection's address only the list and the loopback names count.
  EXPECT_FALSE(kv::IsAllowedHost("192.168.1.5", 0, allowed));
}

TEST(HttpHostTest, OriginsThatNameThisServer) {
  struct Case {
    const char* origin;
    const char* host;
    bool same;
  };
  // A missing port means 80 on either side, so "example.org:80" and "example.org" agree. The host
  // compared is the one a browser would connect to: what stands before an @ is user information,
  // and what follows the first slash is path.
  const Case cases[] = {
      {"http://localhost:8080", "localhost:8080", true},
      {"HTTP://LOCALHOST:8080", "localhost:8080", true},
      {"http://localhost:8080/status?x=1", "localhost:8080", true},  // a Referer
      {"http://example.org", "example.org:80", true},
      {"http://example.org:80/", "example.org", true},
      {"http://localhost:8081", "localhost:8080", false},  // another port of the same host
      {"http://localhost", "localhost:8080", false},
      {"https://localhost:8080", "localhost:8080", false},
      {"http://evil.example", "localhost", false},
      {"http://localhost.evil.example", "localhost", false},
      {"http://localhost@evil.example", "localhost", false},
      {"http://evil.example/http://localhost", "localhost", false},
      {"null", "localhost", false},
      {"", "localhost", false},
      {"http://", "localhost", false},
      {"http://localhost", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::NamesThisServer(c.origin, c.host), c.same) << c.origin << " / " << c.host;
}

}  // namespace
