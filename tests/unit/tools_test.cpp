// The tools: categories and name patterns, where WhatsApp keeps its media,
// forwarded copies, the allow-list, Downloads sort's busy refusal and the
// remover's parking on a drive without a trash.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "dupes/scan_job.h"
#include "platform/platform.h"
#include "test_app.h"
#include "test_util.h"
#include "tools/downloads.h"
#include "tools/listed_item.h"
#include "tools/removal.h"
#include "tools/screenshots.h"
#include "tools/whatsapp.h"
#include "undo/journal.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::TempDir;

// True when platform::lstatPath reports something at the path; the tests below use it to see where
// a file ended up after a move.
bool exists(const std::string& p) { return platform::lstatPath(p).exists; }

// Each name is checked against both tables: dlCat gives the Downloads subfolder and waCatOf the
// WhatsApp category. The cases show that extension case does not matter, that .iso and .zip fall
// to Other, and that a "WhatsApp Ptt" or "WhatsApp GIF" name, or an .opus file, changes only the
// WhatsApp category while Downloads still goes by extension.
TEST(ToolsNames, Categories) {
  struct Case {
    const char* name;
    const char* dl;
    const char* wa;
  };
  const Case cases[] = {
      {"setup.exe", "Apps", "other"},
      {"App.MSIX", "Apps", "other"},
      {"game.apk", "Apps", "other"},
      {"disk.iso", "Other", "other"},
      {"pack.zip", "Other", "other"},
      {"photo.JPG", "Pictures", "images"},
      {"sticker.webp", "Pictures", "images"},
      {"clip.mp4", "Videos", "video"},
      {"song.mp3", "Music", "audio"},
      {"report.pdf", "Documents", "docs"},
      {"WhatsApp Ptt 2024-01-01 at 10.00.00.ogg", "Music", "voice"},
      {"anything.OPUS", "Music", "voice"},
      {"WhatsApp GIF 2024-01-01.mp4", "Videos", "gifs"},
      {"whatsapp gif.jpg", "Pictures", "gifs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dlCat(c.name), c.dl) << c.name;
    EXPECT_EQ(waCatOf(c.name), c.wa) << c.name;
  }
}

// A WhatsApp media name must start with "WhatsApp" in any letter case, followed by exactly one
// space. Doubled spaces, no space and a leading word all fail. Screenshot names must start with
// one of the listed prefixes, so "My screenshot" and "Screen-shot" do not count.
TEST(ToolsNames, Patterns) {
  struct Case {
    const char* name;
    bool wa;
    bool shot;
  };
  const Case cases[] = {
      {"WhatsApp Image 2024-05-01.jpeg", true, false},
      {"whatsapp VIDEO 1.mp4", true, false},
      {"WhatsApp Sticker.webp", true, false},
      {"WhatsApp  Image.jpg", false, false},  // one space only
      {"WhatsAppImage.jpg", false, false},
      {"My WhatsApp Image.jpg", false, false},
      {"Screenshot 2024-01-01.png", false, true},
      {"screen shot 1.png", false, true},
      {"CAPTURE.jpg", false, true},
      {"Snip_1.png", false, true},
      {"My screenshot.png", false, false},
      {"Screen-shot.png", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isWaMediaName(c.name), c.wa) << c.name;
    EXPECT_EQ(isScreenshotName(c.name), c.shot) << c.name;
  }
}

// Expected roots: the transfers folders of WhatsApp desktop packages in byte order of their folder
// names, then Documents/WhatsApp, then Pictures/WhatsApp. A non-WhatsApp package, a package
// without transfers and a plain file named like a media folder are all left out.
TEST(ToolsWhatsApp, RootsInOrderAndOnlyThoseThatExist) {
  TempDir t;
  platform::Environment env = test::testEnv(t.path());
  const std::string local = t / "data";
  const std::string b = t.dir("data/Packages/B.WhatsAppDesktop_x/LocalState/shared/transfers");
  const std::string a = t.dir("data/Packages/a.whatsappdesktop_y/LocalState/shared/transfers");
  t.dir("data/Packages/Other.App/LocalState/shared/transfers");
  t.dir("data/Packages/C.WhatsAppDesktop_z/LocalState");  // no transfers folder
  t.file("data/WhatsApp/media", "a file, not a folder");
  const std::string pics = t.dir("home/Pictures/WhatsApp");
  const std::string docs = t.dir("home/Documents/WhatsApp");
  // Name order of the packages: "B..." before "a..." as bytes.
  EXPECT_EQ(waRoots(env), (std::vector<std::string>{b, a, docs, pics}));
}

// Only new.mp4 is expected to be marked. It matches old.mp4 in size and quick hash and is the
// newer of the two (mtime 300 against 100), so the older file is the one kept.
TEST(ToolsWhatsApp, ForwardedCopiesBySizeAndQuickHash) {
  TempDir t;
  std::string big(200000, 'x');
  std::string twin = big;
  // The change sits at the middle of 200000 bytes, away from the head and tail that the quick hash
  // reads, so the two files still count as equal.
  twin[100000] = 'y';  // same head and tail: a copy to the quick hash
  std::string other = big;
  // Byte 10 lies in the head, so this file has the same size but a different quick hash and is not
  // a copy.
  other[10] = 'z';
  std::vector<ListedItem> items;
  auto add = [&](const std::string& name, const std::string& content, int64_t mtime) {
    ListedItem it;
    it.path = t.file(name, content);
    it.name = name;
    it.size = static_cast<int64_t>(content.size());
    it.mtime = mtime;
    items.push_back(it);
  };
  add("new.mp4", big, 300);
  add("old.mp4", twin, 100);
  add("other.mp4", other, 50);
  add("a.txt", "same", 20);
  add("b.txt", "diff", 10);
  // The two empty files have equal size but are expected to stay unmarked.
  add("empty1", "", 1);
  add("empty2", "", 2);
  // A copy of the a.txt entry whose path does not exist. It has the same size as a.txt, so the
  // code must try to hash it, fail, and mark neither file.
  items.push_back(items[3]);
  items.back().path = t / "vanished.txt";  // same size, cannot be hashed
  items.back().mtime = 0;
  markForwardedCopies(items);
  std::vector<bool> dup;
  for (const auto& it : items) dup.push_back(it.dup);
  EXPECT_EQ(dup, (std::vector<bool>{true, false, false, false, false, false, false, false}));
}

// allow replaces the whole list on each call, and an empty call clears it. find fills the optional
// Listed output with the stored entry, here with size 3.
TEST(ToolsAllowList, ReplacedWholeAndMatchedByTheSystemsRule) {
  AllowList list;
  ListedItem a;
  a.path = "/Home/Pics/A.png";
  a.size = 3;
  ListedItem b;
  b.path = "/home/pics/b.png";
  list.allow({a, b});
  Listed seen;
  ASSERT_TRUE(list.find("/Home/Pics/A.png", &seen));
  EXPECT_EQ(seen.size, 3);
  // Another letter case is another file on Linux, the same one on Windows.
  EXPECT_EQ(list.find("/home/pics/a.PNG", nullptr), platform::kNamesIgnoreCase);
  EXPECT_TRUE(list.find("/home/pics/b.png", nullptr));
  list.allow({b});
  EXPECT_FALSE(list.find("/Home/Pics/A.png", nullptr));
  EXPECT_TRUE(list.find("/home/pics/b.png", nullptr));
  list.allow({});
  EXPECT_FALSE(list.find("/home/pics/b.png", nullptr));
}

TEST(ToolsDownloads, ApplyRefusedWhileAScanIsHashing) {
  test::TestApp app;
  const std::string dl = app.dir().dir("home/Downloads");
  const std::string file = app.dir().file("home/Downloads/a.jpg", "a");
  // The file is dated an hour back because files changed within the last two minutes are left out
  // of the preview (see PreviewLeavesOutWhatIsStillDownloading).
  ASSERT_TRUE(platform::setFileTimes(file, platform::nowMillis() - 3600 * 1000).ok());
  auto preview = previewDownloads(*app, platform::nowMillis());
  ASSERT_TRUE(preview.ok());
  ASSERT_EQ(preview.value.size(), 1u);

  // A job in the Hashing phase is installed so that the app counts as busy.
  auto running = std::make_shared<ScanJob>("/somewhere", 0);
  setPhase(*running, ScanPhase::Hashing);
  app->jobs().install(running);
  auto r = downloadsApply(*app, {file});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.text(), "Halvo is busy. Wait for it to finish.");
  EXPECT_TRUE(exists(file));
  // The refusal happens before anything moves, so no undo log is written.
  EXPECT_TRUE(app->journal().logs().empty());

  // Once the same job reaches Done, the identical request goes through and moves the file into
  // Pictures.
  setPhase(*running, ScanPhase::Done);
  r = downloadsApply(*app, {file});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.moved, 1);
  EXPECT_TRUE(exists(dl + "/Pictures/a.jpg"));
}

#ifndef _WIN32  // one folder cannot hold both names on Windows
// Names that differ only in letter case are two files on Linux: each is
// listed, planned and moved as itself, found by the exact path asked for.
TEST(ToolsDownloads, NamesDifferingInCaseAreTwoFiles) {
  test::TestApp app;
  const std::string dl = app.dir().dir("home/Downloads");
  // Both upper-case names get an mtime 1000 ms older than their partners.
  const int64_t hourAgo = platform::nowMillis() - 3600 * 1000;
  // The upper-case one is older, so it would be listed last.
  const std::pair<const char*, int64_t> files[] = {
      {"a.jpg", hourAgo}, {"a.JPG", hourAgo - 1000}, {"b.png", hourAgo}, {"B.png", hourAgo - 1000}};
  for (const auto& [name, mtime] : files)
    ASSERT_TRUE(platform::setFileTimes(app.dir().file(std::string("home/Downloads/") + name, name), mtime).ok());
  auto preview = previewDownloads(*app, platform::nowMillis());
  ASSERT_TRUE(preview.ok());
  std::vector<std::string> to;
  // Strips the Downloads folder and the separator after it, leaving paths like "Pictures/a.jpg".
  // They are then sorted, because listing order is not under test.
  for (const auto& it : preview.value) to.push_back(it.to.substr(dl.size() + 1));
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"Pictures/B.png", "Pictures/a.JPG", "Pictures/a.jpg", "Pictures/b.png"}));

  // Only the exact path asked for moves; a.JPG stays in Downloads.
  auto r = downloadsApply(*app, {dl + "/a.jpg"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.moved, 1);
  EXPECT_TRUE(r.value.failed.empty());
  EXPECT_EQ(test::slurp(dl + "/Pictures/a.jpg"), "a.jpg");
  EXPECT_EQ(test::slurp(dl + "/a.JPG"), "a.JPG") << "the other file stays where it is";

  // Both case variants are moved in one batch, and neither collides with the other at its
  // destination.
  r = downloadsApply(*app, {dl + "/b.png", dl + "/B.png"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.moved, 2);
  EXPECT_TRUE(r.value.failed.empty()) << r.value.failed.at(0).second;
  EXPECT_EQ(test::slurp(dl + "/Pictures/b.png"), "b.png");
  EXPECT_EQ(test::slurp(dl + "/Pictures/B.png"), "B.png");
}

TEST(ToolsListings, ScreenshotsAndWhatsAppListNamesDifferingInCaseBoth) {
  TempDir t;
  platform::Environment env = test::testEnv(t.path());
  platform::Volumes vol({{}, env.trashHome});
  // Each file's content is its own relative path, and every file is dated 1000.
  for (const char* rel : {"Pictures/Screenshots/Shot.png", "Pictures/Screenshots/shot.png",
                          "Pictures/WhatsApp/IMG-1.jpg", "Pictures/WhatsApp/img-1.jpg"})
    ASSERT_TRUE(platform::setFileTimes(t.file(std::string("home/") + rel, rel), 1000).ok());
  // Both screenshots must appear, and the total must count both.
  ScreensListing shots = listScreens(env, vol, 0, platform::nowMillis());
  std::vector<std::string> names;
  for (const auto& it : shots.items) names.push_back(it.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Shot.png", "shot.png"}));
  EXPECT_EQ(shots.total, 2);

  WaListing wa = listWhatsApp(env, vol);
  names.clear();
  for (const auto& it : wa.items) names.push_back(it.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG-1.jpg", "img-1.jpg"}));
}
#endif

// The expected results put the still-writing cut-off between 119 and 121 seconds of age.
// Partial-download extensions in any case, .dll files, desktop.ini, "~$" lock names and dot files
// are left out at any age, while .msi installers are listed.
TEST(ToolsDownloads, PreviewLeavesOutWhatIsStillDownloading) {
  TempDir t;
  platform::Environment env = test::testEnv(t.path());
  platform::Volumes vol({{}, env.trashHome});
  const int64_t now = platform::nowMillis();
  struct Case {
    const char* name;
    int64_t ageMs;
    bool listed;
  };
  const Case cases[] = {
      {"done.pdf", 121 * 1000, true},  {"writing.pdf", 119 * 1000, false}, {"movie.crdownload", 3600000, false},
      {"file.PART", 3600000, false},   {"x.opdownload", 3600000, false},   {"tool.dll", 3600000, false},
      {"desktop.ini", 3600000, false}, {"~$doc.docx", 3600000, false},     {".dot.txt", 3600000, false},
      {"setup.msi", 3600000, true},
  };
  for (const auto& c : cases) {
    std::string p = t.file(std::string("home/Downloads/") + c.name, "x");
    ASSERT_TRUE(platform::setFileTimes(p, now - c.ageMs).ok());
  }
  auto r = downloadsPreview(vol, env.home, now);
  ASSERT_TRUE(r.ok());
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& it : r.value) found = found || it.name == c.name;
    EXPECT_EQ(found, c.listed) << c.name;
  }
}

TEST(ToolsRequests, ABodyThatIsNotARequestGetsTheReadersSentenceNotNothingSelected) {
  test::TestApp app;
  struct Route {
    Reply (*handler)(App&, const Request&);
    const char* empty;  // the route's own sentence for an empty selection
  };
  // The two routes word their empty-selection sentence differently ("Nothing" against "nothing"),
  // so each route carries its own sentence to compare.
  for (const Route& route : {Route{hToolRecycle, "Nothing selected"}, Route{hDownloadsApply, "nothing selected"}}) {
    for (const char* body : {"", "garbage{", "[1,2]", "{\"paths\":\"x\"}", "{\"paths\":[1]}"}) {
      // The expected error comes from running the same reader on the body, so the route must pass
      // the reader's sentence through instead of writing its own.
      Body want = readJSON(body);
      (void)want.strs("paths");
      ASSERT_FALSE(want.err().ok()) << body;
      Reply r = route.handler(*app, Request{body, {}});
      EXPECT_EQ(r.err.text(), want.err().text()) << body;
      EXPECT_TRUE(r.err.is(ErrKind::BadRequest)) << body;
    }
    // A missing, empty or null "paths" parses without error and reaches the route's
    // empty-selection check.
    for (const char* body : {"{}", "{\"paths\":[]}", "{\"paths\":null}"})
      EXPECT_EQ(route.handler(*app, Request{body, {}}).err.text(), route.empty) << body;
  }
}

TEST(ToolsRemoval, ParkedInHalvoTrashOnADriveWithoutATrash) {
  test::TestApp app("stick");
  const std::string stick = app.dir() / "stick";
  const std::string shot = app.dir().file("stick/shots/a.png", "png");
  ListedItem it;
  it.path = shot;
  auto st = platform::lstatPath(shot);
  // The allow-list entry carries the size, mtime and id read from the file, and removeListed is
  // given only a path that is on the list.
  it.size = st.size;
  it.mtime = st.mtimeMs;
  it.id = st.id;
  listedAllowed(*app).allow({it});

  auto r = removeListed(*app, {shot});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.recycled, (std::vector<std::string>{shot}));
  EXPECT_TRUE(r.value.failed.empty());
  // freed is the byte count of the removed file: "png" is 3 bytes.
  EXPECT_EQ(r.value.freed, 3);
  // With no trash on the drive, the file is parked in a "Halvo Trash" folder at the drive's root
  // and keeps its name.
  const std::string parked = joinPath(joinPath(stick, "Halvo Trash"), "a.png");
  EXPECT_TRUE(exists(parked));
  EXPECT_FALSE(exists(shot));

  // One undo log is written for the batch, recording a single move from the original path to the
  // parked one, with kind kToolsBatch.
  auto logs = app->journal().logs();
  ASSERT_EQ(logs.size(), 1u);
  auto text = platform::readFile(logs[0]);
  ASSERT_TRUE(text.ok());
  auto log = parseUndoLog(text.value);
  ASSERT_TRUE(log.ok());
  ASSERT_EQ(log.value.moves.size(), 1u);
  EXPECT_EQ(log.value.moves[0].from, shot);
  EXPECT_EQ(log.value.moves[0].to, parked);
  EXPECT_EQ(log.value.kind, kToolsBatch);
  // Clears the allow list at the end of the test.
  listedAllowed(*app).allow({});
}

}  // namespace
}  // namespace halvo
