// Tags written by real tagging tools read back as the artist the tool wrote
// (after the cleaning rules). The fixtures are made here: a short silent MP3
// from ffmpeg, tagged by id3v2, eyeD3, mid3v2 (mutagen) and ffmpeg itself.
// A test whose tool is missing is skipped and says which one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "organize/id3.h"
#include "organize/singer.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command quietly; true when it succeeded.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) == 0; }

class Id3Tools : public ::testing::Test {
 protected:
  // A fresh untagged MP3 named `name` in the temp folder.
  std::string song(const std::string& name) {
    if (!have("ffmpeg")) return {};
    std::string base = dir_ / "silence.mp3";
    static_cast<void>(run("test -f " + base + " || ffmpeg -nostdin -f lavfi -i anullsrc=r=8000:cl=mono -t 0.3 " +
                          "-c:a libmp3lame -b:a 8k -map_metadata -1 -write_xing 0 -id3v2_version 0 " + base));
    std::string p = dir_ / name;
    if (!run("cp " + base + " '" + p + "'")) return {};
    return p;
  }
  TempDir dir_;
};

#define NEED(tool) \
  if (!have(tool)) GTEST_SKIP() << tool " is not installed (Debian package in scripts/setup --test)"

TEST_F(Id3Tools, Id3v2WritesV23AndV1) {
  NEED("ffmpeg");
  NEED("id3v2");
  std::string both = song("both.mp3");
  ASSERT_TRUE(run("id3v2 -a 'Tool Singer feat. Guest' -t Title '" + both + "'"));
  EXPECT_EQ(id3Artist(both), "Tool Singer");
  // ID3v1 alone, at the end of the file.
  std::string v1 = song("v1.mp3");
  ASSERT_TRUE(run("id3v2 -1 -a 'Only In V1' '" + v1 + "'"));
  EXPECT_EQ(id3Artist(v1), "Only In V1");
  // The v2 tag removed: the v1 tag at the end still names the singer.
  ASSERT_TRUE(run("id3v2 -d '" + both + "'"));
  ASSERT_FALSE(run("head -c 3 '" + both + "' | grep -q ID3")) << "the v2 tag is still there";
  EXPECT_EQ(id3Artist(both), "Tool Singer");
}

TEST_F(Id3Tools, EyeD3WritesV24InUtf8AndUtf16) {
  NEED("ffmpeg");
  NEED("eyeD3");
  struct Case {
    const char* encoding;
    const char* artist;
    const char* want;
  } cases[] = {
      {"utf8", "Zo\xC3\xAB / Other", "Zo\xC3\xAB"},
      {"utf16", "Bj\xC3\xB6rk", "Bj\xC3\xB6rk"},
      {"utf16-be", "\xD7\x94\xD7\x9C\xD7\x91\xD7\x95 ; x", "\xD7\x94\xD7\x9C\xD7\x91\xD7\x95"},
      {"latin1", "Caf\xC3\xA9 Ft. Y", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string p = song(std::string(c.encoding) + ".mp3");
    ASSERT_TRUE(run(std::string("eyeD3 --to-v2.4 --encoding ") + c.encoding + " -a '" + c.artist + "' '" + p + "'"))
        << c.encoding;
    EXPECT_EQ(id3Artist(p), c.want) << c.encoding;
  }
  // Only a band (album artist, TPE2), and a lead artist that is a placeholder.
  std::string band = song("band.mp3");
  ASSERT_TRUE(run("eyeD3 --to-v2.4 -a 'Various Artists' -b 'The Band' '" + band + "'"));
  EXPECT_EQ(id3Artist(band), "The Band");
}

TEST_F(Id3Tools, Mid3v2WritesV24) {
  NEED("ffmpeg");
  NEED("mid3v2");
  std::string p = song("m.mp3");
  ASSERT_TRUE(
      run("mid3v2 -a '\xC3\x91"
          "and\xC3\xBA ft. X' '" +
          p + "'"));
  EXPECT_EQ(id3Artist(p),
            "\xC3\x91"
            "and\xC3\xBA");
  std::string band = song("band.mp3");
  ASSERT_TRUE(run("mid3v2 --TPE2 'Album Band' -a 'Unknown Artist' '" + band + "'"));
  EXPECT_EQ(id3Artist(band), "Album Band");
  EXPECT_EQ(singerOf(band), "Album Band");
}

TEST_F(Id3Tools, FfmpegWritesV23AndV24) {
  NEED("ffmpeg");
  for (const char* version : {"3", "4"}) {
    std::string in = song(std::string("in") + version + ".mp3");
    std::string out = dir_ / (std::string("ff") + version + ".mp3");
    ASSERT_TRUE(run("ffmpeg -nostdin -i '" + in + "' -c copy -id3v2_version " + version +
                    " -write_id3v1 1 -metadata 'artist=Sigur R\xC3\xB3s; Other' '" + out + "'"))
        << version;
    EXPECT_EQ(id3Artist(out), "Sigur R\xC3\xB3s") << version;
    EXPECT_EQ(singerOf(out), "Sigur R\xC3\xB3s") << version;
  }
}

}  // namespace
}  // namespace halvo
