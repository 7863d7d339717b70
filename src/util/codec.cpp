/*
 * Converts text between forms and keeps no state: hexadecimal digits and percent escapes on bytes,
 * and Unicode between UTF-8, UTF-16 code units and code points. decodeUtf8 is the one UTF-8
 * reader; nextUtf8, isValidUtf8 and utf8ToUtf16 build on it, and each decides what an ill-formed
 * byte becomes. appendUtf8 and appendUtf16 are the writers, and both turn surrogates and values
 * above U+10FFFF into U+FFFD, so the two converters always write well-formed text. A caller
 * holding UTF-16 bytes takes the mark first, because takeUtf16Bom sets the order that utf16Units
 * needs.
 */
#include "util/codec.h"

namespace halvo {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A-Z are folded, so the bytes of non-ASCII letters must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string toHexLower(const unsigned char* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high half comes first: byte 0xA7 gives 'a', then '7'.
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

void appendPercentByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string percentDecodeLoose(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The test i + 2 < size keeps both digit reads inside s, so "%4" at the end or "%zz" is copied
    // as it stands. Unlike the strict form, "%00" here yields a NUL byte. For example, "a%2Fb+c"
    // with plusIsSpace gives "a/b c".
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

bool percentDecodeStrict(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // On false, out keeps whatever was decoded before the failure.
    if (in[i] == '\0') return false;
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Fewer than two bytes after the '%' is a broken escape, so "%4" at the end fails.
    if (i + 2 >= in.size()) return false;
    int hi = hexValue(in[i + 1]);
    int lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return false;
    out += c;
    i += 2;
  }
  return true;
}

namespace {

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Char decodeUtf8(std::string_view s, size_t i) {
  const auto fail = [](Utf8Error e) { return Utf8Char{0, 1, e}; };
  if (i >= s.size()) return fail(Utf8Error::truncated);
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, Utf8Error::none};
  if (lead < 0xC0) return fail(Utf8Error::strayContinuation);
  if (lead >= 0xF8) return fail(Utf8Error::invalidByte);
  const size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // 0x7F >> len masks the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For E2 82 AC, cp is 0x2, then 0x82, then 0x20AC.
  char32_t cp = lead & (0x7Fu >> len);
  for (size_t k = 1; k < len; ++k) {
    // The bytes left after i number s.size() - i, and the first test makes i < s.size(), so this
    // subtraction cannot wrap.
    if (k >= s.size() - i) return fail(Utf8Error::truncated);
    if (!isContinuation(byte(k))) return fail(Utf8Error::notContinuation);
    cp = (cp << 6) | (byte(k) & 0x3Fu);
  }
  // The least code point that needs each length.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 AF builds 0x2F, which is under 0x80, so it fails as overlong. Leads F5..F7 pass the length
  // step and fail below as too large.
  if (cp < kLeast[len]) return fail(Utf8Error::overlong);
  if (cp > 0x10FFFF) return fail(Utf8Error::tooLarge);
  if (isSurrogate(cp)) return fail(Utf8Error::surrogate);
  return {cp, len, Utf8Error::none};
}

char32_t nextUtf8(std::string_view s, size_t& i) {
  const Utf8Char c = decodeUtf8(s, i);
  i += c.len;
  return c.ok() ? c.cp : kReplacementChar;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // most paths are ASCII
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(s, i);
    if (!c.ok()) return false;
    i += c.len;
  }
  return true;
}

size_t utf8CutPoint(std::string_view s, size_t at) {
  if (at >= s.size()) return s.size();
  while (at > 0 && isContinuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || isSurrogate(cp)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool takeUtf16Bom(std::string_view& bytes, ByteOrder& order) {
  if (bytes.size() < 2) return false;
  const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
  if (a == 0xFF && b == 0xFE) {
    order = ByteOrder::little;
  } else if (a == 0xFE && b == 0xFF) {
    order = ByteOrder::big;
  } else {
    return false;
  }
  bytes.remove_prefix(2);
  return true;
}

std::u16string utf16Units(std::string_view bytes, ByteOrder order) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // hi is the place of each unit's high byte within its pair: 0 for big-endian, 1 for little.
  // Little-endian 41 00 gives 0x0041.
  const size_t hi = order == ByteOrder::big ? 0 : 1;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto h = static_cast<unsigned char>(bytes[i + hi]), l = static_cast<unsigned char>(bytes[i + 1 - hi]);
    units.push_back(static_cast<char16_t>((h << 8) | l));
  }
  return units;
}

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high unit followed by a low one combines: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // U+1F600.
    if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
  }
  return out;
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF || isSurrogate(cp)) cp = kReplacementChar;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give D83D, and its low ten, 0x200,
  // give DE00.
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // nextUtf8 steps one byte past each ill-formed byte, so each such byte becomes one U+FFFD unit
  // and a well-formed sequence after it is still read.
  for (size_t i = 0; i < s.size();) appendUtf16(out, nextUtf8(s, i));
  return out;
}

bool isUnicodeSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace halvo
