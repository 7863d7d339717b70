// Cryptographically secure random bytes.
#pragma once

#include <cstddef>

namespace halvo {

// Fills buf; aborts the process if the system has no secure source.
void randomBytes(unsigned char* buf, size_t n);

}  // namespace halvo
