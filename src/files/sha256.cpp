#include "files/sha256.h"

#include <algorithm>
#include <cstring>

#include "files/sha256_blocks.h"

namespace halvo {

namespace {

constexpr std::array<uint32_t, 8> kInit = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Auto means the SHA extensions for one stream as for two: for one stream
// they run as fast as the library's own SHA-NI code (bench/sha.cpp), and one
// engine for both keeps saved states and pairs simple.
Sha256Impl resolve(Sha256Impl want) {
  if (want == Sha256Impl::Library) return Sha256Impl::Library;
  return sha256ShaNiAvailable() ? Sha256Impl::ShaNi : Sha256Impl::Library;
}

}  // namespace

Sha256::Sha256(Sha256Impl impl)
    : impl_(resolve(impl)), blocks_(impl_ == Sha256Impl::ShaNi ? sha256blocks::shaNi : sha256blocks::library) {
  reset();
}

Sha256::Sha256(const Sha256State& from, Sha256Impl impl) : Sha256(impl) {
  h_ = from.h;
  bytes_ = from.bytes;
}

void Sha256::reset() {
  h_ = kInit;
  bytes_ = 0;
  buf_.fill(0);
}

void Sha256::update(const void* data, size_t n) {
  if (n == 0) return;
  auto p = static_cast<const unsigned char*>(data);
  size_t fill = bytes_ % 64;
  bytes_ += n;
  if (fill > 0) {
    size_t take = std::min(64 - fill, n);
    std::memcpy(buf_.data() + fill, p, take);
    p += take;
    n -= take;
    if (fill + take < 64) return;
    blocks_(h_.data(), buf_.data(), 1);
  }
  if (n >= 64) {
    blocks_(h_.data(), p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) std::memcpy(buf_.data(), p, n);
}

Sha256::Digest Sha256::finish() {
  // The pending bytes, 0x80, zeros, and the length in bits as a big-endian
  // 64-bit number ending a block: one block, or two when fewer than 9 bytes
  // are left in the first.
  size_t fill = bytes_ % 64;
  std::array<unsigned char, 128> pad{};
  std::memcpy(pad.data(), buf_.data(), fill);
  pad[fill] = 0x80;
  size_t total = fill < 56 ? 64 : 128;
  uint64_t bits = bytes_ * 8;
  for (int i = 0; i < 8; ++i) pad[total - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  blocks_(h_.data(), pad.data(), total / 64);

  Digest d;
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 4; ++j) d[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
  reset();
  return d;
}

std::optional<Sha256State> Sha256::state() const {
  if (bytes_ % 64 != 0) return std::nullopt;
  return Sha256State{h_, bytes_};
}

Sha256x2::Sha256x2(Sha256Impl impl) : a_(impl), b_(impl) {}

Sha256x2::Sha256x2(const Sha256State& a, const Sha256State& b, Sha256Impl impl) : a_(a, impl), b_(b, impl) {}

void Sha256x2::update(const void* a, const void* b, size_t n) {
  if (n == 0) return;
  size_t fill = a_.bytes_ % 64;
  if (a_.impl_ != Sha256Impl::ShaNi || b_.impl_ != Sha256Impl::ShaNi || b_.bytes_ % 64 != fill) {
    a_.update(a, n);
    b_.update(b, n);
    return;
  }
  auto pa = static_cast<const unsigned char*>(a);
  auto pb = static_cast<const unsigned char*>(b);
  // Both partial blocks fill up at the same byte, so whole blocks line up.
  size_t head = fill > 0 ? std::min(64 - fill, n) : 0;
  if (head > 0) {
    a_.update(pa, head);
    b_.update(pb, head);
    pa += head;
    pb += head;
    n -= head;
  }
  size_t whole = n / 64;
  if (whole > 0) {
    sha256blocks::shaNi2(a_.h_.data(), pa, b_.h_.data(), pb, whole);
    a_.bytes_ += whole * 64;
    b_.bytes_ += whole * 64;
    pa += whole * 64;
    pb += whole * 64;
    n %= 64;
  }
  if (n > 0) {
    a_.update(pa, n);
    b_.update(pb, n);
  }
}

}  // namespace halvo
