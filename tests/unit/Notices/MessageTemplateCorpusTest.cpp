// The message template fuzz target's corpus, replayed: every file expands as the plain
// algorithm says, values from outside never read for placeholders.
#include <gtest/gtest.h>

#include "message_template/MessageTemplateCheck.h"

TEST(MessageTemplateCorpus, EveryFileExpandsAsThePlainAlgorithmSays) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/message_template/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckMessageTemplate(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << name;
}
