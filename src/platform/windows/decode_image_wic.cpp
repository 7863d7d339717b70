// The general picture decoders on Windows: the Windows Imaging Component
// (JPEG, PNG, GIF and whatever else the system can read), fed from a
// ByteSource through a small read-only stream.
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pictures/decode_image.h"

namespace halvo {

namespace {

// A JPEG is decoded at one eighth once both sides are at least this long.
constexpr int kEighthFrom = 1024;
constexpr int kRowsPerCopy = 16;

bool cancelled(const DecodeOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

float lumaOf(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Releases a COM object on every way out.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// The bytes of a ByteSource from `start` on, as the read-only, seekable
// stream the decoders ask for. Reads stop once the caller cancels.
class SourceStream final : public IStream {
 public:
  SourceStream(ByteSource& src, int64_t start, const DecodeOptions& opt) : src_(src), start_(start), opt_(opt) {
    // The length: found by probing, since a ByteSource does not say it.
    int64_t lo = 0, hi = 1;
    unsigned char b;
    while (src_.readAt(&b, 1, start_ + hi - 1) == 1 && hi < (int64_t{1} << 46)) {
      lo = hi;
      hi *= 2;
    }
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      if (src_.readAt(&b, 1, start_ + mid - 1) == 1)
        lo = mid;
      else
        hi = mid;
    }
    size_ = lo;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack; the decoder's references end before it does.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

  HRESULT STDMETHODCALLTYPE Read(void* buf, ULONG n, ULONG* got) override {
    if (got) *got = 0;
    if (cancelled(opt_)) {
      stopped_ = true;
      return E_ABORT;
    }
    ULONG done = 0;
    while (done < n && pos_ < size_) {
      int64_t r = src_.readAt(static_cast<char*>(buf) + done, n - done, start_ + pos_);
      if (r < 0) return STG_E_READFAULT;
      if (r == 0) break;
      done += static_cast<ULONG>(r);
      pos_ += r;
    }
    if (got) *got = done;
    return done == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? pos_ : size_;
    int64_t to = base + move.QuadPart;
    if (origin > STREAM_SEEK_END || to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = to;
    if (now) now->QuadPart = static_cast<ULONGLONG>(pos_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = static_cast<ULONGLONG>(size_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  bool stopped() const { return stopped_; }

 private:
  ByteSource& src_;
  int64_t start_;
  const DecodeOptions& opt_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  ULONG refs_ = 1;
  bool stopped_ = false;
};

// COM for this thread while a picture is decoded.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComScope() = default;
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  // A thread already in another apartment still decodes.
  bool ok() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
};

bool isPalette(IWICBitmapFrameDecode* frame) {
  WICPixelFormatGUID f{};
  if (FAILED(frame->GetPixelFormat(&f))) return false;
  return f == GUID_WICPixelFormat1bppIndexed || f == GUID_WICPixelFormat2bppIndexed ||
         f == GUID_WICPixelFormat4bppIndexed || f == GUID_WICPixelFormat8bppIndexed;
}

DecodeOutcome decodeFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, bool jpeg,
                          const DecodeOptions& opt, RowSink& sink) {
  UINT fullW = 0, fullH = 0;
  if (FAILED(frame->GetSize(&fullW, &fullH)) || fullW == 0 || fullH == 0) return DecodeOutcome::Failed;
  if (static_cast<int64_t>(fullW) * fullH > opt.maxPixels) return DecodeOutcome::Failed;
  // What WIC holds of a frame is its own affair: count the whole frame in
  // 32-bit colour against the budget.
  DecodeBudget& budget = opt.budget ? *opt.budget : decodeBudget();
  DecodeBudget::Share share;
  switch (budget.take(static_cast<int64_t>(fullW) * fullH * 4 + (int64_t{8} << 20), opt.cancel, share)) {
    case DecodeBudget::Outcome::Taken: break;
    case DecodeBudget::Outcome::Cancelled: return DecodeOutcome::Cancelled;
    case DecodeBudget::Outcome::TooLarge: return DecodeOutcome::Failed;
  }
  // A palette picture's colour counts with its transparency; other kinds ignore alpha.
  const bool premultiply = isPalette(frame);

  IWICBitmapSource* source = frame;
  Com<IWICBitmapScaler> scaler;
  int scale = 1;
  UINT w = fullW, h = fullH;
  if (jpeg && opt.allowEighth && fullW >= kEighthFrom && fullH >= kEighthFrom) {
    // One eighth through the scaler: its area averages are the block averages
    // a full decode would give (and Windows lets the JPEG decoder scale by
    // its DCT behind it).
    UINT sw = (fullW + 7) / 8, sh = (fullH + 7) / 8;
    if (SUCCEEDED(factory->CreateBitmapScaler(scaler.put())) &&
        SUCCEEDED(scaler->Initialize(frame, sw, sh, WICBitmapInterpolationModeFant))) {
      source = scaler.p;
      scale = 8;
      w = sw;
      h = sh;
    }
  }
  Com<IWICFormatConverter> conv;
  if (FAILED(factory->CreateFormatConverter(conv.put())) ||
      FAILED(conv->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                              WICBitmapPaletteTypeCustom)))
    return DecodeOutcome::Failed;
  if (!sink.begin(static_cast<int>(w), static_cast<int>(h), scale, static_cast<int>(fullW), static_cast<int>(fullH)))
    return DecodeOutcome::Failed;
  const UINT stride = w * 4;
  std::vector<BYTE> px(static_cast<size_t>(stride) * kRowsPerCopy);
  std::vector<float> luma(w);
  for (UINT y = 0; y < h; y += kRowsPerCopy) {
    if (cancelled(opt)) return DecodeOutcome::Cancelled;
    UINT rows = h - y < kRowsPerCopy ? h - y : kRowsPerCopy;
    WICRect rc{0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(rows)};
    if (FAILED(conv->CopyPixels(&rc, stride, static_cast<UINT>(px.size()), px.data())))
      return cancelled(opt) ? DecodeOutcome::Cancelled : DecodeOutcome::Failed;
    for (UINT r = 0; r < rows; ++r) {
      const BYTE* line = px.data() + static_cast<size_t>(r) * stride;
      for (UINT x = 0; x < w; ++x) {
        const BYTE* p = line + x * 4;  // B G R A
        float v = lumaOf(p[2], p[1], p[0]);
        if (premultiply) v = v * p[3] / 255.0f;
        luma[x] = v;
      }
      sink.row(static_cast<int>(y + r), luma.data());
    }
  }
  return DecodeOutcome::Ok;
}

}  // namespace

DecodeOutcome decodeImage(ByteSource& src, const DecodeOptions& opt, RowSink& sink, int64_t start) {
  uint8_t magic[8] = {};
  if (src.readAt(magic, sizeof magic, start) < 4) return DecodeOutcome::Failed;
  const bool jpeg = magic[0] == 0xFF && magic[1] == 0xD8;
  // The same three formats as everywhere else, whatever else WIC could read.
  if (!jpeg && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) != 0 && std::memcmp(magic, "GIF8", 4) != 0)
    return DecodeOutcome::Failed;
  ComScope com;
  if (!com.ok()) return DecodeOutcome::Failed;
  SourceStream stream(src, start, opt);
  DecodeOutcome out = DecodeOutcome::Failed;
  {
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()))))
      return DecodeOutcome::Failed;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    if (SUCCEEDED(factory->CreateDecoderFromStream(&stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) &&
        SUCCEEDED(decoder->GetFrame(0, frame.put())))
      out = decodeFrame(factory.p, frame.p, jpeg, opt, sink);
  }
  if (stream.stopped()) return DecodeOutcome::Cancelled;
  return out;
}

}  // namespace halvo
