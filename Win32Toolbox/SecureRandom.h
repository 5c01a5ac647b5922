#pragma once
// Random bytes from the operating system's cryptographic generator, for secrets such as session
// tokens. Implemented for Win32 in Win32Toolbox/SecureRandomWin32.cpp (BCryptGenRandom) and for
// POSIX in SecureRandomPosix.cpp (getrandom).

#include <cstddef>

namespace kv::sys {

// Fills `length` bytes at `data`; false (and the bytes unspecified) when the generator failed.
// Never falls back to a weaker source.
[[nodiscard]] bool FillSecureRandom(void* data, std::size_t length);

}  // namespace kv::sys
