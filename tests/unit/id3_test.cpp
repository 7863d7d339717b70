// The ID3 reader and the singer of a song: tags built byte by byte here, the
// cleaning rules, the file-name pattern and the order of the fallbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "organize/id3.h"
#include "organize/singer.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

// Builds a string from integer byte values, so tags with 0xFF and zero bytes can be spelled
// inline.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Big-endian 32-bit, as v2.3 frame sizes are written: 300 gives 00 00 01 2C.
std::string be32(uint32_t n) { return bytes({int(n >> 24), int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255)}); }
// Seven bits per byte with the top bit clear, as the tag size and v2.4 frame sizes are written:
// 200 gives 00 00 01 48.
std::string syncsafe(uint32_t n) {
  return bytes({int((n >> 21) & 127), int((n >> 14) & 127), int((n >> 7) & 127), int(n & 127)});
}

// A frame of the layout of the version: id, size, (flags), body.
std::string frame(int version, const std::string& id, const std::string& body) {
  // v2.2 frames: three-character id, 24-bit big-endian size, and no flag bytes.
  if (version == 2) {
    const auto n = static_cast<uint32_t>(body.size());
    return id + bytes({int(n >> 16), int((n >> 8) & 255), int(n & 255)}) + body;
  }
  // v2.3 and v2.4 frames: four-character id, a size that is big-endian in v2.3 and syncsafe in
  // v2.4, then two zero flag bytes.
  return id + (version == 4 ? syncsafe(body.size()) : be32(body.size())) + bytes({0, 0}) + body;
}

// Encoding byte 0, which decodeText reads as Latin-1.
std::string latin(const std::string& s) { return std::string(1, '\0') + s; }

// What a writer does to a whole tag so that no false sync appears in it.
std::string unsync(const std::string& s) {
  // For example A, FF, B becomes A, FF, 00, B; the v2.3 reader must drop the inserted zero to see
  // the original text.
  std::string out;
  for (char c : s) {
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) out += '\0';
  }
  return out;
}

// Header: "ID3", major version, revision 0, a flags byte (0x80 for unsynchronised, 0x40 for an
// extended header in the cases below), then the syncsafe size of the frames.
std::string tag(int version, const std::string& frames, int flags = 0) {
  return "ID3" + bytes({version, 0, flags}) + syncsafe(frames.size()) + frames;
}

// Serves a string as a TagSource; reads at offsets outside the data return 0 and reads past the
// end are clipped, so the reader meets short reads on exactly the test's bytes.
class MemSource : public TagSource {
 public:
  explicit MemSource(std::string d) : d_(std::move(d)) {}
  size_t readAt(void* buf, size_t n, int64_t off) override {
    if (off < 0 || static_cast<size_t>(off) >= d_.size()) return 0;
    size_t k = std::min(n, d_.size() - static_cast<size_t>(off));
    std::memcpy(buf, d_.data() + off, k);
    return k;
  }
  int64_t size() override { return static_cast<int64_t>(d_.size()); }

 private:
  std::string d_;
};

std::string artistOf(const std::string& file) {
  MemSource src(file);
  return id3Artist(src);
}

// An ID3v1 block: "TAG", 30 filler title bytes, the artist at offset 33, zero-padded to 128 bytes.
std::string v1(const std::string& artist) {
  std::string t = "TAG" + std::string(30, 't') + artist;
  t.resize(128, '\0');
  return t;
}

TEST(Id3, DecodeTextEncodings) {
  // The first body byte picks the encoding: 0 Latin-1, 1 UTF-16 (little-endian unless it starts FE
  // FF), 2 UTF-16BE (unless it starts FF FE), 3 UTF-8, and anything else Latin-1; the output is
  // UTF-8 in each case.
  struct Case {
    const char* what;
    std::string body;
    std::string want;
  } cases[] = {
      {"latin-1 to the first zero", bytes({0, 'C', 0xE9, 'l', 0, 'x'}), "C\xC3\xA9l"},
      {"unknown encoding reads as latin-1", bytes({9, 0xE9}), "\xC3\xA9"},
      {"UTF-16 with FF FE", bytes({1, 0xFF, 0xFE, 'A', 0, 0xE9, 0}), "A\xC3\xA9"},
      {"UTF-16 without a mark is little-endian", bytes({1, 'A', 0, 0xE9, 0}), "A\xC3\xA9"},
      {"UTF-16 with FE FF", bytes({1, 0xFE, 0xFF, 0, 'A', 0, 0xE9}), "A\xC3\xA9"},
      {"UTF-16BE without a mark", bytes({2, 0, 'A', 0, 0xE9}), "A\xC3\xA9"},
      {"UTF-16BE with FF FE is little-endian", bytes({2, 0xFF, 0xFE, 'A', 0}), "A"},
      {"UTF-16 stops at a zero unit, drops an odd byte", bytes({1, 'A', 0, 'B', 0, 0, 0, 'C', 0}), "AB"},
      {"odd trailing byte", bytes({1, 'A', 0, 'B'}), "A"},
      {"surrogate pair", bytes({1, 0x3D, 0xD8, 0x0E, 0xDE}), "\xF0\x9F\x98\x8E"},
      {"lone surrogate", bytes({1, 0x3D, 0xD8, 'A', 0}),
       "\xEF\xBF\xBD"
       "A"},
      {"UTF-8 to the first zero", bytes({3, 'K', 0xC3, 0xB6, 0, 'x'}), "K\xC3\xB6"},
      {"broken UTF-8 becomes U+FFFD", bytes({3, 'a', 0xC3, 'b'}),
       "a\xEF\xBF\xBD"
       "b"},
      {"too short", bytes({3}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeText(c.body), c.want) << c.what;
}

TEST(Id3, CleanTag) {
  // Expected rules: surrounding ASCII and Unicode spaces are trimmed and text is cut at a zero
  // byte, at " / ", at ";" after a name, and at "feat." or "Ft."; "&", ",", " x " and uppercase
  // "FEAT." are kept; placeholders such as "Various Artists" or "Artist" become empty, while
  // "Artists" stays.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Singer feat. Guest ", "Singer"},
      {"A / B", "A"},
      {"A;B", "A"},
      {"A & B", "A & B"},
      {"A, B", "A, B"},
      {"A x B", "A x B"},
      {"A FEAT. B", "A FEAT. B"},
      {"A Ft. B", "A"},
      {";lead", ";lead"},
      {std::string("A\0B", 3), "A"},
      {"\xE3\x80\x80Name\xC2\xA0", "Name"},  // ideographic and no-break spaces
      {"Various Artists", ""},
      {"UNKNOWN", ""},
      {" unknown artist ", ""},
      {"Artist", ""},
      {"Artists", "Artists"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanTag(c.in), c.want) << c.in;
}

TEST(Id3, FrameChoice) {
  // TPE1 (TP1 in v2.2) beats TPE2 in either order, and a placeholder TPE1 yields the first usable
  // TPE2. Zero padding or a frame running past the tag ends the frames. A size-0 tag counts as no
  // tag. The ID3v1 block is read only when the file is longer than its 128 bytes.
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  } cases[] = {
      {"v2.3 TPE1 wins over an earlier TPE2",
       tag(3, frame(3, "TPE2", latin("The Band")) + frame(3, "TPE1", latin("The Singer"))), "The Singer"},
      {"v2.3 TPE1 placeholder gives the TPE2",
       tag(3, frame(3, "TPE1", latin("various artists")) + frame(3, "TPE2", latin("The Band"))), "The Band"},
      {"v2.3 first usable TPE2", tag(3, frame(3, "TPE2", latin("Unknown")) + frame(3, "TPE2", latin("B2"))), "B2"},
      {"v2.4 syncsafe frame size over 127",
       tag(4, frame(4, "TIT2", latin(std::string(200, 'x'))) + frame(4, "TPE1", bytes({3}) + "Zo\xC3\xAB")),
       "Zo\xC3\xAB"},
      {"v2.2 TP1", tag(2, frame(2, "TT2", latin("t")) + frame(2, "TP1", latin("Old Singer"))), "Old Singer"},
      {"v2.2 empty TP1 ends the tag, ID3v1 next",
       tag(2, frame(2, "TP2", latin("Band")) + frame(2, "TP1", latin("Unknown"))) + std::string(200, 'a') +
           v1("Tail Singer"),
       "Tail Singer"},
      {"v2.3 unsynchronised tag", tag(3, unsync(frame(3, "TPE1", bytes({0, 'A', 0xFF, 'B'}))), 0x80),
       "A\xC3\xBF"
       "B"},
      {"v2.4 is not un-unsynchronised", tag(4, frame(4, "TPE1", bytes({0, 'A', 0xFF, 0, 'B'})), 0x80), "A\xC3\xBF"},
      {"v2.3 extended header skipped", tag(3, be32(6) + std::string(6, '\0') + frame(3, "TPE1", latin("Ext")), 0x40),
       "Ext"},
      {"v2.4 extended header size includes itself",
       tag(4, syncsafe(6) + bytes({1, 0}) + frame(4, "TPE1", latin("Ext4")), 0x40), "Ext4"},
      {"padding ends the frames", tag(3, std::string(10, '\0') + frame(3, "TPE1", latin("Never"))), ""},
      {"a frame past the end is not read", tag(3, frame(3, "TPE1", latin("Cut")).substr(0, 13)), ""},
      {"size 0 is no tag, ID3v1 is read", "ID3" + bytes({3, 0, 0, 0, 0, 0, 0}) + std::string(150, 'a') + v1("Only V1"),
       "Only V1"},
      {"ID3v1 placeholder", std::string(10, 'a') + v1("Unknown"), ""},
      {"128 bytes alone are no ID3v1", v1("Too Short"), ""},
      {"no tag", std::string(300, 'a'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(artistOf(c.file), c.want) << c.what;
}

// The header claims kId3MaxTag bytes, far more than the data holds, yet the frame that is present
// must still be found.
TEST(Id3, TagLargerThanTheFileIsReadAsFarAsItGoes) {
  std::string frames = frame(3, "TPE1", latin("Brief"));
  std::string file = "ID3" + bytes({3, 0, 0}) + syncsafe(kId3MaxTag) + frames;
  EXPECT_EQ(artistOf(file), "Brief");
}

TEST(Singer, FromFileName) {
  // Expected: a leading track number ending in ".", ")" or " - " is skipped; the singer is the
  // text before " - " or a spaced en or em dash; "Singer-Song", a year alone, an empty title or a
  // newline give nothing; "/" becomes a space.
  struct Case {
    std::string stem, want;
  } cases[] = {
      {"03 - Singer - Song Title", "Singer"},
      {"Singer \xE2\x80\x93 Song", "Singer"},
      {"Singer \xE2\x80\x94 Song", "Singer"},
      {"Singer - Title - Live", "Singer"},
      {"12. Band Name - Track", "Band Name"},
      {"7) Band - Track", "Band"},
      {"2019 - Song", ""},
      {"Singer-Song", ""},
      {"Just a title", ""},
      {"AC/DC - Back in Black", "AC DC"},
      {"Singer - ", ""},
      {"Sing\ner - Title", ""},
      {"Singer - Ti\ntle", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(singerFromName(c.stem), c.want) << c.stem;
}

TEST(Singer, TagThenNameThenUnknown) {
  // Order: the cleaned tag artist, then the file-name pattern (even for a missing file), then
  // "Unknown Singer", which also covers a name with no stem.
  TempDir d;
  EXPECT_EQ(singerOf(d.file("Other - Song.mp3", tag(3, frame(3, "TPE1", latin("AC/DC"))))), "AC DC");
  // A tag artist that cleans to nothing as a folder name falls back to the name.
  EXPECT_EQ(singerOf(d.file("Named - Song.mp3", tag(3, frame(3, "TPE1", latin("///"))))), "Named");
  EXPECT_EQ(singerOf(d.file("2019 - Song.mp3", "x")), "Unknown Singer");
  EXPECT_EQ(singerOf(d / "missing - file.mp3"), "missing");
  EXPECT_EQ(singerOf(d.file(".mp3", "x")), "Unknown Singer");
}

}  // namespace
}  // namespace halvo
