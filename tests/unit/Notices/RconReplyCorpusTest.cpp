// The RCON reply fuzz target's corpus, replayed: replies read whole and in pieces agree.
#include <gtest/gtest.h>

#include "rcon_reply/RconReplyCheck.h"

TEST(RconReplyCorpus, EveryFileReadsTheSameHoweverItArrives) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/rcon_reply/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckRconReply(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << name;
}
