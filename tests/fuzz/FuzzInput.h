#pragma once
// Helpers shared by the fuzz targets and by the unit tests that replay their corpora: reading
// settings from the front of an input, pseudo-random splits that depend on the input alone,
// and the corpus files of a target.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Takes bytes off the front of an input; a byte past the end reads as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : m_Rest(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t Byte() {
    if (m_Rest.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(m_Rest.front());
    m_Rest.remove_prefix(1);
    return value;
  }
  std::uint32_t Word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  std::string_view Rest() const { return m_Rest; }

 private:
  std::string_view m_Rest;
};

// A small generator with the same sequence on every platform.
class Splitter {
 public:
  explicit Splitter(std::uint32_t seed) : m_State(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    m_State ^= m_State << 13;
    m_State ^= m_State >> 17;
    m_State ^= m_State << 5;
    return m_State;
  }
  // Piece lengths (each at least 1) that add up to `total`; short pieces are frequent.
  std::vector<std::size_t> Pieces(std::size_t total, std::size_t longest) {
    std::vector<std::size_t> pieces;
    while (total > 0) {
      const std::uint32_t r = Next();
      const std::size_t cap = (r & 3) == 0 ? longest : std::min<std::size_t>(longest, 8);
      const std::size_t piece = std::min<std::size_t>(total, 1 + (r >> 8) % std::max<std::size_t>(cap, 1));
      pieces.push_back(piece);
      total -= piece;
    }
    return pieces;
  }

 private:
  std::uint32_t m_State;
};

// The files of `folder` in name order, with their bytes.
inline std::vector<std::pair<std::string, std::string>> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A folder of the source tree as this test program sees it: under Wine "/work/x" is "Z:\work\x".
inline std::filesystem::path SourceTreePath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') {
    path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
  }
#endif
  return std::filesystem::path(path);
}

}  // namespace fuzz
