// Streaming SHA-256. One implementation file per system library: OpenSSL
// here (it uses the processor's SHA instructions where present); another
// system can supply its own sha256_*.cpp behind the same class.
//
// A Sha256 object belongs to one thread at a time; separate objects may be
// used on separate threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace halvo {

class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Feeds n bytes.
  void update(const void* data, size_t n);
  // The digest of everything fed; the object starts over afterwards.
  Digest finish();

 private:
  void* ctx_;  // the library's context
};

// 64 lower-case hexadecimal digits.
inline std::string toHex(const Sha256::Digest& d) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string s(64, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    s[2 * i] = kDigits[d[i] >> 4];
    s[2 * i + 1] = kDigits[d[i] & 15];
  }
  return s;
}

}  // namespace halvo
