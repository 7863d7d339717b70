// Makes the look-alike benchmark's corpus: camera-sized JPEG photos in
// families (an original; some with a byte-identical copy, a copy resized by
// libjpeg's own scaling and re-encoded, a twin stored turned with EXIF
// orientation 6), some with EXIF thumbnails, some progressive or with
// restart markers; low-detail pictures (flat skies, blank scans, near-uniform
// screenshots) that are all different; and some PNG and GIF files.
//
//   bench_pictures_gen OUT_DIR [FAMILIES]
//
// Writes OUT_DIR/manifest.tsv: path, family (-1 for pictures of their own),
// role (original, copy, resized, rotated, lowdetail, png, gif).
#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Xorshift64 generator that makes the whole corpus reproducible from its seeds. The +1 keeps seed
// 0 from starting at a zero state, which xorshift would never leave.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // Inclusive on both ends and needs hi >= lo: range(3, 5) yields 3, 4 or 5.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

// Packed 8-bit RGB, row-major with no padding: pixel (x, y) starts at (y * w + x) * 3, and px
// holds w * h * 3 bytes.
struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// A photo-like scene: soft coloured blobs, a horizon, a few hard-edged
// shapes, computed at 1/8 and enlarged, with fine grain on top.
Rgb photo(int w, int h, uint64_t seed, double detail = 1.0) {
  // Draw order is fixed: blobs, sky, ground, horizon, rectangles, then one grain draw per
  // full-size pixel. Reordering any draw changes every picture made from the same seed.
  Rng r(seed);
  // Colours are computed on a grid eight times smaller (at least 2 x 2) and enlarged below. A 4000
  // x 3000 photo is painted on 500 x 375 points.
  const int bw = std::max(2, w / 8), bh = std::max(2, h / 8);
  std::vector<float> base(static_cast<size_t>(bw) * bh * 3);
  struct Blob {
    double x, y, rad, c[3];
  };
  std::vector<Blob> blobs(14);
  for (auto& b : blobs)
    b = {r.unit(), r.unit(), 0.05 + 0.3 * r.unit(), {r.unit() * 255, r.unit() * 255, r.unit() * 255}};
  double sky[3] = {r.unit() * 255, r.unit() * 255, r.unit() * 255},
         ground[3] = {r.unit() * 255, r.unit() * 255, r.unit() * 255};
  const double horizon = 0.3 + 0.4 * r.unit();
  struct Rect {
    double x0, y0, x1, y1, c[3];
  };
  std::vector<Rect> rects(5);
  for (auto& q : rects) {
    double x = r.unit(), y = r.unit();
    q = {x, y, x + 0.05 + 0.2 * r.unit(), y + 0.05 + 0.2 * r.unit(), {r.unit() * 255, r.unit() * 255, r.unit() * 255}};
  }
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const double u = (x + 0.5) / bw, v = (y + 0.5) / bh;
      double c[3];
      // Above the horizon the sky darkens toward the top edge, to 0.7 of its colour at v = 0.
      // Below it the ground is flat.
      for (int k = 0; k < 3; ++k) c[k] = v < horizon ? sky[k] * (0.7 + 0.3 * v / horizon) : ground[k];
      for (const auto& b : blobs) {
        const double d2 = ((u - b.x) * (u - b.x) + (v - b.y) * (v - b.y)) / (b.rad * b.rad);
        // Gaussian falloff: full blob colour at its centre, about 37% of it at one radius. detail
        // scales how strongly every blob covers the colour beneath.
        const double a = std::exp(-d2) * detail;
        for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + b.c[k] * a;
      }
      // Hard-edged rectangles appear only at full detail. They overwrite the blobs, giving sharp
      // edges the soft blobs lack.
      if (detail >= 1.0)
        for (const auto& q : rects)
          if (u >= q.x0 && u < q.x1 && v >= q.y0 && v < q.y1)
            for (int k = 0; k < 3; ++k) c[k] = q.c[k];
      for (int k = 0; k < 3; ++k) base[(static_cast<size_t>(y) * bw + x) * 3 + k] = static_cast<float>(c[k]);
    }
  Rgb img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  // One noise value in [-grain, grain] is added to all three channels of a pixel, so the grain is
  // brightness noise, not colour noise.
  const int grain = detail >= 1.0 ? 6 : 2;
  for (int y = 0; y < h; ++y) {
    // Maps pixel centres onto the coarse grid and clamps at the borders. For y = 12, fy = 1.0, so
    // row 1 is used with weight ty = 0.
    const double fy = std::clamp((y + 0.5) / 8.0 - 0.5, 0.0, bh - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, bh - 1);
    const double ty = fy - y0;
    for (int x = 0; x < w; ++x) {
      const double fx = std::clamp((x + 0.5) / 8.0 - 0.5, 0.0, bw - 1.0);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, bw - 1);
      const double tx = fx - x0;
      const int n = static_cast<int>(r.next() % (2 * grain + 1)) - grain;
      for (int k = 0; k < 3; ++k) {
        auto at = [&](int xx, int yy) { return base[(static_cast<size_t>(yy) * bw + xx) * 3 + k]; };
        // Bilinear blend of the four surrounding coarse points.
        const double v =
            (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
        img.px[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(std::clamp(v + n, 0.0, 255.0));
      }
    }
  }
  return img;
}

// Turns the picture 90 degrees counter-clockwise: (x, y) lands at (y, w - 1 - x) in an image h
// wide and w high, so the top-right pixel becomes the top-left. A viewer that honours EXIF
// orientation 6 turns it clockwise back to the original.
Rgb turnCounterClockwise(const Rgb& s) {
  Rgb out{s.h, s.w, std::vector<uint8_t>(s.px.size())};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      std::copy_n(&s.px[(static_cast<size_t>(y) * s.w + x) * 3], 3,
                  &out.px[(static_cast<size_t>(s.w - 1 - x) * out.w + y) * 3]);
  return out;
}

// Averages each destination pixel's source box, which is at least one pixel each way. Only every
// second row and column is sampled, a quarter of the work.
Rgb boxShrink(const Rgb& s, int w, int h) {
  Rgb out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = x * s.w / w, x1 = std::max(x0 + 1, (x + 1) * s.w / w);
      const int y0 = y * s.h / h, y1 = std::max(y0 + 1, (y + 1) * s.h / h);
      for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int yy = y0; yy < y1; yy += 2)
          for (int xx = x0; xx < x1; xx += 2) sum += s.px[(static_cast<size_t>(yy) * s.w + xx) * 3 + k];
        // Counts the sampled pixels: a box from 0 to 25 samples 0, 2, …, 24, so (25 + 1) / 2 = 13
        // per axis.
        const int n = ((y1 - y0 + 1) / 2) * ((x1 - x0 + 1) / 2);
        out.px[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(sum / n + 0.5);
      }
    }
  return out;
}

// JPEG encoder options. hs and vs are the luma sampling factors, so 2 x 2 is 4:2:0 and 2 x 1 is
// 4:2:2. app1 is a raw APP1 payload; an empty one means no APP1.
struct Enc {
  int quality = 88;
  int hs = 2, vs = 2;
  bool progressive = false;
  int restart = 0;
  std::string app1;
};

std::string encodeJpeg(const Rgb& img, const Enc& o) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // With libjpeg's standard error manager, a coding error ends the process rather than returning.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(img.w);
  c.image_height = static_cast<JDIMENSION>(img.h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults resets quality, sampling and headers, so every override must follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  c.comp_info[0].h_samp_factor = o.hs;
  c.comp_info[0].v_samp_factor = o.vs;
  c.restart_interval = static_cast<unsigned>(o.restart);
  // When an APP1 is given, the JFIF APP0 is left out, so the EXIF block comes right after the
  // start-of-image marker.
  c.write_JFIF_header = o.app1.empty();
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
  if (!o.app1.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.app1.data()),
                      static_cast<unsigned>(o.app1.size()));
  while (c.next_scanline < c.image_height) {
    // jpeg_write_scanlines takes a non-const row but only reads it.
    JSAMPROW row = const_cast<JSAMPROW>(&img.px[static_cast<size_t>(c.next_scanline) * img.w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated the output with malloc, so it is copied out and released with free.
  std::string out(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  return out;
}

// Decodes with libjpeg's DCT scaling (num/8): how libjpeg itself resizes.
Rgb decodeScaled(const std::string& jpeg, int num) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  // The output size is known only after jpeg_start_decompress. Scaling 4000 x 3000 by 5/8 gives
  // 2500 x 1875.
  d.scale_num = static_cast<unsigned>(num);
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  Rgb img{static_cast<int>(d.output_width), static_cast<int>(d.output_height), {}};
  img.px.resize(static_cast<size_t>(img.w) * img.h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &img.px[static_cast<size_t>(d.output_scanline) * img.w * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return img;
}

// An EXIF block (little-endian) with an orientation and, when given, a thumbnail.
std::string exif(int orientation, const std::string& thumb) {
  // TIFF header: "II" for little-endian, then 42 ('*' and a zero byte), then the offset 8 to IFD0.
  // Every offset is counted from this header, which is why the "Exif" prefix is added only at the
  // end.
  std::string t = "II*";
  t += '\0';
  auto u16 = [&](uint32_t v) {
    t += char(v & 255);
    t += char(v >> 8 & 255);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u32(8);
  // IFD0 holds one entry: tag 0x0112 (Orientation), type 3 (SHORT), count 1. The value fills the
  // first two bytes of the four-byte value field.
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(static_cast<uint32_t>(orientation));
  u16(0);
  if (thumb.empty()) {
    u32(0);
  } else {
    // The header and IFD0 take 22 bytes so far; the next-IFD pointer written now adds 4, so IFD1
    // starts at offset 26.
    const uint32_t ifd1 = static_cast<uint32_t>(t.size() + 4);
    u32(ifd1);
    u16(2);
    u16(0x0201);
    u16(4);
    u32(1);
    // The thumbnail goes just past IFD1: its 2-byte entry count, two 12-byte entries and a 4-byte
    // next-IFD pointer of 0.
    u32(ifd1 + 2 + 24 + 4);
    u16(0x0202);
    u16(4);
    u32(1);
    u32(static_cast<uint32_t>(thumb.size()));
    u32(0);
    t += thumb;
  }
  return std::string("Exif\0\0", 6) + t;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes 8-bit RGB without interlacing, one row at a time from the top.
void writePng(const std::string& path, const Rgb& img) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_init_io(p, f);
  png_set_IHDR(p, info, static_cast<png_uint_32>(img.w), static_cast<png_uint_32>(img.h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (int y = 0; y < img.h; ++y) png_write_row(p, &img.px[static_cast<size_t>(y) * img.w * 3]);
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  std::fclose(f);
}

void writeGif(const std::string& path, const Rgb& img) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  // 6 x 7 x 6 colour cube.
  for (int i = 0; i < 252; ++i)
    map->Colors[i] = GifColorType{static_cast<GifByteType>(i / 42 * 51), static_cast<GifByteType>(i / 6 % 7 * 42),
                                  static_cast<GifByteType>(i % 6 * 51)};
  EGifPutScreenDesc(g, img.w, img.h, 8, 0, map);
  EGifPutImageDesc(g, 0, 0, img.w, img.h, false, nullptr);
  std::vector<GifPixelType> line(img.w);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = &img.px[(static_cast<size_t>(y) * img.w + x) * 3];
      // Quantizes to the cube by truncation: white (255, 255, 255) maps to 5 * 42 + 6 * 6 + 5 =
      // 251, black to 0.
      line[x] = static_cast<GifPixelType>((p[0] * 5 / 255) * 42 + (p[1] * 6 / 255) * 6 + p[2] * 5 / 255);
    }
    EGifPutLine(g, line.data(), img.w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
}

Rgb flatSky(int w, int h, Rng& r) {
  Rgb img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  // The top colour is random but blue-leaning. Rows brighten toward white down the image, by 60%
  // of the distance at the bottom, with ±1 noise per channel.
  const double top[3] = {60 + 60 * r.unit(), 110 + 60 * r.unit(), 200 + 50 * r.unit()};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        const double v = top[k] + (255 - top[k]) * 0.6 * y / h + static_cast<int>(r.next() % 3) - 1;
        img.px[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return img;
}

Rgb blankScan(int w, int h, Rng& r) {
  Rgb img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  // Paper brightness is 240 to 252, and each byte independently loses 0 to 3, so the noise is
  // slightly coloured.
  const int paper = 240 + r.range(0, 12);
  for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = static_cast<uint8_t>(paper - static_cast<int>(r.next() % 4));
  return img;
}

Rgb screenshot(int w, int h, Rng& r, bool nearUniform) {
  Rgb img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  // Needs w >= 40, h >= 20, w / 3 >= 20 and h / 6 >= 10, the bounds of the box draws below. Boxes
  // are clipped at the right and bottom edges.
  const uint8_t bg = static_cast<uint8_t>(nearUniform ? 235 + r.range(0, 15) : 200 + r.range(0, 55));
  std::fill(img.px.begin(), img.px.end(), bg);
  const int boxes = nearUniform ? 2 : 12;
  for (int b = 0; b < boxes; ++b) {
    const int x0 = r.range(0, w - 40), y0 = r.range(0, h - 20);
    const int x1 = std::min(w, x0 + r.range(20, w / 3)), y1 = std::min(h, y0 + r.range(10, h / 6));
    const uint8_t c[3] = {static_cast<uint8_t>(r.range(0, 255)), static_cast<uint8_t>(r.range(0, 255)),
                          static_cast<uint8_t>(r.range(0, 255))};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < 3; ++k)
          img.px[(static_cast<size_t>(y) * w + x) * 3 + k] = nearUniform ? static_cast<uint8_t>(bg - 6) : c[k];
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [FAMILIES]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string out = argv[1];
  const int families = argc > 2 ? std::atoi(argv[2]) : 1000;
  fs::create_directories(out + "/photos");
  fs::create_directories(out + "/edited");
  fs::create_directories(out + "/misc");
  std::ofstream manifest(out + "/manifest.tsv");
  // Camera sizes, chosen with the weights beside them, which add up to 100.
  static const int kSizes[][2] = {{4000, 3000}, {4032, 3024}, {3264, 2448}, {2592, 1944}, {1600, 1200}, {6000, 4000}};
  static const int kWeights[] = {30, 20, 20, 14, 12, 4};
  int jpegs = 0;
  for (int f = 0; f < families; ++f) {
    // Each family has its own generator, so a family's files do not depend on how many families
    // came before it.
    Rng r(static_cast<uint64_t>(f) + 1);
    int pick = r.range(0, 99), s = 0;
    while (pick >= kWeights[s]) pick -= kWeights[s++];
    const int w = kSizes[s][0], h = kSizes[s][1];
    const Rgb img = photo(w, h, static_cast<uint64_t>(f) * 7919 + 17);
    Enc e;
    e.quality = r.range(80, 95);
    const int sampling = r.range(0, 9);
    // sampling 0 to 6 gives 2 x 2, 7 and 8 give 2 x 1, and 9 gives 1 x 1, that is 70%, 20% and
    // 10%.
    e.hs = sampling < 7 ? 2 : sampling < 9 ? 2 : 1;
    e.vs = sampling < 7 ? 2 : 1;
    // kind 0 to 39 gives a thumbnail, 40 to 54 a progressive file, 55 to 64 restart markers and 65
    // to 99 none of these, so the three never combine.
    const int kind = r.range(0, 99);
    const bool thumb = kind < 40;
    e.progressive = kind >= 40 && kind < 55;
    e.restart = kind >= 55 && kind < 65 ? r.range(1, 8) : 0;
    // Every original carries EXIF with orientation 1. The thumbnail is about 160 wide at the
    // photo's aspect: 160 x 120 for 4:3 and 160 x 106 for 6000 x 4000.
    e.app1 = exif(1, thumb ? encodeJpeg(boxShrink(img, 160, 120 * h / w * 4 / 3), Enc{75, 2, 1, false, 0, {}}) : "");
    const std::string name = "IMG_" + std::to_string(10000 + f);
    const std::string orig = encodeJpeg(img, e);
    writeFile(out + "/photos/" + name + ".jpg", orig);
    manifest << "photos/" << name << ".jpg\t" << f << "\toriginal\n";
    ++jpegs;
    if (r.range(0, 99) < 25) {
      // The copy gets the same bytes as the original, so it is an exact duplicate.
      writeFile(out + "/edited/" + name + "_copy.jpg", orig);
      manifest << "edited/" << name << "_copy.jpg\t" << f << "\tcopy\n";
      ++jpegs;
    }
    if (r.range(0, 99) < 65) {
      // Resized by libjpeg's scaling (to 5/8, 4/8 or 3/8) and saved again.
      const Rgb small = decodeScaled(orig, r.range(3, 5));
      // Resized files use default sampling and no APP1, so they get a JFIF header and no EXIF or
      // thumbnail.
      Enc se;
      se.quality = r.range(70, 90);
      writeFile(out + "/edited/" + name + "_small.jpg", encodeJpeg(small, se));
      manifest << "edited/" << name << "_small.jpg\t" << f << "\tresized\n";
      ++jpegs;
    }
    if (r.range(0, 99) < 20) {
      // Stored turned, as a camera held upright stores it, with orientation 6.
      const Rgb turned = turnCounterClockwise(img);
      Enc te;
      te.quality = e.quality;
      // Half the rotated files carry a thumbnail, turned to match, about 160 high.
      te.app1 = exif(
          6, r.range(0, 1) ? encodeJpeg(boxShrink(turned, 120 * h / w * 4 / 3, 160), Enc{75, 2, 1, false, 0, {}}) : "");
      writeFile(out + "/edited/" + name + "_rot.jpg", encodeJpeg(turned, te));
      manifest << "edited/" << name << "_rot.jpg\t" << f << "\trotated\n";
      ++jpegs;
    }
    if (f % 50 == 0) std::fprintf(stderr, "%d families, %d jpegs\n", f, jpegs);
  }
  // Low-detail pictures, each of its own.
  Rng r(424242);
  for (int i = 0; i < 150; ++i) {
    const std::string name = "misc/low_" + std::to_string(i) + ".jpg";
    // Kinds rotate by i % 3: a 4000 x 3000 sky, a 2480 x 3508 blank scan, or a 1920 x 1080
    // near-uniform screenshot, each encoded with the default options.
    Rgb img = i % 3 == 0   ? flatSky(4000, 3000, r)
              : i % 3 == 1 ? blankScan(2480, 3508, r)
                           : screenshot(1920, 1080, r, true);
    writeFile(out + "/" + name, encodeJpeg(img, Enc{}));
    manifest << name << "\t-1\tlowdetail\n";
    ++jpegs;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = "misc/screen_" + std::to_string(i) + ".png";
    // One PNG in four is near-uniform; the rest are busy screenshots.
    writePng(out + "/" + name, screenshot(1920, 1080, r, i % 4 == 0));
    manifest << name << "\t-1\tpng\n";
  }
  for (int i = 0; i < 60; ++i) {
    const std::string name = "misc/anim_" + std::to_string(i) + ".gif";
    // Each GIF is a single frame, quantized to the 252-colour cube.
    writeGif(out + "/" + name, photo(480, 360, 900000 + static_cast<uint64_t>(i)));
    manifest << name << "\t-1\tgif\n";
  }
  // The count covers JPEG files only, not the PNGs or GIFs.
  std::fprintf(stderr, "%d jpegs in all\n", jpegs);
  return 0;
}
