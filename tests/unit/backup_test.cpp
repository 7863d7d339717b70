/*
 * Tests the backup tool from choosing a drive through planning, copying and keeping the index.
 * Each test builds an App over a temporary home and a second temporary folder on /dev/shm that
 * serves as the drive. The fixture's helpers chain backupRoot into planBackup or runBackup.
 * Because of that, a plan always sees the index and the copies left by earlier backup() calls in
 * the same test. Results are read back as JSON through backupStatus. Copies land in today's dated
 * folder under the backup root, and tests build the paths they expect from day().
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dupes/scan_job.h"
#include "platform/platform.h"
#include "test_app.h"
#include "test_util.h"
#include "tools/backup_index.h"
#include "tools/backup_job.h"
#include "tools/backup_plan.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::TempDir;

// Modification time, in milliseconds, that put gives every file unless told otherwise, so index
// entries and copied times can be compared with one known value.
constexpr int64_t kT1 = 1600000000000;

// A home on the system's file system and a stand-in stick on /dev/shm.
class BackupTest : public ::testing::Test {
 protected:
  TempDir root;
  TempDir stick{"/dev/shm"};
  std::unique_ptr<App> app;
  std::string home;

  void SetUp() override {
    // backupRoot refuses the system drive, so the drive must sit on a volume other than the home;
    // where /tmp and /dev/shm share one file system every test stops here.
    ASSERT_FALSE(platform::sameVolume(root.path(), stick.path())) << "needs /tmp and /dev/shm on two file systems";
    Config cfg;
    cfg.env = test::testEnv(root.path(), stick.path());
    cfg.token = "test";
    home = cfg.env.home;
    app = std::make_unique<App>(std::move(cfg));
  }
  // Writes a file under the home by its home-relative path and sets its modification time, so
  // plans see a known size and time; returns the full path.
  std::string put(const std::string& rel, const std::string& content, int64_t mtime = kT1) {
    std::string p = root.file("home/" + rel, content);
    EXPECT_TRUE(platform::setFileTimes(p, mtime).ok());
    return p;
  }
  BackupDest dest() {
    auto d = backupRoot(app->volumes(), app->env(), stick.path());
    EXPECT_TRUE(d.ok()) << d.err.text();
    return d.value;
  }
  // Plans against whatever index and copies are on the drive at the moment, so calling it after
  // backup() shows what the next run would skip.
  BackupPlan plan() { return planBackup(app->volumes(), home, dest().root, nullptr); }
  // Runs one backup to the end on this thread.
  std::shared_ptr<BackupJob> backup() {
    auto job = std::make_shared<BackupJob>(platform::nowMillis());
    runBackup(*job, BackupContext{&app->volumes(), &app->fileOps(), home, dest()});
    return job;
  }
  static std::string phaseOf(const BackupJob& j) { return backupStatus(&j)["phase"]; }
  // Today's dated folder under the backup root; backups run in a test write there, which lets
  // tests name the copies they expect.
  std::string day() { return dayFolder(dest().root, platform::nowMillis()); }
};

TEST_F(BackupTest, RefusesNoDriveTheSystemDriveAndDrivesNotConnected) {
  // The sentence names the system the user runs.
  const std::string onSystem =
      std::string("pick another drive: this is the drive ") + platform::kSystemTitle + " is on";
  // Text made only of spaces and tabs counts as no drive; / and the temporary home are both on the
  // system volume; a missing path and a non-existent subfolder of the drive both count as not
  // connected.
  struct Case {
    std::string drive, error;
  } cases[] = {
      {"", "pick a drive first"},
      {" \t ", "pick a drive first"},
      {"/", onSystem},
      {root.path(), onSystem},
      {stick.path() + "-unplugged", "that drive is not connected"},
      {stick.path() + "/sub", "that drive is not connected"},
  };
  for (const auto& c : cases) {
    auto r = backupRoot(app->volumes(), app->env(), c.drive);
    EXPECT_EQ(r.err.text(), c.error) << c.drive;
  }
  // A space before the drive and a newline after it are trimmed, and the backup goes into a fixed
  // folder on the chosen drive.
  auto ok = backupRoot(app->volumes(), app->env(), " " + stick.path() + "\n");
  ASSERT_TRUE(ok.ok()) << ok.err.text();
  EXPECT_EQ(ok.value.root, stick.path() + "/Halvo Backup");
}

TEST_F(BackupTest, DriveListMarksTheSystemDriveAndEndsWithTheTestDrive) {
  // The list holds at least the system root and the test drive; the test drive comes last with the
  // name, kind and sizes the test environment reports for it.
  Json list = replyValue(hToolDrives(*app, Request{}));
  ASSERT_TRUE(list.is_array());
  ASSERT_GE(list.size(), 2u);
  const Json& last = list.back();
  EXPECT_EQ(last["name"], "My Passport (E:)");
  EXPECT_EQ(last["path"], stick.path());
  EXPECT_EQ(last["kind"], "usb");
  EXPECT_EQ(last["free"], 800000000000);
  EXPECT_EQ(last["total"], 1000000000000);
  EXPECT_EQ(last["system"], false);
  bool rootSeen = false;
  for (const auto& d : list) {
    // No entry may be a network drive, and the entry for / must carry the system flag.
    EXPECT_NE(d["kind"], "network");
    if (d["path"] == "/") rootSeen = d["system"] == true;
  }
  EXPECT_TRUE(rootSeen);
}

TEST_F(BackupTest, SourcesAreTheFoldersThatExistInOrder) {
  root.dir("home/Desktop");
  root.dir("home/Documents");
  // Documents comes before Desktop, which is neither the order the folders were made nor
  // alphabetical; folders that do not exist are left out.
  EXPECT_EQ(backupSources(home), (std::vector<std::string>{home + "/Documents", home + "/Desktop"}));
  // A plain file with a source folder's name is not taken as a source.
  root.file("home/Pictures", "a file, not a folder");
  EXPECT_EQ(backupSources(home).size(), 2u);
}

TEST_F(BackupTest, SpaceCheckCountsTheMarginInBytesAndReportsMegabytes) {
  // Megabytes here are 2^20 bytes rounded down: 990000000 gives 944 and 1000000000 gives 953.
  EXPECT_EQ(spaceCheck(990000000, 1000000000).text(), "not enough space on the drive: need 944 MB, free 953 MB");
  // With 1000000000 bytes free, exactly 950000000 bytes still pass and one byte more fails, so the
  // margin is checked in bytes before any rounding to megabytes.
  EXPECT_TRUE(spaceCheck(950000000, 1000000000).ok());
  EXPECT_FALSE(spaceCheck(950000001, 1000000000).ok());
  EXPECT_TRUE(spaceCheck(int64_t{1} << 50, -1).ok());  // free space unknown
}

TEST_F(BackupTest, WindowsFileSystemsRefuseTheirBadNamesAndFatItsBigFiles) {
  // Only the FAT format has a largest file size below INT64_MAX, and every case below must pass on
  // ext4.
  const platform::VolumeFormat fat{true, 4294967295LL, "vfat"};
  const platform::VolumeFormat ext4{false, INT64_MAX, "ext4"};
  // Device names are refused with or without an extension but not inside a longer name (con2).
  // Names ending in a dot or a space are refused, as are names holding a reserved or control
  // character and any file inside such a folder. 4294967295 bytes is the last size that fits.
  struct Case {
    std::string rel;
    int64_t size;
    bool fitsFat;
  } cases[] = {
      {"Documents/a.txt", 1, true},
      {"Documents/.hidden", 1, true},
      {"Documents/con2.txt", 1, true},
      {"Documents/a:b.txt", 1, false},
      {"Documents/why?.txt", 1, false},
      {"Documents/say \"hi\".txt", 1, false},
      {"Documents/end.", 1, false},
      {"Documents/end ", 1, false},
      {"Documents/bad:dir/a.txt", 1, false},
      {"Documents/CON.txt", 1, false},
      {"Documents/lpt1", 1, false},
      {"Documents/tab\there", 1, false},
      {"Documents/4gib-1.bin", 4294967295LL, true},
      {"Documents/4gib.bin", 4294967296LL, false},
  };
  for (const auto& c : cases) {
    bkFile f{"/x", c.rel, c.size, 0};
    Err e = fitsOn(fat, f);
    EXPECT_EQ(e.ok(), c.fitsFat) << c.rel;
    if (!e.ok()) {
      // The error text tells a size refusal ("4 GB") from a name refusal.
      EXPECT_NE(e.text().find(c.size > 4294967295LL ? "4 GB" : "cannot hold the name"), std::string::npos);
    }
    EXPECT_TRUE(fitsOn(ext4, f).ok()) << c.rel;
  }
}

TEST_F(BackupTest, FirstBackupCopiesEverythingThenNothingUntilAFileChanges) {
  put("Documents/Taxes/2024.pdf", "pdf");
  put("Pictures/Trip/IMG_1.jpg", "jpeg bytes");
  put("Desktop/notes.txt", "n");
  put("Music/song.mp3", "not a backup source");

  // The three source folders hold 3 + 10 + 1 bytes; Music is not a source, so its file is neither
  // planned nor copied.
  BackupPlan p = plan();
  EXPECT_EQ(p.files.size(), 3u);
  EXPECT_EQ(p.same, 0);
  EXPECT_EQ(p.bytes, 3 + 10 + 1);

  auto job = backup();
  EXPECT_EQ(phaseOf(*job), "done");
  Json st = backupStatus(job.get());
  EXPECT_EQ(st["total"], 3);
  EXPECT_EQ(st["done"], 3);
  EXPECT_EQ(st["bytesDone"], 14);
  EXPECT_EQ(st["failed"], Json::array());
  const std::string d = day();
  EXPECT_EQ(st["dest"], d);
  EXPECT_EQ(test::slurp(d + "/Documents/Taxes/2024.pdf"), "pdf");
  EXPECT_EQ(test::slurp(d + "/Pictures/Trip/IMG_1.jpg"), "jpeg bytes");
  // The copy keeps the source's modification time.
  EXPECT_EQ(platform::statPath(d + "/Desktop/notes.txt").mtimeMs, kT1);
  EXPECT_FALSE(platform::lstatPath(d + "/Music").exists);
  BackupIndex idx = readIndex(dest().root);
  // Index keys are the relative path lowercased with backslash separators; each entry records
  // size, time and the copy's full path.
  ASSERT_EQ(idx.count("documents\\taxes\\2024.pdf"), 1u);
  EXPECT_EQ(idx["documents\\taxes\\2024.pdf"], (bkEntry{3, kT1, d + "/Documents/Taxes/2024.pdf"}));

  p = plan();
  // Every file matches its index entry and its copy exists, so nothing is planned.
  EXPECT_EQ(p.files.size(), 0u);
  EXPECT_EQ(p.same, 3);

  // A change of one millisecond in the time alone is enough to plan the file again.
  ASSERT_TRUE(platform::setFileTimes(home + "/Desktop/notes.txt", kT1 + 1).ok());
  p = plan();
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files[0].rel, "Desktop/notes.txt");

  // The same day: the changed file gets the next numbered name.
  job = backup();
  EXPECT_EQ(phaseOf(*job), "done");
  EXPECT_TRUE(platform::statPath(d + "/Desktop/notes (2).txt").isFile);
  // The index now points at the numbered copy, so the next plan is empty again.
  EXPECT_EQ(readIndex(dest().root)["desktop\\notes.txt"].c, d + "/Desktop/notes (2).txt");
  EXPECT_EQ(plan().files.size(), 0u);
}

TEST_F(BackupTest, ANameThatOnlyChangedCaseKeepsItsIndexEntry) {
  put("Documents/Report.TXT", "r");
  backup();
  // Only the case of the name changes; the lowercased key still matches, so the file counts as
  // same.
  ASSERT_EQ(::rename((home + "/Documents/Report.TXT").c_str(), (home + "/Documents/report.txt").c_str()), 0);
  BackupPlan p = plan();
  EXPECT_EQ(p.files.size(), 0u);
  EXPECT_EQ(p.same, 1);
}

TEST_F(BackupTest, TwoNamesDifferingOnlyInCaseAreAlwaysCopied) {
  // One index entry cannot vouch for two files: neither may be skipped.
  put("Documents/a.txt", "x");
  put("Documents/A.txt", "x");
  EXPECT_EQ(phaseOf(*backup()), "done");
  BackupPlan p = plan();
  EXPECT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.same, 0);
}

TEST_F(BackupTest, CancelledCopyLeavesNoTemporaryAndReportsCancelled) {
  std::string src = put("Documents/big.bin", std::string(3 << 20, 'b'));
  BackupJob job(platform::nowMillis());
  // Cancel is set before the copy starts, so copyOne must give up and leave neither the target nor
  // its .halvo-part temporary behind.
  job.cancel.store(true);
  const std::string target = stick / "out/big.bin";
  auto drive = platform::DriveDir::open(stick.path(), "", false);
  ASSERT_TRUE(drive.ok());
  Err e = copyOne(src, drive.value, "out/big.bin", kT1, job);
  EXPECT_EQ(e.text(), "cancelled");
  EXPECT_FALSE(platform::lstatPath(target).exists);
  EXPECT_FALSE(platform::lstatPath(target + ".halvo-part").exists);
}

TEST_F(BackupTest, TemporaryLeftByAKilledRunDoesNotBlockTheCopy) {
  std::string src = put("Documents/a.txt", "complete");
  // A half-written temporary under the name copyOne uses is already there; the copy must still
  // succeed with the full content and remove the temporary.
  stick.file("out/a.txt.halvo-part", "half");
  BackupJob job(platform::nowMillis());
  auto drive = platform::DriveDir::open(stick.path(), "", false);
  ASSERT_TRUE(drive.ok());
  ASSERT_TRUE(copyOne(src, drive.value, "out/a.txt", kT1, job).ok());
  EXPECT_EQ(test::slurp(stick / "out/a.txt"), "complete");
  EXPECT_FALSE(platform::lstatPath(stick / "out/a.txt.halvo-part").exists);
}

TEST_F(BackupTest, FailuresAreListedUpTo200AndLeftOutOfTheIndex) {
  for (int i = 0; i < 250; ++i) put("Documents/f" + std::to_string(i) + ".txt", "x");
  put("Pictures/ok.jpg", "j");
  // A file where the day folder's Documents folder should be: every copy into it fails.
  stick.file(day().substr(stick.path().size() + 1) + "/Documents", "in the way");
  auto job = backup();
  Json st = backupStatus(job.get());
  EXPECT_EQ(st["phase"], "done");
  // done counts every file handled, failed or not (250 + 1 = 251). The failure list stops at 200,
  // and only the Pictures copy reaches the index.
  EXPECT_EQ(st["done"], 251);
  EXPECT_EQ(st["failed"].size(), 200u);
  EXPECT_NE(st["failed"][0]["error"].get<std::string>(), "");
  BackupIndex idx = readIndex(dest().root);
  EXPECT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx.count("pictures\\ok.jpg"), 1u);
}

TEST_F(BackupTest, StartRefusesWhileABackupWorksButNotWhileAScanDoes) {
  auto running = std::make_shared<BackupJob>(0);
  // install registers the job without running it; it counts as working until its phase is set to
  // Done below.
  app->jobs().install(running);
  EXPECT_TRUE(app->jobs().working(JobKind::Backup));
  EXPECT_EQ(app->jobs().startIfKindIdle(std::make_shared<BackupJob>(0), "a backup is already running").text(),
            "a backup is already running");
  // The start handler gives the same refusal as startIfKindIdle.
  Reply r = hBackupStart(*app, Request{"{\"drive\":\"" + stick.path() + "\"}", {}});
  EXPECT_EQ(r.err.text(), "a backup is already running");
  {
    Lock lk(running->mu);
    running->phase = BackupPhase::Done;
  }
  EXPECT_FALSE(app->jobs().working(JobKind::Backup));
  EXPECT_FALSE(app->jobs().anyWorking());
  auto scan = std::make_shared<ScanJob>("/x", 0);  // listing: working
  app->jobs().install(scan);
  EXPECT_TRUE(app->jobs().busy());
  // The scan makes the jobs busy, yet the backup still starts: only another backup blocks it.
  EXPECT_TRUE(app->jobs().startIfKindIdle(std::make_shared<BackupJob>(0), "busy").ok());
  // The backup keeps the process alive but blocks no other job.
  {
    Lock lk(scan->mu);
    scan->phase = ScanPhase::Done;
  }
  // busy no longer sees the finished scan, but anyWorking still sees the backup started above.
  EXPECT_FALSE(app->jobs().busy());
  EXPECT_TRUE(app->jobs().anyWorking());
}

// ---- a drive someone else prepared --------------------------------------

// Every place the backup writes, replaced by a link to the user's own files.
TEST_F(BackupTest, LinksOnTheDriveAreNeverFollowed) {
  struct Case {
    std::string link;  // relative to the stick; {day} is today's folder
    bool toFolder;     // the link leads to a folder (else to the user's file)
    bool jobFails;     // the whole backup stops with the sentence (else the files alone fail, or nothing does)
  } cases[] = {
      {"Halvo Backup", true, true},
      {"{day}", true, true},
      {"{day}/Documents", true, false},
      {"Halvo Backup/halvo-backup-index.json.halvo-part", false, false},
      {"Halvo Backup/halvo-backup-index.json", false, false},
      {"{day}/Documents/report.txt.halvo-part", false, false},
  };
  put("Documents/report.txt", "the user's report");
  const std::string bashrc = root / "home/.bashrc";
  const std::string dayName = baseOf(day());
  // Each case restores .bashrc, clears the backup folder and makes a fresh empty elsewhere, so one
  // case's link cannot carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    root.file("home/.bashrc", "export A=1\n");
    TempDir::removeTree(stick / "Halvo Backup");
    const std::string elsewhere = root.dir("elsewhere");
    std::string rel = c.link;
    // {day} becomes the backup folder plus today's folder name; substr(5) keeps what follows the
    // five-character placeholder.
    if (rel.starts_with("{day}")) rel = "Halvo Backup/" + dayName + rel.substr(5);
    TempDir::makeDirs(dirOf(stick / rel));
    stick.symlink(rel, c.toFolder ? elsewhere : bashrc);

    auto job = backup();
    Json st = backupStatus(job.get());
    // Whatever the outcome, .bashrc must be unchanged and elsewhere empty: nothing was written
    // through a link.
    EXPECT_EQ(test::slurp(bashrc), "export A=1\n");
    std::vector<platform::DirEntry> left;
    ASSERT_TRUE(platform::readDir(elsewhere, left));
    EXPECT_TRUE(left.empty()) << "written outside the drive: " << left.front().name;
    // A link at the backup folder or the day folder stops the whole job; a link at Documents fails
    // only the one file in it; links at the index or at a temporary do not stop the copy from
    // landing on the drive.
    if (c.jobFails) {
      EXPECT_EQ(st["phase"], "error");
      EXPECT_NE(st["error"].get<std::string>().find("link"), std::string::npos) << st["error"];
    } else if (c.toFolder) {
      EXPECT_EQ(st["phase"], "done");
      EXPECT_EQ(st["failed"].size(), 1u);
      if (st["failed"].size() == 1) {
        EXPECT_NE(st["failed"][0]["error"].get<std::string>().find("link"), std::string::npos) << st["failed"];
      }
    } else {
      EXPECT_EQ(st["phase"], "done");
      EXPECT_EQ(st["failed"], Json::array());
      EXPECT_EQ(test::slurp(day() + "/Documents/report.txt"), "the user's report");
    }
    TempDir::removeTree(elsewhere);
  }
}

// ---- the index is a hint -------------------------------------------------

TEST_F(BackupTest, AFileCountsAsSameOnlyWhileItsCopyIsOnTheDrive) {
  for (const char* n : {"a", "b", "c", "d"}) put(std::string("Documents/") + n + ".txt", n);
  ASSERT_EQ(phaseOf(*backup()), "done");
  ASSERT_EQ(plan().same, 4);

  // One copy cut short, one removed by hand.
  const std::string d = day();
  // Truncating makes the copy's size differ from the entry, and unlinking removes the copy; both
  // files are planned again while the other two stay same.
  ASSERT_EQ(::truncate((d + "/Documents/a.txt").c_str(), 0), 0);
  ASSERT_EQ(::unlink((d + "/Documents/b.txt").c_str()), 0);
  BackupPlan p = plan();
  EXPECT_EQ(p.same, 2);
  ASSERT_EQ(p.files.size(), 2u);

  // The whole day folder deleted to free space: everything is new again.
  TempDir::removeTree(d);
  p = plan();
  EXPECT_EQ(p.same, 0);
  EXPECT_EQ(p.files.size(), 4u);
  auto job = backup();
  EXPECT_EQ(backupStatus(job.get())["done"], 4);
  // The new run writes today's folder again, so the copies are back where they were.
  EXPECT_EQ(test::slurp(d + "/Documents/c.txt"), "c");
}

TEST_F(BackupTest, AnIndexThatPointsOffTheDriveVouchesForNothing) {
  // An index prepared elsewhere names the user's own file as the copy.
  const std::string mine = put("Documents/a.txt", "abc");
  BackupIndex idx;
  idx["documents\\a.txt"] = bkEntry{3, kT1, mine};
  // The entry names the user's own file, outside the drive, and must not count as a copy.
  ASSERT_TRUE(writeIndex(dest().root, idx).ok());
  EXPECT_EQ(plan().same, 0);
  // A copy inside the backup folder, reached through a link, does not count either.
  stick.dir("Halvo Backup/2020-01-01");
  // Documents under an old day folder is a link back to the home, so the recorded path reads as
  // inside the backup folder but reaches the user's file.
  stick.symlink("Halvo Backup/2020-01-01/Documents", root.dir("home/Documents"));
  idx["documents\\a.txt"].c = dest().root + "/2020-01-01/Documents/a.txt";
  ASSERT_TRUE(writeIndex(dest().root, idx).ok());
  EXPECT_EQ(plan().same, 0);
  // The copy itself there: same, also when the drive was mounted elsewhere then.
  TempDir::removeTree(stick / "Halvo Backup/2020-01-01/Documents");
  // A real file of matching size now stands at that place on this drive.
  stick.file("Halvo Backup/2020-01-01/Documents/a.txt", "abc");
  idx["documents\\a.txt"].c = "E:\\Halvo Backup\\2020-01-01\\Documents\\a.txt";
  ASSERT_TRUE(writeIndex(dest().root, idx).ok());
  EXPECT_EQ(plan().same, 1);
}

// ---- no silent gaps ------------------------------------------------------

TEST_F(BackupTest, TheHomeFolderInAnySpellingGivesTheSamePlan) {
  put("Documents/a.txt", "a");
  put("Pictures/p.jpg", "pp");
  put("Desktop/d.txt", "ddd");
  // Trailing slashes, doubled slashes, a dot segment and a doubled slash inside the path must all
  // give relative paths with no leading slash and sources built on the plain home.
  for (const std::string& spelling : {home, home + "/", home + "//", home + "/./", root.path() + "//home"}) {
    SCOPED_TRACE(spelling);
    BackupPlan p = planBackup(app->volumes(), spelling, dest().root, nullptr);
    ASSERT_EQ(p.files.size(), 3u);
    // 1 + 2 + 3 bytes.
    EXPECT_EQ(p.bytes, 6);
    for (const auto& f : p.files) {
      EXPECT_FALSE(f.rel.starts_with("/")) << f.rel;
      EXPECT_EQ(f.src, home + "/" + f.rel);
    }
  }
}

// Makes a chain of folders under `base` whose full path is longer than the
// system's limit and puts a file at its end; returns the chain's first folder.
std::string deepTree(const std::string& base, const std::string& fileName) {
  // 24 levels of 200-character names make a path of over 4800 characters, past Linux's 4096-byte
  // path limit; openat walks one level at a time, so no call needs the whole path.
  const std::string element(200, 'x');
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  // If a mkdir or open fails, fd turns negative and the loop ends; the openat and close after it
  // then simply fail.
  for (int i = 0; i < 24 && fd >= 0; ++i) {
    ::mkdirat(fd, element.c_str(), 0755);
    int next = ::openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  int f = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT, 0644);
  if (f >= 0) ::close(f);
  ::close(fd);
  // The first folder of the chain, a path still short enough to use.
  return base + "/" + element;
}

// Removes what deepTree made, folder by folder through descriptors.
void removeDeep(int parent, const char* name) {
  // O_NOFOLLOW keeps the removal from walking through a link.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    std::vector<platform::DirEntry> ents;
    // The folder is listed through its descriptor's /proc/self/fd entry, so the listing never
    // needs the over-long path.
    platform::readDir("/proc/self/fd/" + std::to_string(fd), ents, false);
    for (const auto& e : ents) {
      if (e.type == platform::EntryType::Dir)
        removeDeep(fd, e.name.c_str());
      else
        ::unlinkat(fd, e.name.c_str(), 0);
    }
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

TEST_F(BackupTest, AFolderTheBackupCannotReachIsReportedAsFailed) {
  put("Documents/a.txt", "a");
  const std::string top = deepTree(root.dir("home/Documents"), "deep.txt");
  auto job = backup();
  Json st = backupStatus(job.get());
  int docs = ::open((home + "/Documents").c_str(), O_RDONLY | O_DIRECTORY);
  // The tree is removed before any assertion, so an ASSERT that returns early still leaves nothing
  // behind.
  removeDeep(docs, baseOf(top).c_str());
  ::close(docs);
  EXPECT_EQ(st["phase"], "done");
  // Only a.txt is copied; the unreachable folder is one failure whose path starts with the chain's
  // first folder.
  EXPECT_EQ(st["done"], 1);
  ASSERT_EQ(st["failed"].size(), 1u) << st;
  EXPECT_TRUE(st["failed"][0]["path"].get<std::string>().starts_with(top)) << st["failed"][0]["path"];
  EXPECT_EQ(st["failed"][0]["error"], "this folder could not be read, so its files were not backed up");
}

// ---- a cut first backup resumes ------------------------------------------

TEST_F(BackupTest, CopiesAlreadyCompleteInTodaysFolderAreAdoptedNotCopiedAgain) {
  // Five pictures of 9 bytes each ("picture N") and one 8-byte text.
  for (int i = 0; i < 5; ++i) put("Pictures/p" + std::to_string(i) + ".jpg", "picture " + std::to_string(i));
  put("Documents/changed.txt", "new text");
  ASSERT_EQ(phaseOf(*backup()), "done");
  // Killed before the first save of the index: the copies are there, the index is not.
  ASSERT_EQ(::unlink((dest().root + "/halvo-backup-index.json").c_str()), 0);
  // And one copy of a file that changed since (another size) is there too.
  const std::string d = day();
  // A 3-byte copy at the text's place cannot match its 8-byte source.
  stick.file(d.substr(stick.path().size() + 1) + "/Documents/changed.txt", "old");

  auto job = backup();
  Json st = backupStatus(job.get());
  EXPECT_EQ(st["phase"], "done");
  EXPECT_EQ(st["done"], 6);
  EXPECT_EQ(st["bytesDone"], 8);  // only the changed file was written
  // Complete copies of matching size are adopted, so no numbered duplicate appears; the mismatched
  // copy stays and the new text gets a numbered name.
  EXPECT_FALSE(platform::lstatPath(d + "/Pictures/p0 (2).jpg").exists);
  EXPECT_EQ(test::slurp(d + "/Documents/changed (2).txt"), "new text");
  BackupIndex idx = readIndex(dest().root);
  // Adopted entries carry the source's size and time and point at the copy already there.
  EXPECT_EQ(idx["pictures\\p3.jpg"], (bkEntry{9, kT1, d + "/Pictures/p3.jpg"}));
  EXPECT_EQ(plan().files.size(), 0u);
}

// A null job yields only the phase none.
TEST_F(BackupTest, StatusBeforeAnyStartSaysNone) { EXPECT_EQ(backupStatus(nullptr), Json({{"phase", "none"}})); }

}  // namespace
}  // namespace halvo
