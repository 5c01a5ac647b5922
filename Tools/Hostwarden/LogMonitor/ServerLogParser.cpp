#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "Core/String/StringTools.h"

namespace hw {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

constexpr std::string_view kModMarker = "Exposing Mod";

// The rule (1 to 4) of a marker that ends with the colon at `colon`, 5 when none does. Every
// marker but "Exposing Mod" holds a colon, so a look at each colon of a line finds them all. The
// two bytes before the colon tell which marker can end there; most colons end none.
int RuleOfColon(std::string_view line, std::size_t colon) {
  if (colon < 2) return 5;
  const std::string_view before = line.substr(0, colon);
  switch ((static_cast<unsigned char>(before[colon - 2]) << 8) | static_cast<unsigned char>(before[colon - 1])) {
    case 'o' << 8 | 'r':
      return EndsWith(before, ":Error") ? 1 : 5;
    case 'e' << 8 | 'r':
      return EndsWith(before, "LogModManager") ? 4 : 5;
    case 'e' << 8 | 'd':
      if (EndsWith(before, "Join succeeded") || EndsWith(before, "Player disconnected") ||
          EndsWith(before, "VerifyIdentity Completed"))
        return 2;
      return 5;
    case 's' << 8 | 't':
      return EndsWith(before, "Login request") ? 2 : 5;
    case 'a' << 8 | 't':
      return EndsWith(before, "TolloChat") ? 3 : 5;
    case 'r' << 8 | 'e':
      return EndsWith(before, "PreLogin failure") ? 2 : 5;
    case 'o' << 8 | 'w':
      return EndsWith(before, "ChatWindow") ? 3 : 5;
    case 'o' << 8 | 'n':
      if (EndsWith(before, "Received Rcon")) {
        const std::string_view after = line.substr(colon + 1);
        if (after.starts_with(" server") || after.starts_with(" broadcast") || after.starts_with(" alert")) return 3;
      }
      return 5;
    default:
      return 5;
  }
}

LogLineClass ClassOfRule(int rule) {
  switch (rule) {
    case 1:
      return LogLineClass::Error;
    case 2:
      return LogLineClass::Player;
    case 3:
      return LogLineClass::Chat;
    case 4:
      return LogLineClass::Mod;
    default:
      return LogLineClass::None;
  }
}

}  // namespace

LogLineClass ClassifyServerLogLine(std::string_view line) {
  int best = 5;
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos && best > 1;
       colon = line.find(':', colon + 1)) {
    const int rule = RuleOfColon(line, colon);
    if (rule < best) best = rule;
  }
  if (best > 4 && line.find(kModMarker) != std::string_view::npos) best = 4;
  return ClassOfRule(best);
}

std::string PlayerNameAfter(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  return kv::Trim(line.substr(at + marker.size()));
}

void AppendBounded(std::string& text, std::string_view bytes, std::size_t limit) {
  const std::size_t total = text.size() + bytes.size();
  if (total <= limit) {
    text.append(bytes);
    return;
  }
  // The text and the bytes as one sequence; keep its last half-limit bytes, from a line start.
  const std::size_t head = text.size();
  auto at = [&](std::size_t i) { return i < head ? text[i] : bytes[i - head]; };
  const std::size_t keep = limit / 2;
  std::size_t start = total - keep;
  std::size_t next = start;
  if (start > 0 && !IsLineEnd(at(start - 1)))
    while (next < total && !IsLineEnd(at(next))) ++next;
  while (next < total && IsLineEnd(at(next))) ++next;
  if (next < total) start = next;  // otherwise no line start follows: cut where the half begins
  if (start < head) {
    text.erase(0, start);
    text.append(bytes);
  } else {
    text.assign(bytes.substr(start - head));
  }
}

std::size_t BoundedStreamTail::CutFor(std::size_t total) const {
  const std::size_t half = m_Limit / 2;
  return total > m_Limit ? (total - m_Limit + half - 1) / half * half : 0;
}

void BoundedStreamTail::Append(std::string_view bytes, std::size_t following) {
  const std::size_t total = m_End + bytes.size();
  const std::size_t known = following > ~std::size_t{0} - total ? ~std::size_t{0} : total + following;
  if (!bytes.empty() && total <= CutFor(known)) {
    // Gone before the stream ends where it is known to: the bytes are only counted. The next
    // look for a line start begins at the next cut, which lies at or after them.
    m_Text.clear();
    m_Ring = false;
    m_Start = m_End = total;
    m_Cut = kNoCut;
    m_AtLineStart = false;
    m_LineEndBeforeStart = IsLineEnd(bytes.back());
    return;
  }
  std::size_t start = m_Start;
  const std::size_t cut = CutFor(total);
  if (total > m_Limit && !(m_AtLineStart && m_Start >= cut)) {
    // The held bytes and the new ones as one run of stream offsets [m_Start, total).
    const auto at = [&](std::size_t offset) { return offset < m_End ? HeldByte(offset) : bytes[offset - m_End]; };
    const auto lineEndBefore = [&](std::size_t offset) {
      return offset == m_Start ? m_LineEndBeforeStart : IsLineEnd(at(offset - 1));
    };
    // Look for the first line start at or after the cut; where the last look ended is enough
    // when the cut has not moved.
    std::size_t from = std::max(cut, m_Start);
    if (!m_AtLineStart && cut == m_Cut) from = std::max(from, m_End);
    start = std::max(cut, m_Start);
    bool found = false;
    for (std::size_t p = from; p < total; ++p) {
      if (!IsLineEnd(at(p)) && lineEndBefore(p)) {
        start = p;
        found = true;
        break;
      }
    }
    m_LineEndBeforeStart = found || lineEndBefore(start);
    m_Cut = cut;
    m_AtLineStart = found;
  }
  Store(bytes, start);
}

char BoundedStreamTail::HeldByte(std::size_t offset) const {
  return m_Ring ? m_Text[(offset - m_Origin) % m_Limit] : m_Text[offset - m_Start];
}

void BoundedStreamTail::Store(std::string_view bytes, std::size_t start) {
  const std::size_t total = m_End + bytes.size();
  if (start >= m_End) {
    // Nothing held stays.
    m_Text.assign(bytes.substr(start - m_End));
    m_Ring = false;
  } else if (!m_Ring && start == m_Start) {
    m_Text.append(bytes);
  } else {
    // Bytes are dropped at the front: rather than moving what stays, the text becomes a ring of
    // m_Limit bytes, holding stream offset o at (o - m_Origin) % m_Limit.
    if (!m_Ring) {
      if (m_Text.capacity() < m_Limit) {
        std::string ring;
        ring.reserve(m_Limit);
        ring.assign(m_Text);
        m_Text.swap(ring);
      }
      m_Text.resize(m_Limit);
      m_Origin = m_Start;
      m_Ring = true;
    }
    const std::size_t at = (m_End - m_Origin) % m_Limit;
    const std::size_t first = std::min(bytes.size(), m_Limit - at);
    std::memcpy(m_Text.data() + at, bytes.data(), first);
    std::memcpy(m_Text.data(), bytes.data() + first, bytes.size() - first);
  }
  m_Start = start;
  m_End = total;
}

namespace {

// Swaps the `count` bytes at `a` with those at `b` (the two ranges do not overlap), eight at a
// time where it can.
void SwapBytes(char* a, char* b, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(a + i, &y, 8);
    std::memcpy(b + i, &x, 8);
  }
  for (; i < count; ++i) std::swap(a[i], b[i]);
}

// Rotates [first, last) in place so that the byte at `middle` comes first: the shorter side is
// swapped into its place and the rest rotated the same way (std::rotate moves byte by byte).
void RotateBytes(char* first, char* middle, char* last) {
  std::size_t left = static_cast<std::size_t>(middle - first), right = static_cast<std::size_t>(last - middle);
  while (left != 0 && right != 0) {
    if (left <= right) {
      SwapBytes(first, middle, left);  // A B1 B2 -> B1 A B2, B1 in place
      first += left;
      middle += left;
      right -= left;
    } else {
      SwapBytes(middle - right, middle, right);  // A1 A2 B -> A1 B A2, A2 in place
      last = middle;
      middle -= right;
      left -= right;
    }
  }
}

}  // namespace

const std::string& BoundedStreamTail::Text() const {
  if (m_Ring) {
    // In order again, in place.
    const std::size_t first = (m_Start - m_Origin) % m_Limit;
    RotateBytes(m_Text.data(), m_Text.data() + first, m_Text.data() + m_Text.size());
    m_Text.resize(m_End - m_Start);
    m_Ring = false;
  }
  return m_Text;
}

void BoundedStreamTail::Clear() {
  m_Text.clear();
  m_Ring = false;
  m_Origin = 0;
  m_Start = 0;
  m_End = 0;
  m_Cut = 0;
  m_AtLineStart = true;
  m_LineEndBeforeStart = false;
}

namespace {

// The first line end (CR or LF) at or after `from`, or the end of `bytes` when there is none.
std::size_t LineEnd(std::string_view bytes, std::size_t from) {
  const std::size_t size = bytes.size();
  const char* base = bytes.data() + from;
  const void* lf = std::memchr(base, '\n', size - from);
  const std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size - from;
  const void* cr = std::memchr(base, '\r', span);
  return from + (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - base) : span);
}

// One past the last line end of `bytes` at or after `from`; `from` when there is none.
std::size_t AfterLastLineEnd(std::string_view bytes, std::size_t from) {
  for (std::size_t i = bytes.size(); i > from; --i)
    if (IsLineEnd(bytes[i - 1])) return i;
  return from;
}

// The bytes are looked at in blocks of 64. For each block the look gives its anchors, as a mask
// (bit i stands for byte i of the block): the bytes where a marker may be found. Every marker
// holds an anchor: the colon that every marker but three ends with or holds, the "x" of
// "Exposing Mod", the quote that ends the map marker, the bracket that begins the ready marker.
// The anchors may hold more than these (the exact look comes after); the faster ways leave out
// the colons that follow no pair of bytes a marker ends with, so that nearly all blocks have
// none. The look also counts the lines the block ends: its line ends (CR, LF) that follow a byte
// that is not one.
constexpr std::size_t kBlock = 64;

bool IsAnchor(char c) { return c == ':' || c == 'x' || c == '\'' || c == '('; }

// One block of `count` bytes, byte by byte; `lineEndBefore`: the byte before it ends a line (or
// the block begins the bytes).
std::uint64_t AnchorsOfShortBlock(const char* bytes, std::size_t count, bool lineEndBefore, std::size_t& lines) {
  std::uint64_t anchors = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool lineEnd = IsLineEnd(bytes[i]);
    if (lineEnd && !lineEndBefore) ++lines;
    lineEndBefore = lineEnd;
    if (IsAnchor(bytes[i])) anchors |= std::uint64_t{1} << i;
  }
  return anchors;
}

std::size_t PopCount(std::uint64_t bits) {
  // Without the instruction, std::popcount is a library call; this is the same sum inline.
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

#if defined(__SSE2__)
// The vector ways take `blocks` whole blocks and look at the byte before the first one.
void AnchorsOfBlocksSse2(const char* bytes, std::size_t blocks, std::uint64_t* anchors, std::size_t& lines) {
  std::uint64_t lineEndBefore = IsLineEnd(bytes[-1]) ? 1 : 0;
  for (std::size_t block = 0; block < blocks; ++block, bytes += kBlock) {
    std::uint64_t ends = 0, found = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
      const __m128i lineEnds = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      const __m128i marks =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')), _mm_cmpeq_epi8(v, _mm_set1_epi8('x'))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('('))));
      const int shift = 16 * part;
      ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(lineEnds))) << shift;
      found |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(marks))) << shift;
    }
    lines += PopCount(ends & ~(ends << 1 | lineEndBefore));
    lineEndBefore = ends >> 63;
    anchors[block] = found;
  }
}

// With SSSE3 or AVX2, a byte's kinds come from two tables, looked up by its low and its high
// four bits: a kind is a bit both entries hold, so each kind is a set of bytes whose halves pair
// freely (the sets marked "+" hold a few more bytes than named; they only let more through).
// The first table gives the byte's own kinds and its kind as the byte before a colon:
//   0x80 CR, LF; 0x40 colon; 0x20 quote, bracket; 0x10 r; 0x08 d; 0x04 t; 0x02 e; 0x01 w, n (+g, ~)
// The second gives "x" (0x80) and, as the byte two before a colon, the kinds of the first table
// it pairs with in a marker ("or", "er", "ed", "st", "at", "re", "ow", "on"):
//   0x10 o, e; 0x08 e; 0x04 s, a (+c, q); 0x02 r; 0x01 o
// A colon is an anchor when the two bytes before it share a kind. The kinds of a vector's
// bytes, moved up by one or two bytes, are those of the bytes before; the vector before the
// first block is looked up too (there must be as many bytes before it).
#define HW_KIND_TABLES(set, broadcast)                                                                          \
  const auto ownLow = broadcast(_mm_setr_epi8(0, 0, 0x10, 0, 0x0C, 0x02, 0, 0x21, 0x20, 0, static_cast<char>(0xC0), \
                                              0, 0, static_cast<char>(0x80), 0x01, 0));                         \
  const auto ownHigh =                                                                                          \
      broadcast(_mm_setr_epi8(static_cast<char>(0x80), 0, 0x20, 0x40, 0, 0, 0x0B, 0x15, 0, 0, 0, 0, 0, 0, 0, 0)); \
  const auto pairLow =                                                                                          \
      broadcast(_mm_setr_epi8(0, 0x04, 0x02, 0x04, 0, 0x18, 0, 0, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0x11)); \
  const auto pairHigh =                                                                                         \
      broadcast(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0x1D, static_cast<char>(0x86), 0, 0, 0, 0, 0, 0, 0, 0));         \
  const auto lowFour = set(0x0F);                                                                               \
  const auto pairKinds = set(0x1F)

__attribute__((target("ssse3"))) void AnchorsOfBlocksSsse3(const char* bytes, std::size_t blocks,
                                                            std::uint64_t* anchors, std::size_t& lines) {
  HW_KIND_TABLES(_mm_set1_epi8, );
  const auto kinds = [&](__m128i v, __m128i& own, __m128i& pair) __attribute__((target("ssse3"))) {
    const __m128i low = _mm_and_si128(v, lowFour);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), lowFour);
    own = _mm_and_si128(_mm_shuffle_epi8(ownLow, low), _mm_shuffle_epi8(ownHigh, high));
    pair = _mm_and_si128(_mm_shuffle_epi8(pairLow, low), _mm_shuffle_epi8(pairHigh, high));
  };
  __m128i lastOwn, lastPair;
  kinds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - 16)), lastOwn, lastPair);
  for (std::size_t block = 0; block < blocks; ++block, bytes += kBlock) {
    std::uint64_t found = 0, ended = 0;
    for (int part = 0; part < 4; ++part) {
      __m128i own, pair;
      kinds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part)), own, pair);
      const __m128i before = _mm_alignr_epi8(own, lastOwn, 15);
      const __m128i twoBefore = _mm_alignr_epi8(pair, lastPair, 14);
      lastOwn = own;
      lastPair = pair;
      const __m128i unpaired =
          _mm_cmpeq_epi8(_mm_and_si128(_mm_and_si128(before, twoBefore), pairKinds), _mm_setzero_si128());
      // A kind moved up to the byte's top bit, where the byte mask reads it (a 16-bit shift
      // carries bits into the next byte's low bits, which are never read).
      const unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(own, 1))) &
                              ~static_cast<unsigned>(_mm_movemask_epi8(unpaired));
      const unsigned marks = colons | static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(own, 2))) |
                             static_cast<unsigned>(_mm_movemask_epi8(pair));
      const int shift = 16 * part;
      found |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(marks)) << shift;
      ended |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_andnot_si128(before, own))))
               << shift;
    }
    lines += PopCount(ended);
    anchors[block] = found;
  }
}

__attribute__((target("avx2,popcnt"))) void AnchorsOfBlocksAvx2(const char* bytes, std::size_t blocks,
                                                                std::uint64_t* anchors, std::size_t& lines) {
  HW_KIND_TABLES(_mm256_set1_epi8, _mm256_broadcastsi128_si256);
  const auto kinds = [&](__m256i v, __m256i& own, __m256i& pair) __attribute__((target("avx2"))) {
    const __m256i low = _mm256_and_si256(v, lowFour);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowFour);
    own = _mm256_and_si256(_mm256_shuffle_epi8(ownLow, low), _mm256_shuffle_epi8(ownHigh, high));
    pair = _mm256_and_si256(_mm256_shuffle_epi8(pairLow, low), _mm256_shuffle_epi8(pairHigh, high));
  };
  __m256i lastOwn, lastPair;
  kinds(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 32)), lastOwn, lastPair);
  for (std::size_t block = 0; block < blocks; ++block, bytes += kBlock) {
    std::uint32_t found[2];
    for (int part = 0; part < 2; ++part) {
      __m256i own, pair;
      kinds(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part)), own, pair);
      // Moved up across the vector's two halves.
      const __m256i before = _mm256_alignr_epi8(own, _mm256_permute2x128_si256(lastOwn, own, 0x21), 15);
      const __m256i twoBefore = _mm256_alignr_epi8(pair, _mm256_permute2x128_si256(lastPair, pair, 0x21), 14);
      lastOwn = own;
      lastPair = pair;
      const __m256i unpaired =
          _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_and_si256(before, twoBefore), pairKinds), _mm256_setzero_si256());
      const std::uint32_t colons = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(own, 1))) &
                                   ~static_cast<std::uint32_t>(_mm256_movemask_epi8(unpaired));
      found[part] = colons | static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(own, 2))) |
                    static_cast<std::uint32_t>(_mm256_movemask_epi8(pair));
      lines += static_cast<std::size_t>(
          __builtin_popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(before, own)))));
    }
    anchors[block] = found[0] | static_cast<std::uint64_t>(found[1]) << 32;
  }
}
#undef HW_KIND_TABLES

#endif

ServerLogScan FastestServerLogScan() {
#if defined(__SSE2__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ServerLogScan::Avx2;
  if (__builtin_cpu_supports("ssse3")) return ServerLogScan::Ssse3;
  return ServerLogScan::Sse2;
#else
  return ServerLogScan::Bytes;
#endif
}

std::atomic<ServerLogScan>& ChosenScan() {
  static std::atomic<ServerLogScan> scan{FastestServerLogScan()};
  return scan;
}

// The anchors of `blocks` whole blocks from `bytes` on, which has at least 32 bytes before it,
// and the count of the lines they end.
void AnchorsOfBlocks(const char* bytes, std::size_t blocks, std::uint64_t* anchors, std::size_t& lines) {
  switch (ChosenScan().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
    case ServerLogScan::Avx2:
      return AnchorsOfBlocksAvx2(bytes, blocks, anchors, lines);
    case ServerLogScan::Ssse3:
      return AnchorsOfBlocksSsse3(bytes, blocks, anchors, lines);
    case ServerLogScan::Sse2:
      return AnchorsOfBlocksSse2(bytes, blocks, anchors, lines);
#endif
    default:
      for (std::size_t block = 0; block < blocks; ++block) {
        const char* at = bytes + block * kBlock;
        anchors[block] = AnchorsOfShortBlock(at, kBlock, IsLineEnd(at[-1]), lines);
      }
  }
}

bool MatchesAt(std::string_view bytes, std::size_t at, std::string_view marker) {
  return at <= bytes.size() && bytes.size() - at >= marker.size() &&
         std::memcmp(bytes.data() + at, marker.data(), marker.size()) == 0;
}

// The pairs of bytes that stand right before the colon of a marker, as a set of 16-bit values
// (first byte high): one look tells most colons apart from those of a marker.
class ColonPairs {
 public:
  constexpr ColonPairs() {
    for (const char* pair : {"or", "er", "ed", "st", "at", "re", "ow", "on"}) {
      const unsigned value = static_cast<unsigned char>(pair[0]) << 8 | static_cast<unsigned char>(pair[1]);
      m_Bits[value >> 6] |= std::uint64_t{1} << (value & 63);
    }
  }
  bool Holds(char first, char second) const {
    const unsigned value = static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
    return (m_Bits[value >> 6] >> (value & 63) & 1) != 0;
  }

 private:
  std::uint64_t m_Bits[1024] = {};
};

constexpr ColonPairs kColonPairs;

// True when a marker (of a rule, the map or the ready marker) holds the anchor at `at`. A marker
// holds no line end, so one found in `bytes` lies wholly in the line of the anchor.
inline bool MarkerAt(std::string_view bytes, std::size_t at) {
  switch (bytes[at]) {
    case ':':
      return at >= 2 && kColonPairs.Holds(bytes[at - 2], bytes[at - 1]) && RuleOfColon(bytes, at) < 5;
    case 'x':
      return at > 0 && bytes[at - 1] == 'E' && MatchesAt(bytes, at - 1, kModMarker);
    case '\'':
      return at + 1 >= ServerLogParser::kMapMarker.size() &&
             MatchesAt(bytes, at + 1 - ServerLogParser::kMapMarker.size(), ServerLogParser::kMapMarker);
    case '(':
      return MatchesAt(bytes, at, ServerLogParser::kReadyMarker);
    default:
      return false;
  }
}

}  // namespace

std::vector<ServerLogScan> AvailableServerLogScans() {
  std::vector<ServerLogScan> scans;
  for (const ServerLogScan scan : {ServerLogScan::Bytes, ServerLogScan::Sse2, ServerLogScan::Ssse3, ServerLogScan::Avx2})
    if (scan <= FastestServerLogScan()) scans.push_back(scan);
  return scans;
}

void UseServerLogScan(ServerLogScan scan) { ChosenScan().store(std::min(scan, FastestServerLogScan())); }

ServerLogNews ServerLogParser::Feed(std::string_view bytes, std::size_t following) {
  ServerLogNews news;
  m_ServerLogText.Append(bytes, following);
  std::size_t pos = 0;
  if (m_SkippingLine || !m_PendingLine.empty()) pos = FinishCarriedLine(bytes, news);
  // Every line that ends in these bytes, then the unfinished last one.
  const std::size_t rest = AfterLastLineEnd(bytes, pos);
  if (rest > pos) ClassifyCompleteLines(bytes.substr(pos, rest - pos), news);
  if (rest < bytes.size()) {
    const std::string_view line = bytes.substr(rest);
    if (line.size() > m_Limits.pendingLine) {
      // The line outgrows the limit: its first bytes are the line, the rest is skipped.
      ClassifyLine(line.substr(0, m_Limits.pendingLine), news);
      ++news.completeLines;
      m_SkippingLine = true;
    } else {
      m_PendingLine.assign(line);
    }
  }
  return news;
}

std::size_t ServerLogParser::FinishCarriedLine(std::string_view bytes, ServerLogNews& news) {
  const std::size_t size = bytes.size();
  std::size_t end = LineEnd(bytes, 0);
  if (!m_SkippingLine) {
    const std::size_t room = m_Limits.pendingLine - m_PendingLine.size();
    if (end <= room) {
      m_PendingLine.append(bytes.substr(0, end));
      if (end == size) return size;  // still no line end
      ClassifyLine(m_PendingLine, news);
      ++news.completeLines;
      m_PendingLine.clear();
      return end;
    }
    // The line outgrows the limit: its first bytes are the line, the rest is skipped.
    m_PendingLine.append(bytes.substr(0, room));
    ClassifyLine(m_PendingLine, news);
    ++news.completeLines;
    m_PendingLine.clear();
    m_SkippingLine = true;
  }
  // The rest of a line that was cut: nothing of it counts.
  if (end == size) return size;
  m_SkippingLine = false;
  return end;
}

void ServerLogParser::ClassifyCompleteLines(std::string_view bytes, ServerLogNews& news) {
  // Most lines hold no marker: they are only counted, by their line ends. A line is looked at
  // on its own only where an anchor turns out to be part of a marker. The anchors are found for
  // a run of blocks at a time; the first and the last block byte by byte (the vector ways look
  // at bytes before a block and take whole blocks).
  constexpr std::size_t kRun = 64;
  std::uint64_t run[kRun];
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t lines = 0;
  std::size_t lookedAtUpTo = 0;  // the lines before this offset were classified already
  for (std::size_t first = 0; first < size;) {
    std::size_t blocks = 1;
    if (first == 0 || size - first < kBlock) {
      run[0] = AnchorsOfShortBlock(data + first, std::min(kBlock, size - first), first == 0 || IsLineEnd(data[first - 1]),
                                   lines);
    } else {
      blocks = std::min(kRun, (size - first) / kBlock);
      AnchorsOfBlocks(data + first, blocks, run, lines);
    }
    for (std::size_t i = 0; i < blocks; ++i) {
      for (std::uint64_t anchors = run[i]; anchors != 0; anchors &= anchors - 1) {
        const std::size_t at = first + i * kBlock + static_cast<std::size_t>(std::countr_zero(anchors));
        if (at < lookedAtUpTo || !MarkerAt(bytes, at)) continue;
        std::size_t start = at;
        while (start > 0 && !IsLineEnd(data[start - 1])) --start;
        const std::size_t end = LineEnd(bytes, at);  // the bytes end with a line end
        ClassifyLine(bytes.substr(start, std::min(end - start, m_Limits.pendingLine)), news);
        lookedAtUpTo = end;
      }
    }
    first += blocks * kBlock;
  }
  news.completeLines += lines;
}

void ServerLogParser::ClassifyLine(std::string_view line, ServerLogNews& news) {
  const auto appendFiltered = [&](std::string& text) {
    AppendBounded(text, line, m_Limits.filtered);
    AppendBounded(text, "\r\n", m_Limits.filtered);
  };
  switch (ClassifyServerLogLine(line)) {
    case LogLineClass::Error:
      appendFiltered(m_ErrorLogText);
      break;
    case LogLineClass::Player:
      appendFiltered(m_PlayerLogText);
      if (line.find(kJoinMarker) != std::string_view::npos) {
        m_ConnectedPlayers.insert(PlayerNameAfter(line, kJoinMarker));
        news.playerEventLines.emplace_back(line);
      } else if (line.find(kLeaveMarker) != std::string_view::npos) {
        m_ConnectedPlayers.erase(PlayerNameAfter(line, kLeaveMarker));
        news.playerEventLines.emplace_back(line);
      }
      break;
    case LogLineClass::Chat:
      appendFiltered(m_ChatLogText);
      break;
    case LogLineClass::Mod:
      appendFiltered(m_ModLogText);
      break;
    case LogLineClass::None:
      break;
  }
  if (const std::size_t at = line.find(kMapMarker); at != std::string_view::npos) {
    const std::size_t from = at + kMapMarker.size();
    const std::size_t quote = line.find('\'', from);
    if (quote != std::string_view::npos) {
      m_LastMapName.assign(line.substr(from, quote - from));
      if (news.firstMapName.empty()) news.firstMapName = m_LastMapName;
    }
  }
  if (line.find(kReadyMarker) != std::string_view::npos) news.readyMarker = true;
}

void ServerLogParser::Reset() {
  m_ServerLogText.Clear();
  m_ErrorLogText.clear();
  m_PlayerLogText.clear();
  m_ChatLogText.clear();
  m_ModLogText.clear();
  m_PendingLine.clear();
  m_SkippingLine = false;
  m_ConnectedPlayers.clear();
  m_LastMapName.clear();
}

std::string ServerLogParser::PlayerSummary() const {
  std::string text = "Players currently connected\r\n";
  if (m_ConnectedPlayers.empty()) {
    text = "No player connected\r\n";
  } else {
    for (const std::string& name : m_ConnectedPlayers) text += "- " + name + "\r\n";
  }
  text += "-=-=-=-=-\r\n";
  return text;
}

}  // namespace hw
