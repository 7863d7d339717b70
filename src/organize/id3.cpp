#include "organize/id3.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/codec.h"

namespace halvo {

namespace {

// The text without Unicode white space at either end.
std::string_view trimSpace(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    size_t next = a;
    if (!isUnicodeSpace(nextUtf8(s, next))) break;
    a = next;
  }
  size_t b = a;  // the end of the last code point that is not a space
  for (size_t i = a; i < s.size();)
    if (!isUnicodeSpace(nextUtf8(s, i))) b = i;
  return s.substr(a, b - a);
}

std::string_view untilZero(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string latin1(std::string_view s) {
  std::string out;
  for (unsigned char c : untilZero(s)) appendUtf8(out, c);
  return out;
}

// UTF-8 as tags store it, with every malformed byte made U+FFFD: folder
// names and replies carry only valid text.
std::string utf8(std::string_view s) {
  s = untilZero(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) appendUtf8(out, nextUtf8(s, i));
  return out;
}

// UTF-16 in the order a byte-order mark gives, else in the frame's own, up
// to the first NUL unit.
std::string utf16(std::string_view s, ByteOrder order) {
  takeUtf16Bom(s, order);
  const std::u16string units = utf16Units(s, order);
  return utf16ToUtf8(std::u16string_view(units).substr(0, units.find(u'\0')));
}

uint32_t syncsafe(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | (static_cast<uint32_t>(p[1] & 0x7F) << 14) |
         (static_cast<uint32_t>(p[2] & 0x7F) << 7) | static_cast<uint32_t>(p[3] & 0x7F);
}

uint32_t bigEndian32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Where the frames start: behind the extended header when there is one.
// May lie beyond the tag, which then simply holds no frames.
uint64_t framesStart(const unsigned char* p, size_t n, int version, uint8_t flags) {
  if (!(flags & 0x40) || version < 3 || n <= 4) return 0;
  if (version == 4) return syncsafe(p);
  return static_cast<uint64_t>(bigEndian32(p)) + 4;
}

std::string cleanedBody(std::string_view body) { return cleanTag(decodeText(body)); }

// Reads up to n bytes at the offset, as many reads as it takes.
size_t readFull(TagSource& src, void* buf, size_t n, int64_t offset) {
  size_t got = 0;
  while (got < n) {
    size_t r = src.readAt(static_cast<char*>(buf) + got, n - got, offset + static_cast<int64_t>(got));
    if (r == 0) break;
    got += r;
  }
  return got;
}

// A 0xFF followed by 0x00 loses the 0x00: what a writer added so that no
// false frame sync appears in the tag.
std::string undoUnsync(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (static_cast<unsigned char>(s[i]) == 0xFF && i + 1 < s.size() && s[i + 1] == '\0') ++i;
  }
  return out;
}

std::string v2Artist(TagSource& src) {
  std::array<unsigned char, 10> h{};
  if (readFull(src, h.data(), h.size(), 0) != h.size()) return {};
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return {};
  const uint32_t size = syncsafe(&h[6]);
  if (size == 0 || size > kId3MaxTag) return {};
  size_t want = std::min<size_t>(size, kId3MaxRead);
  // No buffer larger than what the file can give.
  if (int64_t total = src.size(); total >= 10) want = std::min<size_t>(want, static_cast<size_t>(total - 10));
  std::string tag(want, '\0');
  tag.resize(readFull(src, tag.data(), tag.size(), 10));
  const int version = h[3];
  const uint8_t flags = h[5];
  if ((flags & 0x80) && version < 4) tag = undoUnsync(tag);
  return parseFrames(tag, version, flags);
}

std::string v1Artist(TagSource& src) {
  const int64_t size = src.size();
  if (size <= 128) return {};
  std::array<char, 128> t{};
  if (readFull(src, t.data(), t.size(), size - 128) != t.size()) return {};
  if (t[0] != 'T' || t[1] != 'A' || t[2] != 'G') return {};
  return cleanTag(latin1(std::string_view(t.data() + 33, 30)));
}

class FileSource : public TagSource {
 public:
  explicit FileSource(platform::File& f) : f_(f) {}
  size_t readAt(void* buf, size_t n, int64_t offset) override {
    auto r = f_.readAt(buf, n, offset);
    return r.ok() ? r.value : 0;
  }
  int64_t size() override {
    auto st = f_.stat();
    return st.ok() ? st.value.size : -1;
  }

 private:
  platform::File& f_;
};

}  // namespace

std::string decodeText(std::string_view body) {
  if (body.size() < 2) return {};
  const auto enc = static_cast<unsigned char>(body[0]);
  std::string_view text = body.substr(1);
  switch (enc) {
    case 1: return utf16(text, ByteOrder::little);
    case 2: return utf16(text, ByteOrder::big);
    case 3: return utf8(text);
    default: return latin1(text);
  }
}

std::string cleanTag(std::string_view artist) {
  std::string_view s = trimSpace(artist);
  static constexpr std::string_view kSeparators[] = {
      std::string_view("\0", 1), " / ", ";", " feat. ", " ft. ", " Feat. ", " Ft. "};
  for (std::string_view sep : kSeparators) {
    size_t at = s.find(sep);
    if (at != std::string_view::npos && at > 0) s = s.substr(0, at);
  }
  s = trimSpace(s);
  std::string lower = lowerText(s);
  for (const char* placeholder : {"unknown", "unknown artist", "various artists", "artist"})
    if (lower == placeholder) return {};
  return std::string(s);
}

std::string parseFrames(std::string_view tag, int version, uint8_t flags) {
  const auto* p = reinterpret_cast<const unsigned char*>(tag.data());
  const size_t n = tag.size();
  const size_t head = version == 2 ? 6 : 10;
  std::string fallback;
  for (uint64_t at = framesStart(p, n, version, flags); at <= n && n - at >= head;) {
    const unsigned char* f = p + at;
    if (f[0] == 0) break;  // padding
    const uint64_t size = version == 2   ? (static_cast<uint64_t>(f[3]) << 16) | (f[4] << 8) | f[5]
                          : version == 4 ? syncsafe(f + 4)
                                         : bigEndian32(f + 4);
    if (size == 0 || size > n - at - head) break;
    const std::string_view id(reinterpret_cast<const char*>(f), version == 2 ? 3 : 4);
    const std::string_view body = tag.substr(at + head, size);
    if (version == 2) {
      if (id == "TP1") return cleanedBody(body);
      if (id == "TP2" && fallback.empty()) fallback = cleanedBody(body);
    } else {
      if (id == "TPE1") {
        if (std::string a = cleanedBody(body); !a.empty()) return a;
      }
      if (id == "TPE2" && fallback.empty()) fallback = cleanedBody(body);
    }
    at += head + size;
  }
  return fallback;
}

std::string id3Artist(TagSource& src) {
  if (std::string a = v2Artist(src); !a.empty()) return a;
  return v1Artist(src);
}

std::string id3Artist(const std::string& path) {
  auto f = platform::File::openRegular(path);
  if (!f.ok()) return {};
  FileSource src(f.value);
  return id3Artist(src);
}

}  // namespace halvo
