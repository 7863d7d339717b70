// Feeds arbitrary bytes to the text codec, read as UTF-8 and as UTF-16 in
// either order. The codec reads straight from the fuzzer's buffer, which is
// exactly as long as the input, so AddressSanitizer catches any read past it.
// Every well-formed sequence must encode back to its own bytes, every bad byte
// must be stepped over alone, and each text must survive the trip through the
// other encoding (bad bytes and lone surrogates as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/codec.h"

using namespace halvo;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool isSurrogateUnit(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Reads the bytes as UTF-8; returns them with U+FFFD in place of each bad byte.
std::string readUtf8(std::string_view s, bool& valid) {
  std::string replaced;
  valid = true;
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = decodeUtf8(s, i);
    if (c.ok()) {
      std::string again;
      appendUtf8(again, c.cp);
      check(c.len >= 1 && c.len <= 4 && again == s.substr(i, c.len));
    } else {
      check(c.len == 1 && c.cp == 0);
      valid = false;
    }
    size_t j = i;
    check(nextUtf8(s, j) == (c.ok() ? c.cp : kReplacementChar) && j == i + c.len);
    appendUtf8(replaced, c.ok() ? c.cp : kReplacementChar);
    i += c.len;
  }
  return replaced;
}

void readUtf16(std::string_view s, ByteOrder order) {
  const bool marked = s.size() >= 2 && ((s[0] == '\xFF' && s[1] == '\xFE') || (s[0] == '\xFE' && s[1] == '\xFF'));
  check(takeUtf16Bom(s, order) == marked);
  const std::u16string units = utf16Units(s, order);
  check(units.size() == s.size() / 2);
  const std::string text = utf16ToUtf8(units);
  check(isValidUtf8(text));
  // Back to UTF-16: unit for unit the same, but a lone surrogate as U+FFFD.
  const std::u16string again = utf8ToUtf16(text);
  check(again.size() == units.size());
  for (size_t k = 0; k < units.size(); ++k)
    check(again[k] == units[k] || (isSurrogateUnit(units[k]) && again[k] == kReplacementChar));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  bool valid = false;
  const std::string replaced = readUtf8(s, valid);
  check(isValidUtf8(s) == valid);
  check(isValidUtf8(replaced) && (!valid || replaced == s));
  check(utf16ToUtf8(utf8ToUtf16(s)) == replaced);

  if (size > 0) {
    const size_t at = data[0] % (size + 1);
    const size_t cut = utf8CutPoint(s, at);
    check(cut <= at && cut <= size);
    if (valid) check(isValidUtf8(s.substr(0, cut)) && isValidUtf8(s.substr(cut)));
  }

  readUtf16(s, ByteOrder::little);
  readUtf16(s, ByteOrder::big);
  return 0;
}
