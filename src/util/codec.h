// The text codecs used in several places: hexadecimal digits,
// percent-encoding, and Unicode text as UTF-8 and UTF-16 with its white
// space. Pure functions, safe on any input and on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Unicode text. UTF-8 is read one sequence at a time with the reason when it
// is ill-formed; each caller decides what bad bytes become (U+FFFD, the byte
// kept, a refusal). Every reader stays inside the bytes it is given.

// What readers put where text was ill-formed.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Why bytes at a place are not a well-formed UTF-8 sequence.
enum class Utf8Error : uint8_t {
  none,
  truncated,          // the text ends inside the sequence
  notContinuation,    // a byte inside the sequence does not continue it
  strayContinuation,  // a continuation byte (80..BF) where a sequence starts
  invalidByte,        // F8..FF, which no sequence starts with
  overlong,           // a longer form than the code point needs
  surrogate,          // U+D800..U+DFFF, which only UTF-16 uses, in pairs
  tooLarge,           // above U+10FFFF
};

// One sequence read from UTF-8 text.
struct Utf8Char {
  char32_t cp = 0;  // the code point; 0 when ill-formed
  // The bytes it takes; 1 when ill-formed, so that a reader steps over the
  // first byte only and never swallows a well-formed sequence behind it.
  size_t len = 1;
  Utf8Error error = Utf8Error::none;
  bool ok() const { return error == Utf8Error::none; }
};
// The sequence at s[i] (i at or past the end reads as truncated).
Utf8Char decodeUtf8(std::string_view s, size_t i);
// The code point at s[i], i moved past it; an ill-formed byte gives U+FFFD
// and moves i by one.
// REQUIRES: i < s.size().
char32_t nextUtf8(std::string_view s, size_t& i);
// True when the bytes are well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF): exactly the texts a JSON reply carries
// unchanged rather than with U+FFFD in place of bad bytes.
bool isValidUtf8(std::string_view s);
// Where to cut s at `at` bytes or fewer without splitting a sequence: at,
// moved back over continuation bytes (to 0 at the lowest); s.size() when at
// is past the end.
size_t utf8CutPoint(std::string_view s, size_t at);
// Appends the UTF-8 form of one code point; a surrogate or a value above
// U+10FFFF, which have none, gives U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// The order of the bytes of each UTF-16 code unit.
enum class ByteOrder : uint8_t { little, big };
// Removes a byte-order mark (FF FE or FE FF) from the start of UTF-16 bytes
// and sets the order it gives; false, nothing changed, when there is none.
bool takeUtf16Bom(std::string_view& bytes, ByteOrder& order);
// UTF-16 bytes as code units, two bytes each; an odd last byte is dropped.
std::u16string utf16Units(std::string_view bytes, ByteOrder order);
// UTF-16 code units as UTF-8: a surrogate pair combines, a lone surrogate
// becomes U+FFFD, a NUL unit stays a NUL byte.
std::string utf16ToUtf8(std::u16string_view units);
// Appends the UTF-16 form of one code point (a pair above U+FFFF); a surrogate
// or a value above U+10FFFF gives U+FFFD.
void appendUtf16(std::u16string& out, char32_t cp);
// UTF-8 text as UTF-16 code units; each ill-formed byte becomes U+FFFD, a NUL
// byte a NUL unit.
std::u16string utf8ToUtf16(std::string_view s);

// True for Unicode white space (the White_Space property: blanks, line and
// paragraph ends, no-break and ideographic spaces).
bool isUnicodeSpace(char32_t c);

}  // namespace halvo
