// The INI round-trip fuzz target's corpus, replayed as regression input: every file read,
// edited by its script, written and read again gives back what was read and set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ini_roundtrip/IniRoundTrip.h"

namespace {

std::filesystem::path CorpusFolder() {
  std::string folder = HW_FUZZ_DIR "/ini_roundtrip/corpus";
#ifdef _WIN32
  // The build tree's path is a POSIX one; under Wine the file system's root is drive Z:.
  if (!folder.empty() && folder.front() == '/') folder = "Z:" + folder;
#endif
  return std::filesystem::path(folder);
}

TEST(IniRoundTripCorpus, EveryFileComesBackAsReadAndSet) {
  const std::filesystem::path folder = CorpusFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(initrip::CheckIniRoundTrip(bytes), "") << item.path().filename();
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
