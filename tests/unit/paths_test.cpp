/*
 * Table tests for the path helpers. They cover normalizing, joining, splitting into folder and
 * name, and telling absolute paths from relative ones. Expected values are written with '/' and
 * converted by native(), so the same tables run on Linux and Windows. On Windows, extra cases
 * check that drive letters and shares stay at the front of the path.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace halvo {
namespace {

// The tables are written with '/'; Windows reads it as a separator too and
// writes its own.
std::string native(std::string s) {
  for (char& c : s)
    if (c == '/') c = platform::kSep;
  return s;
}

// Cases where ".." at the root is dropped ("/.." gives "/"), while leading ".." in a relative path
// is kept. "..." and "..b" are plain names.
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
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), native(c.want)) << c.in;
}

// A "../" in the second part cancels the first part's last name ("a" + "../b" gives "b"). Two
// empty parts give "", not the "." that cleanPath("") gives.
TEST(JoinPath, Cases) {
  struct Case {
    const char *a, *b, *want;
  } cases[] = {
      {"/a", "b", "/a/b"},    {"/a/", "b", "/a/b"},
      {"/", "b", "/b"},       {".", "b", "b"},
      {"a//", "./b/", "a/b"}, {"a", "../b", "b"},
      {"", "b/", "b"},        {"a/", "", "a"},
      {"", "", ""},           {"/a", ".local/share", "/a/.local/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), native(c.want)) << c.a << " + " << c.b;
}

// The folder is what comes before the last separator, then cleaned: "/a/b/" gives "/a/b", and
// "/a/b/../c" gives "/a".
TEST(DirOf, Cases) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a/b"}, {"/a", "/"},    {"/", "/"},     {"a", "."},
      {"", "."},      {"a//b", "a"},     {"a/./b", "a"}, {"../x", ".."}, {"/a/b/../c", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirOf(c.in), native(c.want)) << c.in;
}

// Trailing separators are ignored, so "/a/b//" gives "b". A root of any number of slashes gives
// "/", and an empty path gives ".".
TEST(BaseOf, Cases) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"/a/b", "b"}, {"/a/b//", "b"}, {"b", "b"}, {"/", "/"}, {"///", "/"}, {"", "."}, {".gitignore", ".gitignore"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseOf(c.in), native(c.want)) << c.in;
}

// Only a leading separator makes a path absolute, so "./a" is relative.
TEST(IsAbs, Cases) {
  EXPECT_TRUE(isAbs("/"));
  EXPECT_TRUE(isAbs("/a/b"));
  EXPECT_FALSE(isAbs("a/b"));
  EXPECT_FALSE(isAbs(""));
  EXPECT_FALSE(isAbs("./a"));
}

#ifdef _WIN32
// Drive letters and shares: the volume stays in front, ".." never climbs
// above it, and "C:" alone is the volume, not a folder in it.
TEST(WindowsPaths, VolumesStayInFront) {
  struct Case {
    const char *in, *clean, *dir, *base;
  } cases[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c", "C:\\a", "c"},
      {"C:/a//b/", "C:\\a\\b", "C:\\a\\b", "b"},
      {"C:\\..\\x", "C:\\x", "C:\\", "x"},
      {"C:\\", "C:\\", "C:\\", "\\"},
      {"C:", "C:.", "C:", "."},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b", "\\\\server\\share\\", "b"},
  };
  // Each Windows path is checked through the three helpers at once. "C:\\..\\x" shows that ".."
  // cannot climb above the drive.
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(dirOf(c.in), c.dir) << c.in;
    EXPECT_EQ(baseOf(c.in), c.base) << c.in;
  }
  EXPECT_TRUE(isAbs("C:\\a"));
  EXPECT_FALSE(isAbs("C:a"));
  EXPECT_TRUE(isAbs("\\\\server\\share\\a"));
  // Joining onto a drive root adds no second separator.
  EXPECT_EQ(joinPath("E:\\", "Halvo Duplicates"), "E:\\Halvo Duplicates");
}
#endif

}  // namespace
}  // namespace halvo
