#include "dupes/scan_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "dupes/hash_file.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "platform/whole_read.h"
#include "test_app.h"
#include "test_util.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::TempDir;

// Repeatable bytes that differ with the seed.
std::string bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string sha(std::string_view s) {
  Sha256 h;
  h.update(s.data(), s.size());
  return toHex(h.finish());
}

const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void setMtime(const std::string& path, int64_t ms) { ASSERT_TRUE(platform::setFileTimes(path, ms).ok()); }

// Runs a whole scan on this thread.
std::shared_ptr<ScanJob> scan(const std::string& root, int64_t minSize = 0) {
  auto job = std::make_shared<ScanJob>(root, platform::nowMillis());
  ScanOptions opt;
  opt.minSize = minSize;
  runScan(job, opt);
  return job;
}

// Paths of each group's files, in order.
std::vector<std::vector<std::string>> groupPaths(const std::vector<DupGroup>& groups) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups) {
    std::vector<std::string> p;
    for (const auto& f : g.files) p.push_back(f.path);
    out.push_back(p);
  }
  return out;
}

// Waits (without a time limit of its own; ctest has one) until the current
// job has left its working phases.
std::shared_ptr<ScanJob> waitForEnd(App& app) {
  for (;;) {
    auto job = app.jobs().current<ScanJob>();
    if (!job->working()) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// ---- SHA-256 and hashFile ----

TEST(Sha256, KnownAnswersAndStreaming) {
  EXPECT_EQ(sha(""), kEmptySha);
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string big = bytes(300000, 7);
  Sha256 h;
  h.update(big.data(), 1);
  h.update(big.data() + 1, 99999);
  h.update(big.data() + 100000, 200000);
  EXPECT_EQ(toHex(h.finish()), sha(big));
  // The object starts over after finish.
  h.update("abc", 3);
  EXPECT_EQ(toHex(h.finish()), sha("abc"));
}

TEST(HashFile, ModesSizesAndFailures) {
  TempDir t;
  std::string big = bytes(200000, 1);
  std::string edge = bytes(131072, 2);
  std::string pBig = t.file("big", big);
  std::string pEdge = t.file("edge", edge);
  std::string pAbc = t.file("abc", "abc");
  std::string pShrunk = t.file("shrunk", big.substr(0, 150000));
  std::string headTail = big.substr(0, 65536) + big.substr(200000 - 65536);

  struct Case {
    const char* what;
    std::string path;
    int64_t size;
    HashMode mode;
    std::string hex;  // empty: an error is expected
    int64_t bytes;
  };
  const Case cases[] = {
      {"small file, quick", pAbc, 3, kQuickHash, sha("abc"), 3},
      {"at the quick span, quick reads it whole", pEdge, 131072, kQuickHash, sha(edge), 131072},
      {"large, quick: head then tail", pBig, 200000, kQuickHash, sha(headTail), 131072},
      {"large, full", pBig, 200000, kFullHash, sha(big), 200000},
      {"missing file", t / "nope", 10, kQuickHash, "", 0},
      {"shrank after listing: short tail", pShrunk, 200000, kQuickHash, "", 65536 + (150000 - 134464)},
      {"shrank after listing: full", pShrunk, 200000, kFullHash, "", 150000},
      {"small file listed larger", pAbc, 5000, kQuickHash, "", 3},
      {"small file listed smaller", pAbc, 2, kQuickHash, "", 3},
  };
  for (const auto& c : cases) {
    FileHash h = hashFile(c.path, c.size, c.mode);
    EXPECT_EQ(h.hex, c.hex) << c.what;
    EXPECT_EQ(h.err.ok(), !c.hex.empty()) << c.what;
    EXPECT_EQ(h.bytes, c.bytes) << c.what;
    if (h.err.ok()) {
      EXPECT_EQ(toHex(h.digest), h.hex) << c.what;
    }
  }
}

// A full hash that goes on from the quick hash's saved head gives the same
// digest, reads the head no more, and refuses a file changed since the
// listing (its head may no longer be the one hashed). Alone and in pairs.
TEST(HashFile, FullHashResumesFromTheQuickHead) {
  TempDir t;
  std::string big = bytes(300000, 5);
  std::string big2 = bytes(250000, 6);
  std::string pBig = t.file("big", big);
  std::string pBig2 = t.file("big2", big2);
  ASSERT_NO_FATAL_FAILURE(setMtime(pBig, 1'600'000'000'000));
  ASSERT_NO_FATAL_FAILURE(setMtime(pBig2, 1'600'000'000'000));

  FileHash quick = hashFile(pBig, 300000, kQuickHash);
  ASSERT_TRUE(quick.head.has_value());
  EXPECT_EQ(quick.head->bytes, static_cast<uint64_t>(kQuickPart));
  HashResume r{*quick.head, 1'600'000'000'000};
  FileHash full = hashFile(pBig, 300000, kFullHash, {}, &r);
  EXPECT_EQ(full.hex, sha(big));
  EXPECT_EQ(full.bytes, 300000 - kQuickPart);

  auto quick2 = hashFilePair(pBig, 300000, pBig2, 250000, kQuickHash);
  ASSERT_TRUE(quick2[0].head && quick2[1].head);
  EXPECT_EQ(quick2[0].head->h, quick.head->h);
  HashResume r2{*quick2[1].head, 1'600'000'000'000};
  auto pair = hashFilePair(pBig, 300000, pBig2, 250000, kFullHash, {}, &r, &r2);
  EXPECT_EQ(pair[0].hex, sha(big));
  EXPECT_EQ(pair[1].hex, sha(big2));
  // Only one of the two resumed: still each file's own digest.
  pair = hashFilePair(pBig, 300000, pBig2, 250000, kFullHash, {}, nullptr, &r2);
  EXPECT_EQ(pair[0].hex, sha(big));
  EXPECT_EQ(pair[1].hex, sha(big2));

  // Rewritten since the listing: same size, new time.
  ASSERT_NO_FATAL_FAILURE(setMtime(pBig, 1'600'000'001'000));
  FileHash changed = hashFile(pBig, 300000, kFullHash, {}, &r);
  EXPECT_FALSE(changed.err.ok());
  EXPECT_TRUE(changed.hex.empty());
  // A small file has no head to save.
  EXPECT_FALSE(hashFile(t.file("small", "abc"), 3, kQuickHash).head.has_value());
}

// ---- ordering ----

TEST(SortKeepFirst, OlderThenShorterThenBytewise) {
  auto fi = [](std::string path, int64_t mtime) {
    FileInfo f;
    f.path = std::move(path);
    f.mtime = mtime;
    return f;
  };
  struct Case {
    const char* what;
    std::vector<FileInfo> in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"older wins over a shorter path", {fi("/a/b", 2000), fi("/a/bbbbbb", 1000)}, {"/a/bbbbbb", "/a/b"}},
      {"equal time: shorter path first", {fi("/aaaa/x", 1000), fi("/a/x", 1000)}, {"/a/x", "/aaaa/x"}},
      {"equal time and length: byte order", {fi("/b/x", 1000), fi("/a/x", 1000)}, {"/a/x", "/b/x"}},
      // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
      {"bytes are unsigned", {fi("/a/\xC3\xA9", 1000), fi("/a/zz", 1000)}, {"/a/zz", "/a/\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    auto files = c.in;
    sortKeepFirst(files);
    std::vector<std::string> got;
    for (const auto& f : files) got.push_back(f.path);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// ---- whole scans ----

TEST(Scan, ThreeCopiesOneGroupOldestFirst) {
  TempDir t;
  std::string c = bytes(5000, 3);
  std::string a = t.file("x/a.txt", c);
  std::string b = t.file("y/deeper/b.txt", c);
  std::string d = t.file("c.txt", c);
  t.file("other.txt", bytes(5000, 4));  // same size, other content
  t.file("lonely.bin", bytes(777, 5));
  setMtime(a, 3000);
  setMtime(b, 1000);
  setMtime(d, 2000);

  auto job = scan(t.path());
  ASSERT_STREQ(wireName(job->phase), "done");
  EXPECT_EQ(job->counts.files.load(), 5);
  EXPECT_EQ(job->counts.bytes.load(), 4 * 5000 + 777);
  EXPECT_EQ(job->counts.toHash.load(), 4);
  EXPECT_EQ(job->counts.hashed.load(), 4);
  EXPECT_EQ(job->counts.hashedBytes.load(), 4 * 5000);
  EXPECT_EQ(job->counts.errors.load(), 0);
  ASSERT_EQ(job->groups.size(), 1u);
  const DupGroup& g = job->groups[0];
  EXPECT_EQ(g.id, 1);
  EXPECT_EQ(g.size, 5000);
  EXPECT_EQ(g.hash, sha(c));
  EXPECT_FALSE(g.look);
  EXPECT_EQ(groupPaths(job->groups)[0], (std::vector<std::string>{b, d, a}));
  EXPECT_EQ(g.files[0].name, "b.txt");
  EXPECT_EQ(g.files[0].dir, t / "y/deeper");
  EXPECT_EQ(g.files[0].mtime, 1000);
  EXPECT_EQ(g.files[0].kind, "Documents");
  EXPECT_EQ(job->wasted, 10000);
  EXPECT_GE(job->listed, job->started);
  EXPECT_GE(job->finished, job->listed);
}

TEST(Scan, EmptyFilesOnlyWithNegativeMinSize) {
  TempDir t;
  t.file("e1");
  t.file("sub/e2");
  t.file("sub/e3");
  t.file("small", "abc");
  t.file("other", "abd");
  t.file("big", bytes(4000, 1));

  auto zero = scan(t.path(), 0);
  ASSERT_STREQ(wireName(zero->phase), "done");
  EXPECT_TRUE(zero->groups.empty());  // "abc" and "abd" differ
  EXPECT_EQ(zero->counts.toHash.load(), 2);

  auto above = scan(t.path(), 3);  // only larger than minSize counts
  EXPECT_EQ(above->counts.toHash.load(), 0);

  auto neg = scan(t.path(), -1);
  ASSERT_EQ(neg->groups.size(), 1u);
  EXPECT_EQ(neg->groups[0].files.size(), 3u);
  EXPECT_EQ(neg->groups[0].size, 0);
  EXPECT_EQ(neg->groups[0].hash, kEmptySha);
  EXPECT_EQ(neg->wasted, 0);
}

TEST(Scan, QuickSpanBoundaries) {
  // One byte above the quick span: equal head and tail, other middle. They
  // collide in the quick pass, are read in full and form no group.
  {
    TempDir t;
    std::string a = bytes(131073, 1);
    std::string b = a;
    b[65536] ^= 1;  // the one byte neither head nor tail covers
    t.file("a", a);
    t.file("b", b);
    auto job = scan(t.path());
    ASSERT_STREQ(wireName(job->phase), "done");
    EXPECT_TRUE(job->groups.empty());
    EXPECT_EQ(job->counts.toHash.load(), 4);
    EXPECT_EQ(job->counts.hashed.load(), 4);
    // The full pass goes on from the quick pass's heads: it reads only what
    // follows them.
    EXPECT_EQ(job->counts.hashedBytes.load(), 2 * 131072 + 2 * (131073 - 65536));
  }
  // At the quick span the quick hash is the whole content.
  {
    TempDir t;
    std::string a = bytes(131072, 1);
    std::string b = a;
    b[65536] ^= 1;
    t.file("a", a);
    t.file("b", b);
    auto job = scan(t.path());
    EXPECT_TRUE(job->groups.empty());
    EXPECT_EQ(job->counts.toHash.load(), 2);
    EXPECT_EQ(job->counts.hashed.load(), 2);
  }
}

// Small files read in batches and one by one give the same groups, hashes
// and counts: over sizes at the batch and block edges, copies, files of one
// size with other content, and more files than a batch holds. (Files that
// change after the listing: TreeChangingWhileScanned, batched by default.)
TEST(Scan, BatchedAndPlainReadsGiveTheSameGroups) {
  if (!platform::makeWholeReader(4, true)->batched())
    GTEST_SKIP() << "io_uring is not available here: every read is plain";
  TempDir t;
  const size_t sizes[] = {1, 63, 64, 65, 4095, 4096, 4097, 65536, 100000, 131071, 131072, 131073, 200000};
  uint32_t seed = 1;
  for (size_t n : sizes) {
    std::string body = bytes(n, seed++);
    for (int c = 0; c < 3; ++c) t.file("d" + std::to_string(c) + "/copy" + std::to_string(n), body);
    std::string other = body;
    other[n / 2] ^= 1;
    t.file("other/" + std::to_string(n), other);
  }
  for (int i = 0; i < 70; ++i) t.file("many/" + std::to_string(i), bytes(500 + i % 7, 100 + i % 35));

  auto run = [&](bool batched) {
    auto job = std::make_shared<ScanJob>(t.path(), platform::nowMillis());
    ScanOptions opt;
    opt.batchedReads = batched;
    runScan(job, opt);
    EXPECT_STREQ(wireName(job->phase), "done");
    return job;
  };
  auto a = run(true);
  auto b = run(false);
  EXPECT_EQ(groupPaths(a->groups), groupPaths(b->groups));
  ASSERT_EQ(a->groups.size(), b->groups.size());
  for (size_t i = 0; i < a->groups.size(); ++i) EXPECT_EQ(a->groups[i].hash, b->groups[i].hash);
  EXPECT_EQ(a->groups.size(), std::size(sizes) + 35);
  EXPECT_EQ(a->counts.hashedBytes.load(), b->counts.hashedBytes.load());
  EXPECT_EQ(a->counts.hashed.load(), b->counts.hashed.load());
  EXPECT_EQ(a->counts.errors.load(), 0);
}

TEST(Scan, LargeCopiesGetTheWholeContentHashAndGroupsOrderByWaste) {
  TempDir t;
  std::string big = bytes(300000, 9);
  std::string mid = big;
  mid[150000] ^= 0x55;  // same head and tail as big
  t.file("big1", big);
  t.file("d/big2", big);
  t.file("near", mid);
  std::string small = bytes(1000, 10);
  t.file("s1", small);
  t.file("s2", small);
  t.file("s3", small);
  t.file("s4", small);

  auto job = scan(t.path());
  ASSERT_EQ(job->groups.size(), 2u);
  // 300000 wasted before 3000.
  EXPECT_EQ(job->groups[0].id, 1);
  EXPECT_EQ(job->groups[0].hash, sha(big));
  EXPECT_EQ(job->groups[0].files.size(), 2u);
  EXPECT_EQ(job->groups[1].id, 2);
  EXPECT_EQ(job->groups[1].files.size(), 4u);
  EXPECT_EQ(job->wasted, 300000 + 3 * 1000);
  EXPECT_EQ(job->counts.toHash.load(), 7 + 3);
  EXPECT_EQ(job->counts.hashed.load(), 10);
}

TEST(Scan, NoEqualSizesEndsDoneWithNothingToHash) {
  TempDir t;
  t.file("a", "1");
  t.file("b", "12");
  t.file("c/d", "123");
  auto job = scan(t.path());
  EXPECT_STREQ(wireName(job->phase), "done");
  EXPECT_EQ(job->counts.toHash.load(), 0);
  EXPECT_EQ(job->counts.hashed.load(), 0);
  EXPECT_TRUE(job->groups.empty());
  EXPECT_EQ(job->wasted, 0);
  EXPECT_GT(job->finished, 0);
}

TEST(Scan, OneFileUnderSeveralNamesIsListedOnce) {
  TempDir t;
  std::string x = bytes(4000, 1);
  std::string y = bytes(4000, 2);
  // x: two names of one file and nothing else: no group.
  std::string x1 = t.file("x1", x);
  t.link("deeper/x1-link", x1);
  // y: two names of one file and a real copy: the copy and the shorter name.
  std::string y1 = t.file("sub/y", y);
  std::string y2 = t.link("y2", y1);
  std::string copy = t.file("copies/y-copy", y);
  setMtime(copy, 1000);
  setMtime(y1, 2000);

  auto job = scan(t.path());
  ASSERT_STREQ(wireName(job->phase), "done");
  EXPECT_EQ(groupPaths(job->groups), (std::vector<std::vector<std::string>>{{copy, y2}}));
  EXPECT_EQ(job->wasted, 4000);
  EXPECT_EQ(job->counts.files.load(), 3);
  EXPECT_EQ(job->counts.bytes.load(), 3 * 4000);
}

TEST(Scan, PathsThatAreNotUtf8AreCountedAndNeverGrouped) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows names are UTF-16: a name cannot be invalid UTF-8";
#endif
  TempDir t;
  std::string c = bytes(3000, 1);
  std::string ok1 = t.file("ok1", c);
  std::string ok2 = t.file("ok2", c);
  t.file("bad\xFF", c);
  t.file("folder\xC3/inside", c);      // a lead byte with no continuation, in a folder name
  t.file("over\xC0\xAFlong", c);       // an overlong '/'
  t.file("surrogate\xED\xA0\x80", c);  // an encoded UTF-16 surrogate
  auto job = scan(t.path());
  EXPECT_EQ(groupPaths(job->groups), (std::vector<std::vector<std::string>>{{ok1, ok2}}));
  EXPECT_EQ(job->counts.errors.load(), 4);
  EXPECT_EQ(job->counts.files.load(), 6);
}

#ifndef _WIN32  // permission bits that bind root
TEST(Scan, FoldersThatCannotBeReadAreCounted) {
  TempDir t;
  std::string c = bytes(3000, 1);
  t.file("open/a", c);
  t.file("open/b", c);
  t.file("locked/c", c);
  t.file("locked/deeper/d", c);
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0), 0);
  test::PermissionsApply perms;
  if (DIR* d = ::opendir((t / "locked").c_str())) {
    ::closedir(d);
    GTEST_SKIP() << "permissions do not bind this process";
  }
  auto job = scan(t.path());
  EXPECT_EQ(job->counts.files.load(), 2);
  EXPECT_EQ(job->counts.unreadable.load(), 1);
  EXPECT_EQ(replyValue(Reply::written(scanStatusText(job.get())))["unreadable"], 1);
}
#endif

TEST(Scan, SkippedFoldersAreNotedWithSkipSystem) {
  TempDir t;
  std::string c = bytes(3000, 1);
  t.file("a", c);
  t.file("node_modules/a", c);
  t.file(".git/a", c);
  auto job = std::make_shared<ScanJob>(t.path(), 0);
  ScanOptions opt;
  opt.skipSystem = true;
  runScan(job, opt);
  EXPECT_EQ(job->counts.files.load(), 1);
  EXPECT_TRUE(job->groups.empty());
  std::set<std::string> skipped(job->skipped.begin(), job->skipped.end());
  EXPECT_EQ(skipped, (std::set<std::string>{t / "node_modules", t / ".git"}));
}

TEST(Scan, CancelledBeforeListingPublishesNothing) {
  TempDir t;
  t.file("a", "same");
  t.file("b", "same");
  auto job = std::make_shared<ScanJob>(t.path(), 0);
  job->cancel = true;
  runScan(job, {});
  EXPECT_STREQ(wireName(job->phase), "cancelled");
  EXPECT_GT(job->finished, 0);
  EXPECT_EQ(job->counts.files.load(), 0);
  EXPECT_EQ(job->listed, 0);
  EXPECT_TRUE(job->groups.empty());
}

// Files deleted, truncated or rewritten between the stages: the groups are
// right for what is left, failures are counted and nothing else breaks.
TEST(ScanStages, TreeChangingWhileScanned) {
  TempDir t;
  std::string small = bytes(5000, 1);
  std::string other = bytes(5000, 2);
  std::string big = bytes(200000, 3);
  std::string big2 = bytes(200000, 4);
  t.file("keep1", small);
  t.file("keep2", small);
  t.file("gone1", other);
  std::string gone2 = t.file("gone2", other);
  t.file("trunc1", big);
  std::string trunc2 = t.file("trunc2", big);
  t.file("swap1", big2);
  std::string swap2 = t.file("swap2", big2);
  t.file("empty1", other);
  std::string empty2 = t.file("empty2", other);

  ScanJob job(t.path(), 0);
  Listing listing;
  ASSERT_TRUE(listFiles(job.root, {}, job.progress(), listing).ok());
  EXPECT_EQ(job.counts.files.load(), 10);
  auto cands = sizeCandidates(listing);
  ASSERT_EQ(cands.size(), 10u);

  // After listing: one copy deleted, one truncated below the listed size,
  // one emptied (its twin too: both now equal but not of the listed size).
  ASSERT_EQ(::unlink(gone2.c_str()), 0);
  ASSERT_EQ(::truncate(trunc2.c_str(), 100000), 0);
  ASSERT_EQ(::truncate(empty2.c_str(), 0), 0);
  ASSERT_EQ(::truncate((t / "empty1").c_str(), 0), 0);

  auto quick = hashPass(job.progress(), cands, kQuickHash);
  EXPECT_EQ(job.counts.errors.load(), 4);  // gone2, trunc2, empty1, empty2
  EXPECT_EQ(job.counts.hashed.load(), 10);
  auto split = splitQuick(cands, quick);
  ASSERT_EQ(split.groups.size(), 1u);
  std::set<std::string> small2;
  for (const auto& f : split.groups[0].files) small2.insert(f.path);
  EXPECT_EQ(small2, (std::set<std::string>{t / "keep1", t / "keep2"}));
  EXPECT_EQ(split.groups[0].hash, sha(small));
  // Only the swap pair still collides; rewrite one of them in the middle
  // before the full pass.
  ASSERT_EQ(split.fullPass.size(), 2u);
  std::string changed = big2;
  changed[100000] ^= 1;
  t.file("swap2", changed);

  auto full = hashPass(job.progress(), split.fullPass, kFullHash);
  EXPECT_EQ(job.counts.hashed.load(), 12);
  EXPECT_TRUE(groupFull(split.fullPass, full).empty());

  // The listing's file now gone for good: still counted, no crash.
  ASSERT_EQ(::unlink(swap2.c_str()), 0);
  auto again = hashPass(job.progress(), split.fullPass, kFullHash);
  EXPECT_EQ(again[0].ok + again[1].ok, 1);
  EXPECT_EQ(job.counts.errors.load(), 5);
}

// A file under several names (same id) is one candidate, under its shortest
// name, then the byte-wise smallest; whatever order the walk found them in.
TEST(ScanStages, OneNamePerFile) {
  auto fi = [](std::string path, uint64_t volume, uint64_t index, bool known = true) {
    FileInfo f;
    f.path = std::move(path);
    f.name = baseOf(f.path);
    f.dir = dirOf(f.path);
    f.size = 10;
    f.id = platform::FileId{volume, index, known};
    return f;
  };
  struct Case {
    const char* what;
    std::vector<FileInfo> listed;
    std::vector<std::string> want;
    int64_t dropped;
  };
  const Case cases[] = {
      {"shorter name stays", {fi("/aaa/x", 1, 7), fi("/a/x", 1, 7), fi("/c/y", 1, 8)}, {"/a/x", "/c/y"}, 1},
      {"equal length: byte-wise smaller stays",
       {fi("/b/x", 1, 7), fi("/a/x", 1, 7), fi("/c/x", 1, 8)},
       {"/a/x", "/c/x"},
       1},
      {"three names and a copy",
       {fi("/dd/x", 1, 7), fi("/c/x", 1, 7), fi("/bbb/x", 1, 7), fi("/e", 1, 9)},
       {"/c/x", "/e"},
       2},
      {"only names of one file: no candidate", {fi("/a", 1, 7), fi("/b", 1, 7)}, {}, 1},
      {"the same index on another volume is another file", {fi("/a", 1, 7), fi("/b", 2, 7)}, {"/a", "/b"}, 0},
      {"ids not known are never one file", {fi("/a", 0, 0, false), fi("/b", 0, 0, false)}, {"/a", "/b"}, 0},
  };
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      Listing listing;
      auto listed = c.listed;
      if (reversed) std::reverse(listed.begin(), listed.end());
      for (const auto& f : listed) listing.add(f);
      std::vector<std::string> got;
      for (const auto& f : sizeCandidates(listing)) got.emplace_back(f.path);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.want) << c.what << (reversed ? ", reversed" : "");
      EXPECT_EQ(listing.sameFileNames, c.dropped) << c.what;
      EXPECT_EQ(listing.sameFileBytes, 10 * c.dropped) << c.what;
    }
  }
}

// Only sizes that two files share go on, in size order and, within a size,
// in the order they were listed; the listing's table is emptied.
TEST(ScanStages, SizeCandidatesKeepSharedSizesInSizeOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> listed;  // path, size
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"every size once: nothing", {{"/a", 5}, {"/b", 6}, {"/c", 7}}, {}},
      {"a unique size drops out between shared ones",
       {{"/big1", 900}, {"/one", 50}, {"/small1", 10}, {"/big2", 900}, {"/small2", 10}},
       {"/small1", "/small2", "/big1", "/big2"}},
      {"listing order within a size, not path order", {{"/z", 3}, {"/m", 3}, {"/a", 3}}, {"/z", "/m", "/a"}},
      {"nothing listed", {}, {}},
  };
  for (const auto& c : cases) {
    Listing listing;
    uint64_t index = 0;
    for (const auto& [path, size] : c.listed) {
      FileInfo f;
      f.path = path;
      f.name = baseOf(path);
      f.dir = dirOf(path);
      f.size = size;
      f.id = platform::FileId{1, ++index, true};  // each its own file
      listing.add(f);
    }
    std::vector<std::string> got;
    for (const auto& f : sizeCandidates(listing)) got.emplace_back(f.path);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_TRUE(listing.bySize.empty()) << c.what;
  }
}

// Publishing puts the look-alike groups first as they came, then the exact
// groups by wasted bytes (the hash settling a tie), each with its copy to
// keep first; ids number the whole list from 1 and wasted sums both kinds.
TEST(ScanStages, PublishOrderLooksFirstThenExactByWaste) {
  auto fi = [](std::string path, int64_t size, int64_t mtime) {
    FileInfo f;
    f.path = std::move(path);
    f.size = size;
    f.mtime = mtime;
    return f;
  };
  auto group = [](int64_t size, std::string hash, std::vector<FileInfo> files, bool look = false) {
    DupGroup g;
    g.size = size;
    g.hash = std::move(hash);
    g.look = look;
    g.files = std::move(files);
    return g;
  };
  std::vector<DupGroup> looks = {
      group(300, "", {fi("/l/a.jpg", 300, 1), fi("/l/b.jpg", 200, 2)}, true),
      group(900, "", {fi("/l/c.jpg", 900, 1), fi("/l/d.jpg", 100, 2)}, true),
  };
  std::vector<DupGroup> exact = {
      group(100, "cc", {fi("/e/x1", 100, 1), fi("/e/x2", 100, 2)}),                   // wastes 100
      group(50, "bb", {fi("/e/y1", 50, 1), fi("/e/y2", 50, 2), fi("/e/y3", 50, 3)}),  // 100, smaller hash
      group(1000, "aa", {fi("/e/zz/new", 1000, 9), fi("/e/old", 1000, 1)}),           // 1000, oldest first
  };
  ScanResult r = publishOrder(std::move(looks), 200 + 100, std::move(exact));
  ASSERT_EQ(r.groups.size(), 5u);
  EXPECT_EQ(groupPaths(r.groups), (std::vector<std::vector<std::string>>{
                                      {"/l/a.jpg", "/l/b.jpg"},
                                      {"/l/c.jpg", "/l/d.jpg"},
                                      {"/e/old", "/e/zz/new"},
                                      {"/e/y1", "/e/y2", "/e/y3"},
                                      {"/e/x1", "/e/x2"},
                                  }));
  for (size_t i = 0; i < r.groups.size(); ++i) EXPECT_EQ(r.groups[i].id, static_cast<int>(i) + 1);
  EXPECT_EQ(r.wasted, 300 + 1000 + 100 + 100);
}

// A pipe put in a file's place after the listing cannot hold a hasher: it is
// refused at open, counted as a failure, and the pass ends.
#ifndef _WIN32  // a named pipe in a file's place
TEST(ScanStages, PipeSwappedInAfterListingNeverBlocks) {
  TempDir t;
  std::string body = bytes(200000, 7);
  std::string a = t.file("a.bin", body);
  std::string b = t.file("b.bin", body);
  ScanJob job(t.path(), 0);
  Listing listing;
  ASSERT_TRUE(listFiles(job.root, {}, job.progress(), listing).ok());
  auto cands = sizeCandidates(listing);
  ASSERT_EQ(cands.size(), 2u);
  ASSERT_EQ(::unlink(b.c_str()), 0);
  ASSERT_EQ(::mkfifo(b.c_str(), 0600), 0);
  for (HashMode mode : {kQuickHash, kFullHash}) {
    auto out = hashPass(job.progress(), cands, mode);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].ok != out[1].ok) << "the file hashes, the pipe does not";
  }
  EXPECT_EQ(job.counts.errors.load(), 2);
}
#endif

// Stop reaches the hashers between files and between the reads of one large
// file: nothing more is read once the flag is up, and a hash cut short is not
// counted as a failed file.
TEST(ScanStages, CancelStopsTheHashers) {
  TempDir t;
  std::vector<ScanFile> cands;
  std::vector<std::string> paths;  // the candidates' strings live here
  std::string big = bytes(3 * (1 << 20) + 5, 9);
  for (int i = 0; i < 6; ++i) paths.push_back(t.file("f" + std::to_string(i), big));
  for (const auto& p : paths) cands.push_back(ScanFile{p, "x", t.path(), static_cast<int64_t>(big.size()), 0, {}});
  ScanJob job(t.path(), 0);
  job.cancel = true;
  auto out = hashPass(job.progress(), cands, kFullHash);
  ASSERT_EQ(out.size(), cands.size());
  for (const auto& h : out) EXPECT_FALSE(h.ok);
  EXPECT_EQ(job.counts.hashed.load(), 0);
  EXPECT_EQ(job.counts.errors.load(), 0);
  EXPECT_EQ(job.counts.hashedBytes.load(), 0);

  // Within one file: a set flag stops it before the next read.
  std::atomic<bool> cancel{false};
  std::atomic<int64_t> seen{0};
  cancel = true;
  FileHash h = hashFile(std::string(cands[0].path), cands[0].size, kFullHash, {&cancel, &seen});
  EXPECT_TRUE(h.err.is(ErrKind::Cancelled));
  EXPECT_EQ(h.bytes, 0);
  EXPECT_EQ(seen.load(), 0);
  cancel = false;
  h = hashFile(std::string(cands[0].path), cands[0].size, kFullHash, {&cancel, &seen});
  ASSERT_TRUE(h.err.ok()) << h.err.text();
  EXPECT_EQ(seen.load(), cands[0].size) << "the counter follows every byte read";
}

// A pass of small files then large ones: more hashers join for the large
// ones. Every file is hashed once, to its own digest; Stop before the start
// also ends the hashers waiting to join.
TEST(ScanStages, SmallThenLargeFilesEachHashedOnceAlsoWhenStopped) {
  TempDir t;
  std::vector<std::string> paths;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(t.file("s" + std::to_string(i), bytes(4096, static_cast<uint32_t>(i))));
    sizes.push_back(4096);
  }
  for (int i = 0; i < 20; ++i) {
    paths.push_back(t.file("l" + std::to_string(i),
                           bytes(static_cast<size_t>(kBatchMax + 1000 + i), static_cast<uint32_t>(100 + i))));
    sizes.push_back(kBatchMax + 1000 + i);
  }
  std::vector<ScanFile> cands;
  for (size_t i = 0; i < paths.size(); ++i) cands.push_back(ScanFile{paths[i], "x", t.path(), sizes[i], 0, {}});
  for (bool stop : {false, true}) {
    ScanJob job(t.path(), 0);
    job.cancel = stop;
    auto out = hashPass(job.progress(), cands, kQuickHash);
    ASSERT_EQ(out.size(), cands.size());
    EXPECT_EQ(job.counts.hashed.load(), stop ? 0 : 60);
    EXPECT_EQ(job.counts.errors.load(), 0);
    for (size_t i = 0; i < cands.size(); ++i) {
      ASSERT_EQ(out[i].ok, !stop) << paths[i];
      if (stop) continue;
      FileHash alone = hashFile(paths[i], sizes[i], kQuickHash);
      ASSERT_TRUE(alone.err.ok()) << paths[i];
      EXPECT_EQ(out[i].digest, alone.digest) << paths[i];
    }
  }
}

// ---- routes ----

TEST(ScanRoutes, StatusBeforeAnyScanAndCancelWithoutOne) {
  test::TestApp app;
  EXPECT_EQ(writeJSON(replyValue(hScanStatus(*app, {}))), "{\"phase\":\"none\"}\n");
  Reply c = hScanCancel(*app, {});
  ASSERT_TRUE(c.err.ok());
  EXPECT_EQ(writeJSON(c.value), "{\"ok\":true}\n");
  EXPECT_EQ(app->jobs().current<ScanJob>(), nullptr);
  EXPECT_FALSE(app->jobs().busy());
}

TEST(ScanRoutes, StartRefusesWhatIsNoFolder) {
  test::TestApp app;
  TempDir t;
  std::string file = t.file("f.txt", "x");
  for (const std::string& p : {file, t / "missing", std::string()}) {
    Json body;
    body["path"] = p;
    Reply r = hScanStart(*app, {body.dump(), {}});
    ASSERT_FALSE(r.err.ok()) << p;
    EXPECT_EQ(r.err.text(), "That folder can't be opened: " + p);
  }
  EXPECT_FALSE(hScanStart(*app, {"{\"path\":5}", {}}).err.ok());
  EXPECT_EQ(hScanStart(*app, {"", {}}).err.text(), "EOF");
}

TEST(ScanRoutes, BusyJobBlocksAStartAndStatusHidesGroups) {
  test::TestApp app;
  TempDir t;
  auto running = std::make_shared<ScanJob>("/somewhere", 0);
  setPhase(*running, ScanPhase::Hashing);
  app->jobs().install(running);
  EXPECT_TRUE(app->jobs().busy());

  Json body;
  body["path"] = t.path();
  Reply r = hScanStart(*app, {body.dump(), {}});
  ASSERT_FALSE(r.err.ok());
  EXPECT_EQ(r.err.text(), "A scan is already running");
  EXPECT_EQ(app->jobs().current<ScanJob>(), running);

  Json st = replyValue(hScanStatus(*app, {}));
  EXPECT_EQ(st["phase"], "hashing");
  EXPECT_FALSE(st.contains("groups"));
  EXPECT_FALSE(st.contains("wasted"));

  // Cancel reaches the current job; once it has ended a start is accepted.
  ASSERT_TRUE(hScanCancel(*app, {}).err.ok());
  EXPECT_TRUE(running->cancel.load());
  setPhase(*running, ScanPhase::Cancelled);
  EXPECT_GT(running->finished, 0);
  EXPECT_FALSE(app->jobs().busy());
  ASSERT_TRUE(hScanStart(*app, {body.dump(), {}}).err.ok());
  EXPECT_NE(app->jobs().current<ScanJob>(), running);
  waitForEnd(*app);
}

TEST(ScanRoutes, StatusOfAFinishedScan) {
  test::TestApp app;
  TempDir t;
  std::string c = bytes(3000, 1);
  std::string a = t.file("a & b.txt", c);
  std::string b = t.file("sub/b.txt", c);
  setMtime(a, 1000);
  setMtime(b, 2000);
  t.file("node_modules/x", "x");

  Json body;
  body["path"] = t.path();
  body["skipSystem"] = true;
  ASSERT_TRUE(hScanStart(*app, {body.dump(), {}}).err.ok());
  auto job = waitForEnd(*app);
  Reply reply = hScanStatus(*app, {});
  // The written reply follows the page's JSON rules: markup characters escaped, one line end.
  EXPECT_NE(reply.text.find("a \\u0026 b.txt"), std::string::npos);
  EXPECT_EQ(reply.text.find('&'), std::string::npos);
  EXPECT_EQ(reply.text.find('\n'), reply.text.size() - 1);
  Json st = replyValue(reply);

  std::vector<std::string> keys;
  for (auto it = st.begin(); it != st.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root",        "phase",   "files",     "bytes",    "toHash",     "hashed",
                                            "hashedBytes", "now",     "listed",    "errors",   "unreadable", "skipped",
                                            "error",       "started", "finished",  "picTotal", "picDone",    "picThumb",
                                            "picDc",       "picFull", "picFailed", "groups",   "wasted"}));
  EXPECT_EQ(st["root"], t.path());
  EXPECT_EQ(st["phase"], "done");
  EXPECT_EQ(st["files"], 2);
  EXPECT_EQ(st["skipped"], Json::array({t / "node_modules"}));
  EXPECT_EQ(st["error"], "");
  EXPECT_EQ(st["unreadable"], 0);
  EXPECT_EQ(st["wasted"], 3000);
  ASSERT_EQ(st["groups"].size(), 1u);
  const Json& g = st["groups"][0];
  EXPECT_EQ(g.dump(),
            Json({{"id", 1},
                  {"size", 3000},
                  {"hash", sha(c)},
                  {"files", Json::array({toJson(toFileInfo(ScanFile{a, "a & b.txt", t.path(), 3000, 1000, {}})),
                                         toJson(toFileInfo(ScanFile{b, "b.txt", t / "sub", 3000, 2000, {}}))})}})
                .dump());

  // Without duplicates the finished scan's groups list is null.
  TempDir u;
  u.file("only", "x");
  body["path"] = u.path();
  ASSERT_TRUE(hScanStart(*app, {body.dump(), {}}).err.ok());
  waitForEnd(*app);
  Json st2 = replyValue(hScanStatus(*app, {}));
  EXPECT_EQ(st2["phase"], "done");
  EXPECT_TRUE(st2["groups"].is_null());
  EXPECT_EQ(st2["skipped"], Json::array());
  EXPECT_EQ(st2["wasted"], 0);
}

}  // namespace
}  // namespace halvo
