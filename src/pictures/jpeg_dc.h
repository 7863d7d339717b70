// The DC-only JPEG decoder: a baseline (sequential, Huffman) JPEG decoded
// only as far as the DC coefficient of each 8 x 8 block, giving the first
// component as a gray picture at one eighth of the size, one pixel per
// block. No inverse DCT, no coefficient storage: AC symbols are decoded only
// to step over their bits. No shared state; any number of threads decode at
// once.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "pictures/gray_image.h"

namespace halvo {

// One Huffman table, as the decoder uses it.
struct DcHuff {
  int32_t maxcode[18] = {};  // per code length 1..16: the largest code, or -1
  int32_t valptr[17] = {};   // per length: index in vals of its first symbol
  int32_t mincode[17] = {};  // per length: its smallest code
  std::vector<uint8_t> vals;
  uint16_t look[512] = {};  // by the next 9 bits: (length << 8) | symbol, 0 for none
  // By the next 10 bits, for stepping over an AC coefficient in one shift:
  // kSkipValid | (zero-run step << 5) | (code length + extra bits); a step of
  // 0 is the end of the block. 0 for codes longer than 10 bits.
  uint16_t skip[1024] = {};
  static constexpr uint16_t kSkipValid = 0x8000;
};

// Builds a table from the 16 code-length counts and the symbols. False when
// the counts hold more short codes than 9 bits can tell apart (a table no
// encoder writes; using it would index past the lookahead).
bool buildHuff(const uint8_t counts[16], std::span<const uint8_t> symbols, DcHuff& out);

// The bit reader over the entropy-coded data: stuffed bytes undone, and only
// zero bits once a marker is met or the data ends.
struct DcBits {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint64_t acc = 0;  // the next bit is the top bit
  int nbits = 0;
  bool atMarker = false;

  void fill();           // to more than 56 bits
  uint32_t get(int n) {  // n in 0..16
    if (n == 0) return 0;
    if (nbits < n) fill();
    const auto v = static_cast<uint32_t>(acc >> (64 - n));
    acc <<= n;
    nbits -= n;
    return v;
  }
  bool decode(const DcHuff& t, uint8_t& sym) {  // false: no code matches
    if (nbits < 16) fill();
    const uint16_t e = t.look[acc >> 55];
    if (e == 0) return decodeSlow(t, sym);
    const int len = e >> 8;
    acc <<= len;
    nbits -= len;
    sym = static_cast<uint8_t>(e & 0xFF);
    return true;
  }
  bool decodeSlow(const DcHuff& t, uint8_t& sym);
};

enum class DcOutcome {
  Ok,
  NotBaseline,  // "not a baseline jpeg": refused, a full decoder may try
  Damaged,      // a header or table cut off or out of bounds: give up on the file
  Cancelled,
};

struct DcResult {
  GrayImage image;  // ceil(w/8) x ceil(h/8), cut to the first component's block grid
  DcOutcome outcome = DcOutcome::NotBaseline;
};

inline constexpr const char* kNotBaseline = "not a baseline jpeg";

// Decodes the first scan of a whole JPEG file. `cancel` is read once per
// row of MCUs.
DcResult jpegDC(std::span<const uint8_t> data, const std::atomic<bool>* cancel = nullptr);

}  // namespace halvo
