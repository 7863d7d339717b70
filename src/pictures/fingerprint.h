// Picture fingerprints: a 64-bit difference hash of the upright picture
// (EXIF orientation applied) and its upright size. The cheapest source wins:
// the EXIF thumbnail of a JPEG, then its DC image (one pixel per 8 x 8
// block), then a full decode.
//
// Everything here uses only its own file and buffers; any number of picture
// workers run it at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/fileinfo.h"
#include "pictures/byte_source.h"
#include "pictures/gray_image.h"

namespace halvo {

struct PicInfo {
  uint64_t hash = 0;  // bit 8*r + c belongs to grid row r, column c
  int w = 0;          // upright size in pixels
  int h = 0;
  bool ok = false;  // false: no fingerprint; the other fields are 0
  // Too little detail to tell pictures apart (a flat sky, a blank page):
  // fewer than kMinDecided neighbouring cells differ clearly either way, so
  // the hash is mostly zeros whatever the picture. Never joins a look-alike.
  bool lowDetail = false;
  bool operator==(const PicInfo&) const = default;
};

// Where a fingerprint came from (for the scan's progress).
enum class PicSource { None, Thumbnail, DcImage, FullDecode };

struct PicReading {
  PicInfo info;
  PicSource source = PicSource::None;
  bool cancelled = false;  // stopped part way: not a verdict on the file
};

// Fingerprints the picture at path; the file's extension decides whether
// the JPEG ways are tried. Never fails outward: a failure is !info.ok.
PicReading readPicture(const std::string& path, const std::atomic<bool>* cancel = nullptr);
// The same over bytes already open; `ext` as extOfPicture gives it.
PicReading readPictureFrom(ByteSource& src, int64_t size, const std::string& ext,
                           const std::atomic<bool>* cancel = nullptr);

// Cell extents of one axis: for each of n pixels, its first and second cell
// and its weight in each.
struct Spans {
  std::vector<int> c0, c1;
  std::vector<double> w0, w1;
};
// n pixels along the axis, each standing for `scale` pixels of a picture
// `full` pixels long, spread over m cells.
Spans spans(int n, int scale, int full, int m);

// Averages a picture's luma over cols x rows cells, fed row by row.
class GridBuilder {
 public:
  // nx x ny pixels as delivered; scale and full size as for spans (with a
  // scale below 2 the delivered size is the full size).
  GridBuilder(int cols, int rows, int scale, int nx, int ny, int fullW, int fullH);
  void row(int y, const float* luma);
  // Cell values, row by row; 0 where a cell got no weight.
  std::vector<double> values() const;

 private:
  int cols_;
  Spans xs_, ys_;
  std::vector<double> sum_, weight_, rowSum_, rowWeight_;
};

std::vector<double> grid(const GrayImage& img, int cols, int rows, int scale, int fullW, int fullH);
// The grid of a picture stored under an EXIF orientation, turned upright.
std::vector<double> orientGrid(const std::vector<double>& g, int cols, int rows, int orientation);
// Neighbouring cells must differ by more than this to count, as a set bit
// (the left one brighter) or as a clear rise.
inline constexpr double kCellStep = 1.5;
inline constexpr int kMinDecided = 16;
// The hash of an upright 9 x 8 grid; `decided` receives how many of its 64
// comparisons were clear either way.
uint64_t dhashOfGrid(const std::vector<double>& upright, int* decided = nullptr);
// The grid's size on the stored picture for an orientation: 8 x 9 for the
// quarter turns (5..8), else 9 x 8.
void gridShape(int orientation, int& cols, int& rows);
uint64_t dhashScaled(const GrayImage& img, int orientation, int scale, int fullW, int fullH);

// The cache key of a file: path, 0x01, size, 0x01, mtime (decimal).
std::string picKey(const FileInfo& f);
std::string picKey(std::string_view path, int64_t size, int64_t mtime);

}  // namespace halvo
