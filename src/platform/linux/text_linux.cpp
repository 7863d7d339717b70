// Unicode case mapping from the C library's tables: glibc's built-in
// "C.UTF-8" locale carries the simple case mapping of the whole of Unicode.
#include <locale.h>
#include <wctype.h>

#include "platform/platform.h"

namespace halvo::platform {

namespace {

// Made once, read-only afterwards; never freed (it lives as long as the process).
locale_t unicodeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

char32_t lowerChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t l = unicodeLocale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l)) : c;
}

char32_t upperChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  locale_t l = unicodeLocale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l)) : c;
}

}  // namespace halvo::platform
