#include "platform/text_case.h"

#include "platform/platform.h"
#include "util/codec.h"

namespace halvo {

uint32_t nextTextElement(std::string_view s, size_t& i) {
  const Utf8Char c = decodeUtf8(s, i);
  if (c.ok()) {
    i += c.len;
    return c.cp;
  }
  return 0x110000u + static_cast<unsigned char>(s[i++]);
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
