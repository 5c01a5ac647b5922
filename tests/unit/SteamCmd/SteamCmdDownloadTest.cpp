// The download of the SteamCMD archive against a loopback HTTP server: only a whole answer with
// the status 200 within the ceiling counts; a larger one is stopped with a clear reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopbackServers.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdDownload.h"

namespace {

using loopback::HttpSink;

// The fixture adds nothing of its own to the logging base; each request below gets a server of its
// own, so no answer carries over to the next case.
class SteamCmdDownloadTest : public loopback::LoggingTest {};

TEST_F(SteamCmdDownloadTest, OnlyAWholeAnswerWithinTheCeilingCounts) {
  constexpr std::size_t kCeiling = 1000;
  // The ceiling is inclusive: 1000 bytes against a ceiling of 1000 must arrive whole, while the
  // 5000 of the larger body must be refused.
  const std::string fits(kCeiling, 'z');
  const std::string larger(5000, 'z');
  struct Case {
    const char* what;
    std::string answer;
    const char* reason;  // nullptr: downloaded
  };
  // The third answer has no length header and its body ends with the connection, so the ceiling
  // has to hold against the bytes as they arrive.
  const std::vector<Case> cases = {
      {"exactly the ceiling", HttpSink::Response(200, "OK", fits), nullptr},
      {"announced larger than the ceiling", HttpSink::Response(200, "OK", larger),
       "larger than the 1000 bytes accepted"},
      {"larger than the ceiling without a length",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + larger, "larger than the 1000 bytes accepted"},
      {"another status", HttpSink::Response(404, "Not Found", "gone"), "status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpSink server(c.answer);
    const std::string url = "http://127.0.0.1:" + server.PortText() + "/steamcmd.zip";
    // The body starts out filled, so the check for an empty one after a failure shows that old
    // content is cleared.
    std::string body = "stale", error;
    const bool downloaded = hw::DownloadBounded(url, {kCeiling, 5, 20}, body, error);
    if (!c.reason) {
      EXPECT_TRUE(downloaded) << error;
      EXPECT_EQ(body, fits);
      continue;
    }
    EXPECT_FALSE(downloaded);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(body, "");
  }
  std::string body, error;
  // Nobody listens on this port, so there is no status to report and the reason must name the
  // transfer instead.
  EXPECT_FALSE(hw::DownloadBounded("http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/x.zip",
                                   {kCeiling, 5, 20}, body, error));
  EXPECT_NE(error.find("the transfer failed"), std::string::npos) << error;
}

}  // namespace
