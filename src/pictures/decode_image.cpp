#include "pictures/decode_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace halvo {

namespace {

constexpr size_t kReadBuffer = 262144;
// A JPEG is decoded at one eighth once both sides are at least this long.
constexpr int kEighthFrom = 1024;
// More scans than any encoder writes: a crafted progressive file could
// otherwise keep the decoder busy for long.
constexpr int kMaxScans = 500;

bool cancelled(const DecodeOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

// What the read callbacks share. Trivially destructible: it lives in the
// frames the libraries may jump across.
struct Feed {
  ByteSource* src;
  const DecodeOptions* opt;
  uint8_t* buf;
  int64_t pos;
  bool stopped;                // cancelled
  DecodeBudget::Share* share;  // owned by decodeImage's frame, which no jump crosses
};

// What a decoder needs besides the image rows it holds: its tables, the
// read buffer, and the libraries' own bookkeeping.
constexpr int64_t kDecoderOverhead = int64_t{8} << 20;

// Takes the decode's share of the budget; false when it cannot be had (the
// picture needs more than the whole budget, or the wait was cancelled).
bool reserve(Feed& f, int64_t bytes) {
  DecodeBudget& b = f.opt->budget ? *f.opt->budget : decodeBudget();
  switch (b.take(bytes + kDecoderOverhead, f.opt->cancel, *f.share)) {
    case DecodeBudget::Outcome::Taken: return true;
    case DecodeBudget::Outcome::Cancelled: f.stopped = true; return false;
    case DecodeBudget::Outcome::TooLarge: return false;
  }
  return false;
}

int64_t pull(Feed& f, size_t n) {
  int64_t got = f.src->readAt(f.buf, n, f.pos);
  if (got > 0) f.pos += got;
  return got;
}

float lumaOf(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// ---------------- JPEG ----------------

struct JpegCtx {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr srcMgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  Feed feed;
};

JpegCtx* ctxOf(j_common_ptr c) { return static_cast<JpegCtx*>(c->client_data); }

[[noreturn]] void jpegFail(j_common_ptr c) { std::longjmp(ctxOf(c)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}
void jpegInit(j_decompress_ptr) {}
void jpegTerm(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr c) {
  JpegCtx* x = ctxOf(reinterpret_cast<j_common_ptr>(c));
  if (cancelled(*x->feed.opt)) {
    x->feed.stopped = true;
    jpegFail(reinterpret_cast<j_common_ptr>(c));
  }
  int64_t got = pull(x->feed, kReadBuffer);
  if (got <= 0) {
    // The data ends early: an end-of-image marker lets the decoder finish
    // with what it has, as libjpeg's own readers do.
    x->feed.buf[0] = 0xFF;
    x->feed.buf[1] = JPEG_EOI;
    got = 2;
  }
  x->srcMgr.next_input_byte = x->feed.buf;
  x->srcMgr.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void jpegSkip(j_decompress_ptr c, long n) {
  JpegCtx* x = ctxOf(reinterpret_cast<j_common_ptr>(c));
  if (n <= 0) return;
  auto k = static_cast<size_t>(n);
  if (k <= x->srcMgr.bytes_in_buffer) {
    x->srcMgr.next_input_byte += k;
    x->srcMgr.bytes_in_buffer -= k;
    return;
  }
  x->feed.pos += static_cast<int64_t>(k - x->srcMgr.bytes_in_buffer);
  x->srcMgr.bytes_in_buffer = 0;
}

void jpegProgress(j_common_ptr c) {
  JpegCtx* x = ctxOf(c);
  if (cancelled(*x->feed.opt)) {
    x->feed.stopped = true;
    jpegFail(c);
  }
  if (x->cinfo.input_scan_number > kMaxScans) jpegFail(c);
}

int64_t roundUp(int64_t v, int64_t m) { return m > 0 ? (v + m - 1) / m * m : v; }

// Bytes a decode of the header's picture holds at once: the coefficients of
// the whole image when it comes in several scans (progressive, or one
// component per scan), else a band of rows.
int64_t jpegNeed(const jpeg_decompress_struct& c) {
  int64_t whole = 0;
  if (c.progressive_mode || c.comps_in_scan < c.num_components) {
    for (int i = 0; i < c.num_components; ++i) {
      const jpeg_component_info& ci = c.comp_info[i];
      whole += roundUp(ci.width_in_blocks, ci.h_samp_factor) * roundUp(ci.height_in_blocks, ci.v_samp_factor) *
               static_cast<int64_t>(sizeof(JBLOCK));
    }
  }
  // Up to two block rows of samples per component, and the output row.
  const int64_t band = static_cast<int64_t>(c.image_width) * c.num_components * 2 * 8 * c.max_v_samp_factor;
  return whole + band;
}

// Holds no object with a destructor: libjpeg leaves it by longjmp.
bool runJpeg(JpegCtx& x, RowSink& sink) {
  j_decompress_ptr c = &x.cinfo;
  if (setjmp(x.jump)) {
    jpeg_destroy_decompress(c);
    return false;
  }
  jpeg_create_decompress(c);
  c->client_data = &x;
  c->src = &x.srcMgr;
  c->progress = &x.progress;
  jpeg_read_header(c, TRUE);
  if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) {
    c->out_color_space = JCS_CMYK;
  } else {
    c->out_color_space = JCS_GRAYSCALE;
  }
  if (static_cast<int64_t>(c->image_width) * c->image_height > x.feed.opt->maxPixels)
    jpegFail(reinterpret_cast<j_common_ptr>(c));
  const int64_t need = jpegNeed(*c);
  if (!reserve(x.feed, need)) jpegFail(reinterpret_cast<j_common_ptr>(c));
  // The library's own limit on what it allocates, so that an estimate that
  // fell short still cannot go past the share.
  c->mem->max_memory_to_use = static_cast<long>(need + kDecoderOverhead);
  const int scale = x.feed.opt->allowEighth && c->image_width >= kEighthFrom && c->image_height >= kEighthFrom ? 8 : 1;
  c->scale_num = 1;
  c->scale_denom = static_cast<unsigned>(scale);
  c->dct_method = JDCT_ISLOW;
  jpeg_start_decompress(c);
  const int w = static_cast<int>(c->output_width), h = static_cast<int>(c->output_height);
  const int ch = c->output_components;
  if (!sink.begin(w, h, scale, static_cast<int>(c->image_width), static_cast<int>(c->image_height))) {
    jpeg_destroy_decompress(c);
    return false;
  }
  auto common = reinterpret_cast<j_common_ptr>(c);
  JSAMPARRAY line = (*c->mem->alloc_sarray)(common, JPOOL_IMAGE, static_cast<JDIMENSION>(w * ch), 1);
  auto* luma = static_cast<float*>((*c->mem->alloc_large)(common, JPOOL_IMAGE, sizeof(float) * static_cast<size_t>(w)));
  while (c->output_scanline < c->output_height) {
    if (cancelled(*x.feed.opt)) {
      x.feed.stopped = true;
      jpegFail(common);
    }
    const int y = static_cast<int>(c->output_scanline);
    if (jpeg_read_scanlines(c, line, 1) != 1) jpegFail(common);
    const JSAMPLE* p = line[0];
    if (ch == 1) {
      for (int i = 0; i < w; ++i) luma[i] = p[i];
    } else {
      // Adobe writes CMYK inverted: each byte is already 255 - ink.
      for (int i = 0; i < w; ++i) {
        const unsigned char* px = p + 4 * static_cast<size_t>(i);
        const float k = px[3] / 255.0f;
        luma[i] = lumaOf(px[0] * k, px[1] * k, px[2] * k);
      }
    }
    sink.row(y, luma);
  }
  jpeg_destroy_decompress(c);
  return true;
}

DecodeOutcome decodeJpeg(Feed& feed, RowSink& sink) {
  auto x = std::make_unique<JpegCtx>();
  std::memset(static_cast<void*>(x.get()), 0, sizeof(JpegCtx));
  x->feed = feed;
  x->cinfo.err = jpeg_std_error(&x->err);
  x->err.error_exit = jpegFail;
  x->err.emit_message = jpegQuiet;
  x->srcMgr.init_source = jpegInit;
  x->srcMgr.fill_input_buffer = jpegFill;
  x->srcMgr.skip_input_data = jpegSkip;
  x->srcMgr.resync_to_restart = jpeg_resync_to_restart;
  x->srcMgr.term_source = jpegTerm;
  x->progress.progress_monitor = jpegProgress;
  bool ok = runJpeg(*x, sink);
  if (x->feed.stopped) return DecodeOutcome::Cancelled;
  return ok ? DecodeOutcome::Ok : DecodeOutcome::Failed;
}

// ---------------- PNG ----------------

struct PngCtx {
  png_structp png;
  png_infop info;
  Feed feed;
  uint8_t* at;  // unread bytes of the feed's buffer
  size_t left;
  uint8_t* whole;  // an interlaced picture, held whole
  uint8_t* line;
  float* luma;
};

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* x = static_cast<PngCtx*>(png_get_io_ptr(png));
  while (n > 0) {
    if (x->left == 0) {
      if (cancelled(*x->feed.opt)) {
        x->feed.stopped = true;
        png_error(png, "cancelled");
      }
      int64_t got = pull(x->feed, kReadBuffer);
      if (got <= 0) png_error(png, "short");
      x->at = x->feed.buf;
      x->left = static_cast<size_t>(got);
    }
    size_t k = n < x->left ? n : x->left;
    std::memcpy(out, x->at, k);
    x->at += k;
    x->left -= k;
    out += k;
    n -= k;
  }
}

void pngWarn(png_structp, png_const_charp) {}
// Says nothing (libpng's own would print): the outcome is the report.
[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngLuma(const uint8_t* p, int w, int ch, bool premultiply, float* luma) {
  for (int i = 0; i < w; ++i) {
    const uint8_t* px = p + static_cast<size_t>(i) * ch;
    float v = ch <= 2 ? px[0] : lumaOf(px[0], px[1], px[2]);
    if (premultiply && (ch == 2 || ch == 4)) v = v * px[ch - 1] / 255.0f;
    luma[i] = v;
  }
}

// Holds no object with a destructor: libpng leaves it by longjmp.
bool runPng(PngCtx& x, RowSink& sink) {
  if (setjmp(png_jmpbuf(x.png))) return false;
  png_set_read_fn(x.png, &x, pngRead);
  png_set_user_limits(x.png, 1000000, 1000000);
  png_read_info(x.png, x.info);
  const png_uint_32 w = png_get_image_width(x.png, x.info), h = png_get_image_height(x.png, x.info);
  const int colour = png_get_color_type(x.png, x.info);
  // A palette picture's colour counts with its transparency (as a decoder
  // that turns it into premultiplied colour sees it); other kinds ignore alpha.
  const bool premultiply = colour == PNG_COLOR_TYPE_PALETTE;
  if (static_cast<int64_t>(w) * h > x.feed.opt->maxPixels) return false;
  png_set_expand(x.png);
  png_set_strip_16(x.png);
  const int passes = png_set_interlace_handling(x.png);
  png_read_update_info(x.png, x.info);
  const int ch = png_get_channels(x.png, x.info);
  const size_t rowBytes = png_get_rowbytes(x.png, x.info);
  if (ch < 1 || ch > 4 || rowBytes < static_cast<size_t>(w) * ch) return false;
  // An interlaced picture is held whole, after the transforms above.
  const int64_t need = static_cast<int64_t>(rowBytes) * (passes > 1 ? h + 1 : 2) + int64_t{4} * w;
  if (!reserve(x.feed, need)) return false;
  if (!sink.begin(static_cast<int>(w), static_cast<int>(h), 1, static_cast<int>(w), static_cast<int>(h))) return false;
  x.luma = static_cast<float*>(png_malloc(x.png, sizeof(float) * w));
  if (passes > 1) {
    x.whole = static_cast<uint8_t*>(png_malloc(x.png, rowBytes * h));
    std::memset(x.whole, 0, rowBytes * h);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(x.png, x.whole + rowBytes * y, nullptr);
    for (png_uint_32 y = 0; y < h; ++y) {
      pngLuma(x.whole + rowBytes * y, static_cast<int>(w), ch, premultiply, x.luma);
      sink.row(static_cast<int>(y), x.luma);
    }
    return true;
  }
  x.line = static_cast<uint8_t*>(png_malloc(x.png, rowBytes));
  for (png_uint_32 y = 0; y < h; ++y) {
    if (cancelled(*x.feed.opt)) {
      x.feed.stopped = true;
      return false;
    }
    png_read_row(x.png, x.line, nullptr);
    pngLuma(x.line, static_cast<int>(w), ch, premultiply, x.luma);
    sink.row(static_cast<int>(y), x.luma);
  }
  return true;
}

DecodeOutcome decodePng(Feed& feed, RowSink& sink) {
  PngCtx x{};
  x.feed = feed;
  x.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
  if (!x.png) return DecodeOutcome::Failed;
  x.info = png_create_info_struct(x.png);
  bool ok = x.info != nullptr && runPng(x, sink);
  if (x.whole) png_free(x.png, x.whole);
  if (x.line) png_free(x.png, x.line);
  if (x.luma) png_free(x.png, x.luma);
  png_destroy_read_struct(&x.png, x.info ? &x.info : nullptr, nullptr);
  if (x.feed.stopped) return DecodeOutcome::Cancelled;
  return ok ? DecodeOutcome::Ok : DecodeOutcome::Failed;
}

// ---------------- GIF ----------------

int gifRead(GifFileType* g, GifByteType* out, int n) {
  auto* f = static_cast<Feed*>(g->UserData);
  if (n <= 0) return 0;
  if (cancelled(*f->opt)) {
    f->stopped = true;
    return 0;
  }
  int64_t got = f->src->readAt(out, static_cast<size_t>(n), f->pos);
  if (got <= 0) return 0;
  f->pos += got;
  return static_cast<int>(got);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// Reads extensions up to the first frame; its transparent index, or -1.
bool gifToFirstFrame(GifFileType* g, int& transparent) {
  transparent = -1;
  for (;;) {
    GifRecordType rec;
    if (DGifGetRecordType(g, &rec) == GIF_ERROR) return false;
    if (rec == IMAGE_DESC_RECORD_TYPE) return true;
    if (rec != EXTENSION_RECORD_TYPE) return false;  // the end, or garbage
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
    while (ext) {
      if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return false;
    }
  }
}

DecodeOutcome decodeGif(Feed& feed, RowSink& sink) {
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> g(DGifOpen(&feed, gifRead, &err));
  auto failed = [&] { return feed.stopped ? DecodeOutcome::Cancelled : DecodeOutcome::Failed; };
  if (!g) return failed();
  int transparent = -1;
  if (!gifToFirstFrame(g.get(), transparent) || DGifGetImageDesc(g.get()) == GIF_ERROR) return failed();
  const int w = g->Image.Width, h = g->Image.Height;
  const ColorMapObject* map = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
  if (w <= 0 || h <= 0 || !map || static_cast<int64_t>(w) * h > feed.opt->maxPixels) return DecodeOutcome::Failed;
  // An interlaced picture's pixels are held whole.
  const int64_t need = (g->Image.Interlace ? static_cast<int64_t>(w) * h : w) + int64_t{4} * w;
  if (!reserve(feed, need)) return failed();
  if (!sink.begin(w, h, 1, w, h)) return DecodeOutcome::Failed;
  std::vector<float> palette(256, -1.0f);  // -1: no such colour
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    palette[i] = i == transparent ? 0.0f : lumaOf(c.Red, c.Green, c.Blue);
  }
  // Not cleared: every row is written before it is read, and a file whose
  // data ends early never makes the system back more than it wrote.
  const size_t held = g->Image.Interlace ? static_cast<size_t>(w) * h : static_cast<size_t>(w);
  std::unique_ptr<GifPixelType[]> pixels(new GifPixelType[held]);
  std::vector<float> luma(w);
  auto emit = [&](int y, const GifPixelType* p) {
    for (int i = 0; i < w; ++i) {
      if (palette[p[i]] < 0) return false;  // a pixel outside the palette
      luma[i] = palette[p[i]];
    }
    sink.row(y, luma.data());
    return true;
  };
  if (g->Image.Interlace) {
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < h; y += kStep[pass])
        if (DGifGetLine(g.get(), pixels.get() + static_cast<size_t>(y) * w, w) == GIF_ERROR) return failed();
    for (int y = 0; y < h; ++y)
      if (!emit(y, pixels.get() + static_cast<size_t>(y) * w)) return DecodeOutcome::Failed;
    return DecodeOutcome::Ok;
  }
  for (int y = 0; y < h; ++y) {
    if (cancelled(*feed.opt)) return DecodeOutcome::Cancelled;
    if (DGifGetLine(g.get(), pixels.get(), w) == GIF_ERROR || !emit(y, pixels.get())) return failed();
  }
  return DecodeOutcome::Ok;
}

}  // namespace

DecodeOutcome decodeImage(ByteSource& src, const DecodeOptions& opt, RowSink& sink, int64_t start) {
  uint8_t magic[8] = {};
  if (src.readAt(magic, sizeof magic, start) < 4) return DecodeOutcome::Failed;
  auto buf = std::make_unique<uint8_t[]>(kReadBuffer);
  DecodeBudget::Share share;
  Feed feed{&src, &opt, buf.get(), start, false, &share};
  if (magic[0] == 0xFF && magic[1] == 0xD8) return decodeJpeg(feed, sink);
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return decodePng(feed, sink);
  if (std::memcmp(magic, "GIF8", 4) == 0) return decodeGif(feed, sink);
  return DecodeOutcome::Failed;
}

}  // namespace halvo
