// The external-address fuzz target's corpus, replayed: every answer is read without a fault and
// keeps the reading's promises.
#include <gtest/gtest.h>

#include "FuzzInput.h"
#include "external_address/ExternalAddressCheck.h"

TEST(ExternalAddressCorpus, EveryAnswerKeepsTheReadingsPromises) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/external_address/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckExternalAddressAnswer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << name;
}
