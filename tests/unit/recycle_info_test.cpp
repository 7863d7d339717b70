/*
 * Tests the Recycle Bin info-file parser, case-insensitive path comparison, info and item naming,
 * the choice of which deletion record to restore, and UTF-8/UTF-16 conversion. Byte images come
 * from the fixture builders or from header() plus hand-appended path bytes, and each case feeds
 * them to parseRecycleInfo, RestorePick or the conversion helpers. Every table-driven test streams
 * the case label with its failures so a broken row can be identified.
 */
#include "platform/recycle_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recycle_fixture.h"
#include "util/codec.h"

namespace halvo::platform {
namespace {

using testing_recycle::putLe;
using testing_recycle::putUnits;
using testing_recycle::recycleInfoV1;
using testing_recycle::recycleInfoV2;

// A FILETIME of 2024-05-01 (100 ns units since 1601).
constexpr int64_t kMay2024 = 133590240000000000;

// Writes version, a fixed size of 4096 and the deletion time, each as 8 little-endian bytes,
// giving the 24-byte head that every layout shares; callers append their own path part, so 23
// bytes is the smallest input that must fail.
std::string header(uint64_t version, int64_t deletedAt) {
  std::string out;
  putLe(out, version, 8);
  putLe(out, 4096, 8);
  putLe(out, static_cast<uint64_t>(deletedAt), 8);
  return out;
}

TEST(RecycleInfo, ReadsBothLayouts) {
  // "C:\Fotos\Über 😀.jpg": a two-byte and a four-byte (surrogate pair) character.
  const std::u16string path = u"C:\\Fotos\\\u00DCber \U0001F600.jpg";
  // The literal is split because a hex escape swallows every following hex digit, and "\x9Cb"
  // would be read as one escape.
  const std::string utf8 =
      "C:\\Fotos\\\xC3\x9C"
      "ber \xF0\x9F\x98\x80.jpg";
  // The same path, time and size go through both builders, so any difference in the result comes
  // from the layout alone.
  for (const auto& [what, bytes, version] : {std::tuple{"version 1", recycleInfoV1(path, kMay2024, 77), 1},
                                             std::tuple{"version 2", recycleInfoV2(path, kMay2024, 77), 2}}) {
    RecycleInfo r = parseRecycleInfo(bytes);
    EXPECT_TRUE(r.ok) << what;
    EXPECT_EQ(r.version, static_cast<uint64_t>(version)) << what;
    EXPECT_EQ(r.deletedAt, kMay2024) << what;
    EXPECT_EQ(r.path, utf8) << what;
  }
}

TEST(RecycleInfo, BoundsAndOddFiles) {
  const std::string v1Full = recycleInfoV1(std::u16string(260, u'x'), 5);
  std::string v2Long = header(2, 5);
  // The count claims 0xFFFFFFFF units, but the expected path is just "C:\a", so reading must stop
  // at the end of the buffer.
  putLe(v2Long, 0xFFFFFFFF, 4);  // a count far beyond the file
  putUnits(v2Long, u"C:\\a");
  std::string v2Odd = v2Long + "\x41";  // half a unit at the end
  std::string v2Short = header(2, 5);
  // A 24-byte head plus 2 bytes is too short for a 4-byte count, so the expected path "Q" comes
  // from the fixed-field reading.
  putUnits(v2Short, u"Q");  // 26 bytes: too short for a count, read as version 1
  // Version 7 is still expected to use the counted layout; only versions 0 and 1 are read as fixed
  // fields in these cases.
  std::string v2Counted = header(7, 5);
  // A count of 2 stops reading after "ab", and the rest of the units are ignored.
  putLe(v2Counted, 2, 4);
  putUnits(v2Counted, u"ab\\ignored");
  std::string lone = header(2, 5);
  putLe(lone, 4, 4);
  // 0xDC00 is a low surrogate with no high surrogate before it, and 0xD83D is a high surrogate
  // with no low one after it; each is expected to become U+FFFD, which is EF BF BD in UTF-8.
  putUnits(lone, std::u16string{u'a', char16_t(0xDC00), u'b', char16_t(0xD83D)});
  std::string innerNul = header(1, 5);
  // A fixed field of only 5 units: the inner NUL after "a" stays in the path, while the two
  // trailing NULs are dropped, giving "a\0b".
  putUnits(innerNul, std::u16string(u"a\0b\0\0", 5));

  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, ""},
      {"one byte short of the header", std::string(23, '\x01'), false, ""},
      {"the header alone", header(1, 5), true, ""},
      {"a full fixed field, no NUL", v1Full, true, std::string(260, 'x')},
      {"bytes after the fixed field are not read", v1Full + std::string("A\0B\0", 4), true, std::string(260, 'x')},
      {"a fixed field cut short on an odd byte", header(0, 5) + std::string("a\0b\0c", 5), true, "ab"},
      {"a count beyond the file", v2Long, true, "C:\\a"},
      {"an odd byte at the end", v2Odd, true, "C:\\a"},
      {"version 2 too short for a count", v2Short, true, "Q"},
      {"the count stops the path", v2Counted, true, "ab"},
      {"lone surrogates", lone, true,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"NULs inside stay, NULs at the end go", innerNul, true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    RecycleInfo r = parseRecycleInfo(c.bytes);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.path, c.path) << c.what;
  }
}

TEST(RecycleInfo, TimeIsSignedAndVersionSelectsTheLayout) {
  // The time -1 is written as eight 0xFF bytes and must come back as a signed -1; the count 1
  // reads exactly one unit, "Z".
  RecycleInfo r = parseRecycleInfo(header(UINT64_MAX, -1) + std::string("\x01\x00\x00\x00Z\x00", 6));
  EXPECT_EQ(r.deletedAt, -1);
  EXPECT_EQ(r.path, "Z");  // a huge version is the counted layout
}

TEST(EqualFold, SimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Simple case folding maps single characters only, so ß never equals "ss", and the Turkic dotted
  // and dotless i stay distinct; "/" and "\" are not treated as the same separator.
  const Case cases[] = {
      {"C:\\Photos\\a.jpg", "c:\\PHOTOS\\A.JPG", true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},                // Été / éTÉ
      {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\xB4\xD0\x9E\xD0\x9C", true},  // Дом / дОМ
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\x91\xCE\xA3", true},  // Σας / σΑΣ: final sigma
      {"\xE2\x84\xAA", "k", true},                                     // Kelvin sign
      {"\xE2\x84\xA6", "\xCE\xA9", true},                              // ohm sign / capital omega
      {"\xE2\x84\xAB", "\xC3\xA5", true},                              // angstrom sign / a with ring
      {"\xC5\xBF", "S", true},                                         // long s
      {"\xC2\xB5", "\xCE\x9C", true},                                  // micro sign / capital mu
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},        // ß is not "ss" in simple folding
      {"\xC4\xB0", "i", false},  // İ folds only in Turkic rules
      {"\xC4\xB1", "I", false},  // ı likewise
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"", "", true},
      {"a/b", "a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(RecycleInfoNames, InfoAndItemNames) {
  // Only an uppercase "$I" prefix counts, and "$I" with nothing after it is still accepted.
  EXPECT_TRUE(isRecycleInfoName("$IA1B2C3.jpg"));
  EXPECT_TRUE(isRecycleInfoName("$I"));
  for (const char* name : {"$iA1B2C3.jpg", "$RA1B2C3.jpg", "I", "", "desktop.ini"})
    EXPECT_FALSE(isRecycleInfoName(name)) << name;
  EXPECT_EQ(recycledItemName("$IA1B2C3.jpg"), "$RA1B2C3.jpg");
  EXPECT_EQ(recycledItemName("$I"), "$R");
}

// Which record comes back: offered in listing order, the latest deletion of
// the path (in any letter case) wins; the first of equal times stays.
TEST(RestorePick, LatestDeletionOfThePathWins) {
  const std::u16string p = u"C:\\Photos\\a.jpg";
  struct Offer {
    std::string bytes;
    bool chosen;
  };
  struct Case {
    const char* what;
    std::vector<Offer> offers;
    int64_t at;
  };
  const std::vector<Case> cases = {
      {"later one second", {{recycleInfoV2(p, 100), true}, {recycleInfoV2(p, 200), true}}, 200},
      {"later one first", {{recycleInfoV2(p, 200), true}, {recycleInfoV1(p, 100), false}}, 200},
      {"equal times: the first stays", {{recycleInfoV1(p, 100), true}, {recycleInfoV2(p, 100), false}}, 100},
      {"another letter case", {{recycleInfoV1(u"c:\\PHOTOS\\A.JPG", 9), true}}, 9},
      {"another file", {{recycleInfoV2(u"C:\\Photos\\b.jpg", 300), false}, {recycleInfoV2(p, 5), true}}, 5},
      {"a longer path with the same start", {{recycleInfoV2(u"C:\\Photos\\a.jpg.bak", 300), false}}, 0},
      {"time zero never counts", {{recycleInfoV2(p, 0), false}}, 0},
      {"a negative time never counts", {{recycleInfoV2(p, -5), false}}, 0},
      {"garbage is passed over", {{"\x02\x00garbage", false}, {recycleInfoV2(p, 7), true}}, 7},
  };
  for (const auto& c : cases) {
    // A fresh pick for each case keeps a record chosen in one case from carrying over into the
    // next.
    RestorePick pick("C:\\Photos\\a.jpg");
    for (size_t i = 0; i < c.offers.size(); ++i)
      EXPECT_EQ(pick.offer(c.offers[i].bytes), c.offers[i].chosen) << c.what << " #" << i;
    // A positive expected time stands for "some record was chosen"; when nothing is chosen,
    // deletedAt() is expected to be 0.
    EXPECT_EQ(pick.found(), c.at > 0) << c.what;
    EXPECT_EQ(pick.deletedAt(), c.at) << c.what;
  }
}

TEST(Utf16, ConvertsBothWays) {
  std::u16string u;
  // U+1F600 needs a surrogate pair, D83D DE00, while é and € each fit in a single unit.
  ASSERT_TRUE(recyclePathUnits("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u));
  EXPECT_EQ(u, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16ToUtf8(u), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

  // The stray FF byte becomes one U+FFFD, and the cut-short tail E2 82 is expected to give two.
  ASSERT_TRUE(recyclePathUnits("x\xFFy\xE2\x82", u));  // ill-formed bytes, a sequence cut short
  EXPECT_EQ(u, (std::u16string{u'x', 0xFFFD, u'y', 0xFFFD, 0xFFFD}));
  // ED A0 80 would encode the surrogate D800, so each of its three bytes is expected to become its
  // own U+FFFD.
  ASSERT_TRUE(recyclePathUnits("\xED\xA0\x80", u));  // an encoded surrogate is not a character
  EXPECT_EQ(u, (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));

  // The length 6 is passed explicitly, since the literal's NUL would otherwise end the string
  // early; the call returns false instead of converting.
  EXPECT_FALSE(recyclePathUnits(std::string("C:\\a\0b", 6), u));  // no Windows name holds a NUL
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDE00, u'a', 0xD83D}),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace halvo::platform
