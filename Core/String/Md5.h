#pragma once
// The MD5 message digest (RFC 1321). Used to name things after a text (the log-on value of an
// installation is named after its server folder); not for anything that needs security.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  Md5();
  void Update(std::string_view bytes);
  // Ends the message and returns its digest; the object starts over afterwards.
  Digest Finish();

  static Digest Of(std::string_view bytes);
  // The 32 hexadecimal digits of the digest of `bytes`, upper- or lower-case.
  static std::string HexOf(std::string_view bytes, bool upperCase = true);

 private:
  void Reset();
  void Transform(const std::uint8_t block[64]);

  std::array<std::uint32_t, 4> m_State{};
  std::uint64_t m_Length = 0;  // bytes so far
  std::array<std::uint8_t, 64> m_Buffer{};
};

}  // namespace kv
