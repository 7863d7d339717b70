// The organize plan: what is left out, where each file goes, the numbering
// of names taken, the order, and the last preview's picking by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "organize/plan.h"
#include "test_app.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

// A move as two paths relative to the temp folder. The defaulted == lets EXPECT_EQ compare whole
// vectors and print the difference.
struct Planned {
  std::string from, to;  // relative to the folder
  bool operator==(const Planned&) const = default;
};

// Runs the planner and makes its paths relative. Dropping the folder's length plus one removes the
// separator after it, so every planned path must lie inside d.
std::vector<Planned> plan(const TempDir& d, PlanRequest req, const platform::Volumes& v) {
  auto p = planOrganize(req, v);
  EXPECT_TRUE(p.ok()) << p.err.text();
  std::vector<Planned> out;
  auto rel = [&](const std::string& s) {
    std::string r = s.substr(d.path().size() + 1);
    std::replace(r.begin(), r.end(), platform::kSep, '/');  // the tables use '/'
    return r;
  };
  for (const auto& m : p.value.moves) out.push_back({rel(m.from), rel(m.to)});
  return out;
}

class OrganizePlan : public ::testing::Test {
 protected:
  TempDir d;
  // Volumes built from an empty list, for tests that need no data or backup folders to be known.
  platform::Volumes vol{{}};
};

TEST_F(OrganizePlan, ProgramsSystemFilesAndUnfinishedCopiesStay) {
  d.file("setup.exe", "x");
  d.file("desktop.ini", "x");
  d.file("a.jpg", "x");
  d.file("b.jpg.halvo-part", "x");
  const std::vector<Planned> want = {{"a.jpg", "Pictures/a.jpg"}};
  // All four combinations of the two flags leave the program, the system file and the unfinished
  // ".halvo-part" copy in place.
  for (bool skipSystem : {true, false}) {
    EXPECT_EQ(plan(d, {d.path(), "", false, skipSystem}, vol), want) << skipSystem;
    EXPECT_EQ(plan(d, {d.path(), "", true, skipSystem}, vol), want) << skipSystem;
  }
}

TEST_F(OrganizePlan, SortedFoldersStayOutInTheSystemsLetterCase) {
  d.file("pictures/in.mp3", "x");
  d.file("Music/Singer/s.mp3", "x");
  d.file("Other/o.txt", "x");
  d.file("Holiday/h.jpg", "x");
  // "pictures" is the Pictures folder where names ignore case (Windows); on
  // Linux it is a folder of the user's own, sorted like any other.
  std::vector<Planned> want = {{"Holiday/h.jpg", "Pictures/h.jpg"}};
  // With case-sensitive names, "pictures" is an ordinary folder, so its mp3 is sent to Music.
  // Music/Singer and Other are left alone in both cases.
  if (!platform::kNamesIgnoreCase) want.push_back({"pictures/in.mp3", "Music/in.mp3"});
  EXPECT_EQ(plan(d, {d.path(), "", true, false}, vol), want);
}

// TestApp is used so that the volumes know where Halvo's data folder is. The data folder yields no
// moves, and neither does a "Halvo Backup" folder at the stick's root or one nested deeper.
TEST(OrganizeWalk, HalvosOwnDataAndBackupFoldersAreNeverWalked) {
  // Organizing the folder that holds Halvo's data folder, and a drive with a backup.
  test::TestApp app;
  const auto& d = app.dir();
  d.file("data/Halvo/session.txt", "x");
  d.file("data/Halvo/undo/20240101-000000.000.json", "{}");
  d.file("stick/Halvo Backup/2024-01-01/Documents/cv.pdf", "x");
  d.file("stick/mine/Halvo Backup/notes.txt", "x");
  d.file("a.jpg", "x");
  for (bool skipSystem : {true, false}) {
    auto p = planOrganize({d.path(), "", true, skipSystem}, app->volumes());
    ASSERT_TRUE(p.ok());
    std::vector<std::string> from;
    for (const auto& m : p.value.moves) from.push_back(m.from);
    EXPECT_EQ(from, (std::vector<std::string>{d / "a.jpg"})) << skipSystem;
  }
}

// The file already on disk keeps the plain name. The two incoming files take "(2)" and "(3)". They
// are sorted first because which source gets which number is not fixed here.
TEST_F(OrganizePlan, NamesTakenOnDiskOrInThePassAreNumbered) {
  d.file("x/a.jpg", "1");
  d.file("y/a.jpg", "2");
  d.file("dest/Pictures/a.jpg", "there");
  auto got = plan(d, {d.path(), d / "dest", true, false}, vol);
  std::vector<std::string> to;
  for (const auto& p : got) to.push_back(p.to);
  std::sort(to.begin(), to.end());
  // "dest" itself is a folder of the source: its Pictures is sorted already.
  EXPECT_EQ(to, (std::vector<std::string>{"dest/Pictures/a (2).jpg", "dest/Pictures/a (3).jpg"}));
}

TEST_F(OrganizePlan, MissingOrFileSourceFails) {
  // A missing path and a regular file give the same message. d.file returns the path it made.
  for (const std::string& src : {d / "none", d.file("f.txt", "x")}) {
    auto p = planOrganize({src, "", true, false}, vol);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.err.text(), "That folder can't be opened: " + src);
  }
}

TEST_F(OrganizePlan, DestDefaultsToTheSource) {
  d.file("n.txt", "x");
  auto p = planOrganize({d.path(), "", false, false}, vol);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value.dest, d.path());
  ASSERT_EQ(p.value.moves.size(), 1u);
  // With no destination given, the file goes under the source's own Documents folder, and a
  // non-music move has no singer.
  EXPECT_EQ(p.value.moves[0].to, d / "Documents/n.txt");
  EXPECT_EQ(p.value.moves[0].singer, "");
}

Move mv(const std::string& kind, const std::string& singer, const std::string& name) {
  Move m;
  m.kind = kind;
  m.singer = singer;
  m.name = name;
  // The source path is built from the singer and name, so each test move has a distinct one.
  m.from = "/s/" + singer + "/" + name;
  return m;
}

// Expected order: kind (Pictures, Music, Documents, Other), then singer ignoring case, then name
// ignoring case. Ids 1 to 9 are given in sorted order. "Alpha" and "alpha" tie when case is
// ignored, yet "Alpha" b.mp3 still comes before "alpha" a.mp3, so case separates the singers
// before the name is looked at.
TEST(OrganizeSort, KindThenSingerThenNameIgnoringCase) {
  std::vector<Move> moves = {
      mv("Other", "", "a"),        mv("Music", "beta", "z.mp3"), mv("Music", "Alpha", "b.mp3"),
      mv("Pictures", "", "B.jpg"), mv("Music", "Beta", "a.mp3"), mv("Music", "alpha", "a.mp3"),
      mv("Pictures", "", "a.jpg"), mv("Music", "beta", "A.mp3"), mv("Documents", "", "d"),
  };
  sortMoves(moves);
  std::vector<std::string> got;
  for (const auto& m : moves) got.push_back(std::to_string(m.id) + " " + m.kind + " " + m.singer + " " + m.name);
  // Singers that differ only in case are two folders: each stays together.
  EXPECT_EQ(got, (std::vector<std::string>{"1 Pictures  a.jpg", "2 Pictures  B.jpg", "3 Music Alpha b.mp3",
                                           "4 Music alpha a.mp3", "5 Music Beta a.mp3", "6 Music beta A.mp3",
                                           "7 Music beta z.mp3", "8 Documents  d", "9 Other  a"}));
}

// "Same.jpg" and "same.jpg" tie when case is ignored, and the sort keeps them in arrival order.
TEST(OrganizeSort, EqualKeysKeepTheirOrderOfArrival) {
  std::vector<Move> moves = {mv("Pictures", "", "Same.jpg"), mv("Pictures", "", "same.jpg")};
  moves[0].from = "/first";
  moves[1].from = "/second";
  sortMoves(moves);
  EXPECT_EQ(moves[0].from, "/first");
  EXPECT_EQ(moves[1].from, "/second");
}

TEST(OrganizePreview, PicksByIdInTheOrderAsked) {
  OrganizePreview lp;
  EXPECT_TRUE(lp.pick({1}).empty());
  std::vector<Move> moves = {mv("Pictures", "", "a"), mv("Pictures", "", "b"), mv("Pictures", "", "c")};
  sortMoves(moves);
  lp.set(moves);
  std::vector<std::string> names;
  // Ids 0, 99 and -2 match nothing and are skipped. The repeated 3 returns c twice.
  for (const auto& m : lp.pick({3, 0, 1, 99, -2, 3})) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "c"}));
  lp.clear();
  // clear() empties the preview just as an unset one is empty.
  EXPECT_TRUE(lp.pick({1, 2}).empty());
}

}  // namespace
}  // namespace halvo
