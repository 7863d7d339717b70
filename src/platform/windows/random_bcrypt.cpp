// Secure random bytes from the system's preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "util/random.h"

namespace halvo {

void randomBytes(unsigned char* buf, size_t n) {
  // A token from a weak source would be worse than not starting.
  while (n > 0) {
    ULONG chunk = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, buf, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) std::abort();
    buf += chunk;
    n -= chunk;
  }
}

}  // namespace halvo
