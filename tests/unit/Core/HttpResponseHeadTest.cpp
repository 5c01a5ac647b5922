// The head of an HTTP response as the client reads it: status lines, the announced length,
// the kept fields of the last response and their bound.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Core/IO/HttpResponseHead.h"

namespace {

TEST(HttpResponseHead, StatusAndLengthOfSingleLines) {
  const struct {
    const char* line;
    int status;
  } statuses[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/2 429\r\n", 429},
      {"http/1.0 503 Service Unavailable", 503},
      {"HTTP/1.1 204", 204},
      // No code of three digits after the first blank.
      {"HTTP/1.1 2000 OK\r\n", 0},
      {"HTTP/1.1 20 OK\r\n", 0},
      {"HTTP/1.1  200 OK\r\n", 0},
      {"HTTP/1.1 -12 OK\r\n", 0},
      {"HTTP/1.1\r\n", 0},
      {"X-HTTP/1.1 200 OK\r\n", 0},
      {"", 0},
  };
  for (const auto& c : statuses) EXPECT_EQ(kv::HttpStatusOfLine(c.line), c.status) << c.line;

  const struct {
    const char* line;
    long long length;
  } lengths[] = {
      {"Content-Length: 12\r\n", 12},
      {"content-length:0", 0},
      {"Content-Length:  007 \r\n", 7},
      {"Content-Length: 999999999999999999999\r\n", std::numeric_limits<long long>::max()},
      {"Content-Length: -1\r\n", -1},
      {"Content-Length: 1 2\r\n", -1},
      {"Content-Length:\r\n", -1},
      {"Content-Type: 12\r\n", -1},
  };
  for (const auto& c : lengths) EXPECT_EQ(kv::HttpContentLengthOfLine(c.line), c.length) << c.line;
}

TEST(HttpResponseHead, KeepsTheFieldsOfTheLastResponseWithinTheBound) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  kv::HttpResponseHead head(40);
  EXPECT_EQ(head.Status(), 0);
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 429 Too Many Requests\r\n",
                           "Retry-After:  3 \r\n", "no colon\r\n", ": no name\r\n", "retry-after: 9\r\n"})
    head.AddLine(line);
  EXPECT_EQ(head.Status(), 429);
  EXPECT_EQ(head.Fields(), (Fields{{"Retry-After", "3"}, {"retry-after", "9"}}));
  EXPECT_EQ(head.Field("RETRY-AFTER"), "3");  // the first of that name
  EXPECT_EQ(head.Field("X-Interim"), "");

  // 34 bytes of fields kept so far: a line that does not fit is left out, and so is every later one.
  head.AddLine("X-Long: 0123456789\r\n");
  head.AddLine("A: b\r\n");
  EXPECT_EQ(head.Fields().size(), 2u);

  head.Clear();
  EXPECT_EQ(head.Status(), 0);
  EXPECT_TRUE(head.Fields().empty());
}

}  // namespace
