#include "platform/text_case.h"

#include "platform/platform.h"
#include "util/codec.h"

namespace halvo {

uint32_t nextTextElement(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(1)) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  ++i;
  return 0x110000u + c;
}

void appendTextElement(uint32_t cp, std::string& out) {
  if (cp >= 0x110000u) {
    out += static_cast<char>(cp - 0x110000u);  // a byte that was not UTF-8, as it was
  } else {
    appendUtf8(out, cp);
  }
}

namespace {

// Case mapping of one decoded element; bytes that are not UTF-8 stay as they are.
uint32_t toLower(uint32_t c) { return c >= 0x110000u ? c : static_cast<uint32_t>(platform::lowerChar(c)); }
uint32_t toUpper(uint32_t c) { return c >= 0x110000u ? c : static_cast<uint32_t>(platform::upperChar(c)); }

template <class F>
std::string mapText(std::string_view s, F f) {
  // Most names are ASCII: map those bytes without decoding.
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
    return out;
  }
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) appendTextElement(f(nextTextElement(s, i)), out);
  return out;
}

}  // namespace

std::string lowerText(std::string_view s) { return mapText(s, toLower); }
std::string upperText(std::string_view s) { return mapText(s, toUpper); }

}  // namespace halvo
