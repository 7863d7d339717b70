#include "util/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/api.h"

namespace halvo {
namespace {

TEST(IsValidUtf8, WellFormedAndMalformedSequences) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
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
  auto writerKeeps = [](const std::string& s) {
    std::string w = writeJSON(Json(s));
    return w.find("\xEF\xBF\xBD") == std::string::npos;
  };
  auto check = [&](const std::string& s) {
    if (s.find("\xEF\xBF\xBD") != std::string::npos) return;  // the writer's mark would be ambiguous
    ASSERT_EQ(isValidUtf8(s), writerKeeps(s)) << testing::PrintToString(s);
  };
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  // Longer runs of high bytes, repeatably drawn.
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 24;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string s(2 + next() % 5, '\0');
    for (auto& ch : s) ch = static_cast<char>(next() < 64 ? next() % 0x80 : 0x80 + next() % 0x80);
    check(s);
  }
}

}  // namespace
}  // namespace halvo
