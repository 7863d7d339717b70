#include <openssl/evp.h>

#include <cstdlib>

#include "files/sha256.h"

namespace halvo {

namespace {

// Fetched once: an implicit fetch on every init costs a lock and a lookup.
const EVP_MD* sha256Method() {
  static const EVP_MD* md = [] {
    const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return m ? m : EVP_sha256();
  }();
  return md;
}

EVP_MD_CTX* ctxOf(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // Without a context or the digest nothing of the scan can be trusted.
  if (!ctx_ || EVP_DigestInit_ex(ctxOf(ctx_), sha256Method(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctxOf(ctx_)); }

void Sha256::update(const void* data, size_t n) {
  if (n > 0) EVP_DigestUpdate(ctxOf(ctx_), data, n);
}

Sha256::Digest Sha256::finish() {
  Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctxOf(ctx_), d.data(), &len);
  EVP_DigestInit_ex(ctxOf(ctx_), sha256Method(), nullptr);
  return d;
}

}  // namespace halvo
