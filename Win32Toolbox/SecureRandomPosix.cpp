// The system's cryptographic generator on POSIX systems.
#include "Win32Toolbox/SecureRandom.h"

#include <errno.h>
#include <sys/random.h>

namespace kv::sys {

bool FillSecureRandom(void* data, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = ::getrandom(bytes, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kv::sys
