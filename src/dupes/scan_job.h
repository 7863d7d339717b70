// The duplicate scan: a background job that lists one folder tree, narrows
// the files to those sharing an exact size, hashes them in two passes (head
// and tail, then whole content where the quick hash collides on large files)
// and publishes the groups, each with the copy to keep first.
//
// Threads and locks:
// - The current job is the job registry's scan slot; the registry's lock is
//   never held while a job's own lock is taken. Starts go through the
//   registry, which serialises the busy test and the installation.
// - A job's own lock `mu` guards phase, realRoot, skipped, groups, wasted,
//   listed, finished and error. The counters are atomics, changed without the lock by
//   one atomic add or store; the status route reads them while holding `mu`.
//   `cancel` is an atomic flag that any thread may set.
// - No lock is ever held during a file operation: the hashers and the walker
//   work without one, so a status request answers while files are read.
// - The stage functions below run on the scan's background task; the hashers
//   write their results by index, each index by exactly one hasher.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "dupes/hash_cache.h"
#include "dupes/hash_file.h"
#include "files/fileinfo.h"
#include "files/sha256.h"
#include "jobs/jobs.h"
#include "platform/platform.h"
#include "util/err.h"
#include "util/thread_annotations.h"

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

enum class ScanPhase { Listing, Hashing, Pictures, Done, Cancelled };
// The phase as the status reply names it.
const char* wireName(ScanPhase p);
// True for the phases in which the job still works.
bool workingPhase(ScanPhase p);

struct ScanOptions {
  bool skipSystem = false;  // leave system folders and files out
  int64_t minSize = 0;      // only files larger than this are compared
  bool look = true;         // also group pictures that look alike
  bool batchedReads = true; // small files read in batches where the system can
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

class ScanJob : public Job {
 public:
  static constexpr JobKind kKind = JobKind::Scan;
  JobKind kind() const override { return kKind; }
  bool working() const override;

  const std::string root;  // as the request gave it; constant
  mutable Mutex mu;        // guards the fields below that are not atomic
  ScanPhase phase GUARDED_BY(mu) = ScanPhase::Listing;
  // The root with every link resolved, as the listing began; empty when it
  // could not be resolved. Removal compares each file's folder against it.
  std::string realRoot GUARDED_BY(mu);
  std::atomic<int64_t> files{0};
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> toHash{0};
  std::atomic<int64_t> hashed{0};
  std::atomic<int64_t> hashedBytes{0};
  std::vector<std::string> skipped GUARDED_BY(mu);  // first 50 skipped folders
  std::atomic<int64_t> errors{0};      // files that could not be checked
  std::atomic<int64_t> unreadable{0};  // folders that could not be read
  std::vector<DupGroup> groups GUARDED_BY(mu);  // set when the phase becomes Done
  int64_t wasted GUARDED_BY(mu) = 0;
  const int64_t started;
  int64_t listed GUARDED_BY(mu) = 0;
  int64_t finished GUARDED_BY(mu) = 0;
  std::string error GUARDED_BY(mu);
  std::atomic<int64_t> picTotal{0};
  std::atomic<int64_t> picDone{0};
  // How the pictures were fingerprinted (cache hits count in none of the
  // first three), and how many could not be.
  std::atomic<int64_t> picThumb{0};
  std::atomic<int64_t> picDc{0};
  std::atomic<int64_t> picFull{0};
  std::atomic<int64_t> picFailed{0};

  ScanJob(std::string r, int64_t startedAt) : root(std::move(r)), started(startedAt) {}
};

inline constexpr size_t kMaxSkipped = 50;

// Sets the phase under the job lock; a final phase also sets `finished`.
void setPhase(ScanJob& job, ScanPhase phase);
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

// ---- the stages of one scan, each with plain data in and out ----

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
  // Pictures of at least 4096 bytes for the look-alike step, whatever the
  // minimum size; only collected when that step is on.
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

// Notes the root's real path, then lists the root, counting files and bytes
// and noting skipped folders. A file whose path is not valid UTF-8 counts as
// an error and is kept out: the page could not name it exactly, and the text
// it would send back may be another file's real name.
// Returns the walker's error (Cancelled or ok).
Err listFiles(ScanJob& job, const ScanOptions& opt, Listing& out);
// Every file that shares its exact size with another file; empties the
// listing's table (its strings stay alive in the listing). A file listed
// under several names is one file: only its shortest name (then the
// byte-wise smallest) stays, the others are counted in the listing.
std::vector<ScanFile> sizeCandidates(Listing& listing);
// A candidate's hash from one pass; kept as bytes, since a pass holds one
// per candidate.
struct PassHash {
  Sha256::Digest digest{};
  bool ok = false;      // false where hashing failed or was cancelled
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
// by index. A full pass given `heads` (by index, as splitQuick keeps them)
// goes on from them instead of hashing each file's head again.
PassHashes hashPass(ScanJob& job, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads = true,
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
PassHashes cachedPass(ScanJob& job, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
                      ScanCache* cache, const PassHeads* heads = nullptr);

struct QuickSplit {
  std::vector<DupGroup> groups;       // finished: whole content was hashed
  std::vector<ScanFile> fullPass;     // quick hashes collide above 128 KiB
  PassHeads heads;                    // for each of fullPass, where its full hash goes on from
};
// Groups the quick pass's results by (size, hash).
QuickSplit splitQuick(const std::vector<ScanFile>& cands, const PassHashes& hashes);
// Groups the full pass's results by (size, hash).
std::vector<DupGroup> groupFull(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes);
// Orders groups and their files for publishing; returns wasted.
int64_t orderGroups(std::vector<DupGroup>& exact);
// Keeps one name per file among the listed pictures (the shortest path, then
// the byte-wise smallest): two names of one file are no two pictures.
void oneNamePerPicture(std::vector<FileInfo>& pics);
// The look-alike step over the listed pictures: folds the exact groups that
// look alike into look-alike groups, ordered for publishing and put ahead of
// the exact groups left; the exact groups are kept in their order. Returns
// the look-alike groups' wasted bytes.
int64_t foldLookAlike(ScanJob& job, const ScanOptions& opt, const std::vector<FileInfo>& pics,
                      std::vector<DupGroup>& exact, std::vector<DupGroup>& looks);

// The whole background body of one scan.
void runScan(const std::shared_ptr<ScanJob>& job, const ScanOptions& opt);

// The status reply of a job (null: no scan yet), written as it streams.
// With a limit of 0 or more, a finished job's reply holds at most that many
// groups and `groupCount`, the number of all groups; a negative limit sends
// every group.
std::string scanStatusText(const ScanJob* job, int64_t limit = -1);

// The most groups one /api/scan/groups reply holds.
inline constexpr int64_t kGroupsPageMax = 5000;
// The finished job's groups from index `from`, at most `count`, with
// `groupCount` and the job's `started` (so a page can tell that a newer scan
// replaced the one it reads).
std::string scanGroupsText(const ScanJob* job, int64_t from, int64_t count);

// Routes.
Reply hScanStart(App& app, const Request& req);
Reply hScanStatus(App& app, const Request& req);
Reply hScanGroups(App& app, const Request& req);
Reply hScanCancel(App& app, const Request& req);

}  // namespace halvo
