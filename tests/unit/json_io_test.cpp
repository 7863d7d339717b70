#include <gtest/gtest.h>

#include "app/api.h"

namespace halvo {
namespace {

TEST(WriteJSON, EscapesMarkupAndLineSeparators) {
  Json j;
  j["name"] = "Tom & Jerry <b>\xE2\x80\xA8x\xE2\x80\xA9";
  EXPECT_EQ(writeJSON(j), "{\"name\":\"Tom \\u0026 Jerry \\u003cb\\u003e\\u2028x\\u2029\"}\n");
}

TEST(WriteJSON, ReplacesInvalidUtf8AndKeepsOrder) {
  Json j;
  j["z"] = std::string(
      "a\xFF"
      "b");
  j["a"] = nullptr;
  // The member set first, "z", stays first, and the stray byte becomes the replacement character.
  EXPECT_EQ(writeJSON(j),
            "{\"z\":\"a\xEF\xBF\xBD"
            "b\",\"a\":null}\n");
}

TEST(ReadJSON, EmptyBodyIsEOF) {
  for (const char* body : {"", "  \n"}) {
    Body b = readJSON(body);
    ASSERT_FALSE(b.err().ok()) << body;
    // A body that is empty or only whitespace gives the error text "EOF".
    EXPECT_EQ(b.err().text(), "EOF");
  }
}

TEST(ReadJSON, KeysIgnoreCaseAndOnlyFirstValueCounts) {
  // Only the first value is read, so the trailing "garbage" is ignored.
  Body b = readJSON(R"({"PATH":"/x","SkipSystem":true,"minsize":-5} garbage)");
  ASSERT_TRUE(b.err().ok()) << b.err().text();
  EXPECT_EQ(b.str("path"), "/x");
  EXPECT_TRUE(b.flag("skipSystem"));
  EXPECT_EQ(b.num("minSize"), -5);
  EXPECT_FALSE(b.flag("look", false));
  EXPECT_TRUE(b.flag("look", true));  // absent keeps the default
}

TEST(ReadJSON, BadBodiesGiveAnError) {
  struct Case {
    const char* body;
    const char* member;  // read as a string
  };
  for (Case c : {Case{"{", "path"}, Case{"not json", "path"}, Case{"[1,2]", "path"}, Case{"{\"path\":5}", "path"},
                 Case{"{\"path\":[\"a\"]}", "path"}}) {
    Body b = readJSON(c.body);
    (void)b.str(c.member);
    EXPECT_FALSE(b.err().ok()) << c.body;
    EXPECT_FALSE(b.err().text().empty()) << c.body;
  }
}

TEST(ReadJSON, StringListRejectsNonStrings) {
  Body good = readJSON(R"({"paths":["a","b"]})");
  EXPECT_EQ(good.strs("paths"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(good.err().ok());
  Body bad = readJSON(R"({"paths":["a",1]})");
  EXPECT_TRUE(bad.strs("paths").empty());
  EXPECT_FALSE(bad.err().ok());
}

TEST(ReadJSON, NumberTakesWholeNumbersOnly) {
  Body good = readJSON(R"({"minSize":4.0})");
  // 4.0 is a whole number and reads as 4 without error.
  EXPECT_EQ(good.num("minSize"), 4);
  EXPECT_TRUE(good.err().ok());
  // A fraction, numbers no int64 holds (the fuzz seeds hold them too, where
  // the sanitizer sees the cast) and a string.
  for (const char* body :
       {R"({"minSize":2.5})", R"({"minSize":3e46})", R"({"minSize":-1e300})", R"({"minSize":"5"})"}) {
    Body bad = readJSON(body);
    // A fraction, a number beyond int64 or a string gives 0 and sets the error.
    EXPECT_EQ(bad.num("minSize"), 0) << body;
    EXPECT_FALSE(bad.err().ok()) << body;
  }
}

TEST(ReadJSON, NumberListTakesWholeNumbersOnly) {
  Body good = readJSON(R"({"ids":[3,1,3.0,-2]})");
  EXPECT_EQ(good.nums("ids"), (std::vector<int64_t>{3, 1, 3, -2}));
  EXPECT_TRUE(good.err().ok());
  // The last body is a number, not a list, and fails the same way: an empty list and an error.
  for (const char* body : {R"({"ids":[1,2.5]})", R"({"ids":[1,"2"]})", R"({"ids":[1e300]})", R"({"ids":7})"}) {
    Body bad = readJSON(body);
    EXPECT_TRUE(bad.nums("ids").empty()) << body;
    EXPECT_FALSE(bad.err().ok()) << body;
  }
}

}  // namespace
}  // namespace halvo
