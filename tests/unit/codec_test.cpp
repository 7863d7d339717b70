/*
 * Tests the text codec helpers: UTF-8 validation, decoding one character with a reason for
 * failure, replacing bad bytes, safe cut points, and encoding code points to UTF-8 and UTF-16. It
 * also covers reading UTF-16 bytes with an optional byte order mark and recognising Unicode white
 * space. Tables of fixed cases print a label on failure. Two tests draw many inputs from
 * fixed-seed generators, so every run checks the same strings. One test ties isValidUtf8 to
 * writeJSON, checking that the writer leaves exactly the valid texts unchanged.
 */
#include "util/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/api.h"

namespace halvo {
namespace {

TEST(IsValidUtf8, WellFormedAndMalformedSequences) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  // Valid cases cover the smallest and largest code point of each length. Invalid cases cover each
  // way a sequence breaks: stray continuation, cut-short lead, overlong form, surrogate, value
  // past U+10FFFF, and bytes that never start a sequence.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with a NUL", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", true},
      {"the replacement character itself", "\xEF\xBF\xBD", true},
      {"lowest and highest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       true},
      {"a lone continuation byte", "a\x80", false},
      {"a lead byte at the end", "abc\xC3", false},
      {"a lead byte before ASCII", "\xC3/x", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong two bytes, C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"a UTF-16 surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 and above never start a sequence", "\xF5\x80\x80\x80", false},
      {"FF", "x\xFF", false},
      {"three bytes cut short", "\xE2\x80", false},
      {"four bytes with ASCII inside", "\xF0\x9F\x41\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
}

// A text is valid exactly when the reply writer leaves it as it is: a path
// that passes the check is shown to the page byte for byte.
TEST(IsValidUtf8, AgreesWithTheReplyWriter) {
  // The writer puts U+FFFD in place of any byte it cannot keep, so the mark's absence means the
  // text went through unchanged.
  auto writerKeeps = [](const std::string& s) {
    std::string w = writeJSON(Json(s));
    return w.find("\xEF\xBF\xBD") == std::string::npos;
  };
  auto check = [&](const std::string& s) {
    if (s.find("\xEF\xBF\xBD") != std::string::npos) return;  // the writer's mark would be ambiguous
    ASSERT_EQ(isValidUtf8(s), writerKeeps(s)) << testing::PrintToString(s);
  };
  // All 65536 two-byte strings are tried.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  // Longer runs of high bytes, repeatably drawn.
  uint32_t x = 12345;
  // A fixed-seed generator whose result is its top 8 bits, 0 to 255, so the same strings come on
  // every run.
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 24;
  };
  for (int i = 0; i < 200000; ++i) {
    // Lengths 2 to 6.
    std::string s(2 + next() % 5, '\0');
    // About one byte in four (next() below 64) is ASCII and the rest are 0x80 to 0xFF, so most
    // strings are runs of high bytes.
    for (auto& ch : s) ch = static_cast<char>(next() < 64 ? next() % 0x80 : 0x80 + next() % 0x80);
    check(s);
  }
}

TEST(DecodeUtf8, EachLengthAndEachWayToBeIllFormed) {
  struct Case {
    const char* what;
    std::string text;
    size_t at;
    char32_t cp;
    size_t len;
    Utf8Error error;
  };
  using enum Utf8Error;
  // Every failing case reports cp 0 and len 1, so a caller skips only the bad byte and tries again
  // at the next one; reading at the end of the text counts as truncated.
  const Case cases[] = {
      {"ASCII", "a", 0, U'a', 1, none},
      {"NUL is a character", std::string("\0", 1), 0, 0, 1, none},
      {"two bytes", "\xC3\xA9", 0, 0xE9, 2, none},
      {"three bytes", "\xE2\x82\xAC", 0, 0x20AC, 3, none},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4, none},
      {"read in the middle", "x\xC3\xA9y", 1, 0xE9, 2, none},
      {"lowest two", "\xC2\x80", 0, 0x80, 2, none},
      {"lowest three", "\xE0\xA0\x80", 0, 0x800, 3, none},
      {"lowest four", "\xF0\x90\x80\x80", 0, 0x10000, 4, none},
      {"highest", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, none},
      {"just below the surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3, none},
      {"just above the surrogates", "\xEE\x80\x80", 0, 0xE000, 3, none},
      {"cut short at the end", "a\xE2\x82", 1, 0, 1, truncated},
      {"a lead byte alone at the end", "\xF0", 0, 0, 1, truncated},
      {"read at the end", "ab", 2, 0, 1, truncated},
      {"ASCII inside a sequence", "\xE2\x41\x82", 0, 0, 1, notContinuation},
      {"a new lead inside a sequence", "\xF0\x9F\xC3\xA9", 0, 0, 1, notContinuation},
      {"a lone continuation byte", "\x80", 0, 0, 1, strayContinuation},
      {"the last continuation of a sequence", "\xC3\xA9", 1, 0, 1, strayContinuation},
      {"F8", "\xF8\x88\x80\x80\x80", 0, 0, 1, invalidByte},
      {"FF", "\xFF", 0, 0, 1, invalidByte},
      {"overlong two (C0)", "\xC0\xAF", 0, 0, 1, overlong},
      {"overlong two (C1)", "\xC1\xBF", 0, 0, 1, overlong},
      {"overlong three", "\xE0\x9F\xBF", 0, 0, 1, overlong},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0, 0, 1, overlong},
      {"overlong NUL", "\xC0\x80", 0, 0, 1, overlong},
      {"high surrogate", "\xED\xA0\x80", 0, 0, 1, surrogate},
      {"low surrogate", "\xED\xBF\xBF", 0, 0, 1, surrogate},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1, tooLarge},
      {"F5", "\xF5\x80\x80\x80", 0, 0, 1, tooLarge},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decodeUtf8(c.text, c.at);
    EXPECT_EQ(got.error, c.error) << c.what;
    EXPECT_EQ(got.cp, c.cp) << c.what;
    EXPECT_EQ(got.len, c.len) << c.what;
  }
}

// An ill-formed byte is replaced alone: the well-formed text behind it survives.
TEST(NextUtf8, ReplacesEachBadByteAndKeepsWhatFollows) {
  // Trace: a; E2 82 meets C3 and fails, so only E2 is replaced; 82 is then a stray continuation;
  // C3 A9 is U+E9; each of the surrogate's three bytes gives U+FFFD; then z.
  const std::string s = "a\xE2\x82\xC3\xA9\xED\xA0\x80z";
  std::u32string got;
  for (size_t i = 0; i < s.size();) got += nextUtf8(s, i);
  EXPECT_EQ(got, (std::u32string{U'a', 0xFFFD, 0xFFFD, 0xE9, 0xFFFD, 0xFFFD, 0xFFFD, U'z'}));
}

TEST(Utf8CutPoint, NeverSplitsASequence) {
  const std::string s = "ab\xE2\x82\xAC\xF0\x9F\x98\x80";  // a b € 😀
  struct Case {
    size_t at, want;
  };
  // A cut point inside a sequence moves back to its first byte: 3 and 4 fall inside the euro sign
  // and give 2, and 8 gives 5; a point past the end gives the length, 9.
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{4, 2}, Case{5, 5}, Case{8, 5}, Case{9, 9}, Case{50, 9}})
    EXPECT_EQ(utf8CutPoint(s, c.at), c.want) << c.at;
  EXPECT_EQ(utf8CutPoint("\x80\x80\x80", 2), 0u);  // nothing but continuation bytes
}

TEST(AppendUtf8, WhatHasNoFormBecomesTheReplacement) {
  // Surrogates and values above U+10FFFF have no UTF-8 form and append the three-byte replacement.
  for (char32_t cp : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out = "x";
    appendUtf8(out, cp);
    EXPECT_EQ(out, "x\xEF\xBF\xBD") << static_cast<uint32_t>(cp);
  }
  std::u16string units;
  // UTF-16 likewise replaces a lone low surrogate and a value past the range.
  appendUtf16(units, 0xDC00);
  appendUtf16(units, 0x110000);
  EXPECT_EQ(units, (std::u16string{0xFFFD, 0xFFFD}));
}

TEST(Utf16Codec, ByteOrderMarksAndUnits) {
  struct Case {
    const char* what;
    std::string bytes;
    ByteOrder given;
    bool mark;
    std::u16string units;
  };
  using enum ByteOrder;
  // A mark overrides the given order and is cut from the view; without one, the given order holds.
  // A trailing odd byte is dropped, and a single byte is too short to be a mark.
  const Case cases[] = {
      {"FF FE: little-endian", std::string("\xFF\xFE\x41\0\xE9\0", 6), big, true, u"A\u00E9"},
      {"FE FF: big-endian", std::string("\xFE\xFF\0A\0\xE9", 6), little, true, u"A\u00E9"},
      {"no mark: the given order", std::string("\0A\x20\xAC", 4), big, false, u"A\u20AC"},
      {"no mark, little-endian", std::string("A\0\xAC\x20", 4), little, false, u"A\u20AC"},
      {"an odd last byte is no unit", std::string("A\0B", 3), little, false, u"A"},
      {"a mark alone", "\xFF\xFE", little, true, u""},
      {"one byte", "\xFF", little, false, u""},
      {"NUL units are kept", std::string("\0\0A\0", 4), little, false, std::u16string(u"\0A", 2)},
  };
  for (const auto& c : cases) {
    std::string_view bytes = c.bytes;
    ByteOrder order = c.given;
    EXPECT_EQ(takeUtf16Bom(bytes, order), c.mark) << c.what;
    EXPECT_EQ(bytes.size(), c.bytes.size() - (c.mark ? 2 : 0)) << c.what;
    EXPECT_EQ(utf16Units(bytes, order), c.units) << c.what;
  }
}

TEST(Utf16Codec, PairsCombineLoneSurrogatesAreReplaced) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string utf8;
  };
  // A high surrogate pairs only with a low one right after it; any other surrogate becomes U+FFFD
  // alone, so with two highs only the first is replaced.
  const Case cases[] = {
      {"a pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"the highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {"a high surrogate at the end", {u'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"a high surrogate before a letter", {0xD83D, u'a'}, "\xEF\xBF\xBD\x61"},
      {"a low surrogate alone", {0xDE00}, "\xEF\xBF\xBD"},
      {"a pair the wrong way round", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs, then a low", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"a NUL unit", {u'a', 0, u'b'}, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.units), c.utf8) << c.what;
  // The other way, bad bytes come in as U+FFFD, a code point above U+FFFF as a pair.
  EXPECT_EQ(utf8ToUtf16("\xF4\x8F\xBF\xBF\xC3\x61"), (std::u16string{0xDBFF, 0xDFFF, 0xFFFD, u'a'}));
}

TEST(IsUnicodeSpace, TheWhiteSpaceOfUnicode) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(isUnicodeSpace(c)) << std::hex << static_cast<uint32_t>(c);
  // Zero-width and joining characters are no white space, nor is a byte that
  // case mapping keeps as it was (0x110000 and up).
  for (char32_t c : {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,     0x180E,  0x1FFF,
                     0x200B, 0x200C, 0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x110020, 0x1100A0})
    EXPECT_FALSE(isUnicodeSpace(c)) << std::hex << static_cast<uint32_t>(c);
}

// Any text of scalar values (every length equally likely) comes back whole
// through UTF-8, through UTF-16, and through UTF-16 bytes in either order.
TEST(TextCodec, RoundTripsRandomCodePoints) {
  std::mt19937 rng(20261217);
  const char32_t lowest[] = {0, 0x80, 0x800, 0x10000}, highest[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  for (int round = 0; round < 20000; ++round) {
    std::u32string cps;
    std::string utf8;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      // len is the UTF-8 length minus one, so each length from 1 to 4 is equally likely however
      // many code points its range holds.
      const size_t len = rng() % 4;
      char32_t cp = lowest[len] + rng() % (highest[len] - lowest[len] + 1);
      // Surrogates D800 to DFFF move down 0x800 to D000 to D7FF, still three bytes long, so the
      // length check below holds.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;  // a scalar value of the same length
      cps += cp;
      const size_t before = utf8.size();
      appendUtf8(utf8, cp);
      ASSERT_EQ(utf8.size() - before, len + 1) << std::hex << static_cast<uint32_t>(cp);
    }
    ASSERT_TRUE(isValidUtf8(utf8));
    std::u32string back;
    // Decoding steps by each character's len and must give back the same code points.
    for (size_t i = 0; i < utf8.size();) {
      const Utf8Char c = decodeUtf8(utf8, i);
      ASSERT_TRUE(c.ok());
      back += c.cp;
      i += c.len;
    }
    ASSERT_EQ(back, cps);
    const std::u16string units = utf8ToUtf16(utf8);
    ASSERT_EQ(utf16ToUtf8(units), utf8);
    // Units are turned into bytes by hand, high byte first for big-endian, so utf16Units is
    // checked against an encoding that does not use the codec.
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
      std::string bytes;
      for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += order == ByteOrder::big ? hi : lo;
        bytes += order == ByteOrder::big ? lo : hi;
      }
      ASSERT_EQ(utf16Units(bytes, order), units);
    }
  }
}

}  // namespace
}  // namespace halvo
