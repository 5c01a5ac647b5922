// The corpora of the KeyValues and change-log page fuzz targets, replayed in every build.
#include <gtest/gtest.h>

#include "FuzzInput.h"
#include "acf_file/AcfFileCheck.h"
#include "workshop_page/WorkshopPageCheck.h"

namespace {

// Replays stored inputs through two check functions that return an empty string when an input
// passes, so a failure prints the problem found beside the file's name. An empty corpus fails at
// once, since the loop would otherwise pass without checking anything.
TEST(UpdatesCorpus, KeyValuesKeepTheirBounds) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/acf_file/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckAcfFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << name;
}

TEST(UpdatesCorpus, ChangeLogPagesReadSoundly) {
  const auto files = fuzz::ReadCorpus(fuzz::SourceTreePath(HW_FUZZ_DIR "/workshop_page/corpus"));
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(fuzz::CheckWorkshopPage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << name;
}

}  // namespace
