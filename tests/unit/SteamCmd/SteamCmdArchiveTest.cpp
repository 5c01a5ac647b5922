// The zip reader used to unpack the downloaded SteamCMD archive: stored and deflated entries
// (fixed and dynamic Huffman blocks, from archives made by another zip writer), clear failures
// for damaged or unsupported archives, and the ceiling on what an entry may state and hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/printf.h>

#include <string>
#include <vector>

#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"

namespace {

using namespace std::string_literals;

// A zip writer for stored entries, with knobs to damage what it writes.
struct ZipEntry {
  std::string name;
  std::string data;
  // Written into both headers as given while deflate is false, and the data goes out untouched. A
  // test can thus label any bytes with any method: 8 with hand-made bytes gives a broken deflate
  // stream, 14 gives a method the reader refuses.
  std::uint16_t method = 0;
  // General purpose flags of the zip headers; bit 0 marks an entry as encrypted, though the data
  // itself stays plain here.
  std::uint16_t flags = 0;
  std::int64_t crcDelta = 0;      // added to the true CRC
  std::int64_t sizeDelta = 0;     // added to the stated uncompressed size
  bool deflate = false;           // `data` is written deflated (method 8), CRC and size are of `data`
};

// Compresses in one call. The negative window bits make zlib leave out its own header and
// checksum, because a zip entry holds the bare deflate stream. The checks are EXPECT rather than
// ASSERT because ASSERT needs a function that returns void.
std::string RawDeflate(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for these settings, so the single Z_FINISH call below
  // has room to reach Z_STREAM_END. The unused tail is cut off with total_out.
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Zip numbers are stored low byte first, and bits above the sixteenth are dropped. Put32 builds on
// this: 0x04034b50 goes out as 50 4b 03 04, which begins with the letters "PK".
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One pass over the entries fills two buffers: `out` gets each local header with its data,
// `directory` the matching central record. The directory and the end record follow once all
// offsets are known. Both headers carry the same, possibly falsified, CRC and size, so a reader
// sees the damage whichever header it trusts.
std::string MakeZip(const std::vector<ZipEntry>& entries, const std::string& comment = "") {
  std::string out, directory;
  for (const ZipEntry& e : entries) {
    // Taken before the local header is appended, since the central record must point at the start
    // of that header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const auto crc = static_cast<std::uint32_t>(hw::Crc32(e.data) + e.crcDelta);
    // The sum wraps and is then cut to 32 bits, so a negative delta works: 1048576 bytes with a
    // delta of 1000 - 1048576 state 1000. The CRC above is cut to 32 bits in the same way.
    const auto size = static_cast<std::uint32_t>(e.data.size() + e.sizeDelta);
    const std::string written = e.deflate ? RawDeflate(e.data) : e.data;
    // The true length of what is written, which no delta touches. A stored entry with a sizeDelta
    // therefore states two different sizes.
    const auto compressed = static_cast<std::uint32_t>(written.size());
    const std::uint16_t method = e.deflate ? 8 : e.method;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, method);
    Put32(out, 0);  // time and date
    Put32(out, crc);
    Put32(out, compressed);
    Put32(out, size);
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    // The data must follow the name directly, as the extra field length just written is 0.
    out += e.name + written;

    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, e.flags);
    Put16(directory, method);
    Put32(directory, 0);
    Put32(directory, crc);
    Put32(directory, compressed);
    Put32(directory, size);
    Put16(directory, static_cast<std::uint32_t>(e.name.size()));
    Put32(directory, 0);  // extra and comment lengths
    Put32(directory, 0);  // disk, internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += e.name;
  }
  // Must be read before the directory is appended, because the end record states where the
  // directory begins.
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  // Two 16-bit disk numbers, both 0, written as one value.
  Put32(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  // The comment length closes the fixed 22 bytes of the end record; the comment itself comes last
  // in the archive.
  Put16(out, static_cast<std::uint32_t>(comment.size()));
  return out + comment;
}

// Made by another zip writer: "readme.txt" and "steamcmd.exe" (a fixed-Huffman block).
const std::string kFixedHuffmanZip(
      "\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x58\x7e\x15\x1c\x20\x0e\x00"
      "\x00\x00\x0c\x00\x00\x00\x0a\x00\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74"
      "\xcb\xcb\x2f\x51\x28\xc9\xc8\x2c\x56\xc8\xcf\x4b\x05\x00\x50\x4b\x03\x04\x14\x00"
      "\x00\x00\x08\x00\x00\x00\x21\x58\x23\xfc\xff\x18\x18\x00\x00\x00\x22\x00\x00\x00"
      "\x0c\x00\x00\x00\x73\x74\x65\x61\x6d\x63\x6d\x64\x2e\x65\x78\x65\x2b\x2e\x49\x4d"
      "\xcc\x4d\xce\x4d\x51\x28\x4e\xac\x2c\x56\xc8\x48\xcd\xc9\xc9\xd7\x41\xa1\x14\x01"
      "\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x58\x7e\x15\x1c\x20"
      "\x0e\x00\x00\x00\x0c\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x80\x01\x00\x00\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b\x01\x02"
      "\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x58\x23\xfc\xff\x18\x18\x00\x00\x00"
      "\x22\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x36\x00"
      "\x00\x00\x73\x74\x65\x61\x6d\x63\x6d\x64\x2e\x65\x78\x65\x50\x4b\x05\x06\x00\x00"
      "\x00\x00\x02\x00\x02\x00\x72\x00\x00\x00\x78\x00\x00\x00\x00\x00",
    256);
// What "steamcmd.exe" in the archive above must unpack to, byte for byte.
const std::string kFixedHuffmanText = "steamcmd says hello, hello, hello!";

// Made by another zip writer: "bin/steamcmd.exe" (a dynamic-Huffman block).
const std::string kDynamicHuffmanZip(
      "\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x58\x56\xbc\x22\x40\xc6\x01"
      "\x00\x00\x58\x0e\x00\x00\x10\x00\x00\x00\x62\x69\x6e\x2f\x73\x74\x65\x61\x6d\x63"
      "\x6d\x64\x2e\x65\x78\x65\x9d\xd6\x3b\x6a\x1d\x41\x10\x85\xe1\xdc\xe0\x3d\x74\x38"
      "\x02\x73\xdc\xf5\xec\x6e\xef\x43\x0b\x10\x5c\x21\x0c\x46\x57\x48\x02\x7b\xf9\xae"
      "\x8a\x9c\x9a\x93\x4c\x34\x7f\xd0\xcc\x37\x55\xfd\xf8\x76\x7b\xfa\x7c\x1e\x1f\x9f"
      "\xfd\xbc\xe6\x9f\x94\x87\x71\xbb\xff\x7e\xfd\x75\x7f\xba\xfd\x7c\x7d\xf9\x36\xde"
      "\xde\xef\x2f\xef\xcf\x1f\x1f\x3f\xc6\xc4\x9c\xf5\xca\xf8\x3e\x3c\xf2\xe1\xeb\x97"
      "\xc7\xff\x4f\x05\x73\x8d\xcb\x98\x54\x21\x3e\xae\x64\x52\x83\xca\xb8\x0e\x93\x3a"
      "\x74\x8f\x4b\x94\x69\x03\x16\xd5\x06\xd3\x26\x5c\xab\xdd\x4c\xbb\xe0\x67\x5c\x75"
      "\x64\xa2\xdd\x88\xac\xd6\x99\xf6\x20\xad\xda\x45\xc1\x98\x58\x85\xca\x38\x55\x82"
      "\xd5\xac\x28\x57\xa2\xd8\x05\xcb\x28\x59\x62\x38\x45\xcb\x28\x5b\xe2\x38\x85\xcb"
      "\x29\x5c\x12\x98\xa5\xcb\x29\x5d\x92\x28\xd2\x97\x53\xbc\x64\x41\xca\x57\x50\xbe"
      "\x64\x43\x0b\x58\x50\xc0\xe4\xa0\xbe\xf1\x15\x94\x30\x9d\xf0\x12\x96\x94\x30\x15"
      "\x78\x09\x4b\x6e\x72\x29\xa2\x47\x17\x25\x4c\x0d\x59\xc2\x92\x12\xa6\x8e\x2c\x61"
      "\x8b\x12\xa6\x81\x55\xc2\x16\x25\x4c\x13\xbb\x84\x2d\x4a\x98\x2e\xec\x12\xb6\x29"
      "\x61\xba\x71\x4a\xd8\xa6\x84\xe9\xc1\x2c\x61\x9b\x12\x66\x13\x52\xc2\x0e\x25\xcc"
      "\x04\x52\xc2\x0e\x25\xcc\x14\x35\xb2\xaf\xc3\x6d\x47\x83\xf5\x7a\xa4\x84\x99\xc3"
      "\x7a\x41\x4e\x8a\x98\x05\xbc\x57\xe4\xa4\x8c\x59\x22\x7a\x49\x4e\x0a\x99\x2d\x44"
      "\x21\x13\xa1\x94\xd9\x46\xfd\xcf\x55\x53\xcc\xec\x60\x59\xd7\x94\x33\x9f\xd8\xb3"
      "\x2f\x25\x14\x34\x17\x14\xef\xaa\x29\x69\xae\x38\xde\x35\x45\xcd\x0d\x53\xba\xe6"
      "\xee\x62\x8e\xd9\xd6\x8c\xb2\xe6\x01\x69\x6b\x46\x59\xf3\x84\xb6\x35\xa3\xac\xf9"
      "\x82\xb6\x35\xa7\xac\xf9\x86\xb5\x35\xa7\xac\xf9\x81\xb7\x35\xa7\xac\xc5\x44\xb4"
      "\xb5\xa0\xac\x85\x20\xda\x5a\x50\xd6\x42\x91\x6d\x2d\x28\x6b\x61\x58\x6d\x2d\x28"
      "\x6b\xe1\x58\x6d\x2d\xb9\x9b\x7f\x60\xb7\xb5\xa4\xac\x45\xe2\xb4\xb5\xa4\xac\xc5"
      "\xc2\x69\x6b\x8b\xb2\x16\x1b\xb3\xad\x2d\xca\x5a\x1c\x48\x5b\x5b\xff\xac\xfd\x05"
      "\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x58\x56\xbc\x22\x40"
      "\xc6\x01\x00\x00\x58\x0e\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x80\x01\x00\x00\x00\x00\x62\x69\x6e\x2f\x73\x74\x65\x61\x6d\x63\x6d\x64\x2e\x65"
      "\x78\x65\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x3e\x00\x00\x00\xf4\x01"
      "\x00\x00\x00\x00",
    584);
// Rebuilds the content of the archive above, so the format string and the numbers must stay in
// step with those bytes. The product is taken before the remainder: i = 15 gives 105 % 100 = 5 and
// the line says "progress: 15.05 (45 / 456)".
std::string DynamicHuffmanText() {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += fmt::sprintf("Update state (0x61) downloading, progress: %d.%02d (%d / 456)\r\n", i, i * 7 % 100, i * 3);
  return text;
}

// The published check value of the zip CRC-32. MakeZip takes its CRCs from the same hw::Crc32, so
// a mistake in that function could cancel out between writer and reader; this constant does not
// depend on it.
TEST(SteamCmdArchiveTest, Crc32OfTheCheckString) { EXPECT_EQ(hw::Crc32("123456789"), 0xCBF43926u); }

TEST(SteamCmdArchiveTest, ExtractsEntriesOfEveryKind) {
  struct Case {
    const char* what;
    std::string archive;
    std::string name;
    std::string expected;
  };
  // The s suffix keeps the embedded zero bytes, where a plain literal would end at the first one.
  // The result is 10 + 300 + 4 = 314 bytes.
  const std::string binary = "MZ\x90\0\x03\0\0\0\xff\xff"s + std::string(300, '\0') + "PE\0\0"s;
  // In the root entry case the folder's file comes first, so taking the first match would yield
  // "old". The archive comment holds the end record's signature only 19 bytes before the end, too
  // few for the 22-byte record, so settling for the last signature would fail.
  const std::vector<Case> cases = {
      {"stored, among others", MakeZip({{"readme.txt", "read me"}, {"steamcmd.exe", binary}, {"z.txt", "z"}}),
       "steamcmd.exe", binary},
      {"stored, name in other case", MakeZip({{"SteamCMD.EXE", binary}}), "steamcmd.exe", binary},
      {"stored, below a folder", MakeZip({{"bin/steamcmd.exe", binary}}), "steamcmd.exe", binary},
      {"root entry wins over a folder", MakeZip({{"old/steamcmd.exe", "old"}, {"steamcmd.exe", "new"}}),
       "steamcmd.exe", "new"},
      {"stored, empty file", MakeZip({{"steamcmd.exe", ""}}), "steamcmd.exe", ""},
      {"with an archive comment", MakeZip({{"steamcmd.exe", binary}}, "PK\x05\x06 in the comment"), "steamcmd.exe",
       binary},
      {"deflate, fixed Huffman", kFixedHuffmanZip, "steamcmd.exe", kFixedHuffmanText},
      {"deflate, dynamic Huffman", kDynamicHuffmanZip, "steamcmd.exe", DynamicHuffmanText()},
  };
  for (const Case& c : cases) {
    // Starts with old text so that the empty file case proves the content is replaced rather than
    // left alone or appended to.
    std::string content = "stale", error;
    EXPECT_TRUE(hw::ExtractZipEntry(c.archive, c.name, content, error)) << c.what << ": " << error;
    EXPECT_EQ(content, c.expected) << c.what;
  }
}

TEST(SteamCmdArchiveTest, DamagedOrUnsupportedArchivesFailClearly) {
  struct Case {
    const char* what;
    std::string archive;
    const char* reason;  // a part of the error text
  };
  const std::string good = MakeZip({{"steamcmd.exe", "program bytes"}});
  std::string badDeflate = kDynamicHuffmanZip;
  // Index 60 lies past the 30-byte local header and the 16 characters of the name. The XOR with a
  // nonzero value is certain to change the byte.
  badDeflate[60] = static_cast<char>(badDeflate[60] ^ 0x5A);  // inside the compressed data
  // Method 8 without `deflate` writes the single byte as it stands. Its low three bits, 011,
  // announce a final block with fixed Huffman codes; the five bits left are fewer than the
  // shortest such code, which has seven.
  std::string shortDeflate = MakeZip({{"steamcmd.exe", "\x03"s, 8}});  // a stream that ends early
  // The two cuts hit different checks. Without its last 5 bytes the end record is incomplete.
  // Without the first 40 bytes it is whole, but still states a directory offset of 30 + 12 + 13 =
  // 55, while the directory now starts at 15.
  const std::vector<Case> cases = {
      {"empty", "", "not a zip archive"},
      {"HTML error page", "<html><body>Not Found</body></html>", "not a zip archive"},
      {"cut off at the end", good.substr(0, good.size() - 5), "not a zip archive"},
      {"cut off before the directory", good.substr(40), "damaged"},
      {"entry missing", MakeZip({{"readme.txt", "x"}}), "no file named steamcmd.exe"},
      {"CRC wrong", MakeZip({{"steamcmd.exe", "program bytes", 0, 0, 1}}), "CRC"},
      {"stored sizes differ", MakeZip({{"steamcmd.exe", "program bytes", 0, 0, 0, 3}}), "sizes differ"},
      {"other compression method", MakeZip({{"steamcmd.exe", "xx", 14}}), "unsupported compression method 14"},
      {"encrypted", MakeZip({{"steamcmd.exe", "xx", 0, 1}}), "encrypted"},
      {"deflate stream damaged", badDeflate, "damaged"},
      {"deflate stream ends early", shortDeflate, "ends early"},
  };
  for (const Case& c : cases) {
    std::string content, error;
    EXPECT_FALSE(hw::ExtractZipEntry(c.archive, "steamcmd.exe", content, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // A wrong CRC can only be noticed once the data has been unpacked, so this also demands that
    // nothing unpacked is handed out on failure.
    EXPECT_EQ(content, "") << c.what;
  }
}

// A stored block is a header byte, a 16-bit length and its complement, low byte first: length 3 is
// 03 00 followed by fc ff. The literals are split before "abc" and "de" because those letters
// would otherwise be read as part of the hex escape.
TEST(SteamCmdArchiveTest, InflateHandlesStoredBlocksAndRefusesMoreThanStated) {
  // Two stored blocks, the second one final.
  const std::string stream = "\x00\x03\x00\xfc\xff" "abc" "\x01\x02\x00\xfd\xff" "de"s;
  std::string out, error;
  ASSERT_TRUE(hw::Inflate(stream, 5, out, error)) << error;
  EXPECT_EQ(out, "abcde");
  // One byte below the 3 + 2 the stream holds. The first block fits and only the second passes the
  // limit, yet `out`, still "abcde" from the call before, must come back empty.
  EXPECT_FALSE(hw::Inflate(stream, 4, out, error));
  EXPECT_NE(error.find("more data"), std::string::npos) << error;
  EXPECT_EQ(out, "");

  // A stored block whose length check fails, and a reserved block type.
  EXPECT_FALSE(hw::Inflate("\x01\x03\x00\x00\x00" "abc"s, 100, out, error));
  EXPECT_NE(error.find("stored block lengths"), std::string::npos) << error;
  // 0x07 sets the final bit and both type bits; type 3 is the reserved one.
  EXPECT_FALSE(hw::Inflate("\x07"s, 100, out, error));
  EXPECT_NE(error.find("block type"), std::string::npos) << error;
}

// A zip of about a megabyte must never make the reader hold more than the ceiling: what an
// entry states is checked before anything is inflated, and inflating stops as soon as the
// output passes what the entry states.
TEST(SteamCmdArchiveTest, EntriesBeyondTheCeilingAreRefused) {
  const std::string zeros(1u << 20, '\0');  // deflates to about a kilobyte
  constexpr std::size_t kCeiling = 64u << 10;
  struct Case {
    const char* what;
    std::string archive;
    std::size_t ceiling;
    const char* reason;  // nullptr: extracted
  };
  // The first case holds 2 bytes but states 4294967295, so its sizes differ as well; the expected
  // text requires the ceiling to be checked first. The third states 1000, which passes the ceiling
  // and leaves the stop to inflating. The fourth states 7 + 5 = 12 bytes for 7. The last shows
  // that the ceiling itself is still allowed.
  const std::vector<Case> cases = {
      {"a stored entry that states 4 GiB", MakeZip({{"steamcmd.exe", "MZ", 0, 0, 0, 0xFFFFFFFFll - 2}}),
       hw::kSteamCmdArchiveCeiling, "states 4294967295 bytes (4096 MB), more than the 33554432 bytes (32 MB)"},
      {"a deflated megabyte that states a megabyte", MakeZip({{"steamcmd.exe", zeros, 0, 0, 0, 0, true}}), kCeiling,
       "states 1048576 bytes (1 MB), more than the 65536 bytes"},
      {"a deflated megabyte that states 1000 bytes",
       MakeZip({{"steamcmd.exe", zeros, 0, 0, 0, 1000 - static_cast<std::int64_t>(zeros.size()), true}}), kCeiling,
       "more data than the archive states"},
      {"a deflated entry that states more than it holds", MakeZip({{"steamcmd.exe", "MZ data", 0, 0, 0, 5, true}}),
       kCeiling, "less data than the archive states"},
      {"a deflated entry with a wrong CRC", MakeZip({{"steamcmd.exe", "MZ data", 0, 0, 1, 0, true}}), kCeiling, "CRC"},
      {"a deflated entry of exactly the ceiling", MakeZip({{"steamcmd.exe", std::string(kCeiling, 'a'), 0, 0, 0, 0, true}}),
       kCeiling, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = "stale", error;
    const bool extracted = hw::ExtractZipEntry(c.archive, "steamcmd.exe", content, error, c.ceiling);
    if (!c.reason) {
      EXPECT_TRUE(extracted) << error;
      // Compares with the ceiling because the one case without a reason fills it exactly; a
      // smaller entry added as a success would fail here.
      EXPECT_EQ(content.size(), c.ceiling);
      // Needed because the search below must not be given a null reason.
      continue;
    }
    EXPECT_FALSE(extracted);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(content, "");
  }
}

}  // namespace
