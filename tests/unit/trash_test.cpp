#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/trashinfo.h"
#include "scratch_dir.h"
#include "util/paths.h"
#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/trash_dirs.h"
#endif

namespace halvo {
namespace {

using platform::TrashInfo;
using testing::EnvVar;
using testing::readText;
using testing::ScratchDir;
using testing::shellQuote;
using testing::writeText;

// ---- the info file format ---------------------------------------------------

TEST(TrashInfoParse, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string path;
    int64_t at;
  };
  const std::vector<Case> cases = {
      {"plain", "[Trash Info]\nPath=/home/u/a%20b.txt\nDeletionDate=2024-03-05T07:08:09\n", true, "/home/u/a b.txt",
       20240305070809},
      {"crlf and blanks around =", "[Trash Info]\r\nPath = /x/%C3%BC\r\nDeletionDate= 2024-03-05T07:08:09\r\n", true,
       "/x/\xC3\xBC", 20240305070809},
      {"no group", "Path=/x\nDeletionDate=2024-03-05T07:08:09\n", false, "", 0},
      {"keys of another group", "[Other]\nPath=/y\n[Trash Info]\nDeletionDate=2024-03-05T07:08:09\n", false, "",
       20240305070809},
      {"first Path counts", "[Trash Info]\nPath=/first\nPath=/second\n", true, "/first", 0},
      {"comment and unknown key", "# c\n[Trash Info]\nSize=3\n#Path=/no\nPath=rel/a\n", true, "rel/a", 0},
      {"broken escape", "[Trash Info]\nPath=/a%2\n", false, "", 0},
      {"escape with non-hex", "[Trash Info]\nPath=/a%zz\n", false, "", 0},
      {"escaped NUL", "[Trash Info]\nPath=/a%00b\n", false, "", 0},
      {"empty path", "[Trash Info]\nPath=\n", false, "", 0},
      {"raw NUL", std::string("[Trash Info]\nPath=/a\0b\n", 23), false, "", 0},
      {"date with fraction kept", "[Trash Info]\nPath=/a\nDeletionDate=2024-03-05T07:08:09.123\n", true, "/a",
       20240305070809},
      {"date with blank for T", "[Trash Info]\nPath=/a\nDeletionDate=2024-03-05 07:08:09\n", true, "/a", 0},
      {"month 13", "[Trash Info]\nPath=/a\nDeletionDate=2024-13-05T07:08:09\n", true, "/a", 0},
      {"short date", "[Trash Info]\nPath=/a\nDeletionDate=2024-03-05\n", true, "/a", 0},
      {"empty", "", false, "", 0},
  };
  for (const auto& c : cases) {
    TrashInfo ti = platform::parseTrashInfo(c.text);
    EXPECT_EQ(ti.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(ti.path, c.path) << c.name;
    }
    EXPECT_EQ(ti.deletedAt, c.at) << c.name;
  }
}

TEST(TrashInfoFormat, EncodesLikeOtherTrashersAndReadsBack) {
  EXPECT_EQ(platform::formatTrashInfo("/tmp/a b%.txt", 2024, 3, 5, 7, 8, 9),
            "[Trash Info]\nPath=/tmp/a%20b%25.txt\nDeletionDate=2024-03-05T07:08:09\n");
  // Every byte but NUL survives the trip (newlines and '=' included).
  std::string all = "/";
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string text = platform::formatTrashInfo(all, 1999, 12, 31, 23, 59, 58);
  EXPECT_EQ(text.find('\n'), std::string("[Trash Info]").size()) << "the path must not break lines";
  TrashInfo ti = platform::parseTrashInfo(text);
  ASSERT_TRUE(ti.ok);
  EXPECT_EQ(ti.path, all);
  EXPECT_EQ(ti.deletedAt, 19991231235958);
}

// ---- the trash on disk ------------------------------------------------------

// HOME and XDG_DATA_HOME point into a scratch folder for the length of a test,
// for Halvo and for the trash tools it runs.
class TrashTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string home = dir / "home";
  std::string data = dir / "home/.local/share";
  // Halvo's view of the machine with this home trash and no test drive.
  platform::Volumes vol{{"", joinPath(data, "Trash")}};

  std::string trash() const { return joinPath(data, "Trash"); }

  // Runs a shell command with the scratch home; returns its exit status and output.
  int run(const std::string& cmd, std::string& out) {
    std::string outFile = dir / "cmd.out";
    std::string line = "HOME=" + shellQuote(home) + " XDG_DATA_HOME=" + shellQuote(data) + " " + cmd + " >" +
                       shellQuote(outFile) + " 2>&1";
    int rc = std::system(line.c_str());
    out = readText(outFile);
    (void)platform::removeFile(outFile);
    return rc;
  }

  // Sets the DeletionDate of an info file in the home trash.
  void setDate(const std::string& infoName, const std::string& date) {
    std::string p = joinPath(joinPath(trash(), "info"), infoName);
    TrashInfo ti = platform::parseTrashInfo(readText(p));
    ASSERT_TRUE(ti.ok) << p;
    writeText(p, "[Trash Info]\nPath=" + platform::percentEncodePath(ti.path) + "\nDeletionDate=" + date + "\n");
  }
};

TEST_F(TrashTest, TrashListShowsItAndTrashRestorePutsItBack) {
  std::string folder = dir / "docs";
  std::string file = joinPath(folder, "a b%\xC3\xBC.txt");
  writeText(file, "hello");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  EXPECT_FALSE(platform::lstatPath(file).exists);
  EXPECT_EQ(readText(joinPath(trash(), "files/" + baseOf(file))), "hello");

  std::string out;
  ASSERT_EQ(run("trash-list", out), 0) << out;
  EXPECT_NE(out.find(" " + file + "\n"), std::string::npos) << out;

  ASSERT_EQ(run("sh -c " + shellQuote("echo 0 | trash-restore " + shellQuote(folder)), out), 0) << out;
  EXPECT_EQ(readText(file), "hello") << out;
  ASSERT_EQ(run("trash-list", out), 0);
  EXPECT_EQ(out.find(file), std::string::npos) << out;
}

TEST_F(TrashTest, RestoresWhatGioTrashed) {
  std::string file = dir / "pics/Holiday 1.jpg";
  writeText(file, "jpeg bytes");
  ASSERT_TRUE(platform::makeDirs(data).ok());  // gio makes only the last folder
  std::string out;
  ASSERT_EQ(run("gio trash " + shellQuote(file), out), 0) << out;
  ASSERT_FALSE(platform::lstatPath(file).exists) << "gio did not trash it: " << out;

  ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok());
  EXPECT_EQ(readText(file), "jpeg bytes");
  std::vector<platform::DirEntry> left;
  platform::readDir(joinPath(trash(), "info"), left, false);
  EXPECT_TRUE(left.empty()) << "the info file stays behind";
}

TEST_F(TrashTest, LatestDeletionWinsTiesGoToNameOrder) {
  // Two deletions of one path: "a.txt" holds "old", "a.txt.2" holds "new";
  // "a.txt.2.trashinfo" comes first in name order.
  struct Case {
    const char* oldDate;
    const char* newDate;
    const char* back;
  };
  for (const Case& c : {Case{"2030-01-01T00:00:00", "2020-01-01T00:00:00", "old"},
                        Case{"2020-01-01T00:00:00", "2030-01-01T00:00:00", "new"},
                        Case{"2025-05-05T05:05:05", "2025-05-05T05:05:05", "new"}}) {
    ScratchDir trashRoot(dir.path());
    data = trashRoot.path();
    platform::Volumes vol{{"", trash()}};
    std::string file = dir / "a.txt";
    writeText(file, "old");
    ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
    writeText(file, "new");
    ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
    setDate("a.txt.trashinfo", c.oldDate);
    setDate("a.txt.2.trashinfo", c.newDate);

    ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok()) << c.oldDate;
    EXPECT_EQ(readText(file), c.back) << c.oldDate;
    // The other copy stays in the trash and comes back next.
    ASSERT_TRUE(platform::removeFile(file).ok());
    ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok());
    EXPECT_EQ(readText(file), std::string(c.back) == "old" ? "new" : "old");
    EXPECT_EQ(vol.restoreFromRecycleBin(file).text(), "a file with that name is already there");
    ASSERT_TRUE(platform::removeFile(file).ok());
    EXPECT_EQ(vol.restoreFromRecycleBin(file).text(), "not found in the Trash; restore it from the Trash");
  }
}

TEST_F(TrashTest, ANamedItemComesBackOnlyWhenItIsThatPathsItemInATrash) {
  std::string file = dir / "shots/shot.png";
  writeText(file, "Halvo's");
  std::string item;
  ASSERT_TRUE(vol.moveToRecycleBin(file, &item).ok());
  EXPECT_EQ(item, joinPath(joinPath(trash(), "files"), "shot.png"));
  // A newer item of the same path, thrown away by hand.
  writeText(file, "the user's");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  setDate("shot.png.2.trashinfo", "2030-01-01T00:00:00");

  auto view = vol.recycleBinView();
  // Names that are not this path's item in a trash: refused, nothing moves.
  std::string other = dir / "shots/other.png";
  writeText(dir / "elsewhere/shot.png", "not in a trash");
  for (const std::string& wrong : {dir / "elsewhere/shot.png", joinPath(joinPath(trash(), "files"), "nothing.png"),
                                   joinPath(joinPath(trash(), "files"), ".."), joinPath(trash(), "info")}) {
    EXPECT_FALSE(view->holds(file, wrong)) << wrong;
    EXPECT_TRUE(view->restore(file, wrong).is(ErrKind::NotFound)) << wrong;
  }
  EXPECT_TRUE(view->restore(other, item).is(ErrKind::NotFound)) << "the record names another path";
  EXPECT_FALSE(platform::lstatPath(file).exists);

  EXPECT_TRUE(view->holds(file, item));
  ASSERT_TRUE(view->restore(file, item).ok());
  EXPECT_EQ(readText(file), "Halvo's");
  EXPECT_FALSE(platform::lstatPath(joinPath(joinPath(trash(), "info"), "shot.png.trashinfo")).exists);
  EXPECT_FALSE(view->holds(file, item));
  // Without a name, as older journals: the newest item of the path.
  ASSERT_TRUE(platform::removeFile(file).ok());
  ASSERT_TRUE(view->restore(file, "").ok());
  EXPECT_EQ(readText(file), "the user's");
}

// A removal killed while it wrote the info file: the cut text is never under
// a ".trashinfo" name (which every trash reader would list and no Undo could
// match), the next removal writes past it, and Undo's view clears it.
TEST_F(TrashTest, AnInfoFileCutWhileWrittenIsNeverListedAndUndoClearsIt) {
  const std::string info = joinPath(trash(), "info");
  ASSERT_TRUE(platform::makeDirs(info).ok());
  writeText(joinPath(info, "report.pdf.trashinfo.halvo-part"), "[Trash Info]\nPa");
  std::string file = dir / "report.pdf";
  writeText(file, "mine");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  TrashInfo ti = platform::parseTrashInfo(readText(joinPath(info, "report.pdf.trashinfo")));
  EXPECT_TRUE(ti.ok);
  EXPECT_EQ(ti.path, file);
  EXPECT_FALSE(platform::lstatPath(joinPath(info, "report.pdf.trashinfo.halvo-part")).exists);

  // Cut again for a file that never left its place: Undo passes it by and
  // the temporary goes; the whole record of the other file stays.
  std::string stayed = dir / "other.txt";
  writeText(stayed, "still here");
  writeText(joinPath(info, "other.txt.trashinfo.halvo-part"), "");
  auto view = vol.recycleBinView();
  EXPECT_FALSE(view->holds(stayed, ""));
  view->dropCut(stayed);
  EXPECT_FALSE(platform::lstatPath(joinPath(info, "other.txt.trashinfo.halvo-part")).exists);
  EXPECT_EQ(readText(stayed), "still here");
  EXPECT_TRUE(view->holds(file, ""));
  ASSERT_TRUE(view->restore(file, "").ok());
  EXPECT_EQ(readText(file), "mine");
}

TEST_F(TrashTest, OneViewReadsTheTrashOnceAndSeesItemsPutBackSince) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir / ("d/f" + std::to_string(i)));
    writeText(files.back(), std::to_string(i));
    ASSERT_TRUE(vol.moveToRecycleBin(files.back()).ok());
  }
  auto view = vol.recycleBinView();
  ASSERT_TRUE(view->restore(files[0], "").ok());
  // Put back behind the view's back: the view looks at the item again.
  ASSERT_TRUE(vol.restoreFromRecycleBin(files[1]).ok());
  EXPECT_FALSE(view->holds(files[1], ""));
  EXPECT_TRUE(view->restore(files[1], "").is(ErrKind::Exists));
  ASSERT_TRUE(platform::removeFile(files[1]).ok());
  EXPECT_TRUE(view->restore(files[1], "").is(ErrKind::NotFound));
  ASSERT_TRUE(view->restore(files[2], "").ok());
  EXPECT_EQ(readText(files[2]), "2");
}

TEST_F(TrashTest, RestoreMatchesTheExactPathAndRemakesDeletedFolders) {
  std::string file = dir / "Photos/2020/Img.JPG";
  writeText(file, "x");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  testing::removeTree(dir / "Photos");
  ASSERT_FALSE(platform::lstatPath(dir / "Photos").exists);

  // Another letter case is another file on Linux.
  Err e = vol.restoreFromRecycleBin(dir / "PHOTOS/2020/img.jpg");
  EXPECT_TRUE(e.is(ErrKind::NotFound)) << e.text();
  EXPECT_FALSE(platform::lstatPath(dir / "PHOTOS").exists);
  ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok());
  EXPECT_EQ(readText(file), "x");
}

TEST_F(TrashTest, RestoreNeverTakesAFileOfAnotherLetterCase) {
  // "Report.txt" trashed first, "report.txt" later: undoing "Report.txt"
  // must bring back its own content, not the newer namesake's.
  std::string upper = dir / "Report.txt";
  std::string lower = dir / "report.txt";
  writeText(upper, "upper");
  writeText(lower, "lower");
  ASSERT_TRUE(vol.moveToRecycleBin(upper).ok());
  ASSERT_TRUE(vol.moveToRecycleBin(lower).ok());
  setDate("report.txt.trashinfo", "2030-01-01T00:00:00");
  EXPECT_TRUE(vol.inRecycleBin(upper));
  ASSERT_TRUE(vol.restoreFromRecycleBin(upper).ok());
  EXPECT_EQ(readText(upper), "upper");
  EXPECT_FALSE(vol.inRecycleBin(upper));
  EXPECT_TRUE(vol.inRecycleBin(lower));
}

TEST_F(TrashTest, RestoreNeverReplacesAndSkipsBrokenInfoFiles) {
  std::string file = dir / "keep.txt";
  writeText(file, "trashed");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  // Debris from other programs: garbage, an item-less info file with a later
  // date, and an info file that is a folder.
  std::string info = joinPath(trash(), "info");
  const char garbage[] = "\x00\xff[Trash Info]\nPath=%";
  writeText(joinPath(info, "garbage.trashinfo"), std::string(garbage, sizeof garbage - 1));
  writeText(joinPath(info, "lost.trashinfo"),
            "[Trash Info]\nPath=" + platform::percentEncodePath(file) + "\nDeletionDate=2099-01-01T00:00:00\n");
  ASSERT_TRUE(platform::makeDirs(joinPath(info, "dir.trashinfo")).ok());

  writeText(file, "newer file");
  EXPECT_EQ(vol.restoreFromRecycleBin(file).text(), "a file with that name is already there");
  EXPECT_EQ(readText(file), "newer file");

  ASSERT_TRUE(platform::removeFile(file).ok());
  ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok());
  EXPECT_EQ(readText(file), "trashed");
  EXPECT_TRUE(platform::lstatPath(joinPath(info, "lost.trashinfo")).exists);
}

TEST_F(TrashTest, NameTakenInTheTrashGetsTheNextNameAndNothingIsReplaced) {
  // An item left in files/ without its info file must not be replaced.
  writeText(joinPath(trash(), "files/report.pdf"), "leftover");
  std::string file = dir / "report.pdf";
  writeText(file, "mine");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  EXPECT_EQ(readText(joinPath(trash(), "files/report.pdf")), "leftover");
  EXPECT_EQ(readText(joinPath(trash(), "files/report.pdf.2")), "mine");
  EXPECT_FALSE(platform::lstatPath(joinPath(trash(), "info/report.pdf.trashinfo")).exists);
  TrashInfo ti = platform::parseTrashInfo(readText(joinPath(trash(), "info/report.pdf.2.trashinfo")));
  EXPECT_EQ(ti.path, file);
  EXPECT_GT(ti.deletedAt, 20000101000000);
}

TEST_F(TrashTest, LongestNamesFitWithTheirInfoFile) {
  std::string name(240, 'n');
  name += "\xC3\xA9\xC3\xA9.txt";  // a multi-byte letter near the cut
  std::string file = dir / name;
  writeText(file, "long");
  ASSERT_TRUE(vol.moveToRecycleBin(file).ok());
  ASSERT_TRUE(vol.restoreFromRecycleBin(file).ok());
  EXPECT_EQ(readText(file), "long");
}

// A home trash the user keeps on another disk (its folder a link there): the
// system copies nothing between two file systems itself, so the bytes go
// through plain reads and writes, both ways, and keep the file's mode.
TEST_F(TrashTest, HomeTrashOnAnotherFileSystemTakesAndGivesBack) {
  ScratchDir shm("/dev/shm");
  ASSERT_FALSE(platform::sameVolume(dir.path(), shm.path())) << "needs /tmp and /dev/shm on two file systems";
  ASSERT_TRUE(platform::makeDirs(shm / "Trash").ok());
  ASSERT_TRUE(platform::makeDirs(data).ok());
  ASSERT_EQ(::symlink((shm / "Trash").c_str(), trash().c_str()), 0);

  std::string file = dir / "home/docs/report.txt";
  std::string body(3 * 1024 * 1024 + 7, 'r');  // more than one pass of any copy buffer
  writeText(file, body);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Err e = vol.moveToRecycleBin(file);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_FALSE(platform::lstatPath(file).exists);
  EXPECT_TRUE(readText(shm / "Trash/files/report.txt") == body);
  EXPECT_TRUE(vol.inRecycleBin(file));

  e = vol.restoreFromRecycleBin(file);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(readText(file) == body);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(platform::lstatPath(shm / "Trash/files/report.txt").exists);
  EXPECT_FALSE(platform::lstatPath(shm / "Trash/info/report.txt.trashinfo").exists);
}

TEST_F(TrashTest, NoRecycleBinOnTheTestDriveOrOnAMemoryDisk) {
  std::string stick = dir / "stick";
  platform::Volumes vol{{stick, trash()}};
  std::string onStick = joinPath(stick, "DCIM/a.jpg");
  writeText(onStick, "photo");
  ScratchDir shm("/dev/shm");
  std::string inMemory = shm / "b.jpg";
  writeText(inMemory, "photo");
  for (const auto& p : {onStick, inMemory}) {
    Err e = vol.moveToRecycleBin(p);
    EXPECT_TRUE(e.is(ErrKind::NoRecycleBin)) << p << ": " << e.text();
    EXPECT_EQ(readText(p), "photo");
  }
  EXPECT_EQ(platform::errNoRecycleBin().text(), "no recycle bin on this drive");
  EXPECT_FALSE(platform::lstatPath(trash()).exists);
}

TEST_F(TrashTest, MissingFileIsAnErrorNotTheMarker) {
  Err e = vol.moveToRecycleBin(dir / "nothing.txt");
  EXPECT_FALSE(e.ok());
  EXPECT_FALSE(e.is(ErrKind::NoRecycleBin));
}

#ifdef __linux__
// The per-user trash at the top of another mount, tried on a scratch folder.
TEST_F(TrashTest, TopdirTrashIsOnlyTakenWhereItIsSafe) {
  const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
  struct Case {
    const char* name;
    const char* setup;  // shell commands run in the top folder
    const char* want;   // relative to the top folder; "" for none
  };
  const std::vector<Case> cases = {
      {"nothing there", "true", ".Trash-UID"},
      {"sticky shared trash", "mkdir -m 1777 .Trash", ".Trash/UID"},
      {"shared trash without the sticky bit", "mkdir -m 0777 .Trash", ".Trash-UID"},
      {"shared trash is a link", "mkdir -m 1777 elsewhere && ln -s elsewhere .Trash", ".Trash-UID"},
      {"own trash is a link", "mkdir elsewhere && ln -s elsewhere .Trash-UID", ""},
      {"own trash is a file", "touch .Trash-UID", ""},
  };
  for (const auto& c : cases) {
    ScratchDir top(dir.path());
    std::string setup = c.setup;
    for (size_t at; (at = setup.find("UID")) != std::string::npos;) setup.replace(at, 3, uid);
    ASSERT_EQ(std::system(("cd " + shellQuote(top.path()) + " && " + setup).c_str()), 0) << c.name;
    std::string want = c.want;
    for (size_t at; (at = want.find("UID")) != std::string::npos;) want.replace(at, 3, uid);

    EXPECT_EQ(platform::topdirTrash(top.path(), false), "") << c.name << ": nothing is made without create";
    std::string got = platform::topdirTrash(top.path(), true);
    EXPECT_EQ(got, want.empty() ? "" : top / want) << c.name;
    if (!got.empty()) {
      EXPECT_TRUE(platform::statPath(got).isDir) << c.name;
    }
  }

  // A folder that another user made in our name is not used.
  if (getuid() == 0) {
    ScratchDir top(dir.path());
    std::string own = top / (".Trash-" + uid);
    ASSERT_EQ(std::system(("mkdir " + shellQuote(own) + " && chown 65534 " + shellQuote(own)).c_str()), 0);
    EXPECT_EQ(platform::topdirTrash(top.path(), true), "");
  }
}
#endif

}  // namespace
}  // namespace halvo
