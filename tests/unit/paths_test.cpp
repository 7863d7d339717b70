#include "files/paths.h"

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(CleanPath, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/b", "/a/b"},
      {"//a//b/", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"a/b/../../c", "c"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../..", "/"},
      {"a/..", "."},
      {"...", "..."},
      {"/a/..b/c", "/a/..b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(JoinPath, Cases) {
  struct Case {
    const char *a, *b, *want;
  } cases[] = {
      {"/a", "b", "/a/b"},
      {"/a/", "b", "/a/b"},
      {"/", "b", "/b"},
      {".", "b", "b"},
      {"a//", "./b/", "a/b"},
      {"a", "../b", "b"},
      {"", "b/", "b"},
      {"a/", "", "a"},
      {"", "", ""},
      {"/a", ".local/share", "/a/.local/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(DirOf, Cases) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a/b"}, {"/a", "/"}, {"/", "/"},   {"a", "."},
      {"", "."},      {"a//b", "a"},     {"a/./b", "a"}, {"../x", ".."}, {"/a/b/../c", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirOf(c.in), c.want) << c.in;
}

TEST(BaseOf, Cases) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"/a/b", "b"}, {"/a/b//", "b"}, {"b", "b"}, {"/", "/"}, {"///", "/"}, {"", "."}, {".gitignore", ".gitignore"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseOf(c.in), c.want) << c.in;
}

TEST(IsAbs, Cases) {
  EXPECT_TRUE(isAbs("/"));
  EXPECT_TRUE(isAbs("/a/b"));
  EXPECT_FALSE(isAbs("a/b"));
  EXPECT_FALSE(isAbs(""));
  EXPECT_FALSE(isAbs("./a"));
}

}  // namespace
}  // namespace halvo
