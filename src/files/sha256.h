// Streaming SHA-256, one stream (Sha256) or two side by side (Sha256x2).
//
// Two block engines sit behind these classes: the processor's SHA extensions
// (x86 SHA-NI, chosen at run time when the processor has them) and the
// system library's SHA-256 for every other processor. Buffering, padding
// and saved states are shared code, so both engines give the same digests
// and the same states.
//
// Two streams at once are faster than one: the SHA round instruction has a
// latency of several cycles, and a second, independent message fills it.
//
// An object belongs to one thread at a time; separate objects may be used on
// separate threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace halvo {

// Which block engine a hasher uses. Auto takes the fastest the processor
// has; ShaNi falls back to Library when the processor lacks the extensions.
enum class Sha256Impl { Auto, Library, ShaNi };

// True when this processor has the SHA extensions (and SSSE3, SSE4.1).
bool sha256ShaNiAvailable();

// A stream's progress after a whole number of 64-byte blocks: plain data, so
// a caller can keep one per file and go on from it later.
struct Sha256State {
  std::array<uint32_t, 8> h{};
  uint64_t bytes = 0;  // fed so far, a multiple of 64
};

class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  explicit Sha256(Sha256Impl impl = Sha256Impl::Auto);
  // Goes on from a saved state. REQUIRES: from.bytes is a multiple of 64 (as
  // state() makes it).
  explicit Sha256(const Sha256State& from, Sha256Impl impl = Sha256Impl::Auto);
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Feeds n bytes.
  void update(const void* data, size_t n);
  // The digest of everything fed; the object starts over afterwards (from
  // nothing, also when it was made from a saved state).
  Digest finish();
  // The state to go on from later; empty while a partial block is pending.
  std::optional<Sha256State> state() const;
  // The engine in use: Library or ShaNi, never Auto.
  Sha256Impl impl() const { return impl_; }

 private:
  friend class Sha256x2;
  using BlockFn = void (*)(uint32_t* h, const unsigned char* p, size_t blocks);

  void reset();

  Sha256Impl impl_;
  BlockFn blocks_;
  std::array<uint32_t, 8> h_;
  uint64_t bytes_ = 0;  // fed in all; bytes_ % 64 of them wait in buf_
  std::array<unsigned char, 64> buf_;
};

// Two independent streams fed side by side. While both get chunks of the
// same length, their blocks are hashed together; either stream can then go
// on or finish alone through stream(i), and pairs may be fed again later.
// Results equal those of two separate Sha256 objects in every case.
class Sha256x2 {
 public:
  explicit Sha256x2(Sha256Impl impl = Sha256Impl::Auto);
  // Goes on from two saved states (see Sha256's constructor).
  Sha256x2(const Sha256State& a, const Sha256State& b, Sha256Impl impl = Sha256Impl::Auto);

  // Feeds n bytes at a to the first stream and n bytes at b to the second.
  // The two are hashed together when both streams hold the same number of
  // bytes modulo 64 (so always when fed only in pairs); else one by one.
  void update(const void* a, const void* b, size_t n);
  // One stream alone (i is 0 or 1), to feed, finish or save by itself.
  Sha256& stream(int i) { return i == 0 ? a_ : b_; }
  const Sha256& stream(int i) const { return i == 0 ? a_ : b_; }

 private:
  Sha256 a_, b_;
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
