#include "dupes/recycle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/app.h"
#include "platform/platform.h"
#include "test_app.h"
#include "test_util.h"
#include "undo/journal.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::EnvVar;
using test::slurp;
using test::TempDir;

std::string content(size_t n, char seed) {
  std::string s(n, seed);
  for (size_t i = 0; i < n; i += 97) s[i] = static_cast<char>(seed + i % 13);
  return s;
}

bool exists(const std::string& p) { return platform::lstatPath(p).exists; }

// The trash, the data folder and the test drive ("stick") live in the App's
// temp folder.
class RecycleTest : public ::testing::Test {
 protected:
  // Scans root to the end and makes it the current scan.
  std::shared_ptr<ScanJob> scanNow(const std::string& root) {
    auto job = std::make_shared<ScanJob>(root, platform::nowMillis());
    ScanOptions opt;
    opt.volumes = &app_->volumes();
    runScan(job, opt);
    EXPECT_TRUE(job->phase == ScanPhase::Done);
    app_->jobs().install(job);
    return job;
  }

  Reply recycle(const std::vector<std::string>& paths) {
    Json body;
    body["paths"] = paths;
    return hRecycle(*app_, {body.dump(), {}});
  }
  Reply recycleBody(const std::string& body) { return hRecycle(*app_, {body, {}}); }
  std::vector<std::string> undoLogs() const { return app_->journal().logs(); }

  test::TestApp app_{"stick"};
  const TempDir& t_ = app_.dir();
};

TEST_F(RecycleTest, RequestErrorsMoveNothing) {
  std::string a = t_.file("tree/a", content(3000, 'a'));
  std::string b = t_.file("tree/b", content(3000, 'a'));

  EXPECT_EQ(recycle({a}).err.text(), "Please scan again first");
  auto job = scanNow(t_ / "tree");

  struct Case {
    std::string body;
    std::string err;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"{}", "Nothing selected"},
      {"{\"paths\":[]}", "Nothing selected"},
      {"{\"paths\":null}", "Nothing selected"},
  };
  for (const auto& c : cases) EXPECT_EQ(recycleBody(c.body).err.text(), c.err) << c.body;
  EXPECT_FALSE(recycleBody("{\"paths\":\"x\"}").err.ok());

  // A new scan is listing: the old groups are no longer the truth.
  auto listing = std::make_shared<ScanJob>(t_ / "tree", 0);
  app_->jobs().install(listing);
  EXPECT_EQ(recycle({a}).err.text(), "Please scan again first");
  app_->jobs().install(job);

  EXPECT_TRUE(exists(a));
  EXPECT_TRUE(exists(b));
  EXPECT_FALSE(exists(app_.dataDir() + "/recycled.txt"));
}

TEST_F(RecycleTest, EveryCopySelectedRefusesTheWholeRequest) {
  std::string x1 = t_.file("tree/x1", content(9000, 'x'));
  t_.file("tree/x2", content(9000, 'x'));
  std::string y1 = t_.file("tree/sub/y1.txt", content(2000, 'y'));
  std::string y2 = t_.file("tree/y2.txt", content(2000, 'y'));
  ASSERT_TRUE(platform::setFileTimes(y1, 1000).ok());
  ASSERT_TRUE(platform::setFileTimes(y2, 2000).ok());
  auto job = scanNow(t_ / "tree");
  ASSERT_EQ(job->groups.size(), 2u);

  Reply r = recycle({x1, y2, y1});
  ASSERT_FALSE(r.err.ok());
  EXPECT_EQ(r.err.text(), "Every copy of y1.txt was selected. Keep at least one.");
  for (const auto& p : {x1, y1, y2}) EXPECT_TRUE(exists(p)) << p;
  EXPECT_EQ(job->groups.size(), 2u);
  EXPECT_EQ(job->wasted, 9000 + 2000);
}

TEST_F(RecycleTest, MovesToTrashReportsFailuresAndShrinksGroups) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the freedesktop.org Trash in the home folder";
#endif
  // x: 2 copies (id 1), y: 3 copies (id 2), z: 2 copies (id 3).
  std::string x1 = t_.file("tree/x1", content(9000, 'x'));
  std::string x2 = t_.file("tree/d/x2", content(9000, 'x'));
  std::string y1 = t_.file("tree/y1", content(2000, 'y'));
  std::string y2 = t_.file("tree/y2", content(2000, 'y'));
  std::string y3 = t_.file("tree/y3", content(2000, 'y'));
  std::string z1 = t_.file("tree/z1", content(1000, 'z'));
  std::string z2 = t_.file("tree/z2", content(1000, 'z'));
  for (const auto& [p, ms] : std::vector<std::pair<std::string, int64_t>>{
           {x1, 1000}, {x2, 2000}, {y1, 1000}, {y2, 2000}, {y3, 3000}, {z1, 1000}, {z2, 2000}})
    ASSERT_TRUE(platform::setFileTimes(p, ms).ok());
  auto job = scanNow(t_ / "tree");
  ASSERT_EQ(job->groups.size(), 3u);
  ASSERT_EQ(job->wasted, 9000 + 4000 + 1000);

  ASSERT_EQ(::unlink(z2.c_str()), 0);  // deleted outside the program after the scan
  Reply r = recycle({x2, "/never/scanned", y2, y2, z2});
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  Json want;
  want["recycled"] = Json::array({x2, y2});
  want["failed"] =
      Json::array({Json({{"path", "/never/scanned"}, {"error", "not in the duplicate list"}}),
                   Json({{"path", y2}, {"error", "file is gone"}}), Json({{"path", z2}, {"error", "file is gone"}})});
  want["freed"] = 11000;
  want["parked"] = 0;
  EXPECT_EQ(writeJSON(r.value), writeJSON(want));

  // Both went to the trash of the (scratch) home.
  EXPECT_FALSE(exists(x2));
  EXPECT_FALSE(exists(y2));
  EXPECT_EQ(slurp(app_.trashHome() + "/files/x2"), content(9000, 'x'));
  EXPECT_TRUE(exists(app_.trashHome() + "/info/y2.trashinfo"));

  // Group 1 is gone; the others keep their ids, y lost one copy.
  Json st = replyValue(hScanStatus(*app_, {}));
  ASSERT_EQ(st["groups"].size(), 2u);
  EXPECT_EQ(st["groups"][0]["id"], 2);
  EXPECT_EQ(st["groups"][0]["files"].size(), 2u);
  EXPECT_EQ(st["groups"][0]["files"][0]["path"], y1);
  EXPECT_EQ(st["groups"][0]["files"][1]["path"], y3);
  EXPECT_EQ(st["groups"][1]["id"], 3);
  EXPECT_EQ(st["wasted"], 2000 + 1000);

  std::string log = slurp(app_.dataDir() + "/recycled.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find("\t" + x2 + "\n"), std::string::npos);
  EXPECT_NE(log.find("\t" + y2 + "\n"), std::string::npos);
  // Trashed files are journaled too, so Undo can bring them back.
  ASSERT_EQ(undoLogs().size(), 1u);
  auto journal = parseUndoLog(slurp(undoLogs()[0]));
  ASSERT_TRUE(journal.ok());
  ASSERT_EQ(journal.value.moves.size(), 2u);
  EXPECT_EQ(journal.value.moves[0].from, x2);
  EXPECT_EQ(journal.value.moves[0].to, "recyclebin:" + x2);
  EXPECT_EQ(journal.value.moves[1].to, "recyclebin:" + y2);

  // When every path fails the reply still has an empty recycled list.
  Reply none = recycle({"/never/scanned"});
  ASSERT_TRUE(none.err.ok());
  EXPECT_EQ(writeJSON(none.value),
            "{\"recycled\":[],\"failed\":[{\"path\":\"/never/scanned\",\"error\":\"not in the duplicate "
            "list\"}],\"freed\":0,\"parked\":0}\n");
}

TEST_F(RecycleTest, ParksOnADriveWithoutTrashAndJournalsTheMoves) {
  std::string stick = t_ / "stick";
  std::string photo = content(6000, 'p');
  std::string a = t_.file("stick/photos/a/photo.jpg", photo);
  std::string b = t_.file("stick/photos/b/photo.jpg", photo);
  std::string c = t_.file("stick/photos/c/photo.jpg", photo);
  ASSERT_TRUE(platform::setFileTimes(a, 1000).ok());
  ASSERT_TRUE(platform::setFileTimes(b, 2000).ok());
  ASSERT_TRUE(platform::setFileTimes(c, 3000).ok());
  auto job = scanNow(t_ / "stick/photos");
  ASSERT_EQ(job->groups.size(), 1u);

  // At the drive's root, not under the scanned folder.
  const std::string park = joinPath(stick, "Halvo Duplicates");
  Reply r1 = recycle({b});
  ASSERT_TRUE(r1.err.ok()) << r1.err.text();
  EXPECT_EQ(r1.value["recycled"], Json::array({b}));
  EXPECT_TRUE(r1.value["failed"].is_null());
  EXPECT_EQ(r1.value["freed"], 6000);
  EXPECT_EQ(r1.value["parked"], 1);
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(slurp(park + "/photo.jpg"), photo);
  ASSERT_EQ(undoLogs().size(), 1u);
  auto log1 = parseUndoLog(slurp(undoLogs()[0]));
  ASSERT_TRUE(log1.ok());
  ASSERT_EQ(log1.value.moves.size(), 1u);
  EXPECT_EQ(log1.value.moves[0].from, b);
  EXPECT_EQ(log1.value.moves[0].to, joinPath(park, "photo.jpg"));
  EXPECT_EQ(job->groups.at(0).files.size(), 2u);
  EXPECT_EQ(job->wasted, 6000);

  // The same name again: the first numbered name.
  Reply r2 = recycle({c});
  ASSERT_TRUE(r2.err.ok()) << r2.err.text();
  EXPECT_EQ(r2.value["parked"], 1);
  EXPECT_EQ(slurp(park + "/photo (2).jpg"), photo);
  ASSERT_EQ(undoLogs().size(), 2u);
  auto log2 = parseUndoLog(slurp(undoLogs()[1]));
  ASSERT_TRUE(log2.ok());
  ASSERT_EQ(log2.value.moves.size(), 1u);
  EXPECT_EQ(log2.value.moves[0].from, c);
  EXPECT_EQ(log2.value.moves[0].to, joinPath(park, "photo (2).jpg"));
  // The group lost its last extra copy and left the list.
  EXPECT_TRUE(job->groups.empty());
  EXPECT_EQ(job->wasted, 0);
  EXPECT_TRUE(exists(a));
}

// Two names of one file are one file: nothing to offer, and asking for one of
// them never moves the only copy.
TEST_F(RecycleTest, HardLinksAreOneFileAndNeverOffered) {
  std::string a = t_.file("tree/a.bin", content(4000, 'h'));
  std::string b = t_.link("tree/sub/b.bin", a);
  auto job = scanNow(t_ / "tree");
  EXPECT_TRUE(job->groups.empty());
  EXPECT_EQ(job->wasted, 0);

  Reply r = recycle({b});
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(r.value["recycled"], Json::array());
  EXPECT_EQ(r.value["failed"], Json::array({Json({{"path", b}, {"error", "not in the duplicate list"}})}));
  EXPECT_TRUE(slurp(a) == content(4000, 'h'));
  EXPECT_TRUE(slurp(b) == content(4000, 'h'));
}

// What changed between the scan and the removal: the extra copy stays where
// it is and the reply says why. "keep" (older) and "extra" start as copies.
TEST_F(RecycleTest, ChangedSinceTheScanIsNotMoved) {
  const std::string kChanged = "changed since the scan \u2014 scan again";
  const std::string kKeptGone = "the copy you keep is gone \u2014 scan again";
  struct Tree {
    std::string root, keep, extra, outside;
  };
  auto rewrite = [](const std::string& path, const std::string& text, int64_t mtime) {
    std::string tmp = path + ".new";
    std::ofstream(tmp, std::ios::binary) << text;
    ASSERT_TRUE(platform::setFileTimes(tmp, mtime).ok());
    ASSERT_TRUE(platform::replaceFile(tmp, path).ok());
  };
  struct Case {
    const char* what;
    std::function<void(const Tree&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"kept copy deleted", [](const Tree& t) { ASSERT_EQ(::unlink(t.keep.c_str()), 0); }, kKeptGone},
      {"kept copy rewritten, other size", [&](const Tree& t) { rewrite(t.keep, content(100, 'k'), 1000); }, kKeptGone},
      {"kept copy touched", [](const Tree& t) { ASSERT_TRUE(platform::setFileTimes(t.keep, 5000).ok()); }, kKeptGone},
#ifndef _WIN32  // symbolic links need a privilege on Windows
      {"kept copy now a symbolic link to the extra",
       [](const Tree& t) {
         ASSERT_EQ(::unlink(t.keep.c_str()), 0);
         ASSERT_EQ(::symlink(t.extra.c_str(), t.keep.c_str()), 0);
       },
       kKeptGone},
#endif
      {"extra edited in place", [&](const Tree& t) { std::ofstream(t.extra, std::ios::binary) << content(3000, 'E'); },
       kChanged},
      {"extra replaced by another file of the listed size and time",
       [&](const Tree& t) { rewrite(t.extra, content(3000, 'Z'), 2000); }, kChanged},
#ifndef _WIN32  // symbolic links need a privilege on Windows
      {"extra's folder swapped for a symbolic link to where it went",
       [](const Tree& t) {
         std::string folder = t.root + "/e";
         ASSERT_EQ(::rename(folder.c_str(), (t.outside + "/e").c_str()), 0);
         ASSERT_EQ(::symlink((t.outside + "/e").c_str(), folder.c_str()), 0);
       },
       kChanged},
#endif
      {"extra deleted", [](const Tree& t) { ASSERT_EQ(::unlink(t.extra.c_str()), 0); }, "file is gone"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = "case" + std::to_string(++n);
    Tree tree{t_.dir(dir + "/tree"), t_.file(dir + "/tree/k/f.bin", content(3000, 'f')),
              t_.file(dir + "/tree/e/f.bin", content(3000, 'f')), t_.dir(dir + "/outside")};
    ASSERT_TRUE(platform::setFileTimes(tree.keep, 1000).ok());
    ASSERT_TRUE(platform::setFileTimes(tree.extra, 2000).ok());
    auto job = scanNow(tree.root);
    ASSERT_EQ(job->groups.size(), 1u);
    ASSERT_EQ(job->groups[0].files[1].path, tree.extra);

    c.change(tree);
    Reply r = recycle({tree.extra});
    ASSERT_TRUE(r.err.ok()) << r.err.text();
    EXPECT_EQ(r.value["recycled"], Json::array());
    EXPECT_EQ(r.value["failed"], Json::array({Json({{"path", tree.extra}, {"error", c.error}})}));
    EXPECT_EQ(r.value["freed"], 0);
    // Nothing went anywhere: not to the trash, not out of the outside folder.
    EXPECT_FALSE(exists(app_.trashHome() + "/files/f.bin"));
    if (c.error == kChanged) {
      EXPECT_TRUE(exists(tree.extra));
    }
    EXPECT_TRUE(undoLogs().empty());
  }
}

// One kept copy gone is enough only when no other kept copy is still there.
TEST_F(RecycleTest, AnotherKeptCopyStillThereLetsTheExtraGo) {
  std::string k1 = t_.file("tree/k1", content(3000, 'm'));
  std::string k2 = t_.file("tree/k2", content(3000, 'm'));
  std::string extra = t_.file("tree/sub/extra", content(3000, 'm'));
  auto job = scanNow(t_ / "tree");
  ASSERT_EQ(job->groups.size(), 1u);
  ASSERT_EQ(::unlink(k1.c_str()), 0);
  Reply r = recycle({extra});
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(r.value["recycled"], Json::array({extra}));
  EXPECT_FALSE(exists(extra));
  EXPECT_TRUE(exists(k2));
}

// The page shows a name that is not UTF-8 with U+FFFD and can send back only
// that text; here it is the real name of the other copy, which must not move.
TEST_F(RecycleTest, ANameThatIsNotUtf8NeverStandsForAnotherFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows names are UTF-16: a name cannot be invalid UTF-8";
#endif
  std::string keep = t_.file("tree/x\xEF\xBF\xBD.bin", content(3000, 'u'));
  std::string odd = t_.file("tree/x\xFF.bin", content(3000, 'u'));
  ASSERT_TRUE(platform::setFileTimes(keep, 1000).ok());
  ASSERT_TRUE(platform::setFileTimes(odd, 2000).ok());
  ASSERT_EQ(writeJSON(Json(odd)), writeJSON(Json(keep)));  // what the page would see for both

  auto job = scanNow(t_ / "tree");
  EXPECT_TRUE(job->groups.empty());
  EXPECT_EQ(job->counts.errors.load(), 1);
  Reply r = recycle({keep});
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(r.value["failed"], Json::array({Json({{"path", keep}, {"error", "not in the duplicate list"}})}));
  EXPECT_TRUE(slurp(keep) == content(3000, 'u'));
  EXPECT_TRUE(slurp(odd) == content(3000, 'u'));
}

TEST(ShrinkGroups, DropsGoneFilesAndSmallGroupsAndRecomputesWaste) {
  auto fi = [](std::string p, int64_t size) {
    FileInfo f;
    f.path = std::move(p);
    f.size = size;
    return f;
  };
  std::vector<DupGroup> groups;
  groups.push_back(DupGroup{1, 300, "", true, {fi("/l1", 300), fi("/l2", 200), fi("/l3", 100)}});
  groups.push_back(DupGroup{2, 50, "h2", false, {fi("/e1", 50), fi("/e2", 50)}});
  groups.push_back(DupGroup{3, 10, "h3", false, {fi("/f1", 10), fi("/f2", 10), fi("/f3", 10)}});

  // Look-alike: every file but the first counts; exact: size times the extra copies.
  EXPECT_EQ(shrinkGroups(groups, {}), 300 + 50 + 20);
  EXPECT_EQ(shrinkGroups(groups, {"/l2", "/e1", "/nothing"}), 100 + 20);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].id, 1);
  EXPECT_EQ(groups[0].files.size(), 2u);
  EXPECT_EQ(groups[0].files[1].path, "/l3");
  EXPECT_EQ(groups[1].id, 3);
  EXPECT_EQ(groups[1].hash, "h3");
}

}  // namespace
}  // namespace halvo
