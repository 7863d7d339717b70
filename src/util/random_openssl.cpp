#include <openssl/rand.h>

#include <cstdlib>

#include "util/random.h"

namespace halvo {

void randomBytes(unsigned char* buf, size_t n) {
  // A token from a weak source would be worse than not starting.
  if (RAND_bytes(buf, static_cast<int>(n)) != 1) std::abort();
}

}  // namespace halvo
