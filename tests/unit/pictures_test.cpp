/*
 * Tests the picture look-alike pipeline stage by stage, then end to end. The stages are picture
 * names, the JPEG header and EXIF walk, the DC-only JPEG decoder and its Huffman tables, the grid
 * and difference hash, the choice of fingerprint source, the decode memory budget, the
 * tab-separated cache file, and the grouping of fingerprints. Most inputs are built in memory by
 * the fixtures and fed through MemSource, so no files are needed until the cache and scan tests.
 * Those use temporary folders, a PicCache and runScan on a ScanJob. The shared DecodeBudget and
 * the cancel flags are the only state the decoders share, and the budget tests drive them from
 * extra threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "dupes/scan_job.h"
#include "picture_fixtures.h"
#include "pictures/decode_image.h"
#include "pictures/fingerprint.h"
#include "pictures/jpeg_dc.h"
#include "pictures/jpeg_head.h"
#include "pictures/look_alike.h"
#include "pictures/pic_cache.h"
#include "platform/platform.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

// The span views the string's own bytes, so it is valid only while the string lives unchanged;
// each caller keeps the string alive for the call.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Returns nullopt when the header walk refuses the bytes outright; a returned record may still
// hold defaults for whatever the walk did not reach.
std::optional<JpegHead> headOf(const std::string& s) {
  MemSource src(bytesOf(s));
  return readJpegHead(src);
}

// The extension is passed as the name hint, so a test can give bytes a name that disagrees with
// their content and check which decoder runs.
PicReading readBytes(const std::string& s, const std::string& ext) {
  MemSource src(bytesOf(s));
  return readPictureFrom(src, static_cast<int64_t>(s.size()), ext);
}

// A JPEG with an EXIF block (orientation and thumbnail) written by libjpeg.
std::string cameraJpeg(const test::Rgb& img, int orientation, const std::string& thumb) {
  test::ExifFields e;
  e.orientation = orientation;
  e.thumb = thumb;
  // The EXIF offset and length tags are written only with a thumbnail, so an empty thumb gives an
  // EXIF block that carries the orientation alone.
  e.offsetTag = e.lengthTag = !thumb.empty();
  test::JpegOptions o;
  o.app1 = test::exifPayload(e);
  return test::encodeJpeg(img, o);
}

// ---------------- names and the header walk ----------------

TEST(IsPicture, ByTheLastElementsExtension) {
  // Only the extension of the last path element counts, in any letter case: "h.jpg.tmp" and
  // folders named like pictures, under either separator, are refused, as are webp and bmp.
  struct Case {
    const char* name;
    bool picture;
  } cases[] = {
      {"a.JPG", true},
      {"b.jfif", true},
      {"c.GIF", true},
      {"d.Jpeg", true},
      {"/x/e.png", true},
      {"f.webp", false},
      {"g.bmp", false},
      {"h.jpg.tmp", false},
      {"noext", false},
      {"C:\\dir.jpg\\file", false},
      {"/p/dir.jpg/file", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPicture(c.name), c.picture) << c.name;
}

TEST(JpegHead, CameraFileGivesOrientationThumbnailAndSize) {
  // The size reported is the stored frame, 400 x 300, not turned by orientation 6; thumbOff is an
  // offset into the whole file, so cutting the file there gives the thumbnail bytes back.
  const std::string thumb = test::encodeJpeg(test::scene(160, 120));
  const std::string jpeg = cameraJpeg(test::scene(400, 300), 6, thumb);
  auto head = headOf(jpeg);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->orient, 6);
  EXPECT_EQ(head->w, 400);
  EXPECT_EQ(head->h, 300);
  ASSERT_EQ(head->thumbLen, static_cast<int64_t>(thumb.size()));
  EXPECT_EQ(jpeg.substr(static_cast<size_t>(head->thumbOff), thumb.size()), thumb);
}

TEST(JpegHead, NotAJpegOrTooShortGivesNothing) {
  // The bytes must open with the start-of-image pair: empty, a lone 0xFF, a PNG start and an
  // end-of-image marker are all refused.
  for (std::string s : {std::string(), std::string("\xFF"), std::string("\x89PNG\r\n"), std::string("\xFF\xD9xx")})
    EXPECT_FALSE(headOf(s)) << s.size();
  // Just the two start bytes are accepted and give width 0 and thumbOff -1, the defaults of an
  // empty walk.
  auto bare = headOf("\xFF\xD8");
  ASSERT_TRUE(bare);  // a record with the defaults
  EXPECT_EQ(bare->w, 0);
  EXPECT_EQ(bare->thumbOff, -1);
}

TEST(JpegHead, FillBytesCountTowardTheExifOffset) {
  const std::string thumb = test::encodeJpeg(test::scene(64, 48));
  std::string jpeg = cameraJpeg(test::scene(64, 48), 3, thumb);
  // The encoder places APP1 straight after the start marker, which the insert below relies on.
  ASSERT_EQ(static_cast<uint8_t>(jpeg[2]), 0xFF);
  ASSERT_EQ(static_cast<uint8_t>(jpeg[3]), 0xE1);
  jpeg.insert(2, "\xFF\xFF");  // 0xFF 0xFF 0xFF 0xE1
  // Markers may be preceded by 0xFF fill bytes; the two extra bytes move everything by 2, and
  // thumbOff must move with them or the substring would miss the thumbnail.
  auto head = headOf(jpeg);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->orient, 3);
  EXPECT_EQ(jpeg.substr(static_cast<size_t>(head->thumbOff), thumb.size()), thumb);
}

TEST(JpegHead, ProgressiveSizeAndWalksThatEndEarly) {
  test::JpegOptions prog;
  prog.progressive = true;
  // A progressive frame header still gives the size, so full decodes can be sized from the walk.
  auto p = headOf(test::encodeJpeg(test::scene(120, 70), prog));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->w, 120);
  EXPECT_EQ(p->h, 70);

  // 64 comment segments before the frame header: the walk gives up.
  std::string jpeg = test::encodeJpeg(test::scene(40, 30));
  std::string many;
  // Each comment segment is 5 bytes: the marker pair, a length of 3 that counts its own two bytes,
  // and one byte of text.
  for (int i = 0; i < 64; ++i) many += std::string("\xFF\xFE\x00\x03x", 5);
  // The segments go after the start marker so the walk meets all 64 before the frame header; a
  // record is still returned, only without a size.
  auto cut = headOf(jpeg.substr(0, 2) + many + jpeg.substr(2));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->w, 0);
  EXPECT_EQ(cut->h, 0);

  // A scan before any frame header.
  auto sos = headOf(std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01", 16));
  // The walk stops at the scan marker, so the frame header placed after it is never read and width
  // stays 0.
  ASSERT_TRUE(sos);
  EXPECT_EQ(sos->w, 0);
}

TEST(JpegHead, ShortOrForeignApp1IsSkipped) {
  // The frame header gives 48 x 32, which both cases below must still report once their APP1 is
  // passed over.
  const std::string sof("\xFF\xC0\x00\x0B\x08\x00\x20\x00\x30\x01\x01\x11\x00", 13);
  // An APP1 length of 8 covers the length field and the six identifier bytes only, leaving no TIFF
  // header to read.
  std::string shortApp1 = std::string(
                              "\xFF\xD8\xFF\xE1\x00\x08"
                              "Exif\0\0",
                              12) +
                          sof;
  std::string xmp = std::string("\xFF\xD8\xFF\xE1\x00\x10", 6) + "http://ns.adobe" + "x" + sof;
  // The length byte becomes 18: two for the length field plus the 16 identifier bytes written
  // before it, so the walk lands on the frame header.
  xmp[5] = static_cast<char>(2 + 16);
  for (const auto& s : {shortApp1, xmp}) {
    auto h = headOf(s);
    ASSERT_TRUE(h);
    // Neither APP1 is read as EXIF, so orientation keeps its default of 1.
    EXPECT_EQ(h->orient, 1);
    EXPECT_EQ(h->w, 48);
    EXPECT_EQ(h->h, 32);
  }
}

// ---------------- EXIF ----------------

JpegHead exifHead(const test::ExifFields& e) {
  // The 6 is where the TIFF header starts in the payload, after the six identifier bytes, and 1000
  // is the payload's place in a file; thumbnail offsets come out as file offsets, hence greater
  // than 1000 below.
  std::string p = test::exifPayload(e);
  JpegHead h;
  parseExif(bytesOf(p), 6, 1000, h);
  return h;
}

TEST(Exif, ByteOrdersReadAlike) {
  test::ExifFields e;
  e.orientation = 8;
  e.thumb = std::string(300, 'T');
  // Both byte orders must give the same orientation, length and offset range from the same fields.
  for (bool little : {true, false}) {
    e.little = little;
    JpegHead h = exifHead(e);
    EXPECT_EQ(h.orient, 8);
    EXPECT_EQ(h.thumbLen, 300);
    EXPECT_GT(h.thumbOff, 1000);
  }
  // A first byte that is neither I nor M means big-endian.
  e.little = false;
  std::string p = test::exifPayload(e);
  // Byte 6 is the first byte-order byte; the payload is big-endian already, so reading it as
  // big-endian still finds orientation 8.
  p[6] = 'X';
  JpegHead h;
  parseExif(bytesOf(p), 6, 0, h);
  EXPECT_EQ(h.orient, 8);
}

TEST(Exif, ThumbnailsThatAreNotBelieved) {
  struct Case {
    const char* what;
    test::ExifFields fields;
  };
  // Each case starts from a thumbnail that is believed (300 bytes, orientation 3) and changes one
  // thing, so any refusal comes from that one change.
  auto with = [](auto fn) {
    test::ExifFields e;
    e.orientation = 3;
    e.thumb = std::string(300, 'T');
    fn(e);
    return e;
  };
  // A 200-byte thumbnail is refused while 300 bytes pass; an offset of 0xFFFFFFFF must not wrap
  // when added; a length one past the segment is refused; either tag alone is not enough.
  std::vector<Case> cases = {
      {"200 bytes", with([](auto& e) { e.thumb = std::string(200, 'T'); })},
      {"offset 0", with([](auto& e) { e.thumbOffset = 0xFFFFFFFF; })},  // far beyond the segment
      {"runs past the segment", with([](auto& e) { e.thumbLength = 301; })},
      {"only the offset tag", with([](auto& e) { e.lengthTag = false; })},
      {"only the length tag", with([](auto& e) { e.offsetTag = false; })},
  };
  for (const auto& c : cases) {
    JpegHead h = exifHead(c.fields);
    EXPECT_EQ(h.thumbOff, -1) << c.what;
    EXPECT_EQ(h.thumbLen, 0) << c.what;
    // The orientation survives every thumbnail refusal.
    EXPECT_EQ(h.orient, 3) << c.what;
  }
}

TEST(Exif, OffsetsBeyondThePayload) {
  test::ExifFields e;
  e.orientation = 6;
  e.thumb = std::string(300, 'T');
  // With IFD0 outside the payload nothing is read, so even the orientation stays at 1.
  e.ifd0Offset = 5000;  // IFD0 beyond: all defaults
  JpegHead h = exifHead(e);
  EXPECT_EQ(h.orient, 1);
  EXPECT_EQ(h.thumbOff, -1);

  // IFD1 beyond: the orientation from IFD0 stays.
  test::ExifFields f;
  f.orientation = 6;
  f.thumb = std::string(300, 'T');
  std::string p = test::exifPayload(f);
  // The next-IFD offset follows IFD0's one entry: TIFF 8 + 2 + 12.
  const size_t next = 6 + 8 + 2 + 12;
  p[next] = '\x00';
  p[next + 1] = '\x00';
  p[next + 2] = '\x01';  // little-endian 0x00010000
  JpegHead g;
  parseExif(bytesOf(p), 6, 0, g);
  EXPECT_EQ(g.orient, 6);
  EXPECT_EQ(g.thumbOff, -1);

  // Truncated anywhere: never a read outside, whatever is kept.
  for (size_t n = 0; n < p.size(); ++n) {
    // Every prefix length, from empty to one byte short, must be parsed without reading past its
    // end; the orientation is either found or left at 1.
    JpegHead t;
    parseExif(bytesOf(p).subspan(0, n), 6, 0, t);
    EXPECT_TRUE(t.orient == 1 || t.orient == 6);
  }
}

// ---------------- the DC decoder ----------------

struct Shape {
  const char* what;
  int w, h;
  test::JpegOptions opt;
};

// hs and vs are the luma sampling factors, restart the MCUs between restart markers with 0 for
// none, and sixteen asks the encoder for 16-bit tables.
test::JpegOptions opts(int hs, int vs, bool gray = false, int restart = 0, bool sixteen = false) {
  test::JpegOptions o;
  o.hs = hs;
  o.vs = vs;
  o.gray = gray;
  o.restart = restart;
  o.sixteenBit = sixteen;
  return o;
}

// Each shape compares the DC image with libjpeg's 1/8-scale decode of the same file, allowing one
// level of difference; odd sizes leave partial blocks and partial MCUs at the right and bottom.
TEST(JpegDC, AgreesWithLibjpegAtOneEighth) {
  const Shape shapes[] = {
      {"4:4:4", 640, 480, opts(1, 1)},
      {"4:2:2", 640, 480, opts(2, 1)},
      {"4:2:0", 640, 480, opts(2, 2)},
      {"4:4:0", 200, 160, opts(1, 2)},
      {"gray", 333, 250, opts(1, 1, true)},
      {"odd 4:2:0", 801, 601, opts(2, 2)},
      {"tiny odd", 9, 7, opts(2, 2)},
      {"odd 4:2:2", 123, 77, opts(2, 1)},
      {"restart every MCU", 300, 200, opts(2, 2, false, 1)},
      {"restart every 7", 301, 203, opts(1, 1, false, 7)},
      {"16-bit tables", 256, 192, opts(2, 2, false, 0, true)},
      {"16-bit gray with restarts", 130, 90, opts(1, 1, true, 3, true)},
  };
  for (const auto& s : shapes) {
    const std::string jpeg = test::encodeJpeg(test::scene(s.w, s.h, s.w), s.opt);
    DcResult dc = jpegDC(bytesOf(jpeg));
    ASSERT_EQ(dc.outcome, DcOutcome::Ok) << s.what;
    test::Gray8 ref = test::libjpegEighth(jpeg);
    ASSERT_EQ(dc.image.w, ref.w) << s.what;
    ASSERT_EQ(dc.image.h, ref.h) << s.what;
    int worst = 0;
    // worst is the largest absolute difference over all pixels of the reference.
    for (int y = 0; y < ref.h; ++y)
      for (int x = 0; x < ref.w; ++x) worst = std::max(worst, std::abs(dc.image.at(x, y) - ref.px[y * ref.w + x]));
    EXPECT_LE(worst, 1) << s.what;
  }
}

// Restart markers reset the DC predictions; decoding must give exactly the same bytes as the file
// without them.
TEST(JpegDC, RestartsDecodeTheSameImage) {
  test::Rgb img = test::scene(200, 120, 4);
  DcResult plain = jpegDC(bytesOf(test::encodeJpeg(img, opts(2, 2))));
  DcResult restarts = jpegDC(bytesOf(test::encodeJpeg(img, opts(2, 2, false, 1))));
  ASSERT_EQ(plain.outcome, DcOutcome::Ok);
  ASSERT_EQ(restarts.outcome, DcOutcome::Ok);
  EXPECT_EQ(plain.image.px, restarts.image.px);
}

TEST(JpegDC, GridIsCutToThePicture) {
  // 4:2:0 of 4,001 x 3,000 is 502 block columns of luma, cut to 501.
  test::JpegOptions o = opts(2, 2);
  o.quality = 10;
  const std::string jpeg = test::encodeJpeg(test::scene(4001, 3000, 2), o);
  DcResult dc = jpegDC(bytesOf(jpeg));
  ASSERT_EQ(dc.outcome, DcOutcome::Ok);
  EXPECT_EQ(dc.image.w, 501);
  EXPECT_EQ(dc.image.h, 375);
  // The stride keeps the full decoded block grid; only w and h are cut.
  EXPECT_GE(dc.image.stride, 502);
}

TEST(JpegDC, Refusals) {
  test::Rgb img = test::scene(64, 48);
  test::JpegOptions prog;
  prog.progressive = true;
  // Every refusal here reports NotBaseline: progressive coding, a start marker followed by a lone
  // 0xFF, bytes that are no JPEG, a file cut before its scan, and a scan with no frame.
  EXPECT_EQ(jpegDC(bytesOf(test::encodeJpeg(img, prog))).outcome, DcOutcome::NotBaseline);
  EXPECT_EQ(jpegDC(bytesOf(std::string("\xFF\xD8\xFF", 3))).outcome, DcOutcome::NotBaseline);
  EXPECT_EQ(jpegDC(bytesOf(std::string("GIF89a......"))).outcome, DcOutcome::NotBaseline);
  std::string ok = test::encodeJpeg(img);
  // Ends before its scan.
  EXPECT_EQ(jpegDC(bytesOf(ok.substr(0, 40))).outcome, DcOutcome::NotBaseline);
  // A scan with no frame before it.
  EXPECT_EQ(jpegDC(bytesOf(std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12))).outcome,
            DcOutcome::NotBaseline);
}

// The byte index of the first DHT table of a class (0 DC, 1 AC) and its symbol count.
std::pair<size_t, size_t> firstTable(const std::string& jpeg, int cls) {
  // Walks the marker segments from byte 2, assuming no fill bytes, and inside each DHT segment
  // steps over its tables: a class and id byte, 16 code counts, then the symbols. Stops at the
  // scan marker; {0, 0} means no table of that class was found.
  for (size_t p = 2; p + 4 < jpeg.size();) {
    const auto m = static_cast<uint8_t>(jpeg[p + 1]);
    // Segment lengths are big-endian and count their own two bytes, hence the step of 2 + len past
    // the marker pair.
    const size_t len = static_cast<uint8_t>(jpeg[p + 2]) << 8 | static_cast<uint8_t>(jpeg[p + 3]);
    if (m == 0xC4) {
      size_t q = p + 4;
      while (q < p + 2 + len) {
        size_t total = 0;
        for (int i = 0; i < 16; ++i) total += static_cast<uint8_t>(jpeg[q + 1 + i]);
        // The class is the high nibble of the class and id byte.
        if ((static_cast<uint8_t>(jpeg[q]) >> 4) == cls) return {q, total};
        // Steps over the class byte, the 16 counts and this table's symbols.
        q += 17 + total;
      }
    }
    if (m == 0xDA) break;
    p += 2 + len;
  }
  return {0, 0};
}

TEST(JpegDC, DcCategoriesUpTo15AreTakenAbove15Refused) {
  const std::string jpeg = test::encodeJpeg(test::scene(64, 48), opts(1, 1, true));
  // The returned count is the number of DC symbols, which sit 17 bytes after the class byte.
  auto [at, n] = firstTable(jpeg, 0);
  ASSERT_GT(n, 0u);
  for (int cat : {12, 15, 16}) {
    std::string s = jpeg;
    // Every DC code is made to mean the same category, so the scan decodes with every difference
    // in that category.
    for (size_t i = 0; i < n; ++i) s[at + 17 + i] = static_cast<char>(cat);
    // Categories 12 and 15 must decode; 16 is refused as NotBaseline.
    EXPECT_EQ(jpegDC(bytesOf(s)).outcome, cat <= 15 ? DcOutcome::Ok : DcOutcome::NotBaseline) << cat;
  }
}

TEST(JpegDC, TablesThatOverflowTheLookaheadAreDamage) {
  // Only two codes of one bit exist, so three cannot form a prefix code and the table build must
  // fail.
  uint8_t counts[16] = {3};  // three codes of one bit
  const uint8_t syms[3] = {1, 2, 3};
  DcHuff t;
  EXPECT_FALSE(buildHuff(counts, syms, t));

  const std::string jpeg = test::encodeJpeg(test::scene(64, 48), opts(1, 1, true));
  auto [at, n] = firstTable(jpeg, 0);
  std::string s = jpeg;
  // Three codes of one bit, the rest at 16 bits: the same number of symbols.
  for (int i = 0; i < 16; ++i) s[at + 1 + i] = 0;
  s[at + 1] = 3;
  s[at + 16] = static_cast<char>(n - 3);
  // In a file, such a table is reported as Damaged rather than NotBaseline.
  EXPECT_EQ(jpegDC(bytesOf(s)).outcome, DcOutcome::Damaged);
}

TEST(JpegDC, BuildHuffMatchesTheCanonicalCodes) {
  // Lengths 2, 2, 3, 11: codes 00, 01, 100, 10100000000.
  uint8_t counts[16] = {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t syms[4] = {7, 8, 9, 10};
  DcHuff t;
  ASSERT_TRUE(buildHuff(counts, syms, t));
  // The lookahead is indexed by 9 bits; an entry holds the code length above bit 8 and the symbol
  // below, and every index starting with a code's bits gets its entry: 000000000 and 011111111
  // start with 00 and 01.
  EXPECT_EQ(t.look[0b000000000], (2 << 8) | 7);
  EXPECT_EQ(t.look[0b011111111], (2 << 8) | 8);
  EXPECT_EQ(t.look[0b100111111], (3 << 8) | 9);
  // Zero marks a prefix too long for the lookahead.
  EXPECT_EQ(t.look[0b101000000], 0);  // longer than 9 bits: the slow path
  // Stepping over an AC coefficient: symbol 7 is run 0, 7 extra bits.
  EXPECT_EQ(t.skip[0b0000000000], DcHuff::kSkipValid | 1 << 5 | (2 + 7));
  EXPECT_EQ(t.skip[0b1010000000], 0);
  // maxcode holds the largest code of each length, here the one 11-bit code.
  EXPECT_EQ(t.maxcode[11], 0b10100000000);
  const uint8_t data[] = {0b10100000, 0b00000100};  // 10100000000 00 100
  DcBits b;
  b.data = data;
  b.size = sizeof data;
  uint8_t sym = 0;
  // The 11-bit code goes through maxcode, the other two through the lookahead, and all three are
  // read in order from the two bytes.
  ASSERT_TRUE(b.decode(t, sym));
  EXPECT_EQ(sym, 10);
  ASSERT_TRUE(b.decode(t, sym));
  EXPECT_EQ(sym, 7);
  ASSERT_TRUE(b.decode(t, sym));
  EXPECT_EQ(sym, 9);
}

TEST(JpegDC, StuffedBytesAndMarkersInTheBitReader) {
  const uint8_t data[] = {0xFF, 0x00, 0x12, 0xFF, 0xD9, 0x34};
  DcBits b;
  b.data = data;
  b.size = sizeof data;
  // 0xFF 0x00 is a stuffed 0xFF data byte: 8 bits of 0xFF, and the zero is dropped.
  EXPECT_EQ(b.get(8), 0xFFu);
  EXPECT_EQ(b.get(8), 0x12u);
  // 0xFF 0xD9 is a marker: the reader stops there, sets atMarker and gives zero bits, so the 0x34
  // after it is never read.
  EXPECT_EQ(b.get(16), 0u);  // a marker: only zero bits from here
  EXPECT_TRUE(b.atMarker);
  EXPECT_EQ(b.get(0), 0u);
}

TEST(JpegDC, CutOffScansDecodeWithoutError) {
  const std::string jpeg = test::encodeJpeg(test::scene(320, 240, 3), opts(2, 2));
  // A cut scan is not an error: the decoder fills the whole 40 x 30 grid, 320 / 8 by 240 / 8.
  for (size_t cut : {jpeg.size() / 2, jpeg.size() - 300}) {
    DcResult dc = jpegDC(bytesOf(jpeg.substr(0, cut)));
    EXPECT_EQ(dc.outcome, DcOutcome::Ok);
    EXPECT_EQ(dc.image.w, 40);
    EXPECT_EQ(dc.image.h, 30);
  }
}

// Where the entropy-coded data of the first scan starts.
size_t scanStart(const std::string& jpeg) {
  // Returns the first byte of entropy-coded data after the scan header, or the file size when no
  // scan marker is found.
  for (size_t p = 2; p + 4 < jpeg.size();) {
    const size_t len = static_cast<uint8_t>(jpeg[p + 2]) << 8 | static_cast<uint8_t>(jpeg[p + 3]);
    if (static_cast<uint8_t>(jpeg[p + 1]) == 0xDA) return p + 2 + len;
    p += 2 + len;
  }
  return jpeg.size();
}

// Once a scan's data runs out, every block left decodes the same zero bits.
// Those blocks are worked out rather than decoded code by code, and must
// come out as the decoder gives them: the same file with zero bytes where
// its data ended decodes them one by one.
TEST(JpegDC, BlocksAfterTheDataEndsAreThoseZeroBitsDecodeTo) {
  struct Case {
    const char* what;
    int hs, vs;  // luma blocks to an MCU (the colour files)
    bool gray;
    int restart;
    bool zeroChangesDc;  // every DC code, the all-zero one too, says "category 1"
  } cases[] = {
      {"usual tables", 1, 1, true, 0, false},
      {"usual tables, restarts every MCU", 1, 1, true, 1, false},
      {"usual tables, colour 4:2:0, restarts every 7 MCUs", 2, 2, false, 7, false},
      // These keep no data at all: the changed table would misread it.
      {"zero bits change the DC", 1, 1, true, 0, true},
      {"zero bits change the DC, colour 4:2:0, restarts every 7 MCUs", 2, 2, false, 7, true},
  };
  for (const auto& c : cases) {
    std::string s = test::encodeJpeg(test::scene(320, 240, 3), opts(c.hs, c.vs, c.gray, c.restart));
    // Setting every DC symbol to 1 makes every code, the all-zero one too, mean a difference of
    // category 1.
    if (c.zeroChangesDc) {
      auto [at, n] = firstTable(s, 0);
      ASSERT_GT(n, 0u);
      for (size_t i = 0; i < n; ++i) s[at + 17 + i] = 1;
    }
    // Files whose tables were changed keep no scan data, the others keep half the file.
    s.resize(c.zeroChangesDc ? scanStart(s) : s.size() / 2);
    DcResult cut = jpegDC(bytesOf(s));
    // The padded copy gives the reference: its zero bytes make the decoder read the remaining
    // blocks one by one.
    DcResult zeros = jpegDC(bytesOf(s + std::string(400000, '\0')));
    ASSERT_EQ(cut.outcome, DcOutcome::Ok) << c.what;
    ASSERT_EQ(zeros.outcome, DcOutcome::Ok) << c.what;
    EXPECT_EQ(cut.image.w, 40) << c.what;
    EXPECT_EQ(cut.image.h, 30) << c.what;
    EXPECT_EQ(cut.image.w, zeros.image.w) << c.what;
    EXPECT_EQ(cut.image.h, zeros.image.h) << c.what;
    EXPECT_EQ(cut.image.px, zeros.image.px) << c.what;
    if (c.zeroChangesDc) {  // the DC moved block by block
      // With category 1 each zero-bit block shifts the DC, so opposite corners must differ; a
      // shortcut that stopped updating the DC would fail here.
      EXPECT_NE(cut.image.at(0, 0), cut.image.at(39, 29)) << c.what;
    }
  }
}

// The fuzzer's find: 105 bytes of scan data in a frame of 65527 x 63706,
// with tables whose zero bits change the DC. Decoding each of its 65 million
// blocks left took minutes under the fuzzer's sanitizers.
TEST(JpegDC, AFuzzedFrameOfBillionsOfPixelsEndsAtTheEndOfItsData) {
  const std::string s(
      "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00\x08\x06\x06"
      "\x07\x06\x05\x08"
      "\x07\x07\x07\x09\x09\x08\x0a\x0c\x14\x0d\x0c\x0b\x0b\x0c\x19\x12\x1f\x1e\x13\x1a\x1d\x14\x0f\x1d\x1a\x1c\x1c\x20"
      "\x24\x2e\x27\x20"
      "\x22\x2c\x23\x1c\x1c\x28\x37\x29\x2c\x30\x31\x34\x34\x34\x1f\x27\x39\x3d\x38\x32\x3c\x2e\x33\x34\x32\xff\xdb\x00"
      "\x43\x01\x09\x09"
      "\x09\x0c\x0b\x0c\x18\x0d\x0d\x18\x32\x21\x1c\x21\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32"
      "\x32\x32\x32\x32"
      "\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32"
      "\x32\x32\xff\xc0"
      "\x00\x11\x1d\xf8\xda\xff\xf7\x03\x01\x12\x00\x02\x11\x01\x03\x11\x01\xff\xc4\x00\x18\x00\x01\x01\x01\x01\x01\x00"
      "\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x06\x05\x04\x03\x07\xff\xc4\x00\x28\x10\x00\x02\x01\x03\x03\x04\x01\x04\x03\x00\x00\x00"
      "\x00\x00\x00\x00"
      "\x01\x02\x03\x00\x11\x21\x04\x12\x32\x05\x06\x41\x51\x22\x13\x14\x23\x81\x71\xc1\xf0\xff\xc4\x00\x17\x01\x01\x01"
      "\x01\x01\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x05\x06\x02\xff\xc4\x00\x22\x11\x00\x01\x04\x02\x02\x02\x03\x01\x00"
      "\x00\x00\x00\x00"
      "\x00\x00\x00\x01\x00\x02\x03\x04\x05\x9e\x00\x00\x00\x00\x00\x00\x00\xf0\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03"
      "\x11\x00\x3f\x00"
      "\x98\xd0\x41\x21\x2b\x3a\xa9\x20\xe0\x91\x9f\xe2\xb7\x75\x28\x6d\xbb\x67\xc5\xcf\x37\x1c\xd4\x8c\x66\x54\x01\xc2"
      "\x51\xb0\x8a\xdf"
      "\x90\x32\x77\x6d\xa7\x4a\x43\xf6\xec\x33\xc6\xdb\x40\x07\x36\x2b\x9b\x7e\xaa\xc6\x83\x50\xb0\xb4\x75\x31\x31\x48"
      "\x40\x47\x16\x02"
      "\x15\x92\xf7\xb6\x55\x98\x64\x56\xf7\xd3\x22\xab\x6d\x24\x63\x9a\xf3\x2f\xb8\x97\x4a\x4d\x00\x07\xa8\xa8\x7a\xd4"
      "\xf0\x64\x03\xd9"
      "\x63\x00\x00\x00\x1b\x07\x7a\x3d\xd9",
      425);
  DcResult dc = jpegDC(bytesOf(s));
  ASSERT_EQ(dc.outcome, DcOutcome::Ok);
  // 65527 / 8 = 8190.875 rounds up to 8191 blocks and 63706 / 8 = 7963.25 to 7964; the grid is
  // complete even though its data lasts only 105 bytes.
  EXPECT_EQ(dc.image.w, 8191);
  EXPECT_EQ(dc.image.h, 7964);
}

TEST(JpegDC, ThreeSeparateScansAreRefused) {
  // One scan per colour component, each covering all 64 coefficients, gives a baseline but
  // non-interleaved file.
  jpeg_scan_info scans[3] = {};
  for (int i = 0; i < 3; ++i) {
    scans[i].comps_in_scan = 1;
    scans[i].component_index[0] = i;
    scans[i].Ss = 0;
    scans[i].Se = 63;
  }
  test::Rgb img = test::scene(64, 48);
  // The scan script is set after jpeg_set_defaults because libjpeg's defaults clear scan_info.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 64;
  c.image_height = 48;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  c.scan_info = scans;
  c.num_scans = 3;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = &img.px[static_cast<size_t>(c.next_scanline) * 64 * 3];
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<char*>(mem), size);
  // jpeg_mem_dest allocates the output buffer, and the caller frees it with free once the bytes
  // are copied.
  std::free(mem);
  // The DC decoder refuses separate scans, and readPictureFrom falls back to a full decode.
  EXPECT_EQ(jpegDC(bytesOf(jpeg)).outcome, DcOutcome::NotBaseline);
  // The general decoder still reads it.
  PicReading r = readBytes(jpeg, ".jpg");
  EXPECT_TRUE(r.info.ok);
  EXPECT_EQ(r.source, PicSource::FullDecode);
}

// ---------------- grid, orientation, hash ----------------

TEST(Grid, OrientationsMoveTheCells) {
  // 3 x 2 source: 0 1 2 / 3 4 5.
  const std::vector<double> g = {0, 1, 2, 3, 4, 5};
  // Orientations 5 to 8 swap the axes, giving a 2 x 3 grid: for 6, the first output row is the
  // left column read bottom to top, 3 then 0; 9 lies outside the EXIF range and is left as it is.
  struct Case {
    int o;
    std::vector<double> want;
  } cases[] = {
      {1, {0, 1, 2, 3, 4, 5}}, {2, {2, 1, 0, 5, 4, 3}}, {3, {5, 4, 3, 2, 1, 0}},
      {4, {3, 4, 5, 0, 1, 2}}, {5, {0, 3, 1, 4, 2, 5}}, {6, {3, 0, 4, 1, 5, 2}},
      {7, {5, 2, 4, 1, 3, 0}}, {8, {2, 5, 1, 4, 0, 3}}, {9, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(orientGrid(g, 3, 2, c.o), c.want) << c.o;
}

TEST(Grid, SpansSplitPixelsAcrossCellBorders) {
  // 4 pixels over 3 cells: each pixel is 0.75 cell.
  Spans s = spans(4, 1, 4, 3);
  // c0 and c1 are the first and last cell each pixel touches; pixel 1 covers 0.75 to 1.5, so 0.25
  // of it falls in cell 0 and 0.5 in cell 1.
  EXPECT_EQ(s.c0, (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(s.c1, (std::vector<int>{0, 1, 2, 2}));
  EXPECT_DOUBLE_EQ(s.w0[1], 0.25);
  EXPECT_DOUBLE_EQ(s.w1[1], 0.5);
  // A DC image: the last block stands for what is left of the picture.
  Spans d = spans(2, 8, 12, 1);
  // Two blocks of 8 pixels cover a 12-pixel picture: the first counts for 8/12 of the cell, the
  // second only for the 4 pixels left.
  EXPECT_DOUBLE_EQ(d.w0[0], 8.0 / 12);
  EXPECT_DOUBLE_EQ(d.w0[1], 4.0 / 12);
}

GrayImage grayOf(int w, int h, auto fn) {
  // The stride equals the width, and each value from fn is cast to uint8_t.
  GrayImage g{w, h, w, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(fn(x, y));
  return g;
}

TEST(Grid, LowDetailPicturesAreMarked) {
  // A 4 x 4 PNG is below the smallest accepted size, so ok is false whatever its content.
  auto sky = readBytes(test::encodePng(4, 4), ".png");  // too small anyway
  EXPECT_FALSE(sky.info.ok);
  // A vertical gradient: every row is flat, whatever its brightness.
  PicReading flat = readBytes(test::encodeJpeg([] {
                                test::Rgb img{400, 300, std::vector<uint8_t>(400 * 300 * 3)};
                                for (int y = 0; y < 300; ++y)
                                  for (int x = 0; x < 400; ++x)
                                    for (int c = 0; c < 3; ++c)
                                      img.px[(y * 400 + x) * 3 + c] = static_cast<uint8_t>(80 + y / 3);
                                return img;
                              }()),
                              ".jpg");
  ASSERT_TRUE(flat.info.ok);
  EXPECT_EQ(flat.info.hash, 0u);
  EXPECT_TRUE(flat.info.lowDetail);
  PicReading photo = readBytes(test::encodeJpeg(test::scene(400, 300, 3)), ".jpg");
  ASSERT_TRUE(photo.info.ok);
  EXPECT_FALSE(photo.info.lowDetail);
  int decided = -1;
  std::vector<double> rising(72);
  // 72 cells of 8 rows by 9 columns, each row rising 0, 2, ..., 16: no bit is set, but each of the
  // 64 steps of 2 counts as decided.
  for (int i = 0; i < 72; ++i) rising[i] = 2.0 * (i % 9);
  EXPECT_EQ(dhashOfGrid(rising, &decided), 0u);
  EXPECT_EQ(decided, 64);  // rising clearly counts as decided
}

TEST(Grid, FlatHashesToZeroFallingRowsToAllBits) {
  // A flat picture sets no bit; falling 2 per pixel, 20 per 10-pixel cell, sets all 64.
  EXPECT_EQ(dhashScaled(grayOf(90, 80, [](int, int) { return 77; }), 1, 1, 90, 80), 0u);
  EXPECT_EQ(dhashScaled(grayOf(90, 80, [](int x, int) { return 250 - 2 * x; }), 1, 1, 90, 80), ~uint64_t{0});
  // Falling by exactly 1.5 a cell is not enough (strictly greater).
  EXPECT_EQ(dhashScaled(grayOf(9, 8, [](int x, int) { return 200 - x; }), 1, 1, 9, 8), 0u);
  EXPECT_EQ(dhashScaled(grayOf(9, 8, [](int x, int) { return 200 - 2 * x; }), 1, 1, 9, 8), ~uint64_t{0});
}

TEST(Fingerprint, SmallestPicturesAndFormats) {
  auto png9x8 = readBytes(test::encodePng(9, 8), ".png");
  EXPECT_TRUE(png9x8.info.ok);
  EXPECT_EQ(png9x8.info.w, 9);
  // 9 x 8 is accepted and gives one pixel for each grid cell; one column or one row fewer is
  // refused.
  for (auto [w, h] : {std::pair{8, 8}, std::pair{9, 7}}) EXPECT_FALSE(readBytes(test::encodePng(w, h), ".png").info.ok);

  // A GIF is hashed from its first frame: rising bands, then falling ones.
  std::vector<int> rising = {10, 40, 70, 100, 130, 160, 190, 220, 250};
  // Brightness rising to the right sets no bit; the reversed bands set all 64.
  auto gif = readBytes(test::encodeGif(90, 80, rising, true), ".gif");
  ASSERT_TRUE(gif.info.ok);
  EXPECT_EQ(gif.info.hash, 0u);
  std::vector<int> falling(rising.rbegin(), rising.rend());
  EXPECT_EQ(readBytes(test::encodeGif(90, 80, falling), ".gif").info.hash, ~uint64_t{0});

  // A PNG named .jpg and a JPEG named .png are decoded in full; the JPEG's
  // orientation is not read under a .png name.
  auto pngAsJpg = readBytes(test::encodePng(40, 30), ".jpg");
  EXPECT_TRUE(pngAsJpg.info.ok);
  EXPECT_EQ(pngAsJpg.source, PicSource::FullDecode);
  auto jpgAsPng = readBytes(cameraJpeg(test::scene(40, 30), 6, ""), ".png");
  EXPECT_EQ(jpgAsPng.source, PicSource::FullDecode);
  EXPECT_EQ(jpgAsPng.info.w, 40);
  EXPECT_FALSE(readBytes("garbage that is no picture", ".png").info.ok);
}

// Each case must report the full frame, 1200 x 900, whatever it was read from: a thumbnail of the
// photo's shape, the DC image when the thumbnail is 16:9 or only 31 wide, and a full decode for
// progressive files.
TEST(Fingerprint, SourcesInOrderOfCost) {
  const test::Rgb photo = test::scene(1200, 900, 5);
  const std::string good = test::encodeJpeg(test::shrink(photo, 160, 120));
  struct Case {
    const char* what;
    std::string file;
    PicSource want;
  } cases[] = {
      {"thumbnail of the same shape", cameraJpeg(photo, 1, good), PicSource::Thumbnail},
      {"16:9 thumbnail", cameraJpeg(photo, 1, test::encodeJpeg(test::scene(160, 90))), PicSource::DcImage},
      {"31 pixels wide", cameraJpeg(photo, 1, test::encodeJpeg(test::scene(31, 23))), PicSource::DcImage},
      {"no thumbnail", test::encodeJpeg(photo), PicSource::DcImage},
      {"progressive",
       [&] {
         test::JpegOptions o;
         o.progressive = true;
         return test::encodeJpeg(photo, o);
       }(),
       PicSource::FullDecode},
  };
  uint64_t first = 0;
  for (const auto& c : cases) {
    PicReading r = readBytes(c.file, ".jpg");
    ASSERT_TRUE(r.info.ok) << c.what;
    EXPECT_EQ(r.source, c.want) << c.what;
    EXPECT_EQ(r.info.w, 1200) << c.what;
    EXPECT_EQ(r.info.h, 900) << c.what;
    // The first case, read from its thumbnail, gives the hash the others are compared with.
    if (&c == &cases[0]) {
      first = r.info.hash;
    } else if (c.want != PicSource::DcImage || std::string(c.what) == "no thumbnail") {
      // Only the no-thumbnail DC image and the progressive full decode are compared, each within
      // kMaxHashDistance bits of the thumbnail's hash.
      EXPECT_LE(std::popcount(first ^ r.info.hash), kMaxHashDistance) << c.what;
    }
  }
}

TEST(Fingerprint, RotatedTwinMatchesItsUprightCopy) {
  const test::Rgb upright = test::scene(800, 600, 7);
  // Stored turned counter-clockwise with orientation 6, so the reader must turn it back before
  // hashing.
  const std::string stored = cameraJpeg(test::turnCounterClockwise(upright), 6, "");
  PicReading turned = readBytes(stored, ".jpg");
  PicReading plain = readBytes(test::encodeJpeg(upright), ".jpg");
  ASSERT_TRUE(turned.info.ok);
  ASSERT_TRUE(plain.info.ok);
  EXPECT_EQ(turned.info.w, 800);  // stored 600 x 800
  EXPECT_EQ(turned.info.h, 600);
  // Upright size and a hash within 3 bits show the turn was undone before hashing.
  EXPECT_LE(std::popcount(turned.info.hash ^ plain.info.hash), 3);
  // Without the tag the two are unrelated.
  PicReading untagged = readBytes(test::encodeJpeg(test::turnCounterClockwise(upright)), ".jpg");
  // The same stored pixels without the tag must land more than kMaxHashDistance bits apart.
  EXPECT_GT(std::popcount(untagged.info.hash ^ plain.info.hash), kMaxHashDistance);
}

TEST(Fingerprint, PicKeyJoinsPathSizeAndTime) {
  // Path, size and time are joined by 0x01 bytes, with the numbers in decimal and a negative time
  // keeping its sign.
  EXPECT_EQ(picKey("/a/b.jpg", 1234, -5), std::string("/a/b.jpg\x01"
                                                      "1234\x01-5"));
}

TEST(Fingerprint, DamagedFilesAreNotOk) {
  const std::string jpeg = test::encodeJpeg(test::scene(200, 150));
  // Each cut must return without crashing; the result is not checked because a cut scan may still
  // be read.
  for (size_t cut : {size_t{3}, size_t{100}, jpeg.size() / 3}) {
    // Never a crash; a cut scan may still give a fingerprint.
    (void)readBytes(jpeg.substr(0, cut), ".jpg");
  }
  // Cut to 100 bytes, the JPEG gives no fingerprint; so do a cut PNG and a cut GIF.
  EXPECT_FALSE(readBytes(jpeg.substr(0, 100), ".jpg").info.ok);
  EXPECT_FALSE(readBytes(test::encodePng(60, 60).substr(0, 80), ".png").info.ok);
  EXPECT_FALSE(readBytes(test::encodeGif(60, 60, {1, 2}).substr(0, 30), ".gif").info.ok);
}

// A few kilobytes claiming half a billion pixels, of the kinds that must be
// held whole to decode: each is unreadable, and none takes the memory its
// claim would need (the worst of them took 1.6 GB).
TEST(Fingerprint, HostilePicturesClaimingHugeSizesStayWithinTheMemoryBound) {
  // 23170 x 23170 is 536,848,900 pixels, close to the half billion named above.
  struct Case {
    std::string name, bytes, ext;
  } cases[] = {
      {"interlaced PNG", test::claimingInterlacedPng(23170, 23170), ".png"},
      {"progressive JPEG", test::claimingProgressiveJpeg(23170, 23170), ".jpg"},
      {"interlaced GIF", test::claimingInterlacedGif(23170, 23170), ".gif"},
  };
  // The process's peak memory, set back to what it holds now before each.
  auto resetPeak = [] { std::ofstream("/proc/self/clear_refs") << "5"; };
  // On Linux, writing 5 to clear_refs resets the peak resident size, which status reports as VmHWM
  // in KiB; -1 means the line is missing.
  auto peakKiB = [] {
    std::string status = test::slurp("/proc/self/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1L : std::stol(status.substr(at + 6));
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), 10000u) << c.name;
    resetPeak();
    const long before = peakKiB();
    EXPECT_FALSE(readBytes(c.bytes, c.ext).info.ok) << c.name;
    const long grew = peakKiB() - before;
    // The bound is 256 * 1024 KiB, 256 MB of growth in peak memory per case.
    EXPECT_LT(grew, 256 * 1024) << c.name << ": took " << grew / 1024 << " MB more";
  }
}

// Records whether the decoder got as far as handing the picture over.
class BeginProbe final : public RowSink {
 public:
  // Called from inside begin, so a test can note what other threads had done by the moment the
  // decoder handed the picture over.
  std::function<void()> onBegin;
  bool begun = false;
  bool begin(int, int, int, int, int) override {
    begun = true;
    if (onBegin) onBegin();
    // Returning false ends each decode as Failed, which the budget tests expect even for pictures
    // that were admitted.
    return false;  // the size is all a test needs: stop there
  }
  void row(int, const float*) override {}
};

// The budget is shared by every decode given it; a null cancel means the wait cannot be cancelled.
DecodeOutcome probe(const std::string& bytes, DecodeBudget& budget, BeginProbe& sink,
                    const std::atomic<bool>* cancel = nullptr) {
  MemSource src(bytesOf(bytes));
  DecodeOptions o;
  o.budget = &budget;
  o.cancel = cancel;
  return decodeImage(src, o, sink);
}

// Claims larger than the whole budget fail before begin; the others are admitted. Either way each
// decode's share must be back afterwards, so one budget serves every case.
TEST(DecodeBudget, APictureNeedingMoreThanTheWholeBudgetIsRefusedAtOnce) {
  DecodeBudget budget(kDecodeBudgetBytes);
  struct Case {
    std::string name, bytes;
    bool admitted;
  } cases[] = {
      // Real camera sizes: 100 megapixels, even without colour subsampling.
      {"100 MP progressive 4:4:4 JPEG", test::claimingProgressiveJpeg(12000, 8400, 1, 1), true},
      {"100 MP progressive 4:2:0 JPEG", test::claimingProgressiveJpeg(12000, 8400), true},
      {"100 MP interlaced PNG", test::claimingInterlacedPng(12000, 8400), true},
      {"interlaced GIF at the pixel limit", test::claimingInterlacedGif(23170, 23170), true},
      // Half a billion pixels held whole: more than the budget.
      {"progressive JPEG 23170 x 23170", test::claimingProgressiveJpeg(23170, 23170), false},
      {"interlaced PNG 23170 x 23170", test::claimingInterlacedPng(23170, 23170), false},
      // Decoded row by row: needs little whatever its size.
      {"baseline JPEG 23170 x 23170",
       [] {
         std::string j = test::encodeJpeg(test::scene(64, 64));
         size_t sof = j.find("\xFF\xC0");
         // Bytes 5 to 8 after the frame marker are height then width, big-endian; both become
         // 23170 while the scan data stays that of a 64 x 64 picture.
         j[sof + 5] = j[sof + 7] = static_cast<char>(23170 >> 8);
         j[sof + 6] = j[sof + 8] = static_cast<char>(23170 & 0xFF);
         return j;
       }(),
       true},
  };
  for (const auto& c : cases) {
    BeginProbe sink;
    DecodeOutcome o = probe(c.bytes, budget, sink);
    EXPECT_EQ(sink.begun, c.admitted) << c.name;
    EXPECT_EQ(o, DecodeOutcome::Failed) << c.name;
    EXPECT_EQ(budget.available(), kDecodeBudgetBytes) << c.name << ": its share was not given back";
  }
}

TEST(DecodeBudget, ADecodeWaitsForItsShareAndACancelEndsTheWait) {
  const std::string png = test::claimingInterlacedPng(2000, 2000);  // 12 MB held whole
  // With 60 MiB of 64 held, the 12 MB the PNG needs is not available, so the decode must wait.
  DecodeBudget budget(64 << 20);
  DecodeBudget::Share held;
  ASSERT_EQ(budget.take(60 << 20, nullptr, held), DecodeBudget::Outcome::Taken);

  // Admitted only once the other share is given back.
  std::atomic<bool> given{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    given = true;
    // Assigning an empty Share gives the held 60 MiB back, which is what lets the waiting decode
    // go on.
    held = DecodeBudget::Share();
  });
  BeginProbe sink;
  bool givenAtBegin = false;
  // givenAtBegin records whether the share had been given back by the time begin ran; true shows
  // the decode waited.
  sink.onBegin = [&] { givenAtBegin = given.load(); };
  (void)probe(png, budget, sink);
  other.join();
  EXPECT_TRUE(sink.begun);
  EXPECT_TRUE(givenAtBegin) << "decoded without waiting for its share";

  // A cancel while waiting: the decode ends as cancelled, not as unreadable.
  ASSERT_EQ(budget.take(60 << 20, nullptr, held), DecodeBudget::Outcome::Taken);
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  BeginProbe waiting;
  // The cancel arrives while the decode is still waiting, so it must end as Cancelled and never
  // reach begin.
  EXPECT_EQ(probe(png, budget, waiting, &cancel), DecodeOutcome::Cancelled);
  stopper.join();
  EXPECT_FALSE(waiting.begun);
  held = DecodeBudget::Share();
  // Once the held share is given back, nothing of the cancelled wait remains taken.
  EXPECT_EQ(budget.available(), 64 << 20);
}

// ---------------- the cache ----------------

TEST(PicCacheFile, LineRules) {
  struct Case {
    std::string line;
    bool kept;
    PicInfo info;
  } cases[] = {
      {"/a.jpg\t10\t20\tff00\t4000\t3000", true, {0xff00, 4000, 3000, true}},
      {"/a.jpg\t10\t20\tFF00\t4000\t3000", true, {0xff00, 4000, 3000, true}},
      {"/a.jpg\t10\t20\t\t7\t8", true, {0, 0, 0, false}},
      {"/a.jpg\t10\t20\t0\tx\t8", true, {0, 0, 8, true}},
      {"/a.jpg\t10\t20\tff00\t4000\t3000\textra", true, {0xff00, 4000, 3000, true}},
      {"/a.jpg\t10\t20\t0\t4000\t3000\tlow\tmore", true, {0, 4000, 3000, true, true}},
      {"/a.jpg\t10\t20\t\t4000\t3000\tlow", true, {}},
      {"/a.jpg\t10\t20\tff00\t4000", false, {}},
      {"/a.jpg\t10\t20\txyz\t1\t1", false, {}},
      {"/a.jpg\t10\t20\t0x1f\t1\t1", false, {}},
      {"/a.jpg\t10\t20\t11112222333344445\t1\t1", false, {}},
  };
  for (const auto& c : cases) {
    std::string key;
    PicInfo info;
    ASSERT_EQ(parsePicCacheLine(c.line, key, info), c.kept) << c.line;
    if (!c.kept) continue;
    // PicInfo's initialisers read hash, width, height, ok, then low detail.
    EXPECT_EQ(info, c.info) << c.line;
    EXPECT_EQ(key, std::string("/a.jpg\x01"
                               "10\x01"
                               "20"));
  }
  // Writing uses lowercase hex, an empty hash with 0 x 0 when not ok, and "low" only when set.
  EXPECT_EQ(picCacheLine(picKey("/a.jpg", 10, 20), {0xff00, 4000, 3000, true}), "/a.jpg\t10\t20\tff00\t4000\t3000\n");
  EXPECT_EQ(picCacheLine(picKey("/a.jpg", 10, 20), {0, 1, 1, true}), "/a.jpg\t10\t20\t0\t1\t1\n");
  EXPECT_EQ(picCacheLine(picKey("/a.jpg", 10, 20), {}), "/a.jpg\t10\t20\t\t0\t0\n");
  EXPECT_EQ(picCacheLine(picKey("/a.jpg", 10, 20), {0, 9, 8, true, true}), "/a.jpg\t10\t20\t0\t9\t8\tlow\n");
  // A path holding a tab would break the columns, so no line is produced for it.
  EXPECT_EQ(picCacheLine(picKey("/a\tb.jpg", 10, 20), {}), "");  // never written
}

TEST(PicCacheFile, ALineTooLongEndsTheReading) {
  // The first line ends in CR LF and must still be kept.
  std::string text = "/a.jpg\t1\t2\t1\t9\t8\r\n/b.jpg\t1\t2\t2\t9\t8\n";
  // A 2 MiB line ends the reading: the two lines before it are kept and the one after is never
  // read.
  text += std::string(2 << 20, 'x') + "\n";
  text += "/c.jpg\t1\t2\t3\t9\t8\n";
  MemSource src(bytesOf(text));
  PicTable t;
  readPicCache(src, t);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.contains(picKey("/a.jpg", 1, 2)));
  // The last line needs no line end; a later key replaces an earlier one.
  std::string two = "/a.jpg\t1\t2\t1\t9\t8\n/a.jpg\t1\t2\t5\t9\t8";
  MemSource src2(bytesOf(two));
  PicTable u;
  readPicCache(src2, u);
  // With two lines for the same key, the later value, hash 5, wins.
  EXPECT_EQ(u.at(picKey("/a.jpg", 1, 2)).hash, 5u);
}

TEST(PicCacheFile, SaveOnlyWhenDirtyLimitAndReadOnlyFolder) {
  TempDir d;
  const std::string dir = d.dir("data");
  const std::string file = dir + "/pichash.tsv";
  {
    PicCache c(dir);
    c.load();
    // A save with nothing stored writes no file at all.
    c.save();
    EXPECT_FALSE(platform::statPath(file).exists);  // nothing stored, nothing written
    c.store(picKey("/x.jpg", 5000, 7), {0xABC, 90, 80, true});
    // A failed reading is stored too, so the next scan need not read that file again.
    c.store(picKey("/bad.jpg", 5000, 7), {});
    c.save();
    EXPECT_FALSE(c.dirty());
  }
  PicCache again(dir);
  again.load();
  EXPECT_EQ(again.lookup(picKey("/x.jpg", 5000, 7)), (PicInfo{0xABC, 90, 80, true}));
  EXPECT_EQ(again.lookup(picKey("/bad.jpg", 5000, 7)), PicInfo{});
  // A different size in the key is a different key, so the lookup misses.
  EXPECT_FALSE(again.lookup(picKey("/x.jpg", 5001, 7)));

  // Over the limit: emptied.
  for (size_t i = 0; i <= kPicCacheMaxEntries; ++i) again.store(picKey("/p" + std::to_string(i), 1, 1), {});
  // The loop adds one more entry than kPicCacheMaxEntries; the save then writes an empty file and
  // empties the cache in memory.
  again.save();
  EXPECT_EQ(platform::statPath(file).size, 0);
  EXPECT_EQ(again.size(), 0u);

  // Skipped as root, since root writes into folders without write permission.
  if (::geteuid() != 0) {
    ::chmod(dir.c_str(), 0500);
    again.store(
        "k\x01"
        "1\x01"
        "1",
        {});
    again.save();
    // The failed save leaves the cache dirty, so the entries are not treated as written.
    EXPECT_TRUE(again.dirty());
    ::chmod(dir.c_str(), 0700);
  }
}

// ---------------- grouping ----------------

FileInfo pic(const std::string& path, int64_t size = 5000, int64_t mtime = 0) {
  FileInfo f;
  f.path = path;
  // When there is no slash, rfind's npos plus one wraps to 0 and the name is the whole path.
  f.name = path.substr(path.rfind('/') + 1);
  f.size = size;
  f.mtime = mtime;
  return f;
}

std::vector<std::vector<std::string>> paths(const std::vector<std::vector<FileInfo>>& groups) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (const auto& f : g) out.back().push_back(f.path);
  }
  // Sorted so comparisons do not depend on the order groups come out in.
  std::sort(out.begin(), out.end());
  return out;
}

// The n low bits set; 64 is special-cased because shifting a 64-bit value by 64 is undefined.
uint64_t bits(int n) { return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Hashes 6 bits apart join and 7 do not; aspect ratios 1.059 and 1.0 join while 1.061 does not;
// turned shapes, unreadable pictures and pairs of low-detail pictures never join.
TEST(Grouping, DistanceAndRatioThresholds) {
  struct Case {
    const char* what;
    PicInfo a, b;
    bool joined;
  } cases[] = {
      {"6 bits", {bits(0), 4000, 3000, true}, {bits(6), 1600, 1200, true}, true},
      {"7 bits", {bits(0), 4000, 3000, true}, {bits(7), 1600, 1200, true}, false},
      {"ratios 0.059 apart", {0, 1000, 1000, true}, {0, 1059, 1000, true}, true},
      {"ratios 0.061 apart", {0, 1000, 1000, true}, {0, 1061, 1000, true}, false},
      {"portrait and landscape", {0, 3000, 4000, true}, {0, 4000, 3000, true}, false},
      {"one not fingerprinted", {0, 400, 300, true}, {0, 0, 0, false}, false},
      {"both of too little detail", {0, 400, 300, true, true}, {0, 400, 300, true, true}, false},
  };
  for (const auto& c : cases) {
    auto r = groupPictures({pic("/a.jpg"), pic("/b.jpg")}, {c.a, c.b}, {});
    EXPECT_EQ(r.groups.size(), c.joined ? 1u : 0u) << c.what;
  }
}

TEST(Grouping, ChainsJoinAndTheLargestComesFirst) {
  // A-B 6 bits, B-C 6 bits, A-C 12 bits: one group. D stands apart.
  const uint64_t a = 0, b = bits(6), c = bits(12);
  auto r =
      groupPictures({pic("/a.jpg", 10), pic("/b.jpg", 20), pic("/c.jpg", 30), pic("/d.jpg", 40)},
                    {{a, 400, 300, true}, {b, 4000, 3000, true}, {c, 800, 600, true}, {bits(40), 400, 300, true}}, {});
  ASSERT_EQ(r.groups.size(), 1u);
  std::vector<std::string> order;
  for (const auto& f : r.groups[0]) order.push_back(f.path);
  // The order follows pixel count, 4000 x 3000 before 800 x 600 before 400 x 300, not file size,
  // since C's file is larger than B's.
  EXPECT_EQ(order, (std::vector<std::string>{"/b.jpg", "/c.jpg", "/a.jpg"}));
  // facts holds one entry for every fingerprinted picture, D's too, even outside any group.
  EXPECT_EQ(r.facts.size(), 4u);
}

TEST(Grouping, ExactGroupsFoldIntoLookAlikes) {
  // Two identical copies (the older first) and a resized version; another
  // pair of copies with nothing alike; a pair whose picture failed.
  const std::vector<std::vector<FileInfo>> exact = {
      {pic("/copy2.jpg", 9000, 200), pic("/copy1.jpg", 9000, 100), pic("/copy1.jpg.bak", 9000, 300)},
      {pic("/lone1.jpg", 7000), pic("/lone2.jpg", 7000)},
      {pic("/bad1.jpg", 6000), pic("/bad2.jpg", 6000)},
  };
  const std::vector<FileInfo> pictures = {
      pic("/copy2.jpg", 9000, 200), pic("/copy1.jpg", 9000, 100), pic("/small.jpg", 3000), pic("/lone1.jpg", 7000),
      pic("/lone2.jpg", 7000),      pic("/bad1.jpg", 6000),       pic("/bad2.jpg", 6000)};
  std::atomic<int64_t> total{0};
  PicProgress p;
  p.total = &total;
  // Fingerprints come from the grouping's own list; fake them by position.
  std::vector<FileInfo> list;
  {
    // What lookAlike would fingerprint: one picture per exact group.
    std::atomic<bool> stop{true};  // no reading: only the list is wanted
    // With stop already set nothing is read, yet total still counts what would have been
    // fingerprinted.
    p.cancel = &stop;
    auto none = lookAlike(p, nullptr, pictures, exact);
    EXPECT_EQ(total.load(), 4);  // copy2, small, lone1, bad1
    EXPECT_TRUE(none.groups.empty());
    // With nothing read, all three exact groups come back as they were.
    EXPECT_EQ(none.unfolded.size(), 3u);
  }
  // The four readings are fed by position in the same order lookAlike counted them.
  list = {pictures[0], pictures[2], pictures[3], pictures[5]};
  auto r = groupPictures(
      list, {{bits(3), 4000, 3000, true}, {bits(0), 1600, 1200, true}, {bits(50), 400, 300, true}, {0, 0, 0, false}},
      exact);
  ASSERT_EQ(r.groups.size(), 1u);
  std::vector<std::string> order;
  for (const auto& f : r.groups[0]) order.push_back(f.path);
  // The exact copies enter with the older copy first, then the resized picture; 3 bits from the
  // resized one puts them together.
  EXPECT_EQ(order, (std::vector<std::string>{"/copy1.jpg", "/copy2.jpg", "/copy1.jpg.bak", "/small.jpg"}));
  EXPECT_EQ(paths(r.unfolded),
            (std::vector<std::vector<std::string>>{{"/bad1.jpg", "/bad2.jpg"}, {"/lone1.jpg", "/lone2.jpg"}}));
  // Each copy of an exact group gets the facts read from its one fingerprinted copy, so the .bak
  // reports the 4000-pixel width.
  EXPECT_EQ(r.facts.at("/copy1.jpg.bak").w, 4000);
  // The unreadable pair gets no facts and stays an exact group.
  EXPECT_FALSE(r.facts.contains("/bad1.jpg"));
}

TEST(Grouping, EachExactGroupIsReadThroughTheSameCopyWhateverTheListingOrder) {
  // Only the cache knows these pictures (the files do not exist), so a group
  // forms only when the copy with the smallest path is the one looked up.
  TempDir d;
  PicCache cache(d.path());
  cache.load();
  // Hashes 0 and 1 are one bit apart, so A and C join once A's reading is found; B has no entry.
  cache.store(picKey(pic("/x/a.jpg")), {0, 400, 300, true});
  cache.store(picKey(pic("/x/c.jpg")), {1, 400, 300, true});
  const std::vector<std::vector<FileInfo>> exact = {{pic("/x/b.jpg"), pic("/x/a.jpg")}};
  // The two listings put B or C first, but the exact group {B, A} must be looked up through A both
  // times.
  for (auto pictures : {std::vector<FileInfo>{pic("/x/b.jpg"), pic("/x/a.jpg"), pic("/x/c.jpg")},
                        std::vector<FileInfo>{pic("/x/c.jpg"), pic("/x/a.jpg"), pic("/x/b.jpg")}}) {
    std::atomic<int64_t> total{0}, done{0};
    PicProgress p;
    p.total = &total;
    p.done = &done;
    auto r = lookAlike(p, &cache, pictures, exact);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].size(), 3u);
    // Two readings: one for the exact group, one for C.
    EXPECT_EQ(total.load(), 2);
    EXPECT_EQ(done.load(), 2);
  }
}

// ---------------- the scan with pictures ----------------

void writeFile(const TempDir& d, const std::string& rel, const std::string& bytes, int64_t mtime) {
  std::string p = d.file(rel, bytes);
  // Each file gets its own time, which orders copies in the groups.
  ASSERT_TRUE(platform::setFileTimes(p, mtime).ok());
}

TEST(ScanPictures, ResizedPhotoAndTwoCopiesMakeOneGroupOfThree) {
  TempDir d;
  const test::Rgb photo = test::scene(1600, 1200, 9);
  const std::string big = test::encodeJpeg(photo);
  writeFile(d, "a/photo.jpg", big, 1000000);
  writeFile(d, "b/photo copy.jpg", big, 2000000);
  writeFile(d, "c/small.jpg", test::encodeJpeg(test::shrink(photo, 400, 300)), 3000000);
  writeFile(d, "c/other.jpg", test::encodeJpeg(test::scene(1600, 1200, 2)), 3000000);
  const std::string junk(5000, 'j');
  writeFile(d, "c/broken.jpg", junk, 3000000);
  writeFile(d, "c/broken copy.jpg", junk, 3000000);
  TempDir data;
  PicCache cache(data.path());
  auto job = std::make_shared<ScanJob>(d.path(), platform::nowMillis());
  ScanOptions opt;
  opt.picCache = &cache;
  runScan(job, opt);
  Lock lk(job->mu);
  ASSERT_EQ(job->phase, ScanPhase::Done);
  // Two groups: the look-alike group first with id 1, then the exact group of broken copies.
  ASSERT_EQ(job->groups.size(), 2u);
  const DupGroup& look = job->groups[0];
  EXPECT_TRUE(look.look);
  EXPECT_EQ(look.id, 1);
  ASSERT_EQ(look.files.size(), 3u);
  // The older copy leads, then its copy, then the resized picture.
  EXPECT_EQ(look.files[0].path, d / "a/photo.jpg");
  EXPECT_EQ(look.files[1].path, d / "b/photo copy.jpg");
  EXPECT_EQ(look.files[2].path, d / "c/small.jpg");
  EXPECT_EQ(look.files[0].w, 1600);
  EXPECT_EQ(look.files[2].h, 300);
  EXPECT_EQ(job->groups[1].files.size(), 2u);  // the broken copies, still found
  EXPECT_FALSE(job->groups[1].look);
  // The two identical photos are fingerprinted once; the broken file fails, and the other three
  // are read through their DC images.
  EXPECT_EQ(job->counts.picTotal.load(), 4);  // photo (once), small, other, broken
  EXPECT_EQ(job->counts.picDone.load(), 4);
  EXPECT_EQ(job->counts.picFailed.load(), 1);
  EXPECT_EQ(job->counts.picDc.load(), 3);
  // Wasted space counts every file but the first in each group: the second photo, the resized one
  // and one 5000-byte broken copy.
  EXPECT_EQ(job->wasted, static_cast<int64_t>(big.size()) + look.files[2].size + 5000);
  EXPECT_TRUE(platform::statPath(data / "pichash.tsv").exists);
}

TEST(ScanPictures, LookOffOrSmallPicturesSkipTheStep) {
  TempDir d;
  const std::string big = test::encodeJpeg(test::scene(640, 480, 3));
  d.file("a.jpg", big);
  d.file("b.jpg", test::encodeJpeg(test::shrink(test::scene(640, 480, 3), 320, 240)));
  auto job = std::make_shared<ScanJob>(d.path(), platform::nowMillis());
  ScanOptions opt;
  // With look off, the shrunk copy, whose bytes differ from the original's, forms no group and no
  // picture is counted.
  opt.look = false;
  runScan(job, opt);
  Lock lk(job->mu);
  EXPECT_TRUE(job->groups.empty());
  EXPECT_EQ(job->counts.picTotal.load(), 0);
}

TEST(ScanPictures, StopDuringPicturesEndsCancelled) {
  TempDir d;
  for (int i = 0; i < 6; ++i) {
    test::JpegOptions o;
    // Progressive files cannot be read through their DC images and need full decodes.
    o.progressive = true;  // full decodes: the slowest way
    d.file("p" + std::to_string(i) + ".jpg", test::encodeJpeg(test::scene(1500, 1100, i), o));
  }
  auto job = std::make_shared<ScanJob>(d.path(), platform::nowMillis());
  std::thread stopper([&] {
    while (job->counts.picDone.load() < 1 && !job->cancel.load()) std::this_thread::yield();
    job->cancel.store(true);
  });
  runScan(job, {});
  stopper.join();
  Lock lk(job->mu);
  EXPECT_EQ(job->phase, ScanPhase::Cancelled);
  EXPECT_TRUE(job->groups.empty());
  // Fewer than six done shows the stop cut the picture step short.
  EXPECT_LT(job->counts.picDone.load(), 6);
}

}  // namespace
}  // namespace halvo
