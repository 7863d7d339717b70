// The small text codecs used in several places: hexadecimal digits,
// percent-encoding and the UTF-8 check. Pure functions, safe on any input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo {

// The value of one hexadecimal digit (either case); -1 for anything else.
int hexValue(char c);
// True when the texts are equal with ASCII letters compared without case
// (header names and values, host names).
bool equalsNoCase(std::string_view a, std::string_view b);
// Bytes as lower-case hexadecimal digits, high half first.
std::string toHexLower(const unsigned char* bytes, size_t n);
// Appends "%XX" (upper-case digits) for the byte.
void appendPercentByte(std::string& out, unsigned char c);
// Decodes "%XX" escapes; a '%' without two hex digits after it stays as it
// is. With plusIsSpace (query strings), '+' is a blank.
std::string percentDecodeLoose(std::string_view in, bool plusIsSpace);
// Decodes "%XX" escapes strictly: a broken escape or a NUL byte (escaped or
// not) makes it fail. Fills out; false on failure.
bool percentDecodeStrict(std::string_view in, std::string& out);

// True when the bytes are well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF): exactly the texts a JSON reply carries
// unchanged rather than with U+FFFD in place of bad bytes.
bool isValidUtf8(std::string_view s);
// Appends the UTF-8 form of one code point (below 0x110000).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace halvo
