// UTF-8 <-> UTF-16 for the Windows calls and the Recycle Bin's records. Pure
// functions, safe on any input, so they are tested and fuzzed on any system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo::platform {

// The next code point of UTF-8 text at `i`, advancing `i`. A byte that does
// not start a well-formed sequence (overlong forms, surrogates, above
// U+10FFFF, cut short) is U+FFFD and advances by one byte.
// REQUIRES: i < s.size().
char32_t nextUtf8(std::string_view s, size_t& i);

// The text as UTF-16 code units; ill-formed bytes become U+FFFD. False (and
// `out` unspecified) when the text holds a NUL, which no Windows name may.
bool utf8ToUtf16(std::string_view s, std::u16string& out);

// UTF-16 code units as UTF-8; a surrogate pair combines, a lone surrogate
// becomes U+FFFD. A NUL unit is kept as a NUL byte.
std::string utf16ToUtf8(std::u16string_view units);

}  // namespace halvo::platform
