// The HTTP response fuzz target's corpus, replayed: every head and body reads without a fault,
// within the bounds, and names a sane wait.
#include <gtest/gtest.h>

#include "http_response/HttpResponseCheck.h"

TEST(HttpResponseCorpus, EveryFileReadsWithinItsBounds) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/http_response/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckHttpResponse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << name;
}
