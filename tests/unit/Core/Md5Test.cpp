// The MD5 digest against the test suite of RFC 1321, fed whole and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "Core/String/Md5.h"

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

const Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321TestSuite) {
  for (const Vector& v : kRfc1321Suite) EXPECT_EQ(kv::Md5::HexOf(v.message, false), v.digest) << v.message;
  // The default is upper case; the table is lower case, hence the false above.
  EXPECT_EQ(kv::Md5::HexOf("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, PiecesGiveTheSameDigestAsTheWhole) {
  // Lengths around the 56- and 64-byte block edges, fed in every split.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    // Padding adds at least nine bytes, 0x80 and an 8-byte length, so 55 bytes fill one block
    // exactly and 56 need a second; 119 and 120 are the same edge one block on.
    std::string message;
    // The characters repeat every 90, not every 64, so the two blocks of the 128-byte message
    // differ and mixing them up would change the digest.
    for (std::size_t i = 0; i < length; ++i) message += static_cast<char>('!' + i % 90);
    const kv::Md5::Digest whole = kv::Md5::Of(message);
    // Both ends count: split 0 makes the first Update empty, split == length the second.
    for (std::size_t split = 0; split <= length; ++split) {
      kv::Md5 md5;
      md5.Update(std::string_view(message).substr(0, split));
      md5.Update(std::string_view(message).substr(split));
      ASSERT_EQ(md5.Finish(), whole) << length << " split at " << split;
    }
  }
  // Finish starts over.
  kv::Md5 md5;
  md5.Update("junk");
  md5.Finish();
  md5.Update("abc");
  EXPECT_EQ(md5.Finish(), kv::Md5::Of("abc"));
}

}  // namespace
