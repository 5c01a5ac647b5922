// The server log fuzz target's corpus, replayed: every file fed whole and in pieces agrees.
#include <gtest/gtest.h>

#include "server_log/ServerLogChunking.h"

TEST(ServerLogCorpus, EveryFileGivesTheSameResultsHoweverItIsSplit) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/server_log/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckServerLogChunking(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << name;
}
