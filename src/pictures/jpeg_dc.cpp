#include "pictures/jpeg_dc.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace halvo {

bool buildHuff(const uint8_t counts[16], std::span<const uint8_t> symbols, DcHuff& t) {
  t = DcHuff{};
  t.vals.assign(symbols.begin(), symbols.end());
  int32_t code = 0;
  size_t k = 0;
  for (int i = 1; i <= 16; ++i) {
    const int n = counts[i - 1];
    t.valptr[i] = static_cast<int32_t>(k);
    t.mincode[i] = code;
    if (n == 0) {
      t.maxcode[i] = -1;
    } else {
      if (k + n > t.vals.size()) return false;
      if (i <= 9) {
        const int spread = 1 << (9 - i);
        for (int j = 0; j < n; ++j) {
          const int64_t first = static_cast<int64_t>(code + j) << (9 - i);
          if (first + spread > 512) return false;
          for (int e = 0; e < spread; ++e) t.look[first + e] = static_cast<uint16_t>(i << 8 | t.vals[k + j]);
        }
      }
      if (i <= 10) {
        const int spread = 1 << (10 - i);
        for (int j = 0; j < n; ++j) {
          const int64_t first = static_cast<int64_t>(code + j) << (10 - i);
          if (first + spread > 1024) return false;
          const int rs = t.vals[k + j], size = rs & 15, run = rs >> 4;
          const int step = size > 0 ? run + 1 : run == 15 ? 16 : 0;
          const auto e = static_cast<uint16_t>(DcHuff::kSkipValid | step << 5 | (i + size));
          for (int f = 0; f < spread; ++f) t.skip[first + f] = e;
        }
      }
      code += n;
      t.maxcode[i] = code - 1;
      k += n;
    }
    code <<= 1;
  }
  t.maxcode[17] = 0x7FFFFFFF;
  return true;
}

void DcBits::fill() {
  while (nbits <= 56) {
    uint64_t b = 0;
    if (!atMarker && pos < size) {
      b = data[pos];
      if (b == 0xFF) {
        const uint8_t next = pos + 1 < size ? data[pos + 1] : 0;
        if (next == 0) {
          pos += 2;  // a stuffed 0xFF
        } else {
          atMarker = true;
          b = 0;
        }
      } else {
        ++pos;
      }
    }
    acc |= b << (56 - nbits);
    nbits += 8;
  }
}

bool DcBits::decodeSlow(const DcHuff& t, uint8_t& sym) {
  int32_t code = 0;
  for (int i = 1; i <= 16; ++i) {
    code = code << 1 | static_cast<int32_t>(get(1));
    if (code <= t.maxcode[i]) {
      const int64_t at = int64_t{t.valptr[i]} + code - t.mincode[i];
      if (at < 0 || at >= static_cast<int64_t>(t.vals.size())) return false;
      sym = t.vals[at];
      return true;
    }
  }
  return false;
}

namespace {

struct Comp {
  int id = 0, h = 1, v = 1, tq = 0, td = 0, ta = 0;
  int32_t pred = 0;
};

// Frame state gathered while walking the header.
struct Header {
  std::array<std::optional<DcHuff>, 4> dc, ac;
  std::array<int32_t, 4> quant{};
  int width = 0, height = 0;
  std::vector<Comp> comps;
  int restart = 0;
};

// A read past the end of the data is a damaged file, not a refusal.
struct Bytes {
  std::span<const uint8_t> d;
  bool ok = true;
  uint8_t u8(size_t at) {
    if (at >= d.size()) {
      ok = false;
      return 0;
    }
    return d[at];
  }
  uint32_t u16(size_t at) { return uint32_t{u8(at)} << 8 | u8(at + 1); }
};

DcOutcome readFrame(Bytes& b, size_t p, Header& hd) {
  hd.height = static_cast<int>(b.u16(p + 5));
  hd.width = static_cast<int>(b.u16(p + 7));
  const int nf = b.u8(p + 9);
  for (int i = 0; i < nf && b.ok; ++i) {
    const size_t at = p + 10 + 3 * static_cast<size_t>(i);
    Comp c;
    c.id = b.u8(at);
    const int s = b.u8(at + 1);
    c.h = s >> 4;
    c.v = s & 15;
    c.tq = b.u8(at + 2) & 3;
    hd.comps.push_back(c);
  }
  return b.ok ? DcOutcome::Ok : DcOutcome::Damaged;
}

DcOutcome readHuffTables(Bytes& b, size_t q, size_t end, Header& hd) {
  while (q < end) {
    const int tc = b.u8(q);
    if ((tc & 15) > 3) return DcOutcome::NotBaseline;
    if (q + 17 > end) return DcOutcome::NotBaseline;
    uint8_t counts[16];
    size_t total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i] = b.u8(q + 1 + i);
    if (q + 17 + total > end) return DcOutcome::NotBaseline;
    if (!b.ok) return DcOutcome::Damaged;
    DcHuff t;
    if (!buildHuff(counts, b.d.subspan(q + 17, total), t)) return DcOutcome::Damaged;
    ((tc >> 4) == 0 ? hd.dc : hd.ac)[tc & 15] = std::move(t);
    q += 17 + total;
  }
  return DcOutcome::Ok;
}

DcOutcome readQuantTables(Bytes& b, size_t q, size_t end, Header& hd) {
  while (q < end) {
    const int pq = b.u8(q);
    if ((pq & 15) > 3) return DcOutcome::NotBaseline;
    if ((pq >> 4) == 0) {
      hd.quant[pq & 15] = b.u8(q + 1);
      q += 65;
    } else {
      hd.quant[pq & 15] = static_cast<int32_t>(b.u16(q + 1));
      q += 129;
    }
    if (!b.ok) return DcOutcome::Damaged;
  }
  return DcOutcome::Ok;
}

// The symbol that a run of zero bits decodes to.
bool zeroSymbol(const DcHuff& t, uint8_t& sym) {
  DcBits z;
  return z.decode(t, sym);
}

class Scan {
 public:
  Scan(std::span<const uint8_t> data, size_t start, Header& hd) : hd_(hd) {
    bits_.data = data.data();
    bits_.size = data.size();
    bits_.pos = start;
  }
  DcResult run(const std::atomic<bool>* cancel);

 private:
  bool block(Comp& c);
  void restart();
  // True once no data is left for any block: every block from here decodes
  // zero bits. With restarts, a restart marker where the reader stopped
  // brings data again; one further on is found by restart() after at most
  // one interval, and then the reader is past the end.
  bool exhausted() const {
    if (bits_.acc != 0) return false;
    if (bits_.pos >= bits_.size) return true;
    if (!bits_.atMarker) return false;
    if (hd_.restart == 0) return true;
    const uint8_t m = bits_.pos + 1 < bits_.size ? bits_.data[bits_.pos + 1] : 0;
    return m == 0xD9;  // the end of the picture
  }
  bool zeroBitsDiff(int32_t& diff);
  void put(int bx, int by, int value) {
    img_.px[static_cast<size_t>(by) * img_.stride + bx] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  }
  int level(int32_t pred) const { return static_cast<int>(static_cast<int32_t>(int64_t{q_} * pred) / 8) + 128; }

  Header& hd_;
  DcBits bits_;
  GrayImage img_;
  int32_t q_ = 1;
};

bool Scan::block(Comp& c) {
  uint8_t s = 0;
  if (!bits_.decode(*hd_.dc[c.td], s) || s > 15) return false;
  int32_t diff = static_cast<int32_t>(bits_.get(s));
  if (s > 0 && diff < (1 << (s - 1))) diff = diff - (1 << s) + 1;
  c.pred = static_cast<int32_t>(static_cast<uint32_t>(c.pred) + static_cast<uint32_t>(diff));
  const DcHuff& ac = *hd_.ac[c.ta];
  for (int k = 1; k < 64;) {
    // A code and its extra bits take at most 31 bits.
    if (bits_.nbits < 32) bits_.fill();
    const uint16_t e = ac.skip[bits_.acc >> 54];
    if (e & DcHuff::kSkipValid) {
      const int n = e & 31, step = (e >> 5) & 31;
      bits_.acc <<= n;
      bits_.nbits -= n;
      if (step == 0) break;
      k += step;
      continue;
    }
    uint8_t rs = 0;
    if (!bits_.decode(ac, rs)) return false;
    const int size = rs & 15, run = rs >> 4;
    if (size > 0) {
      bits_.get(size);
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      break;
    }
  }
  return true;
}

void Scan::restart() {
  bits_.acc = 0;
  bits_.nbits = 0;
  bits_.atMarker = false;
  size_t p = bits_.pos;
  while (p + 1 < bits_.size && !(bits_.data[p] == 0xFF && bits_.data[p + 1] >= 0xD0 && bits_.data[p + 1] <= 0xD7)) ++p;
  bits_.pos = p + 1 < bits_.size ? p + 2 : bits_.size + 1;
  for (auto& c : hd_.comps) c.pred = 0;
}

// Once only zero bits remain, every block decodes alike: the first
// component's DC moves by the same difference at each of its blocks (none
// for the usual tables: the rest of the picture is flat). False where zero
// bits decode to no symbol, which the block decoder would refuse.
bool Scan::zeroBitsDiff(int32_t& diff) {
  for (const auto& k : hd_.comps) {
    uint8_t dc = 0, ac = 0;
    if (!zeroSymbol(*hd_.dc[k.td], dc) || dc > 15 || !zeroSymbol(*hd_.ac[k.ta], ac)) return false;
  }
  uint8_t s = 0;
  (void)zeroSymbol(*hd_.dc[hd_.comps[0].td], s);
  // s zero bits of extra value read as the most negative difference of size s.
  diff = s > 0 ? 1 - (int32_t{1} << s) : 0;
  return true;
}

DcResult Scan::run(const std::atomic<bool>* cancel) {
  int hmax = 1, vmax = 1;
  for (const auto& c : hd_.comps) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  const int mcuCols = (hd_.width + 8 * hmax - 1) / (8 * hmax);
  const int mcuRows = (hd_.height + 8 * vmax - 1) / (8 * vmax);
  Comp& first = hd_.comps[0];
  img_.w = img_.stride = first.h * mcuCols;
  img_.h = first.v * mcuRows;
  img_.px.assign(static_cast<size_t>(img_.w) * img_.h, 0);
  q_ = hd_.quant[first.tq] == 0 ? 1 : hd_.quant[first.tq];
  int left = hd_.restart;
  std::optional<int32_t> zeroRun;  // the DC step of each block once the data has ended
  for (int my = 0; my < mcuRows; ++my) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return {{}, DcOutcome::Cancelled};
    for (int mx = 0; mx < mcuCols; ++mx) {
      if (!zeroRun && exhausted()) {
        // The blocks left are worked out, not decoded one code at a time: a
        // frame may claim billions of pixels over a few bytes of data.
        int32_t diff = 0;
        if (!zeroBitsDiff(diff)) return {{}, DcOutcome::NotBaseline};
        zeroRun = diff;
      }
      if (zeroRun) {
        if (hd_.restart > 0) {
          if (left == 0) {
            first.pred = 0;  // a restart sets the DC back to zero
            left = hd_.restart;
          }
          --left;
        }
        for (int by = 0; by < first.v; ++by) {
          for (int bx = 0; bx < first.h; ++bx) {
            first.pred = static_cast<int32_t>(static_cast<uint32_t>(first.pred) + static_cast<uint32_t>(*zeroRun));
            put(mx * first.h + bx, my * first.v + by, level(first.pred));
          }
        }
        continue;
      }
      if (hd_.restart > 0) {
        if (left == 0) {
          restart();
          left = hd_.restart;
        }
        --left;
      }
      for (auto& c : hd_.comps) {
        for (int by = 0; by < c.v; ++by) {
          for (int bx = 0; bx < c.h; ++bx) {
            if (!block(c)) return {{}, DcOutcome::NotBaseline};
            if (&c == &first) put(mx * c.h + bx, my * c.v + by, level(c.pred));
          }
        }
      }
    }
  }
  DcResult out{std::move(img_), DcOutcome::Ok};
  // Cut to the picture's own size in blocks.
  out.image.w = std::min((hd_.width + 7) / 8, out.image.w);
  out.image.h = std::min((hd_.height + 7) / 8, out.image.h);
  return out;
}

DcOutcome startScan(Bytes& b, size_t p, Header& hd) {
  if (hd.width == 0 || hd.height == 0 || hd.comps.empty()) return DcOutcome::NotBaseline;
  const size_t ns = b.u8(p + 4);
  if (!b.ok) return DcOutcome::Damaged;
  if (ns != hd.comps.size()) return DcOutcome::NotBaseline;
  int blocks = 0;
  for (size_t j = 0; j < ns; ++j) {
    Comp& c = hd.comps[j];
    const int sel = b.u8(p + 5 + 2 * j);
    const int tb = b.u8(p + 6 + 2 * j);
    if (!b.ok) return DcOutcome::Damaged;
    if (sel != c.id) return DcOutcome::NotBaseline;
    c.td = (tb >> 4) % 4;
    c.ta = (tb & 15) % 4;
    if (!hd.dc[c.td] || !hd.ac[c.ta]) return DcOutcome::NotBaseline;
    // Sampling factors outside 1..4, or more than 10 blocks to an MCU, are
    // no JPEG any encoder writes; refused before they cost time.
    if (ns > 1 && (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)) return DcOutcome::NotBaseline;
    blocks += c.h * c.v;
  }
  if (ns == 1) hd.comps[0].h = hd.comps[0].v = 1;
  if (ns > 1 && blocks > 10) return DcOutcome::NotBaseline;
  return DcOutcome::Ok;
}

}  // namespace

DcResult jpegDC(std::span<const uint8_t> data, const std::atomic<bool>* cancel) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  Bytes b{data};
  Header hd;
  size_t p = 2;
  for (;;) {
    if (data.size() - p < 4 || data[p] != 0xFF) return {};
    const int m = data[p + 1];
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      p += 2;
      continue;
    }
    const size_t len = b.u16(p + 2);
    if (len < 2 || p + 2 + len > data.size()) return {};
    const size_t end = p + 2 + len;
    DcOutcome o = DcOutcome::Ok;
    if (m == 0xC0 || m == 0xC1) {
      o = readFrame(b, p, hd);
    } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return {};
    } else if (m == 0xC4) {
      o = readHuffTables(b, p + 4, end, hd);
    } else if (m == 0xDB) {
      o = readQuantTables(b, p + 4, end, hd);
    } else if (m == 0xDD) {
      hd.restart = static_cast<int>(b.u16(p + 4));
      if (!b.ok) o = DcOutcome::Damaged;
    } else if (m == 0xDA) {
      o = startScan(b, p, hd);
      if (o != DcOutcome::Ok) return {{}, o};
      return Scan(data, end, hd).run(cancel);
    }
    if (o != DcOutcome::Ok) return {{}, o};
    p = end;
  }
}

}  // namespace halvo
