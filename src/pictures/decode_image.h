// The general picture decoders behind one seam: JPEG (baseline and
// progressive, libjpeg-turbo), PNG (libpng) and the first frame of a GIF
// (giflib), picked from the data's first bytes. Another platform may put its
// own decoders (WIC) behind the same function.
//
// Decoders hand the picture over row by row as luma, so a large picture is
// never held whole; one that must be (a progressive or multi-scan JPEG, an
// interlaced PNG or GIF) is decoded only within its share of the decode
// budget (decode_budget.h), waited for, and refused when it would need more
// than the whole budget.
// Every decoder error comes back as an outcome; the libraries' own jumps
// never pass through a frame that owns anything.
#pragma once

#include <atomic>
#include <cstdint>

#include "pictures/byte_source.h"
#include "pictures/decode_budget.h"

namespace halvo {

// Receives one decoded picture.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The picture's size as delivered, the scale it was reduced by (1, or 8
  // for a JPEG decoded at one eighth) and its full size. False refuses it.
  virtual bool begin(int w, int h, int scale, int fullW, int fullH) = 0;
  // Row y of w luma values, 0..255, top row first (each row once).
  virtual void row(int y, const float* luma) = 0;
};

struct DecodeOptions {
  const std::atomic<bool>* cancel = nullptr;  // read between rows and reads
  // A large JPEG may be decoded at one eighth of its size (its DCT scaled):
  // the same block averages a full decode would give the fingerprint.
  bool allowEighth = false;
  int64_t maxPixels = int64_t{1} << 29;  // larger pictures are refused
  DecodeBudget* budget = nullptr;        // null: the process's decodeBudget()
};

// The memory a decode may hold at once is taken from the budget before it
// allocates; a cancel while waiting for it gives Cancelled, a need above the
// whole budget Failed.

enum class DecodeOutcome { Ok, Failed, Cancelled };

// Decodes the picture that fills the source from `start` on, reading it
// through a buffer of 262,144 bytes.
DecodeOutcome decodeImage(ByteSource& src, const DecodeOptions& opt, RowSink& sink, int64_t start = 0);

}  // namespace halvo
