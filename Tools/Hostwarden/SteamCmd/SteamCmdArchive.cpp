// Zip archive reading (central directory, stored and deflated entries) and a compact inflater.
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"

#include <array>
#include <cstring>

#include "Core/String/StringTools.h"

namespace hw {

namespace {

// ---- CRC-32 ----

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// ---- Inflate ----

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLiteralCodes = 288;

// A failure inside the inflater; caught at Inflate's edge.
struct InflateFailure {
  const char* reason;
};

struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kFixedLiteralCodes> symbol{};
};

// Builds the canonical code from code lengths. Returns 0 for a complete code, a positive number
// for an incomplete one and a negative number for an over-subscribed one.
int BuildHuffman(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  if (h.count[0] == n) return 0;  // no codes: complete, but decoding will fail
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  std::array<std::uint16_t, kMaxBits + 1> offsets{};
  for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + h.count[len]);
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  return left;
}

class Inflater {
 public:
  Inflater(std::string_view in, std::size_t maxOutput, std::string& out) : m_In(in), m_Max(maxOutput), m_Out(out) {}

  void Run() {
    bool last = false;
    while (!last) {
      last = Bits(1) != 0;
      switch (Bits(2)) {
        case 0:
          Stored();
          break;
        case 1:
          Fixed();
          break;
        case 2:
          Dynamic();
          break;
        default:
          throw InflateFailure{"invalid block type"};
      }
    }
  }

 private:
  std::uint32_t Bits(int need) {
    std::uint32_t value = m_BitBuffer;
    while (m_BitCount < need) {
      if (m_Pos >= m_In.size()) throw InflateFailure{"compressed data ends early"};
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(m_In[m_Pos++])) << m_BitCount;
      m_BitCount += 8;
    }
    m_BitBuffer = need >= 32 ? 0 : value >> need;
    m_BitCount -= need;
    return value & ((need >= 32) ? 0xFFFFFFFFu : ((1u << need) - 1));
  }

  void Emit(char c) {
    if (m_Out.size() >= m_Max) throw InflateFailure{"more data than the archive states"};
    m_Out.push_back(c);
  }

  void Stored() {
    m_BitBuffer = 0;
    m_BitCount = 0;
    if (m_In.size() - m_Pos < 4) throw InflateFailure{"compressed data ends early"};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<std::uint8_t>(m_In[m_Pos + i])); };
    const unsigned len = byte(0) | (byte(1) << 8);
    const unsigned nlen = byte(2) | (byte(3) << 8);
    if (len != (~nlen & 0xFFFFu)) throw InflateFailure{"stored block length check failed"};
    m_Pos += 4;
    if (m_In.size() - m_Pos < len) throw InflateFailure{"compressed data ends early"};
    for (unsigned i = 0; i < len; ++i) Emit(m_In[m_Pos + i]);
    m_Pos += len;
  }

  int Decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(Bits(1));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw InflateFailure{"invalid Huffman code"};
  }

  void Codes(const Huffman& lengthCode, const Huffman& distanceCode) {
    static constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int symbol = Decode(lengthCode);
      if (symbol < 256) {
        Emit(static_cast<char>(symbol));
        continue;
      }
      if (symbol == 256) return;
      symbol -= 257;
      if (symbol >= 29) throw InflateFailure{"invalid length code"};
      const std::size_t length = kLengthBase[symbol] + Bits(kLengthExtra[symbol]);
      const int distanceSymbol = Decode(distanceCode);
      if (distanceSymbol >= 30) throw InflateFailure{"invalid distance code"};
      const std::size_t distance = kDistanceBase[distanceSymbol] + Bits(kDistanceExtra[distanceSymbol]);
      if (distance > m_Out.size()) throw InflateFailure{"distance reaches before the start of the data"};
      for (std::size_t i = 0; i < length; ++i) Emit(m_Out[m_Out.size() - distance]);
    }
  }

  void Fixed() {
    std::uint8_t lengths[kFixedLiteralCodes];
    int s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < kFixedLiteralCodes; ++s) lengths[s] = 8;
    Huffman lengthCode, distanceCode;
    BuildHuffman(lengthCode, lengths, kFixedLiteralCodes);
    for (s = 0; s < kMaxDistanceCodes; ++s) lengths[s] = 5;
    BuildHuffman(distanceCode, lengths, kMaxDistanceCodes);
    Codes(lengthCode, distanceCode);
  }

  void Dynamic() {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literalCount = static_cast<int>(Bits(5)) + 257;
    const int distanceCount = static_cast<int>(Bits(5)) + 1;
    const int codeCount = static_cast<int>(Bits(4)) + 4;
    if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes)
      throw InflateFailure{"too many length or distance codes"};
    std::uint8_t lengths[kMaxLiteralCodes + kMaxDistanceCodes] = {};
    for (int i = 0; i < codeCount; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(Bits(3));
    Huffman lengthCode, distanceCode;
    if (BuildHuffman(lengthCode, lengths, 19) != 0) throw InflateFailure{"incomplete code length code"};
    int index = 0;
    while (index < literalCount + distanceCount) {
      const int symbol = Decode(lengthCode);
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      int repeat = 0;
      if (symbol == 16) {
        if (index == 0) throw InflateFailure{"repeat with no previous length"};
        value = lengths[index - 1];
        repeat = 3 + static_cast<int>(Bits(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(Bits(3));
      } else {
        repeat = 11 + static_cast<int>(Bits(7));
      }
      if (index + repeat > literalCount + distanceCount) throw InflateFailure{"too many code lengths"};
      while (repeat-- > 0) lengths[index++] = value;
    }
    if (lengths[256] == 0) throw InflateFailure{"no end-of-block code"};
    int result = BuildHuffman(lengthCode, lengths, literalCount);
    if (result < 0 || (result > 0 && literalCount - lengthCode.count[0] != 1))
      throw InflateFailure{"incomplete literal/length code"};
    result = BuildHuffman(distanceCode, lengths + literalCount, distanceCount);
    if (result < 0 || (result > 0 && distanceCount - distanceCode.count[0] != 1))
      throw InflateFailure{"incomplete distance code"};
    Codes(lengthCode, distanceCode);
  }

  std::string_view m_In;
  std::size_t m_Pos = 0;
  std::uint32_t m_BitBuffer = 0;
  int m_BitCount = 0;
  std::size_t m_Max;
  std::string& m_Out;
};

// ---- Zip ----

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 1;

std::uint16_t Read16(std::string_view data, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[pos]) |
                                    (static_cast<std::uint8_t>(data[pos + 1]) << 8));
}

std::uint32_t Read32(std::string_view data, std::size_t pos) {
  return static_cast<std::uint32_t>(Read16(data, pos)) | (static_cast<std::uint32_t>(Read16(data, pos + 2)) << 16);
}

struct DirectoryEntry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localHeaderOffset = 0;
  std::string name;
};

bool NameMatches(std::string_view entryName, std::string_view wanted, bool anyFolder) {
  if (kv::EqualsNoCase(entryName, wanted)) return true;
  if (!anyFolder) return false;
  const std::size_t slash = entryName.find_last_of("/\\");
  return slash != std::string_view::npos && kv::EqualsNoCase(entryName.substr(slash + 1), wanted);
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool Inflate(std::string_view compressed, std::size_t maxOutput, std::string& output, std::string& error) {
  output.clear();
  try {
    Inflater(compressed, maxOutput, output).Run();
  } catch (const InflateFailure& failure) {
    error = failure.reason;
    output.clear();
    return false;
  }
  return true;
}

bool ExtractZipEntry(std::string_view archive, std::string_view name, std::string& content, std::string& error) {
  content.clear();
  // The end-of-directory record: the last signature within the comment's reach of the end.
  if (archive.size() < kEndOfDirectorySize) {
    error = "not a zip archive (too short)";
    return false;
  }
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = archive.size() > kEndOfDirectorySize + kMaxCommentSize
                                 ? archive.size() - kEndOfDirectorySize - kMaxCommentSize
                                 : 0;
  for (std::size_t pos = archive.size() - kEndOfDirectorySize + 1; pos-- > lowest;) {
    if (Read32(archive, pos) == kEndOfDirectorySignature) {
      end = pos;
      break;
    }
  }
  if (end == std::string_view::npos) {
    error = "not a zip archive (no end of central directory)";
    return false;
  }
  const std::uint16_t entryCount = Read16(archive, end + 10);
  const std::uint32_t directorySize = Read32(archive, end + 12);
  const std::uint32_t directoryOffset = Read32(archive, end + 16);
  if (directoryOffset > end || directorySize > end - directoryOffset) {
    error = "damaged zip archive (central directory out of range)";
    return false;
  }

  // Read the directory; prefer an exact name, else the first entry whose last component matches.
  DirectoryEntry found;
  bool haveExact = false, haveAny = false;
  std::size_t pos = directoryOffset;
  const std::size_t directoryEnd = directoryOffset + directorySize;
  for (unsigned i = 0; i < entryCount; ++i) {
    if (directoryEnd - pos < kDirectoryEntrySize || Read32(archive, pos) != kDirectoryEntrySignature) {
      error = "damaged zip archive (bad central directory entry)";
      return false;
    }
    DirectoryEntry entry;
    entry.flags = Read16(archive, pos + 8);
    entry.method = Read16(archive, pos + 10);
    entry.crc = Read32(archive, pos + 16);
    entry.compressedSize = Read32(archive, pos + 20);
    entry.size = Read32(archive, pos + 24);
    const std::size_t nameLength = Read16(archive, pos + 28);
    const std::size_t extraLength = Read16(archive, pos + 30);
    const std::size_t commentLength = Read16(archive, pos + 32);
    entry.localHeaderOffset = Read32(archive, pos + 42);
    const std::size_t total = kDirectoryEntrySize + nameLength + extraLength + commentLength;
    if (directoryEnd - pos < total) {
      error = "damaged zip archive (bad central directory entry)";
      return false;
    }
    entry.name.assign(archive.substr(pos + kDirectoryEntrySize, nameLength));
    pos += total;
    if (!haveExact && NameMatches(entry.name, name, false)) {
      found = std::move(entry);
      haveExact = haveAny = true;
    } else if (!haveAny && NameMatches(entry.name, name, true)) {
      found = std::move(entry);
      haveAny = true;
    }
  }
  if (!haveAny) {
    error = "the archive holds no file named " + std::string(name);
    return false;
  }
  if (found.flags & kFlagEncrypted) {
    error = "the archive's entry is encrypted";
    return false;
  }
  if (found.method != kMethodStored && found.method != kMethodDeflated) {
    error = "the archive's entry uses an unsupported compression method " + std::to_string(found.method);
    return false;
  }

  // The local header gives where the data begins; sizes and CRC come from the directory.
  const std::size_t local = found.localHeaderOffset;
  if (local > directoryOffset || directoryOffset - local < kLocalHeaderSize ||
      Read32(archive, local) != kLocalHeaderSignature) {
    error = "damaged zip archive (bad local header)";
    return false;
  }
  const std::size_t dataStart = local + kLocalHeaderSize + Read16(archive, local + 26) + Read16(archive, local + 28);
  if (dataStart > directoryOffset || directoryOffset - dataStart < found.compressedSize) {
    error = "damaged zip archive (entry data out of range)";
    return false;
  }
  const std::string_view data = archive.substr(dataStart, found.compressedSize);
  if (found.method == kMethodStored) {
    if (found.compressedSize != found.size) {
      error = "damaged zip archive (stored entry sizes differ)";
      return false;
    }
    content.assign(data);
  } else {
    std::string reason;
    if (!Inflate(data, found.size, content, reason)) {
      error = "damaged zip archive (" + reason + ")";
      return false;
    }
    if (content.size() != found.size) {
      content.clear();
      error = "damaged zip archive (less data than the archive states)";
      return false;
    }
  }
  if (Crc32(content) != found.crc) {
    content.clear();
    error = "damaged zip archive (CRC mismatch)";
    return false;
  }
  return true;
}

}  // namespace hw
