#include "files/kinds.h"
#include "files/safe_names.h"
#include "platform/path_key.h"
#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace halvo {
namespace {

TEST(ExtOf, LastElementOnlyLowerCased) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Photo.JPG", "jpg"},     {"archive.tar.gz", "gz"},
      {"README", ""},           {"name.", ""},
      {".profile", "profile"},  {"/home/me/dir.d/notes", ""},
      {"C:\\dir.d\\notes", ""}, {"/a.b/c.Txt", "txt"},
      {"été.ÀÉÎ", "àéî"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extOf(c.in), c.want) << c.in;
}

TEST(KindOf, ByExtensionInAnyCase) {
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"a.jpg", "Pictures"},  {"a.JPG", "Pictures"},       {"a.JpEg", "Pictures"},     {"SONG.MP3", "Music"},
      {"clip.mkv", "Videos"}, {"report.PDF", "Documents"}, {"disk.iso", "Other"},      {"Makefile", "Other"},
      {".profile", "Other"},  {"x.tar.gz", "Other"},       {"pic.jpg/notes", "Other"}, {"b.jpg.exe", "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOf(c.name), c.kind) << c.name;
}

TEST(KindOf, EveryExtensionOfTheTable) {
  const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
      {"Pictures",
       {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "tif", "tiff", "raw", "cr2", "nef", "arw", "dng",
        "svg", "ico", "psd", "jfif"}},
      {"Videos",
       {"mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "m4v", "3gp", "mpg", "mpeg", "ts", "mts", "m2ts", "vob"}},
      {"Music", {"mp3", "m4a", "wav", "flac", "aac", "ogg", "oga", "opus", "wma", "aiff", "aif", "amr", "mid", "midi"}},
      {"Documents", {"pdf", "doc",   "docx",    "xls", "xlsx", "csv", "ppt",  "pptx", "txt", "rtf", "odt", "ods",
                     "odp", "pages", "numbers", "key", "epub", "md",  "html", "htm",  "xps", "one", "pub", "vcf"}},
  };
  size_t n = 0;
  for (const auto& [kind, exts] : table) {
    for (const char* e : exts) {
      EXPECT_EQ(kindOf(std::string("file.") + e), kind) << e;
      ++n;
    }
  }
  EXPECT_EQ(n, 72u);
}

TEST(ExtTables, StayInstallerPartial) {
  struct Case {
    const char* ext;
    bool stay, installer, partial;
  } cases[] = {
      {"exe", true, true, false},         {"msi", true, true, false},   {"msix", false, true, false},
      {"appx", false, true, false},       {"apk", false, true, false},  {"tmp", true, false, true},
      {"crdownload", false, false, true}, {"part", false, false, true}, {"opdownload", false, false, true},
      {"iso", false, false, false},       {"dll", true, false, false},  {"bin", true, false, false},
      {"jpg", false, false, false},       {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isStayExt(c.ext), c.stay) << c.ext;
    EXPECT_EQ(isInstallerExt(c.ext), c.installer) << c.ext;
    EXPECT_EQ(isPartialExt(c.ext), c.partial) << c.ext;
  }
}

TEST(CleanFolderName, Cases) {
  std::string seventy(59, 'a');
  seventy += ' ';
  seventy += std::string(10, 'b');
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  std::string accents60;
  for (int i = 0; i < 60; ++i) accents60 += "é";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  AC/DC  ", "AC DC"},
      {" . . .. ", ""},
      {"", ""},
      {"nul", "nul_"},
      {"NUL", "NUL_"},
      {"Con", "Con_"},
      {" con. ", "con_"},
      {"COM1", "COM1_"},
      {"lpt1", "lpt1_"},
      // Every numbered device Windows reserves, not only the first.
      {"COM2", "COM2_"},
      {"com9", "com9_"},
      {"Lpt5", "Lpt5_"},
      {"LPT9", "LPT9_"},
      {"COM10", "COM10"},
      {"COM", "COM"},
      {"LPT0x", "LPT0x"},
      {"con.txt", "con.txt"},
      {"a<b>c:d\"e|f?g*h\\i", "a b c d e f g h i"},
      {"a\tb\n\nc\x01"
       "d",
       "a b c d"},
      {"a\xE3\x80\x80\xC2\xA0 b", "a b"},  // ideographic and no-break spaces
      {"...Björk...", "Björk"},
      {seventy, std::string(59, 'a') + " "},
      {accents, accents60},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanFolderName(c.in), c.want) << c.in;
}

TEST(UniquePath, FreePathComesBackUnchanged) {
  test::TempDir t;
  EXPECT_EQ(uniquePath(t / "new.jpg"), t / "new.jpg");
  Taken empty;
  EXPECT_EQ(uniquePath(t / "new.jpg", &empty), t / "new.jpg");
}

TEST(UniquePath, NumbersTakenNamesOnDisk) {
  test::TempDir t;
  t.file("IMG_1.jpg");
  t.file("README");
  t.file(".gitignore");
  t.file("dir.d/notes");
  EXPECT_EQ(uniquePath(t / "IMG_1.jpg"), t / "IMG_1 (2).jpg");
  t.file("IMG_1 (2).jpg");
  EXPECT_EQ(uniquePath(t / "IMG_1.jpg"), t / "IMG_1 (3).jpg");
  EXPECT_EQ(uniquePath(t / "README"), t / "README (2)");
  EXPECT_EQ(uniquePath(t / ".gitignore"), t / " (2).gitignore");
  EXPECT_EQ(uniquePath(t / "dir.d/notes"), t / "dir.d/notes (2)");
  // A folder and a dangling link take the name too: the lookup does not follow links.
  t.dir("Music");
  EXPECT_EQ(uniquePath(t / "Music"), t / "Music (2)");
#ifndef _WIN32  // symbolic links need a privilege on Windows
  t.symlink("gone.txt", t / "nowhere");
  EXPECT_EQ(uniquePath(t / "gone.txt"), t / "gone (2).txt");
#endif
}

TEST(UniquePath, TakenTableComparesAsTheSystemNamesFiles) {
  test::TempDir t;
  Taken taken;
  taken.add(t / "NEW.JPG");
  // Not on disk, but handed out already in this pass.
  EXPECT_EQ(uniquePath(t / "NEW.JPG", &taken), t / "NEW (2).JPG");
  taken.add(t / "NEW (2).JPG");
  t.file("NEW (3).JPG");
  EXPECT_EQ(uniquePath(t / "NEW.JPG", &taken), t / "NEW (4).JPG");
  // Without the table only the disk counts.
  EXPECT_EQ(uniquePath(t / "NEW.JPG"), t / "NEW.JPG");
  // Another letter case is another name on Linux, the same one on Windows.
  EXPECT_EQ(uniquePath(t / "new.jpg", &taken), platform::kNamesIgnoreCase ? t / "new (4).jpg" : t / "new.jpg");
  // A table may be told that its targets' file system ignores case.
  Taken folded(true);
  folded.add(t / "new.jpg");
  EXPECT_EQ(uniquePath(t / "NEW.JPG", &folded), t / "NEW (2).JPG");
}

TEST(UniquePath, GivesUpAfter9999) {
  test::TempDir t;
  Taken taken;
  taken.add(t / "a.txt");
  for (int n = 2; n < 9999; ++n) taken.add(t / ("a (" + std::to_string(n) + ").txt"));
  EXPECT_EQ(uniquePath(t / "a.txt", &taken), t / "a (9999).txt");
  taken.add(t / "a (9999).txt");
  EXPECT_EQ(uniquePath(t / "a.txt", &taken), t / "a.txt");
}

TEST(IsUnder, Cases) {
  // Folders whose names differ only in letter case are one folder where the
  // system ignores case (Windows) and two where it does not (Linux).
  const bool fold = platform::kNamesIgnoreCase;
  struct Case {
    const char* path;
    const char* root;
    bool want;
  } cases[] = {
      {"/home/me/Music/a.mp3", "/home/me/music", fold},
      {"/home/me/MUSIC/sub/a.mp3", "/home/me/Music/", fold},
      {"/home/me/Music/a.mp3", "/home/me/Music", true},
      {"/home/me/Music", "/home/me/Music", false},
      {"/home/me/Music/", "/home/me/music", false},
      {"/home/me/Music/.", "/home/me/Music", false},
      {"/home/me/Musical/a.mp3", "/home/me/Music", false},
      {"/home/me/Music/../Videos/a.mp4", "/home/me/Music", false},
      {"/home/me/Videos/../Music/a.mp3", "/home/me/Music", true},
      {"/home/me//Music///a.mp3", "/home/me/Music", true},
      {"/home/me", "/home/me/Music", false},
      {"/x", "/", true},
      {"/", "/", false},
      {"Music/a.mp3", "/home/me/Music", false},
      {"/home/me/Music/a.mp3", "Music", false},
      {"Music/a.mp3", "Music", true},
      {"a.mp3", ".", true},
      {"../a.mp3", ".", false},
      {"..", ".", false},
      {"..hidden", ".", true},
      {"/Музыка/a.mp3", "/музыка", fold},
      {"/Музыка/a.mp3", "/Музыка", true},
      // A child whose name merely begins with two dots is still inside.
      {"/home/me/Music/..hidden", "/home/me/Music", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isUnder(c.path, c.root), c.want) << c.path << " under " << c.root;
}

TEST(CaseMapping, LowerAndUpper) {
  EXPECT_EQ(lowerText("ÀÉÎ Ωmega ПРИВЕТ Ÿ ABC"), "àéî ωmega привет ÿ abc");
  EXPECT_EQ(upperText("àéî ωmega привет ÿ abc"), "ÀÉÎ ΩMEGA ПРИВЕТ Ÿ ABC");
  // Accented Greek capitals and the Cyrillic letters whose pairs start on an odd code point.
  EXPECT_EQ(lowerText("ΆΈΌΏ ӁӃ Ӏ"), "άέόώ ӂӄ ӏ");
  EXPECT_EQ(upperText("άέόώ ӂӄ ӏ"), "ΆΈΌΏ ӁӃ Ӏ");
  // Beyond Latin, Greek and Cyrillic: Vietnamese, title-case digraphs,
  // full-width letters, Armenian, Georgian and a letter outside the
  // basic plane.
  struct Case {
    const char* upper;
    const char* lower;
  };
  for (const Case& c :
       {Case{"Ạ", "ạ"}, Case{"Ǆ", "ǆ"}, Case{"Ａ", "ａ"}, Case{"Ա", "ա"}, Case{"Ა", "ა"}, Case{"𐐀", "𐐨"}}) {
    EXPECT_EQ(lowerText(c.upper), c.lower) << c.upper;
    EXPECT_EQ(upperText(c.lower), c.upper) << c.lower;
  }
  EXPECT_EQ(lowerText("ǅ"), "ǆ");  // the title-case form lowers too
  // Invalid UTF-8 passes through byte for byte.
  EXPECT_EQ(lowerText("A\xFF\xC3"
                      "B"),
            "a\xFF\xC3"
            "b");
}

}  // namespace
}  // namespace halvo
