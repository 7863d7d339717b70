// The library block engine: OpenSSL's SHA-256, which has its own assembly for
// every x86 generation. Its plain SHA256_CTX is used rather than EVP because
// only that lets us hand it our state words and take them back.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

#include "files/sha256_blocks.h"

namespace halvo::sha256blocks {

void library(uint32_t* h, const unsigned char* p, size_t blocks) {
  if (blocks == 0) return;
  SHA256_CTX c;
  SHA256_Init(&c);
  static_assert(sizeof(c.h) == 8 * sizeof(uint32_t));
  std::memcpy(c.h, h, sizeof(c.h));
  // With nothing buffered and whole blocks, Update runs the block function
  // straight over the input and leaves nothing behind.
  SHA256_Update(&c, p, blocks * 64);
  std::memcpy(h, c.h, sizeof(c.h));
}

}  // namespace halvo::sha256blocks
