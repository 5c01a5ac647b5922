// The zip reader fuzz target's corpus, replayed: no file crashes the reader, exceeds the
// ceiling or fails without a reason.
#include <gtest/gtest.h>

#include "FuzzInput.h"
#include "zip_reader/ZipReaderCheck.h"

TEST(ZipReaderCorpus, EveryFileIsReadOrRefusedWithAReason) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/zip_reader/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckZipReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << name;
}
