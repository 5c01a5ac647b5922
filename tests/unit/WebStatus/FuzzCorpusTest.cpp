// The request parser's fuzz corpus (tests/fuzz/http_request/corpus), replayed in every build:
// each input parses without a fault, and what parses keeps the parser's promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "HttpServer/HttpQuery.h"
#include "HttpServer/StaticPath.h"

namespace {

// Parses each corpus file twice, with the default limits and with very small ones, and checks what
// a complete parse leaves in the query. CorpusFolder finds the inputs, CheckParse handles one of
// them under one set of limits, and the test loops over the folder.
std::filesystem::path CorpusFolder() {
  return std::filesystem::path(HW_TEST_DATA_DIR).parent_path() / "fuzz" / "http_request" / "corpus";
}

void CheckParse(const std::string& bytes, const kv::HttpLimits& limits, const std::string& name) {
  kv::HttpQuery query;
  if (query.Parse(bytes, limits) != kv::HttpParseResult::Complete) return;
  // Fatal, because the lines below read the first character and cut it off.
  ASSERT_FALSE(query.m_Path.empty()) << name;
  EXPECT_EQ(query.m_Path[0], '/') << name;
  EXPECT_LE(query.m_Body.size(), limits.maxBodyBytes) << name;
  for (const auto& [parameter, value] : query.m_Parameters)
    EXPECT_EQ(parameter.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
  // The static path functions get the path without its leading slash.
  const std::string path = query.m_Path.substr(1);
  if (kv::IsAllowedStaticPath(path)) {
    const std::string normalized = kv::NormalizeStaticPath(path);
    EXPECT_EQ(normalized.find(".."), std::string::npos) << name;
    EXPECT_EQ(normalized.find(':'), std::string::npos) << name;
  }
}

TEST(FuzzCorpusTest, EveryInputParsesWithoutAFault) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder())) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    CheckParse(bytes, kv::HttpLimits{}, name);
    // With 64 and 16 bytes, even short inputs can run into the limits.
    kv::HttpLimits small;
    small.maxHeaderBytes = 64;
    small.maxBodyBytes = 16;
    CheckParse(bytes, small, name);
    ++count;
  }
  // An empty folder would otherwise pass without parsing anything.
  ASSERT_GT(count, 0u) << "no corpus at " << CorpusFolder().string();
}

}  // namespace
