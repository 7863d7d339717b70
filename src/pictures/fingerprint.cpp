/*
 * Computes a picture's 64-bit difference hash from an 8-row, 9-column grid of mean luma. For a
 * JPEG file, readPictureFrom tries the embedded thumbnail first. Next it tries a DC decode of the
 * whole file read into memory. Last, or for other formats, it runs a streaming full decode whose
 * rows GridSink folds straight into a GridBuilder. spans weights each delivered pixel onto one or
 * two grid cells, orientGrid turns the grid upright, and dhashOfGrid compares neighbouring cells.
 */
#include "pictures/fingerprint.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pictures/decode_image.h"
#include "pictures/jpeg_dc.h"
#include "pictures/jpeg_head.h"

namespace halvo {

namespace {

// Whole files above this are not read into memory for the DC decoder; the
// streaming full decode takes them.
constexpr int64_t kMaxDcFile = int64_t{256} << 20;
// A thumbnail claiming more pixels than this is no thumbnail.
constexpr int64_t kMaxThumbPixels = int64_t{1} << 22;

// Collects a small decoded picture (a thumbnail) in memory.
class GraySink final : public RowSink {
 public:
  GrayImage img;
  // The buffer is zero-filled, so a row never delivered stays 0.
  bool begin(int w, int h, int, int, int) override {
    img.w = img.stride = w;
    img.h = h;
    img.px.assign(static_cast<size_t>(w) * h, 0);
    return true;
  }
  void row(int y, const float* luma) override {
    uint8_t* out = &img.px[static_cast<size_t>(y) * img.stride];
    // Rounds to the nearest value and clamps it to 0..255.
    for (int x = 0; x < img.w; ++x) out[x] = static_cast<uint8_t>(std::clamp(std::lround(luma[x]), 0L, 255L));
  }
};

// Feeds a full decode straight into the grid, never holding the picture.
class GridSink final : public RowSink {
 public:
  explicit GridSink(int orientation) : orient_(orientation) {}
  int fullW = 0, fullH = 0;
  std::optional<GridBuilder> builder;
  bool begin(int w, int h, int scale, int fw, int fh) override {
    fullW = fw;
    fullH = fh;
    // Returning false makes the decode end Failed. A full size under 9x8 cannot give every grid
    // cell a pixel.
    if (fw < 9 || fh < 8 || w < 1 || h < 1) return false;
    int cols = 0, rows = 0;
    // The grid is shaped for the stored picture, so that after orientGrid it is 9 columns by 8
    // rows.
    gridShape(orient_, cols, rows);
    builder.emplace(cols, rows, scale, w, h, fw, fh);
    return true;
  }
  void row(int y, const float* luma) override { builder->row(y, luma); }

 private:
  int orient_;
};

PicInfo finish(uint64_t hash, int decided, int orientation, int w, int h) {
  // Orientations 5 to 8 swap the sides, so the reported size is that of the upright picture. The
  // last field is set when fewer than kMinDecided comparisons were clear.
  const bool turned = orientation >= 5 && orientation <= 8;
  return PicInfo{hash, turned ? h : w, turned ? w : h, true, decided < kMinDecided};
}

// The grid of the stored picture turned upright, hashed.
uint64_t uprightHash(const std::vector<double>& g, int orientation, int& decided) {
  int cols = 0, rows = 0;
  gridShape(orientation, cols, rows);
  return dhashOfGrid(orientGrid(g, cols, rows, orientation), &decided);
}

bool isJpegExt(const std::string& ext) { return ext == ".jpg" || ext == ".jpeg" || ext == ".jfif"; }

std::optional<GrayImage> thumbnail(ByteSource& src, const JpegHead& head, const std::atomic<bool>* cancel) {
  std::vector<uint8_t> bytes(static_cast<size_t>(head.thumbLen));
  // A short read, such as a thumbnail running past the file's end, gives no thumbnail.
  if (src.readAt(bytes.data(), bytes.size(), head.thumbOff) != head.thumbLen) return std::nullopt;
  MemSource mem(bytes);
  GraySink sink;
  DecodeOptions opt;
  opt.cancel = cancel;
  opt.maxPixels = kMaxThumbPixels;
  if (decodeImage(mem, opt, sink) != DecodeOutcome::Ok) return std::nullopt;
  const GrayImage& t = sink.img;
  if (t.w < 32 || t.h < 1) return std::nullopt;
  const double ratio = static_cast<double>(t.w) / t.h, full = static_cast<double>(head.w) / head.h;
  // A thumbnail whose shape differs from the full picture's is not used. A 160x120 thumbnail
  // (1.333) passes for a 4000x3000 photo, but a 160x160 one does not.
  if (std::abs(ratio - full) > 0.02) return std::nullopt;
  return std::move(sink.img);
}

}  // namespace

Spans spans(int n, int scale, int full, int m) {
  Spans s;
  s.c0.resize(n);
  s.c1.resize(n);
  s.w0.resize(n);
  s.w1.resize(n);
  // k is grid cells per full-size pixel. Delivered pixel i covers full pixels [i*scale,
  // min((i+1)*scale, full)), which map to cell positions [a, b). With full 20, m 9 and scale 1,
  // pixel 2 has a = 0.9 and b = 1.35, giving 0.1 to cell 0 and 0.35 to cell 1.
  const double k = static_cast<double>(m) / full;
  for (int i = 0; i < n; ++i) {
    const double a = static_cast<double>(i) * scale * k;
    const double b = static_cast<double>(std::min<int64_t>(int64_t{i + 1} * scale, full)) * k;
    // Clamped so that rounding at the far edge never indexes past the last cell.
    const int c0 = std::min(static_cast<int>(a), m - 1);
    s.c0[i] = c0;
    if (b > c0 + 1 && c0 + 1 < m) {
      s.c1[i] = c0 + 1;
      s.w0[i] = (c0 + 1) - a;
      s.w1[i] = b - (c0 + 1);
    } else {
      s.c1[i] = c0;
      s.w0[i] = b - a;
      s.w1[i] = 0;
    }
  }
  return s;
}

GridBuilder::GridBuilder(int cols, int rows, int scale, int nx, int ny, int fullW, int fullH) : cols_(cols) {
  const int s = std::max(scale, 1);
  // At scale 1 the delivered size is the full size. At scale 8 the spans are measured in full
  // pixels, so the partial last column of an eighth decode weighs only what it covers.
  xs_ = spans(nx, s, scale < 2 ? nx : fullW, cols);
  ys_ = spans(ny, s, scale < 2 ? ny : fullH, rows);
  sum_.assign(static_cast<size_t>(cols) * rows, 0);
  weight_.assign(sum_.size(), 0);
  rowSum_.assign(cols, 0);
  rowWeight_.assign(cols, 0);
}

void GridBuilder::row(int y, const float* luma) {
  // Rows outside the picture are ignored rather than written out of range.
  if (y < 0 || y >= static_cast<int>(ys_.c0.size())) return;
  // The row is first summed per column, then spread to one or two grid rows, so each pixel adds
  // its horizontal weight times its vertical weight.
  std::fill(rowSum_.begin(), rowSum_.end(), 0.0);
  std::fill(rowWeight_.begin(), rowWeight_.end(), 0.0);
  const size_t nx = xs_.c0.size();
  for (size_t x = 0; x < nx; ++x) {
    const double v = luma[x];
    rowSum_[xs_.c0[x]] += xs_.w0[x] * v;
    rowWeight_[xs_.c0[x]] += xs_.w0[x];
    if (xs_.w1[x] > 0) {
      rowSum_[xs_.c1[x]] += xs_.w1[x] * v;
      rowWeight_[xs_.c1[x]] += xs_.w1[x];
    }
  }
  auto add = [&](int cy, double wy) {
    for (int c = 0; c < cols_; ++c) {
      sum_[static_cast<size_t>(cy) * cols_ + c] += rowSum_[c] * wy;
      weight_[static_cast<size_t>(cy) * cols_ + c] += rowWeight_[c] * wy;
    }
  };
  add(ys_.c0[y], ys_.w0[y]);
  if (ys_.w1[y] > 0) add(ys_.c1[y], ys_.w1[y]);
}

std::vector<double> GridBuilder::values() const {
  std::vector<double> v(sum_.size(), 0);
  for (size_t i = 0; i < v.size(); ++i)
    if (weight_[i] > 0) v[i] = sum_[i] / weight_[i];
  return v;
}

std::vector<double> grid(const GrayImage& img, int cols, int rows, int scale, int fullW, int fullH) {
  GridBuilder b(cols, rows, scale, img.w, img.h, fullW, fullH);
  std::vector<float> line(img.w);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) line[x] = img.at(x, y);
    b.row(y, line.data());
  }
  return b.values();
}

std::vector<double> orientGrid(const std::vector<double>& g, int ws, int hs, int o) {
  // Orientation 1, or any value outside 2..8, leaves the grid as it is.
  if (o < 2 || o > 8) return g;
  const bool turned = o >= 5;
  const int wo = turned ? hs : ws, ho = turned ? ws : hs;
  std::vector<double> out(g.size());
  for (int y = 0; y < ho; ++y) {
    for (int x = 0; x < wo; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = ws - 1 - x; break;
        case 3:
          sx = ws - 1 - x;
          sy = hs - 1 - y;
          break;
        case 4: sy = hs - 1 - y; break;
        case 5:
          sx = y;
          sy = x;
          break;
        // With a stored grid of 8 columns and 9 rows, upright cell (0,0) takes stored column 0,
        // row 8.
        case 6:
          sx = y;
          sy = hs - 1 - x;
          break;
        case 7:
          sx = ws - 1 - y;
          sy = hs - 1 - x;
          break;
        case 8:
          sx = ws - 1 - y;
          sy = x;
          break;
        default: break;
      }
      out[static_cast<size_t>(y) * wo + x] = g[static_cast<size_t>(sy) * ws + sx];
    }
  }
  return out;
}

void gridShape(int orientation, int& cols, int& rows) {
  const bool turned = orientation >= 5 && orientation <= 8;
  // A turned picture's stored grid is transposed, so it turns into 9 columns by 8 rows.
  cols = turned ? 8 : 9;
  rows = turned ? 9 : 8;
}

uint64_t dhashOfGrid(const std::vector<double>& u, int* decided) {
  uint64_t hash = 0;
  int clear = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // The grid is read as 8 rows of 9. The bit is set only when the left cell is brighter by
      // more than kCellStep. Pairs closer than that give 0 and are not counted as clear.
      const double left = u[r * 9 + c], right = u[r * 9 + c + 1];
      if (left > right + kCellStep) hash |= uint64_t{1} << (8 * r + c);
      if (left > right + kCellStep || right > left + kCellStep) ++clear;
    }
  }
  if (decided) *decided = clear;
  return hash;
}

uint64_t dhashScaled(const GrayImage& img, int orientation, int scale, int fullW, int fullH) {
  int cols = 0, rows = 0;
  gridShape(orientation, cols, rows);
  return dhashOfGrid(orientGrid(grid(img, cols, rows, scale, fullW, fullH), cols, rows, orientation));
}

PicReading readPictureFrom(ByteSource& src, int64_t size, const std::string& ext, const std::atomic<bool>* cancel) {
  PicReading out;
  int orient = 1, w = 0, h = 0;
  std::optional<GrayImage> img;
  int scale = 1;
  if (isJpegExt(ext)) {
    std::optional<JpegHead> head = readJpegHead(src);
    if (head) {
      orient = head->orient;
      w = head->w;
      h = head->h;
    }
    if (head && head->thumbOff >= 1 && w >= 1 && h >= 1) {
      img = thumbnail(src, *head, cancel);
      if (img) out.source = PicSource::Thumbnail;
    }
    // The whole file is read into memory for the DC decoder only up to kMaxDcFile. Larger files go
    // to the full decode.
    if (!img && w >= 1 && h >= 1 && size > 0 && size <= kMaxDcFile) {
      std::vector<uint8_t> data(static_cast<size_t>(size));
      if (src.readAt(data.data(), data.size(), 0) == size) {
        DcResult dc = jpegDC(data, cancel);
        if (dc.outcome == DcOutcome::Cancelled) {
          out.cancelled = true;
          return out;
        }
        if (dc.outcome == DcOutcome::Damaged) return out;  // not worth a second decoder
        // A DC image smaller than 9x8 falls through to the full decode. Each DC sample stands for
        // 8 full pixels, hence scale 8.
        if (dc.outcome == DcOutcome::Ok && dc.image.w >= 9 && dc.image.h >= 8) {
          img = std::move(dc.image);
          scale = 8;
          out.source = PicSource::DcImage;
        }
      }
    }
  }
  if (img) {
    // A thumbnail or DC image is dropped, with an empty reading, when the header's full size is
    // under 9x8.
    if (w < 9 || h < 8) return PicReading{};
    int cols = 0, rows = 0, decided = 0;
    gridShape(orient, cols, rows);
    // A thumbnail keeps scale 1 and maps its own size onto the grid. The DC image maps against the
    // header's w and h.
    const uint64_t hash = uprightHash(grid(*img, cols, rows, scale, w, h), orient, decided);
    out.info = finish(hash, decided, orient, w, h);
    return out;
  }
  // Non-JPEG files, and JPEGs that neither fast path served, take the full decode with the
  // header's orientation, or 1 when there was no header.
  GridSink sink(orient);
  DecodeOptions opt;
  opt.cancel = cancel;
  opt.allowEighth = true;
  DecodeOutcome o = decodeImage(src, opt, sink);
  if (o == DecodeOutcome::Cancelled) out.cancelled = true;
  // A failure gives an empty reading that keeps only the cancelled flag.
  if (o != DecodeOutcome::Ok || !sink.builder) return PicReading{PicInfo{}, PicSource::None, out.cancelled};
  int decided = 0;
  const uint64_t hash = uprightHash(sink.builder->values(), orient, decided);
  // The size comes from the decoder, since a non-JPEG file has no header size.
  out.info = finish(hash, decided, orient, sink.fullW, sink.fullH);
  out.source = PicSource::FullDecode;
  return out;
}

PicReading readPicture(const std::string& path, const std::atomic<bool>* cancel) {
  auto f = platform::File::openRegular(path);
  // A file that cannot be opened or stat'ed gives an empty reading that is not marked cancelled.
  if (!f.ok()) return {};
  auto st = f.value.stat();
  if (!st.ok()) return {};
  FileSource src(f.value);
  return readPictureFrom(src, st.value.size, extOfPicture(path), cancel);
}

// The fields are joined by a 0x01 byte, so path a, size 12 and mtime 3 give a, 0x01, 12, 0x01, 3.
// A change of size or mtime changes the key.
std::string picKey(std::string_view path, int64_t size, int64_t mtime) {
  std::string k(path);
  k += '\x01';
  k += std::to_string(size);
  k += '\x01';
  k += std::to_string(mtime);
  return k;
}

std::string picKey(const FileInfo& f) { return picKey(f.path, f.size, f.mtime); }

}  // namespace halvo
