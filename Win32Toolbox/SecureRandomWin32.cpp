// The system's cryptographic generator on Windows.
#include "Win32Toolbox/SecureRandom.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace kv::sys {

bool FillSecureRandom(void* data, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (length > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 20));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += chunk;
    length -= chunk;
  }
  return true;
}

}  // namespace kv::sys
