/*
 * Reads the marker segments at the start of a JPEG one after another through a buffered SeqReader,
 * stopping at the frame header, the start of scan, the end of the image, a segment cut short or
 * after 64 segments. An APP1 segment beginning "Exif\0\0" is read whole and handed to parseExif,
 * which walks IFD0 for the orientation and IFD1 for the thumbnail's place through the
 * bounds-checked Tiff reader. extOfPicture and isPicture sort file names by their lower-cased
 * extension.
 */
#include "pictures/jpeg_head.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace halvo {

namespace {

constexpr size_t kHeadBuffer = 65536;
constexpr int kMaxSegments = 64;

// C4, C8 and CC share the frame-header range but are not frame headers.
bool isFrameHeader(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// TIFF numbers in the block's own byte order; every read is bounds-checked.
class Tiff {
 public:
  Tiff(std::span<const uint8_t> p, bool little) : p_(p), little_(little) {}
  bool u16(uint64_t at, uint32_t& out) const {
    // Checked as size minus offset so that a huge offset cannot wrap the sum; an offset equal to
    // the size fails.
    if (at > p_.size() || p_.size() - at < 2) return false;
    out = little_ ? p_[at] | p_[at + 1] << 8 : p_[at] << 8 | p_[at + 1];
    return true;
  }
  bool u32(uint64_t at, uint32_t& out) const {
    uint32_t a = 0, b = 0;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    // Bytes 12 34 56 78 read little-endian give a = 0x3412, b = 0x7856 and so 0x78563412.
    out = little_ ? a | b << 16 : a << 16 | b;
    return true;
  }

 private:
  std::span<const uint8_t> p_;
  bool little_;
};

}  // namespace

std::string extOfPicture(std::string_view name) {
  // Walks back from the end, so "dir.x/file" meets the slash first and gives "", while "Photo.JPG"
  // gives ".jpg"; only ASCII A to Z is lowered.
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '/' || c == '\\') return {};
    if (c != '.') continue;
    std::string ext(name.substr(i));
    for (char& ch : ext)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
  }
  return {};
}

bool isPicture(std::string_view name) {
  std::string ext = extOfPicture(name);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".jfif";
}

void parseExif(std::span<const uint8_t> p, size_t t, int64_t tiffFileOffset, JpegHead& head) {
  if (t >= p.size()) return;
  // The TIFF header's first byte picks the order: 'I' is little-endian, anything else big-endian.
  Tiff tf(p, p[t] == 'I');
  uint32_t first = 0, n = 0, tag = 0, v = 0;
  if (!tf.u32(t + 4, first)) return;
  // IFD offsets count from the TIFF header; widened to 64 bits so that adding them cannot
  // overflow.
  const uint64_t ifd0 = t + uint64_t{first};
  if (!tf.u16(ifd0, n)) return;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t e = ifd0 + 2 + 12 * i;
    if (!tf.u16(e, tag)) return;
    // Tag 0x0112 is the orientation, read as 16 bits from the entry's value field at +8; a
    // repeated tag leaves the last value.
    if (tag != 0x0112) continue;
    if (!tf.u16(e + 8, v)) return;
    head.orient = static_cast<int>(v);
  }
  uint32_t next = 0;
  // The next-IFD offset follows the n 12-byte entries; 0 means there is no IFD1.
  if (!tf.u32(ifd0 + 2 + 12 * uint64_t{n}, next) || next == 0) return;
  const uint64_t ifd1 = t + uint64_t{next};
  if (p.size() < ifd1 + 2 || !tf.u16(ifd1, n)) return;
  int64_t off = -1, len = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t e = ifd1 + 2 + 12 * i;
    if (!tf.u16(e, tag)) return;
    if (tag != 0x0201 && tag != 0x0202) continue;
    if (!tf.u32(e + 8, v)) return;
    (tag == 0x0201 ? off : len) = v;
  }
  // Only a thumbnail that lies wholly inside this segment is believed.
  if (off > 0 && len > 200 && static_cast<uint64_t>(t) + off + len <= p.size()) {
    // The offset counts from the TIFF header; adding that header's file offset makes it a file
    // offset.
    head.thumbOff = tiffFileOffset + off;
    head.thumbLen = len;
  }
}

std::optional<JpegHead> readJpegHead(ByteSource& src) {
  SeqReader in(src, kHeadBuffer);
  std::array<uint8_t, 5> b{};
  if (!in.read(b.data(), 2) || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  JpegHead head;
  int64_t pos = 2;  // file offset of the current marker's 0xFF
  std::vector<uint8_t> payload;
  for (int seg = 0; seg < kMaxSegments; ++seg) {
    if (!in.read(b.data(), 2) || b[0] != 0xFF) break;
    int marker = b[1];
    bool cut = false;
    // Each fill byte moves pos on by one, so pos stays on the 0xFF just before the code.
    while (marker == 0xFF) {  // fill bytes before the code
      if (!in.read(b.data(), 1)) {
        cut = true;
        break;
      }
      marker = b[0];
      ++pos;
    }
    if (cut || !in.read(b.data(), 2)) break;
    // The length counts its own two bytes but not the marker's.
    const uint32_t len = b[0] << 8 | b[1];
    if (len < 2) break;
    if (marker == 0xE1 && len > 8) {
      payload.resize(len - 2);
      if (!in.read(payload.data(), payload.size())) break;
      static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
      // The TIFF header lies 10 bytes past the marker: 2 for the marker, 2 for the length, 6 for
      // "Exif\0\0".
      if (std::equal(kExif, kExif + 6, payload.begin())) parseExif(payload, 6, pos + 10, head);
    } else if (isFrameHeader(marker)) {
      if (in.read(b.data(), 5)) {
        // b[0] is the sample precision; height precedes width.
        head.h = b[1] << 8 | b[2];
        head.w = b[3] << 8 | b[4];
      }
      break;
    } else if (marker == 0xDA || marker == 0xD9 || !in.skip(len - 2)) {
      break;  // the image data, the end, or a segment cut short
    }
    // The two marker bytes are not in len.
    pos += len + 2;
  }
  return head;
}

}  // namespace halvo
