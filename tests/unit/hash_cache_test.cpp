#include "dupes/hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "dupes/scan_job.h"
#include "files/sha256.h"
#include "pictures/byte_source.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::TempDir;

constexpr uint32_t kToday = 20'000;

std::string bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

Sha256::Digest digestOf(uint8_t seed) {
  Sha256::Digest d{};
  d.fill(seed);
  return d;
}

HashKey key(uint64_t index, int64_t size = 100) { return HashKey{7, index, size, 1'000'000'123, 2'000'000'456}; }

std::string readAll(const std::string& path) {
  auto r = platform::readFile(path);
  return r.ok() ? r.value : std::string();
}

void writeAll(const std::string& path, const std::string& text) {
  auto f = platform::File::createTruncate(path);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.value.writeAll(text.data(), text.size()).ok());
  ASSERT_TRUE(f.value.close().ok());
}

// A cache file with these entries as the writer lays them out (in the order
// given, which need not be key order), with a correct checksum.
std::string fileOf(const std::vector<HashEntry>& entries) {
  std::string out = "HALVOHC1";
  uint64_t n = entries.size();
  out.append(reinterpret_cast<const char*>(&n), 8);
  for (const auto& e : entries) {
    unsigned char rec[kHashCacheRecord];
    encodeHashEntry(e, rec);
    out.append(reinterpret_cast<const char*>(rec), sizeof rec);
  }
  uint64_t sum =
      hashCacheChecksum(kHashCacheChecksumSeed, reinterpret_cast<const unsigned char*>(out.data()), out.size());
  out.append(reinterpret_cast<const char*>(&sum), 8);
  return out;
}

HashEntry entry(uint64_t index, uint8_t quick, uint32_t day = kToday) {
  HashEntry e;
  e.key = key(index);
  e.seenDay = day;
  e.flags = HashEntry::kQuick;
  e.quick = digestOf(quick);
  return e;
}

// ---- the file ----

TEST(HashCacheFile, SavedEntriesComeBackOnlyForTheirExactKeys) {
  TempDir t;
  {
    HashCache c(t.path(), kToday, {});
    c.load({});
    c.storeQuick(key(2), digestOf(2));
    c.storeQuick(key(1, 300000), digestOf(1));
    c.storeFull(key(1, 300000), digestOf(11));
    c.save();
  }
  EXPECT_EQ(readAll(t / kHashCacheName).size(), kHashCacheHeader + 2 * kHashCacheRecord + kHashCacheTrailer);

  // Every part of the key tells files apart: one field off is a miss.
  struct Case {
    const char* what;
    HashKey k;
    bool hit;
  };
  HashKey base = key(2);
  HashKey otherVolume = base, otherFile = base, otherSize = base, otherMtime = base, otherCtime = base;
  otherVolume.volume = 8;
  otherFile.index = 3;
  otherSize.size = 101;
  otherMtime.mtimeNs += 1;
  otherCtime.ctimeNs += 1;
  const Case cases[] = {{"same", base, true},
                        {"another volume", otherVolume, false},
                        {"another file id", otherFile, false},
                        {"another size", otherSize, false},
                        {"mtime 1 ns off", otherMtime, false},
                        {"ctime 1 ns off", otherCtime, false}};
  std::vector<HashKey> wanted;
  for (const auto& c : cases) wanted.push_back(c.k);
  wanted.push_back(key(1, 300000));
  HashCache c(t.path(), kToday, {});
  c.load(wanted);
  EXPECT_TRUE(c.damage().empty());
  for (const auto& cs : cases) {
    const HashEntry* e = c.find(cs.k);
    EXPECT_EQ(e != nullptr, cs.hit) << cs.what;
    if (e) {
      EXPECT_EQ(e->quick, digestOf(2));
    }
  }
  const HashEntry* big = c.find(key(1, 300000));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->flags, HashEntry::kQuick | HashEntry::kFull);
  EXPECT_EQ(big->full, digestOf(11));
  EXPECT_FALSE(c.find(key(2))->flags & HashEntry::kFull);
}

TEST(HashCacheFile, DamagedFilesAreDiscardedWholeWithALogLineAndRewritten) {
  TempDir t;
  const std::string good = fileOf({entry(1, 1), entry(2, 2), entry(3, 3)});
  auto flipped = [&](size_t at) {
    std::string s = good;
    s[at] ^= 0x40;
    return s;
  };
  HashEntry badFlags = entry(2, 2);
  badFlags.flags = 4;
  HashEntry noCtime = entry(2, 2);
  noCtime.key.ctimeNs = 0;
  HashEntry negative = entry(2, 2);
  negative.key.size = -5;
  std::string hugeCount = good;
  uint64_t many = uint64_t(1) << 60;
  std::memcpy(hugeCount.data() + 8, &many, 8);
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, kHashCacheHeader)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"one bit of a hash flipped", flipped(kHashCacheHeader + kHashCacheRecord + 60)},
      {"checksum flipped", flipped(good.size() - 3)},
      {"another magic", flipped(2)},
      {"count says more than there is", hugeCount},
      {"keys out of order, checksum right", fileOf({entry(2, 2), entry(1, 1), entry(3, 3)})},
      {"one key twice, checksum right", fileOf({entry(1, 1), entry(1, 1), entry(3, 3)})},
      {"unknown flags, checksum right", fileOf({entry(1, 1), badFlags, entry(3, 3)})},
      {"no change time, checksum right", fileOf({entry(1, 1), noCtime, entry(3, 3)})},
      {"negative size, checksum right", fileOf({negative, entry(1, 1), entry(3, 3)})},
      {"text", std::string(500, 'x')},
  };
  for (const auto& cs : cases) {
    writeAll(t / kHashCacheName, cs.file);
    std::vector<std::string> lines;
    HashCache c(t.path(), kToday, [&](const std::string& l) { lines.push_back(l); });
    c.load({key(1), key(2), key(3)});
    EXPECT_EQ(c.loaded(), 0u) << cs.what;
    EXPECT_FALSE(c.damage().empty()) << cs.what;
    ASSERT_EQ(lines.size(), 1u) << cs.what;
    EXPECT_NE(lines[0].find("hashcache.bin discarded"), std::string::npos) << lines[0];
    // The next save replaces it with a whole file of this scan's entries only.
    c.storeQuick(key(9), digestOf(9));
    c.save();
    HashCache again(t.path(), kToday, {});
    again.load({key(1), key(2), key(3), key(9)});
    EXPECT_TRUE(again.damage().empty()) << cs.what;
    EXPECT_EQ(again.loaded(), 1u) << cs.what;
    EXPECT_NE(again.find(key(9)), nullptr) << cs.what;
  }
  // The well-formed file itself is read whole.
  writeAll(t / kHashCacheName, good);
  HashCache c(t.path(), kToday, {});
  c.load({key(1), key(2), key(3)});
  EXPECT_TRUE(c.damage().empty());
  EXPECT_EQ(c.loaded(), 3u);
}

TEST(HashCacheFile, EntriesUnusedForNinetyDaysAreDroppedOthersKept) {
  TempDir t;
  writeAll(t / kHashCacheName, fileOf({entry(1, 1, kToday - 100), entry(2, 2, kToday - 10), entry(3, 3, kToday)}));
  {
    // A scan that uses none of them but adds one: the old one goes.
    HashCache c(t.path(), kToday, {});
    c.load({key(5)});
    c.storeQuick(key(5), digestOf(5));
    c.save();
  }
  HashCache c(t.path(), kToday, {});
  c.load({key(1), key(2), key(3), key(5)});
  EXPECT_EQ(c.find(key(1)), nullptr);
  ASSERT_NE(c.find(key(2)), nullptr);
  EXPECT_EQ(c.find(key(2))->seenDay, kToday - 10);  // not used by that scan: its day stays
  EXPECT_NE(c.find(key(3)), nullptr);
  EXPECT_NE(c.find(key(5)), nullptr);

  // Using an entry renews its day; a scan that changes nothing writes nothing.
  c.save();
  HashCache d(t.path(), kToday, {});
  d.load({key(2)});
  EXPECT_EQ(d.find(key(2))->seenDay, kToday);
  struct stat before {};
  ASSERT_EQ(::stat((t / kHashCacheName).c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  d.save();
  struct stat after {};
  ASSERT_EQ(::stat((t / kHashCacheName).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(HashCacheFile, FileSystemsWithStableIdsAndChangeTimesOnly) {
  for (const char* yes : {"ext4", "ext3", "xfs", "btrfs", "tmpfs", "f2fs", "NTFS"})
    EXPECT_TRUE(cacheableFileSystem(yes)) << yes;
  for (const char* no : {"vfat", "msdos", "exfat", "FAT32", "FAT", "exFAT", "ntfs3", "fuseblk", "fuse.sshfs", "nfs",
                         "nfs4", "cifs", "smb3", "9p", "overlay", "ReFS", ""})
    EXPECT_FALSE(cacheableFileSystem(no)) << no;
}

// ---- scans with the cache ----

struct Scanned {
  std::shared_ptr<ScanJob> job;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // hash, paths
};

Scanned scanWith(const std::string& root, const std::string& dataDir, bool volumeCached = true,
                 std::vector<std::string>* log = nullptr, int64_t settleNs = 50'000'000) {
  auto job = std::make_shared<ScanJob>(root, platform::nowMillis());
  ScanOptions opt;
  opt.look = false;
  opt.hashCacheDir = dataDir;
  opt.cacheSettleNs = settleNs;
  opt.cacheableVolume = [volumeCached](const std::string&) { return volumeCached; };
  if (log) opt.log = [log](const std::string& l) { log->push_back(l); };
  runScan(job, opt);
  Scanned s{job, {}};
  for (const auto& g : job->groups) {
    std::vector<std::string> paths;
    for (const auto& f : g.files) paths.push_back(f.path);
    s.groups.emplace_back(g.hash, paths);
  }
  return s;
}

// Long enough for files just written to count as settled (50 ms above).
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

void setTimeMs(const std::string& path, int64_t ms) { ASSERT_TRUE(platform::setFileTimes(path, ms).ok()); }

// Pairs of copies, each pair of its own size, some above the quick span; a
// pair of large files that collide in the quick pass but differ inside.
struct Tree {
  TempDir t;
  TempDir data;
  std::vector<std::string> files;
  int64_t total = 0;
  Tree() {
    for (int i = 0; i < 6; ++i) {
      size_t n = i < 4 ? 5000 + i : 300'000 + i;
      std::string c = bytes(n, i);
      for (int k = 1; k <= 2; ++k) add("p" + std::to_string(i) + "/" + std::to_string(k), c);
    }
    std::string head = bytes(400'000, 50), other = head;
    other[200'000] ^= 1;
    add("q/1", head);
    add("q/2", other);
    // Whole seconds: a time put back is then the same to the nanosecond.
    for (const auto& f : files) setTimeMs(f, 1'600'000'000'000);
  }
  void add(const std::string& rel, const std::string& content) {
    files.push_back(t.file(rel, content));
    total += static_cast<int64_t>(content.size());
  }
};

TEST(HashCacheScan, RescanReadsNothingAndFindsTheSameGroups) {
  Tree tr;
  settle();
  Scanned first = scanWith(tr.t.path(), tr.data.path());
  ASSERT_EQ(wireName(first.job->phase), std::string("done"));
  ASSERT_EQ(first.groups.size(), 6u);
  EXPECT_GT(first.job->counts.hashedBytes.load(), 0);
  ASSERT_FALSE(readAll(tr.data / kHashCacheName).empty());
  // Owner-only, like the rest of the data folder.
  struct stat st {};
  ASSERT_EQ(::stat((tr.data / kHashCacheName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Scanned again = scanWith(tr.t.path(), tr.data.path());
  EXPECT_EQ(again.groups, first.groups);
  // Every candidate of both passes answered from the cache, nothing read.
  EXPECT_EQ(again.job->counts.hashedBytes.load(), 0);
  EXPECT_EQ(again.job->counts.toHash.load(), first.job->counts.toHash.load());
  EXPECT_EQ(again.job->counts.hashed.load(), again.job->counts.toHash.load());
  EXPECT_EQ(again.job->counts.errors.load(), 0);
}

TEST(HashCacheScan, ChangedFilesAreHashedAgainAndGroupsMatchAScanWithoutCache) {
  Tree tr;
  settle();
  Scanned first = scanWith(tr.t.path(), tr.data.path());
  ASSERT_EQ(first.groups.size(), 6u);
  settle();  // the changes below fall in later clock ticks than the files' creation

  auto p = [&](const std::string& rel) { return tr.t / rel; };
  // p0/2: content edited in place, same size, modification time put back.
  {
    std::string c = bytes(5000, 99);
    int fd = ::open(p("p0/2").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, c.data(), c.size(), 0), static_cast<ssize_t>(c.size()));
    ::close(fd);
    setTimeMs(p("p0/2"), 1'600'000'000'000);
  }
  // p1/2: replaced by rename with other content of the same size and time.
  tr.t.file("p1/new", bytes(5001, 98));
  setTimeMs(p("p1/new"), 1'600'000'000'000);
  ASSERT_EQ(::rename(p("p1/new").c_str(), p("p1/2").c_str()), 0);
  // p2/2: truncated (its pair is left alone with its size).
  ASSERT_EQ(::truncate(p("p2/2").c_str(), 100), 0);
  // p3/2: moved to another folder, unchanged.
  tr.t.dir("moved");
  ASSERT_EQ(::rename(p("p3/2").c_str(), p("moved/2").c_str()), 0);
  // p4/2 (large): content edited in the middle, time put back: the quick hash
  // still matches its pair, the whole content does not.
  {
    int fd = ::open(p("p4/2").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "!", 1, 150'000), 1);
    ::close(fd);
    setTimeMs(p("p4/2"), 1'600'000'000'000);
  }

  Scanned cached = scanWith(tr.t.path(), tr.data.path());
  Scanned plain = scanWith(tr.t.path(), "");
  EXPECT_EQ(cached.groups, plain.groups);
  // Left: p3 (under its new name), p5, and nothing of p0, p1, p2, p4.
  ASSERT_EQ(cached.groups.size(), 2u);
  std::set<std::string> grouped;
  for (const auto& g : cached.groups)
    for (const auto& f : g.second) grouped.insert(f);
  EXPECT_EQ(grouped, (std::set<std::string>{p("p3/1"), p("moved/2"), p("p5/1"), p("p5/2")}));
  // Exactly the changed files were read: p0/2, p1/2, moved/2 whole (small);
  // p4/2 head and tail, then, its unchanged pair p4/1 coming from the cache,
  // the rest of its content after the head.
  EXPECT_EQ(cached.job->counts.hashedBytes.load(), 5000 + 5001 + 5003 + 2 * 65536 + (300'004 - 65536));
  EXPECT_EQ(cached.job->counts.hashed.load(), cached.job->counts.toHash.load());
}

TEST(HashCacheScan, VolumesNotCachedAreAlwaysReadAndNeverRemembered) {
  Tree tr;
  settle();
  Scanned first = scanWith(tr.t.path(), tr.data.path(), false);
  Scanned again = scanWith(tr.t.path(), tr.data.path(), false);
  EXPECT_EQ(again.groups, first.groups);
  EXPECT_EQ(again.job->counts.hashedBytes.load(), first.job->counts.hashedBytes.load());
  EXPECT_GT(again.job->counts.hashedBytes.load(), 0);
  EXPECT_FALSE(platform::lstatPath(tr.data / kHashCacheName).exists);
}

TEST(HashCacheScan, FilesChangedJustBeforeTheScanAreNotRemembered) {
  Tree tr;
  // Every change time lies within the last minute.
  constexpr int64_t kMinute = 60'000'000'000;
  Scanned first = scanWith(tr.t.path(), tr.data.path(), true, nullptr, kMinute);
  Scanned again = scanWith(tr.t.path(), tr.data.path(), true, nullptr, kMinute);
  EXPECT_EQ(again.groups, first.groups);
  EXPECT_EQ(again.job->counts.hashedBytes.load(), first.job->counts.hashedBytes.load());
}

TEST(HashCacheScan, ADamagedCacheIsLoggedIgnoredAndReplaced) {
  Tree tr;
  settle();
  Scanned first = scanWith(tr.t.path(), tr.data.path());
  std::string file = readAll(tr.data / kHashCacheName);
  ASSERT_FALSE(file.empty());
  file[kHashCacheHeader + 50] ^= 1;  // inside the first entry's hash
  writeAll(tr.data / kHashCacheName, file);

  std::vector<std::string> log;
  Scanned damaged = scanWith(tr.t.path(), tr.data.path(), true, &log);
  EXPECT_EQ(damaged.groups, first.groups);
  EXPECT_EQ(damaged.job->counts.hashedBytes.load(), first.job->counts.hashedBytes.load());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("checksum"), std::string::npos) << log[0];

  Scanned after = scanWith(tr.t.path(), tr.data.path());
  EXPECT_EQ(after.groups, first.groups);
  EXPECT_EQ(after.job->counts.hashedBytes.load(), 0);
}

}  // namespace
}  // namespace halvo
