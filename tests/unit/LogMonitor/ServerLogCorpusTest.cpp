// The server log fuzz target's corpus, replayed: every file fed whole and in pieces agrees, and
// agrees with the log's lines worked out the plain way. A large log dense with markers, near
// misses and long lines is held to the same, in every way this machine has of looking at bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server_log/ServerLogChunking.h"

TEST(ServerLogCorpus, EveryFileGivesTheSameResultsHoweverItIsSplit) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/server_log/corpus"));
  ASSERT_FALSE(files.empty());
  for (const hw::ServerLogScan scan : hw::AvailableServerLogScans()) {
    hw::UseServerLogScan(scan);
    for (const auto& [name, bytes] : files)
      EXPECT_EQ(fuzz::CheckServerLogChunking(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
          << name << " (way " << static_cast<int>(scan) << ")";
  }
  hw::UseServerLogScan(hw::AvailableServerLogScans().back());
}

TEST(ServerLogCorpus, ALargeMixedLogGivesWhatItsLinesSay) {
  const std::vector<std::string> pieces = {
      ":Error:", "Error:", "Join succeeded: ", "Player disconnected: ", "Login request:", "PreLogin failure:",
      "VerifyIdentity Completed:", "ChatWindow:", "Received Rcon: server", "Received Rcon: broadcast",
      "Received Rcon: alert", "Received Rcon: kick", "TolloChat:", "LogModManager:", "Exposing Mod", "Exposing mod",
      "Init map with unique name '", "'", "(Engine Initialization)", "(Engine", "[2024.03.09-21.05.00:123][  0]",
      "LogNet: ", "Log", "ed:", "or:", "at:", "on:", "x", "(", ":", " ", "Alice", "Bob ", "caf\xc3\xa9", "\t"};
  const char* lineEnds[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
  std::mt19937 random(11);
  std::string log;
  while (log.size() < (3u << 20)) {
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) log += pieces[random() % pieces.size()];
    if (random() % 500 == 0) log += std::string(5000 + random() % 5000, 'y');  // past the pending-line limit
    log += lineEnds[random() % 5];
  }
  hw::ServerLogLimits limits;
  limits.serverLog = 64u << 10;
  limits.filtered = 16u << 10;
  limits.pendingLine = 4u << 10;
  const fuzz::ServerLogOutcome expected = fuzz::ExpectedServerLog(log, limits);
  ASSERT_GT(expected.lines, 30000u);
  std::vector<std::size_t> chunks;  // as the monitor reads, in fixed chunks
  for (std::size_t left = log.size(); left > 0; left -= chunks.back()) chunks.push_back(std::min<std::size_t>(left, 1u << 20));
  for (const hw::ServerLogScan scan : hw::AvailableServerLogScans()) {
    SCOPED_TRACE(static_cast<int>(scan));
    hw::UseServerLogScan(scan);
    EXPECT_EQ(fuzz::DescribeDifference(expected, fuzz::FeedServerLog(log, {log.size()}, limits)), "");
    EXPECT_EQ(fuzz::DescribeDifference(expected, fuzz::FeedServerLog(log, chunks, limits, true)), "");
  }
  hw::UseServerLogScan(hw::AvailableServerLogScans().back());
  fuzz::Splitter splitter(5);
  EXPECT_EQ(fuzz::DescribeDifference(expected, fuzz::FeedServerLog(log, splitter.Pieces(log.size(), 300000), limits, true)),
            "");
}
