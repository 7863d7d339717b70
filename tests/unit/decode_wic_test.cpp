// The Windows Imaging Component behind decodeImage, on PNG pictures written
// here byte by byte (stored, uncompressed deflate blocks), so the expected
// luma of every pixel is known exactly.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/byte_source.h"
#include "pictures/decode_image.h"

namespace halvo {
namespace {

// Appends v big-endian, most significant byte first, which is how PNG stores its lengths and
// fields.
void put32(std::string& s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xFF);
}

// The bitwise CRC-32 used by PNG chunks, starting from all ones and inverted at the end; 0u - (c &
// 1) is all ones only when the low bit is set, so the polynomial is XORed in only then.
uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, crc32(body));
}

// An 8-bit PNG of w x h pixels, gray (channels 1) or RGB (channels 3).
std::string png(int w, int h, int channels, const std::vector<uint8_t>& px) {
  // Each row gets a leading filter byte of 0, so a 6-pixel gray row is 7 bytes and a 4-pixel RGB
  // row is 13.
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(px.data()) + static_cast<size_t>(y) * w * channels,
               static_cast<size_t>(w) * channels);
  }
  std::string z = "\x78\x01";
  z += '\x01';  // the last block, stored
  // A stored block holds at most 65535 bytes, so the rows plus their filter bytes must fit in
  // that; the 64 x 64 gray picture below needs 64 x 65 = 4160.
  const auto len = static_cast<uint16_t>(raw.size());
  z += static_cast<char>(len & 0xFF);
  z += static_cast<char>(len >> 8);
  // The length is followed by its ones' complement, as stored blocks require.
  z += static_cast<char>(~len & 0xFF);
  z += static_cast<char>((~len >> 8) & 0xFF);
  z += raw;
  // Adler-32 of the uncompressed data, which closes the zlib stream.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(w));
  put32(ihdr, static_cast<uint32_t>(h));
  // Bit depth 8, colour type 0 for gray or 2 for RGB, then the compression, filter and interlace
  // methods, all zero.
  ihdr += '\x08';
  ihdr += channels == 1 ? '\x00' : '\x02';
  ihdr += std::string(3, '\0');
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

struct Collect : RowSink {
  int w = 0, h = 0, scale = 0;
  std::vector<float> luma;
  bool begin(int bw, int bh, int s, int, int) override {
    w = bw;
    h = bh;
    scale = s;
    // Filled with -1, so a pixel that no row ever wrote shows up as a mismatch.
    luma.assign(static_cast<size_t>(w) * h, -1);
    return true;
  }
  void row(int y, const float* l) override {
    for (int x = 0; x < w; ++x) luma[static_cast<size_t>(y) * w + x] = l[x];
  }
};

DecodeOutcome decode(const std::string& bytes, Collect& sink, const DecodeOptions& opt = {}) {
  MemSource src({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return decodeImage(src, opt, sink);
}

TEST(DecodeWic, GrayAndColourPngsGiveTheirLuma) {
  std::vector<uint8_t> gray(6 * 5);
  // Values 0, 8, ..., 232 across the 30 pixels are all distinct, so a misplaced row or column
  // fails.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 8);
  Collect g;
  ASSERT_EQ(decode(png(6, 5, 1, gray), g), DecodeOutcome::Ok);
  EXPECT_EQ(g.w, 6);
  EXPECT_EQ(g.h, 5);
  EXPECT_EQ(g.scale, 1);
  for (size_t i = 0; i < gray.size(); ++i) EXPECT_NEAR(g.luma[i], gray[i], 0.01) << i;

  // Pure red, green and blue, then white: the weights 0.299, 0.587, 0.114.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  Collect c;
  ASSERT_EQ(decode(png(4, 1, 3, rgb), c), DecodeOutcome::Ok);
  const float want[] = {0.299f * 255, 0.587f * 255, 0.114f * 255, 255};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.luma[i], want[i], 0.05) << i;
}

TEST(DecodeWic, GarbageTruncationAndLimitsFail) {
  std::vector<uint8_t> px(16 * 16, 100);
  const std::string good = png(16, 16, 1, px);
  Collect s;
  // The third option is the pixel limit, and 16 x 16 = 256 pixels is one over 255.
  EXPECT_EQ(decode(good, s, DecodeOptions{nullptr, false, 255}), DecodeOutcome::Failed) << "over the pixel limit";
  // Cuts fall after the signature, inside IHDR's data, past the end of IHDR (which ends at byte
  // 33), and with IEND and the tail of IDAT gone; any outcome but Ok passes.
  for (size_t cut : {size_t{8}, size_t{20}, size_t{40}, good.size() - 20}) {
    Collect t;
    EXPECT_NE(decode(good.substr(0, cut), t), DecodeOutcome::Ok) << cut;
  }
  // A valid signature followed by bytes that form no chunk.
  std::string junk = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 131) % 256);
  Collect j;
  EXPECT_EQ(decode(junk, j), DecodeOutcome::Failed);
  Collect b;
  EXPECT_EQ(decode("BM not a format of ours", b), DecodeOutcome::Failed);
}

TEST(DecodeWic, ACancelledDecodeSaysSo) {
  std::vector<uint8_t> px(64 * 64, 7);
  // Cancellation is already set before decoding starts, so the decoder must check it and report
  // Cancelled rather than Failed.
  std::atomic<bool> cancel{true};
  Collect s;
  EXPECT_EQ(decode(png(64, 64, 1, px), s, DecodeOptions{&cancel, false, int64_t{1} << 29}), DecodeOutcome::Cancelled);
}

}  // namespace
}  // namespace halvo

#endif  // _WIN32
