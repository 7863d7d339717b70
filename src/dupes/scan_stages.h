// How the duplicate scan finds its groups, one stage after the other:
//
//   list            walk the tree; keep every file above the minimum size,
//                   and the pictures for the look-alike stage
//   group by size   only files that share their exact size can be copies;
//                   a file listed under several names counts once
//   quick pass      hash each candidate's first and last 64 KiB (up to
//                   128 KiB that is the whole content: those groups are done)
//   full pass       where quick hashes of larger files collide, hash the
//                   whole content, going on from the head already read
//   pictures        pictures that look alike fold the exact groups they
//                   belong to into look-alike groups
//   group and order biggest saving first, each group's copy to keep first,
//                   look-alike groups ahead of the exact ones
//
// Both passes take the hashes the cache remembers for unchanged files.
// Each stage is a function with plain data in and out; the scan's counters
// and its stop flag are lent to it (ScanProgress). ScanJob (scan_job.h) runs
// the stages in order on its background task and publishes the result.
// No stage takes a lock; the hashers write their results by index, each
// index by exactly one hasher.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dupes/hash_cache.h"
#include "dupes/hash_file.h"
#include "files/fileinfo.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "util/err.h"

namespace halvo {

class PicCache;

// One group of duplicates: byte-identical files (or, with look, pictures that
// look alike), the copy to keep first.
struct DupGroup {
  int id = 0;         // 1-based position in the published list
  int64_t size = 0;   // common size (look-alike: size of the first file)
  std::string hash;   // SHA-256 of the whole content; empty for look-alike
  bool look = false;  // left out of the JSON when false
  std::vector<FileInfo> files;
};

struct ScanOptions {
  bool skipSystem = false;                     // leave system folders and files out
  int64_t minSize = 0;                         // only files larger than this are compared
  bool look = true;                            // also group pictures that look alike
  bool batchedReads = true;                    // small files read in batches where the system can
  const platform::Volumes* volumes = nullptr;  // for the walker's folder tests
  PicCache* picCache = nullptr;                // fingerprints kept between scans; null: none
  // The folder of the exact-hash cache (the data folder); empty: no cache.
  std::string hashCacheDir;
  // How long before the scan's start a file's last change must lie for its
  // hash to be remembered.
  int64_t cacheSettleNs = kHashCacheSettleNs;
  // Whether hashes of files on the volume holding a path may be remembered;
  // null: decided by cacheableVolume below.
  std::function<bool(const std::string& path)> cacheableVolume;
  // Receives the scan's log lines (a damaged cache file); may be empty.
  std::function<void(const std::string&)> log;
};

// Remote volumes never; others by their file system type (cacheableFileSystem).
bool cacheableVolume(const platform::Volumes* volumes, const std::string& path);

// What one scan has counted so far. The stages change each member by one
// atomic add or store while the status reply reads them.
struct ScanCounters {
  std::atomic<int64_t> files{0};        // listed; a file's second names taken off once found
  std::atomic<int64_t> bytes{0};        // their sizes
  std::atomic<int64_t> toHash{0};       // candidates of the quick and the full pass
  std::atomic<int64_t> hashed{0};       // of those, checked (a cache answer too)
  std::atomic<int64_t> hashedBytes{0};  // read by the hashers
  std::atomic<int64_t> errors{0};       // files that could not be checked
  std::atomic<int64_t> unreadable{0};   // folders that could not be read
  std::atomic<int64_t> picTotal{0};     // pictures to fingerprint
  std::atomic<int64_t> picDone{0};      // fingerprinted, cache hits included
  // How the pictures were fingerprinted (cache hits count in none of the
  // first three), and how many could not be.
  std::atomic<int64_t> picThumb{0};
  std::atomic<int64_t> picDc{0};
  std::atomic<int64_t> picFull{0};
  std::atomic<int64_t> picFailed{0};
};

// What a running scan lends each stage, as each hash is lent a HashProgress:
// the counters it advances and the stop flag it reads between files.
struct ScanProgress {
  ScanCounters& counts;
  const std::atomic<bool>& cancel;
};

// Keeping order of an exact group: older first, then shorter path, then the
// byte-wise smaller path. Stable.
void sortKeepFirst(std::vector<FileInfo>& files);
// Hashers per pass. Reading plainly, a hasher waits on each read: twice the
// processors, at least 4, at most 12, keep the disk busy. With reads in
// batches the depth comes from the batches: one hasher per processor (at
// least 2, at most 16) keeps the processors busy without crowding them.
int hasherCount(int cpus, bool batchedReads = false);
// Hashers once a batched pass reaches its files above the batch size, which
// are read plainly: on a cold disk reads in flight are what count, while the
// processors hash little per read. Four per processor, at least 8, at most 32.
int largeFileHasherCount(int cpus);
// The bytes that removing every copy but the first would free.
int64_t wastedOf(const DupGroup& g);

// A listed file as the scan keeps it between stages. The strings live in the
// Listing that made it (or with whoever built the record).
struct ScanFile {
  std::string_view path, name, dir;
  int64_t size = 0;
  int64_t mtime = 0;
  platform::FileId id;
  int64_t mtimeNs = 0;  // as in FileInfo
  int64_t ctimeNs = 0;
};

FileInfo toFileInfo(const ScanFile& f);

// What the listing stage keeps: every file above the minimum size (bySize,
// kept as one list that the next stage orders by size). Strings sit in large
// shared chunks, so a file costs a small record plus its path.
// sameFileNames and sameFileBytes count the second names of files (hard
// links, a folder mounted twice) that sizeCandidates left out.
class Listing {
 public:
  Listing() = default;
  Listing(Listing&&) = default;
  Listing& operator=(Listing&&) = default;

  // Copies a walker record in.
  void add(const FileInfo& f);
  std::deque<ScanFile> bySize;
  // Pictures of at least 4096 bytes for the pictures stage, whatever the
  // minimum size; only collected when that stage is on.
  std::vector<FileInfo> pics;
  int64_t sameFileNames = 0;
  int64_t sameFileBytes = 0;

 private:
  std::string_view keep(std::string_view s);
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;  // bytes used of the last chunk
  size_t cap_ = 0;   // size of the last chunk
  std::string_view lastDir_;
};

// Called with each folder the walk leaves out; may be empty.
using OnSkipped = std::function<void(const std::string& folder)>;

// Lists the root, counting files and bytes, and passes each skipped folder
// to onSkipped. A file whose path is not valid UTF-8 counts as an error and
// is kept out: the page could not name it exactly, and the text it would
// send back may be another file's real name.
// Returns the walker's error (Cancelled or ok).
Err listFiles(const std::string& root, const ScanOptions& opt, ScanProgress progress, Listing& out,
              const OnSkipped& onSkipped = {});
// Every file that shares its exact size with another file, in size order;
// empties the listing's table (its strings stay alive in the listing). A
// file listed under several names is one file: only its shortest name (then
// the byte-wise smallest) stays, the others are counted in the listing.
std::vector<ScanFile> sizeCandidates(Listing& listing);
// A candidate's hash from one pass; kept as bytes, since a pass holds one
// per candidate.
struct PassHash {
  Sha256::Digest digest{};
  bool ok = false;       // false where hashing failed or was cancelled
  bool hasHead = false;  // heads[head] holds the state after the head
  int32_t head = -1;     // quick pass above kQuickSpan: a slot in PassHashes::heads
};
// A pass's hashes by candidate index. The head states sit apart, one per
// candidate above kQuickSpan: most candidates are small, and a pass holds one
// record per candidate.
struct PassHashes : std::vector<PassHash> {
  std::vector<Sha256State> heads;
  const Sha256State* headOf(size_t i) const {
    const PassHash& h = (*this)[i];
    return h.hasHead ? &heads[static_cast<size_t>(h.head)] : nullptr;
  }
};
// Where each candidate of a full pass goes on from (by index); empty where
// its head was not hashed by this scan.
using PassHeads = std::vector<std::optional<HashResume>>;
// One hashing pass over the candidates on the hashers; each candidate's hash
// by index. Counts each file checked in `hashed` (a hash cut short by Stop
// is not), each failure in `errors` and the bytes read in `hashedBytes`.
// A full pass given `heads` (by index, as splitQuick keeps them) goes on
// from them instead of hashing each file's head again.
PassHashes hashPass(ScanProgress progress, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads = true,
                    const PassHeads* heads = nullptr);

// One scan's use of the exact-hash cache: which candidates it may answer or
// remember, under which keys, and the entries read for them.
class ScanCache {
 public:
  // Decides each candidate volume and reads the cache file's entries of the candidates.
  ScanCache(const ScanOptions& opt, int64_t startedMs, const std::vector<ScanFile>& cands);
  // The key of a candidate; empty where its volume is not cached or its
  // state is not fully known.
  std::optional<HashKey> keyOf(const ScanFile& f) const;
  // True when the candidate last changed long enough before the scan for its
  // hash to be remembered.
  bool settled(const ScanFile& f) const { return f.ctimeNs < settleBefore_; }
  HashCache cache;

 private:
  std::vector<std::pair<uint64_t, bool>> volumes_;  // volume id, cached
  int64_t settleBefore_;
};

// A pass that takes the hashes the cache holds for unchanged candidates (each
// counted in `hashed`, with no bytes read) and hashes the others on the
// hashers, remembering their hashes. Results equal hashPass's. A null cache
// hashes every candidate.
PassHashes cachedPass(ScanProgress progress, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
                      ScanCache* cache, const PassHeads* heads = nullptr);

struct QuickSplit {
  std::vector<DupGroup> groups;    // finished: whole content was hashed
  std::vector<ScanFile> fullPass;  // quick hashes collide above 128 KiB
  PassHeads heads;                 // for each of fullPass, where its full hash goes on from
};
// Groups the quick pass's results by (size, hash).
QuickSplit splitQuick(const std::vector<ScanFile>& cands, const PassHashes& hashes);
// Groups the full pass's results by (size, hash).
std::vector<DupGroup> groupFull(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes);
// Both passes over the candidates (freed once the quick pass is done), the
// cache in the data folder answering where it can and keeping what was
// hashed, also when the scan was stopped. Adds the full pass's files to
// `toHash`. Returns the exact groups, not yet ordered. The candidates'
// strings must outlive the call; the groups own their copies.
std::vector<DupGroup> exactGroups(ScanProgress progress, const ScanOptions& opt, int64_t startedMs,
                                  std::vector<ScanFile> cands);
// Keeps one name per file among the listed pictures (the shortest path, then
// the byte-wise smallest): two names of one file are no two pictures.
void oneNamePerPicture(std::vector<FileInfo>& pics);
// The pictures stage: folds the exact groups whose pictures look alike into
// look-alike groups, ordered for publishing and put ahead of the exact
// groups left; the exact groups are kept in their order. Returns the
// look-alike groups' wasted bytes.
int64_t foldLookAlike(ScanProgress progress, PicCache* picCache, const std::vector<FileInfo>& pics,
                      std::vector<DupGroup>& exact, std::vector<DupGroup>& looks);

// Orders groups and their files for publishing; returns wasted.
int64_t orderGroups(std::vector<DupGroup>& exact);
// The groups as a scan publishes them, and the bytes they waste.
struct ScanResult {
  std::vector<DupGroup> groups;
  int64_t wasted = 0;
};
// The look-alike groups (already ordered, `looksWasted` their waste) ahead of
// the exact groups, which are ordered here (orderGroups); ids number the
// list from 1.
ScanResult publishOrder(std::vector<DupGroup> looks, int64_t looksWasted, std::vector<DupGroup> exact);

}  // namespace halvo
