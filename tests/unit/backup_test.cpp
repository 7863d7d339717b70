#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dupes/scan_job.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "test_app.h"
#include "test_util.h"
#include "tools/backup_index.h"
#include "tools/backup_job.h"
#include "tools/backup_plan.h"

namespace halvo {
namespace {

using test::TempDir;

constexpr int64_t kT1 = 1600000000000;

// A home on the system's file system and a stand-in stick on /dev/shm.
class BackupTest : public ::testing::Test {
 protected:
  TempDir root;
  TempDir stick{"/dev/shm"};
  std::unique_ptr<App> app;
  std::string home;

  void SetUp() override {
    ASSERT_FALSE(platform::sameVolume(root.path(), stick.path())) << "needs /tmp and /dev/shm on two file systems";
    Config cfg;
    cfg.env = test::testEnv(root.path(), stick.path());
    cfg.token = "test";
    home = cfg.env.home;
    app = std::make_unique<App>(std::move(cfg));
  }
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
  BackupPlan plan() { return planBackup(app->volumes(), home, dest().root, nullptr); }
  // Runs one backup to the end on this thread.
  std::shared_ptr<BackupJob> backup() {
    auto job = std::make_shared<BackupJob>(platform::nowMillis());
    runBackup(*job, BackupContext{&app->volumes(), &app->fileOps(), home, dest()});
    return job;
  }
  static std::string phaseOf(const BackupJob& j) { return backupStatus(&j)["phase"]; }
  std::string day() { return dayFolder(dest().root, platform::nowMillis()); }
};

TEST_F(BackupTest, RefusesNoDriveTheSystemDriveAndDrivesNotConnected) {
  struct Case {
    std::string drive, error;
  } cases[] = {
      {"", "pick a drive first"},
      {" \t ", "pick a drive first"},
      {"/", "pick another drive: this is the drive Windows is on"},
      {root.path(), "pick another drive: this is the drive Windows is on"},
      {stick.path() + "-unplugged", "that drive is not connected"},
      {stick.path() + "/sub", "that drive is not connected"},
  };
  for (const auto& c : cases) {
    auto r = backupRoot(app->volumes(), app->env(), c.drive);
    EXPECT_EQ(r.err.text(), c.error) << c.drive;
  }
  auto ok = backupRoot(app->volumes(), app->env(), " " + stick.path() + "\n");
  ASSERT_TRUE(ok.ok()) << ok.err.text();
  EXPECT_EQ(ok.value.root, stick.path() + "/Halvo Backup");
}

TEST_F(BackupTest, DriveListMarksTheSystemDriveAndEndsWithTheTestDrive) {
  Json list = replyValue(hV12Drives(*app, Request{}));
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
    EXPECT_NE(d["kind"], "network");
    if (d["path"] == "/") rootSeen = d["system"] == true;
  }
  EXPECT_TRUE(rootSeen);
}

TEST_F(BackupTest, SourcesAreTheFoldersThatExistInOrder) {
  root.dir("home/Desktop");
  root.dir("home/Documents");
  EXPECT_EQ(backupSources(home), (std::vector<std::string>{home + "/Documents", home + "/Desktop"}));
  root.file("home/Pictures", "a file, not a folder");
  EXPECT_EQ(backupSources(home).size(), 2u);
}

TEST_F(BackupTest, SpaceCheckCountsTheMarginInBytesAndReportsMegabytes) {
  EXPECT_EQ(spaceCheck(990000000, 1000000000).text(), "not enough space on the drive: need 944 MB, free 953 MB");
  EXPECT_TRUE(spaceCheck(950000000, 1000000000).ok());
  EXPECT_FALSE(spaceCheck(950000001, 1000000000).ok());
  EXPECT_TRUE(spaceCheck(int64_t{1} << 50, -1).ok());  // free space unknown
}

TEST_F(BackupTest, WindowsFileSystemsRefuseTheirBadNamesAndFatItsBigFiles) {
  const platform::VolumeFormat fat{true, 4294967295LL, "vfat"};
  const platform::VolumeFormat ext4{false, INT64_MAX, "ext4"};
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
  EXPECT_EQ(platform::statPath(d + "/Desktop/notes.txt").mtimeMs, kT1);
  EXPECT_FALSE(platform::lstatPath(d + "/Music").exists);
  BackupIndex idx = readIndex(dest().root);
  ASSERT_EQ(idx.count("documents\\taxes\\2024.pdf"), 1u);
  EXPECT_EQ(idx["documents\\taxes\\2024.pdf"], (bkEntry{3, kT1, d + "/Documents/Taxes/2024.pdf"}));

  p = plan();
  EXPECT_EQ(p.files.size(), 0u);
  EXPECT_EQ(p.same, 3);

  ASSERT_TRUE(platform::setFileTimes(home + "/Desktop/notes.txt", kT1 + 1).ok());
  p = plan();
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files[0].rel, "Desktop/notes.txt");

  // The same day: the changed file gets the next numbered name.
  job = backup();
  EXPECT_EQ(phaseOf(*job), "done");
  EXPECT_TRUE(platform::statPath(d + "/Desktop/notes (2).txt").isFile);
  EXPECT_EQ(readIndex(dest().root)["desktop\\notes.txt"].c, d + "/Desktop/notes (2).txt");
  EXPECT_EQ(plan().files.size(), 0u);
}

TEST_F(BackupTest, ANameThatOnlyChangedCaseKeepsItsIndexEntry) {
  put("Documents/Report.TXT", "r");
  backup();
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
  job.cancel.store(true);
  const std::string target = stick / "out/big.bin";
  Err e = copyOne(src, target, kT1, job);
  EXPECT_EQ(e.text(), "cancelled");
  EXPECT_FALSE(platform::lstatPath(target).exists);
  EXPECT_FALSE(platform::lstatPath(target + ".halvo-part").exists);
}

TEST_F(BackupTest, TemporaryLeftByAKilledRunDoesNotBlockTheCopy) {
  std::string src = put("Documents/a.txt", "complete");
  stick.file("out/a.txt.halvo-part", "half");
  BackupJob job(platform::nowMillis());
  ASSERT_TRUE(copyOne(src, stick / "out/a.txt", kT1, job).ok());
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
  EXPECT_EQ(st["done"], 251);
  EXPECT_EQ(st["failed"].size(), 200u);
  EXPECT_NE(st["failed"][0]["error"].get<std::string>(), "");
  BackupIndex idx = readIndex(dest().root);
  EXPECT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx.count("pictures\\ok.jpg"), 1u);
}

TEST_F(BackupTest, StartRefusesWhileABackupWorksButNotWhileAScanDoes) {
  auto running = std::make_shared<BackupJob>(0);
  app->jobs().install(running);
  EXPECT_TRUE(backupRunning(*app));
  EXPECT_EQ(app->jobs().startIfKindIdle(std::make_shared<BackupJob>(0), "a backup is already running").text(),
            "a backup is already running");
  Reply r = hBackupStart(*app, Request{"{\"drive\":\"" + stick.path() + "\"}", {}});
  EXPECT_EQ(r.err.text(), "a backup is already running");
  {
    Lock lk(running->mu);
    running->phase = BackupPhase::Done;
  }
  EXPECT_FALSE(backupRunning(*app));
  EXPECT_FALSE(app->jobs().anyWorking());
  auto scan = std::make_shared<ScanJob>("/x", 0);  // listing: working
  app->jobs().install(scan);
  EXPECT_TRUE(app->jobs().busy());
  EXPECT_TRUE(app->jobs().startIfKindIdle(std::make_shared<BackupJob>(0), "busy").ok());
  // The backup keeps the process alive but blocks no other job.
  {
    Lock lk(scan->mu);
    scan->phase = ScanPhase::Done;
  }
  EXPECT_FALSE(app->jobs().busy());
  EXPECT_TRUE(app->jobs().anyWorking());
}

TEST_F(BackupTest, StatusBeforeAnyStartSaysNone) {
  EXPECT_EQ(backupStatus(nullptr), Json({{"phase", "none"}}));
}

}  // namespace
}  // namespace halvo
