#include "organize/id3.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/codec.h"

namespace halvo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void putUtf8(char32_t cp, std::string& out) { appendUtf8(out, cp); }

// One code point of UTF-8 at i, advancing i; a byte that starts no valid
// sequence gives U+FFFD and advances by one.
char32_t nextUtf8(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c >= 0xC2 && c < 0xE0 && cont(1)) {
    char32_t cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
    char32_t cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  ++i;
  return kReplacement;
}

bool isSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at either end. Works on valid UTF-8,
// which is all decodeText ever gives.
std::string_view trimSpace(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    size_t next = a;
    if (!isSpace(nextUtf8(s, next))) break;
    a = next;
  }
  size_t b = s.size();
  while (b > a) {
    // Step back to the start of the last code point.
    size_t start = b - 1;
    while (start > a && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t next = start;
    if (!isSpace(nextUtf8(s, next)) || next != b) break;
    b = start;
  }
  return s.substr(a, b - a);
}

std::string_view untilZero(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string latin1(std::string_view s) {
  std::string out;
  for (unsigned char c : untilZero(s)) putUtf8(c, out);
  return out;
}

// UTF-8 as tags store it, with every malformed byte made U+FFFD: folder
// names and replies carry only valid text.
std::string utf8(std::string_view s) {
  s = untilZero(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) putUtf8(nextUtf8(s, i), out);
  return out;
}

std::string utf16(std::string_view s, bool bigEndian) {
  if (s.size() >= 2) {
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    if (a == 0xFF && b == 0xFE) {
      bigEndian = false;
      s.remove_prefix(2);
    } else if (a == 0xFE && b == 0xFF) {
      bigEndian = true;
      s.remove_prefix(2);
    }
  }
  std::vector<char16_t> units;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(s[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(s[bigEndian ? i + 1 : i]);
    const auto u = static_cast<char16_t>((hi << 8) | lo);
    if (u == 0) break;
    units.push_back(u);
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      putUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      putUtf8(kReplacement, out);
    } else {
      putUtf8(u, out);
    }
  }
  return out;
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
    case 1: return utf16(text, false);
    case 2: return utf16(text, true);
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
