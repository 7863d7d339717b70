// Small pictures made in the test: JPEGs through libjpeg-turbo's own encoder
// (any sampling, restarts, 16-bit tables, progressive), an EXIF block to put
// in them, PNGs and GIFs through libpng and giflib.
#pragma once

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace halvo::test {

// An RGB picture with shapes and gradients, different for each seed.
struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // 3 bytes a pixel
};

inline Rgb scene(int w, int h, int seed = 1) {
  Rgb img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      double r = 128 + 100 * std::sin(6.0 * u * (1 + seed % 3) + seed) * std::cos(4.0 * v + seed * 0.7);
      double g = 255 * u * (seed % 2 ? 1 - v : v);
      double b = ((x / std::max(1, w / (4 + seed % 5)) + y / std::max(1, h / 3)) % 2) ? 200 : 40;
      uint8_t* p = &img.px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(b);
    }
  }
  return img;
}

// The picture turned a quarter clockwise (what a camera stores for
// orientation 6 is this picture turned back).
inline Rgb turnCounterClockwise(const Rgb& s) {
  Rgb out{s.h, s.w, std::vector<uint8_t>(s.px.size())};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      for (int c = 0; c < 3; ++c)
        out.px[(static_cast<size_t>(s.w - 1 - x) * out.w + y) * 3 + c] =
            s.px[(static_cast<size_t>(y) * s.w + x) * 3 + c];
  return out;
}

inline Rgb shrink(const Rgb& s, int w, int h) {
  Rgb out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Box average over the source pixels this one covers.
      int x0 = x * s.w / w, x1 = std::max(x0 + 1, (x + 1) * s.w / w);
      int y0 = y * s.h / h, y1 = std::max(y0 + 1, (y + 1) * s.h / h);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx) sum += s.px[(static_cast<size_t>(yy) * s.w + xx) * 3 + c];
        out.px[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(sum / ((x1 - x0) * (y1 - y0)) + 0.5);
      }
    }
  return out;
}

struct JpegOptions {
  int hs = 2, vs = 2;  // luma sampling (chroma 1 x 1)
  bool gray = false;
  int restart = 0;  // MCUs between restart markers
  int quality = 85;
  bool sixteenBit = false;  // 16-bit quantization tables
  bool progressive = false;
  std::string app1;  // an APP1 payload to write after SOI
};

inline std::string encodeJpeg(const Rgb& img, const JpegOptions& o = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(img.w);
  c.image_height = static_cast<JDIMENSION>(img.h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (o.gray) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  if (o.sixteenBit) {
    // Quality 1 makes quantizers above 255, which need 16-bit tables.
    jpeg_set_quality(&c, 1, FALSE);
  } else {
    jpeg_set_quality(&c, o.quality, TRUE);
  }
  if (!o.gray) {
    c.comp_info[0].h_samp_factor = o.hs;
    c.comp_info[0].v_samp_factor = o.vs;
  }
  c.restart_interval = static_cast<unsigned>(o.restart);
  c.write_JFIF_header = o.app1.empty();
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (!o.app1.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.app1.data()),
                      static_cast<unsigned>(o.app1.size()));
  std::vector<uint8_t> row(static_cast<size_t>(img.w) * 3);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = const_cast<JSAMPROW>(&img.px[static_cast<size_t>(c.next_scanline) * img.w * 3]);
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  return out;
}

// libjpeg-turbo's own gray decode at one eighth: the reference for the DC decoder.
struct Gray8 {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};
inline Gray8 libjpegEighth(const std::string& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_GRAYSCALE;
  d.scale_num = 1;
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  Gray8 g{static_cast<int>(d.output_width), static_cast<int>(d.output_height), {}};
  g.px.resize(static_cast<size_t>(g.w) * g.h);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = &g.px[static_cast<size_t>(d.output_scanline) * g.w];
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return g;
}

// A TIFF block in either byte order, as cameras write it in APP1.
struct ExifFields {
  bool little = true;
  int orientation = 0;       // 0: no tag
  uint32_t thumbOffset = 0;  // relative to the TIFF header; 0: none
  uint32_t thumbLength = 0;
  bool offsetTag = true, lengthTag = true;
  std::string thumb;  // appended after the IFDs; offset set to it when thumbOffset is 0
  uint32_t ifd0Offset = 8;
};

inline std::string exifPayload(const ExifFields& s) {
  std::string t;
  auto u16 = [&](uint32_t v) {
    if (s.little) {
      t += char(v & 255);
      t += char(v >> 8 & 255);
    } else {
      t += char(v >> 8 & 255);
      t += char(v & 255);
    }
  };
  auto u32 = [&](uint32_t v) {
    if (s.little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  t += s.little ? "II" : "MM";
  u16(42);
  u32(s.ifd0Offset);
  while (t.size() < s.ifd0Offset && t.size() < 8) t += '\0';
  // IFD0: the orientation (if any).
  const int n0 = s.orientation ? 1 : 0;
  u16(n0);
  if (n0) {
    u16(0x0112);
    u16(3);
    u32(1);
    u16(s.orientation);
    u16(0);
  }
  const bool ifd1 = s.offsetTag || s.lengthTag;
  const uint32_t ifd1At = static_cast<uint32_t>(t.size() + 4);
  u32(ifd1 ? ifd1At : 0);
  if (ifd1) {
    const int n1 = (s.offsetTag ? 1 : 0) + (s.lengthTag ? 1 : 0);
    const uint32_t thumbAt = ifd1At + 2 + 12 * n1 + 4;
    u16(n1);
    if (s.offsetTag) {
      u16(0x0201);
      u16(4);
      u32(1);
      u32(s.thumbOffset ? s.thumbOffset : thumbAt);
    }
    if (s.lengthTag) {
      u16(0x0202);
      u16(4);
      u32(1);
      u32(s.thumbLength ? s.thumbLength : static_cast<uint32_t>(s.thumb.size()));
    }
    u32(0);
    t += s.thumb;
  }
  return std::string("Exif\0\0", 6) + t;
}

inline std::string encodePng(int w, int h, int seed = 1, bool gray = false) {
  Rgb img = scene(w, h, seed);
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  std::string out;
  png_set_write_fn(
      p, &out,
      [](png_structp pp, png_bytep d, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(pp))->append(reinterpret_cast<char*>(d), n);
      },
      [](png_structp) {});
  png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &img.px[(static_cast<size_t>(y) * w + x) * 3];
      if (gray)
        row[x] = s[1];
      else
        std::copy(s, s + 3, &row[static_cast<size_t>(x) * 3]);
    }
    png_write_row(p, row.data());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

// A GIF of one or more frames, each a flat colour (gray level) per column band.
inline std::string encodeGif(int w, int h, const std::vector<int>& firstFrameLevels, bool secondFrame = false) {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* gf, const GifByteType* d, int n) {
        static_cast<std::string*>(gf->UserData)->append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
        return n;
      },
      &err);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i)
    map->Colors[i] =
        GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  auto frame = [&](const std::vector<int>& levels) {
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        line[x] = static_cast<GifPixelType>(levels[static_cast<size_t>(x) * levels.size() / w]);
      EGifPutLine(g, line.data(), w);
    }
  };
  frame(firstFrameLevels);
  if (secondFrame) frame(std::vector<int>(firstFrameLevels.rbegin(), firstFrameLevels.rend()));
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// ---- hostile pictures: a few kilobytes that claim a huge picture ----------

// A progressive JPEG (chroma sampled hs x vs) whose frame header claims w x h;
// its scans are those of a small picture, so the data ends long before.
inline std::string claimingProgressiveJpeg(int w, int h, int hs = 2, int vs = 2) {
  JpegOptions o;
  o.progressive = true;
  o.hs = hs;
  o.vs = vs;
  std::string j = encodeJpeg(scene(64, 64), o);
  size_t sof = j.find("\xFF\xC2");
  if (sof == std::string::npos) return {};
  j[sof + 5] = static_cast<char>(h >> 8);
  j[sof + 6] = static_cast<char>(h & 0xFF);
  j[sof + 7] = static_cast<char>(w >> 8);
  j[sof + 8] = static_cast<char>(w & 0xFF);
  return j;
}

inline void putBe32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void pngChunk(std::string& out, const char* type, const std::string& data) {
  putBe32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  putBe32(out,
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An interlaced 8-bit RGB PNG claiming w x h whose data holds one row.
inline std::string claimingInterlacedPng(uint32_t w, uint32_t h) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  putBe32(ihdr, w);
  putBe32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x01", 5);  // depth 8, RGB, deflate, filter 0, Adam7
  pngChunk(out, "IHDR", ihdr);
  std::string raw(1 + 3 * 8, '\0');
  std::string z(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf zn = static_cast<uLongf>(z.size());
  compress(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(zn);
  pngChunk(out, "IDAT", z);
  pngChunk(out, "IEND", "");
  return out;
}

// An interlaced GIF claiming w x h whose image data ends at once.
inline std::string claimingInterlacedGif(int w, int h) {
  std::string out = "GIF89a";
  auto le16 = [&](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  le16(w);
  le16(h);
  out += std::string("\xF7\x00\x00", 3);  // a global table of 256 colours
  for (int i = 0; i < 256; ++i) out += std::string(3, static_cast<char>(i));
  out += '\x2C';
  le16(0);
  le16(0);
  le16(w);
  le16(h);
  out += '\x40';                                  // interlaced, no local table
  out += '\x08';                                  // LZW minimum code size
  out += std::string("\x03\x00\x03\x02\x00", 5);  // clear, end of information
  out += '\x3B';
  return out;
}

}  // namespace halvo::test
