// The duplicate scan: a background job that lists one folder tree, narrows
// the files to those sharing an exact size, hashes them in two passes (head
// and tail, then whole content where the quick hash collides on large files)
// and publishes the groups, each with the copy to keep first.
//
// Threads and locks:
// - The scan-job lock guards only the reference to the current job
//   (currentScan / replaceScan). It is held just long enough to read or
//   replace that reference, never while a job's own lock is taken.
// - A job's own lock `mu` guards root, phase, skipped, groups, wasted, listed,
//   finished and error. The counters are atomics, changed without the lock by
//   one atomic add or store; the status route reads them while holding `mu`.
//   `cancel` is an atomic flag that any thread may set.
// - Scan starts are serialised by a lock of their own, held across the busy
//   test and the installation of the new job.
// - No lock is ever held during a file operation: the hashers and the walker
//   work without one, so a status request answers while files are read.
// - The stage functions below run on the scan's background task; the hashers
//   write their results by index, each index by exactly one hasher.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "files/fileinfo.h"
#include "files/sha256.h"
#include "util/err.h"

namespace halvo {

// One group of duplicates: byte-identical files (or, with look, pictures that
// look alike), the copy to keep first.
struct DupGroup {
  int id = 0;         // 1-based position in the published list
  int64_t size = 0;   // common size (look-alike: size of the first file)
  std::string hash;   // SHA-256 of the whole content; empty for look-alike
  bool look = false;  // left out of the JSON when false
  std::vector<FileInfo> files;
};

Json toJson(const DupGroup& g);

struct ScanJob {
  std::mutex mu;  // guards the non-atomic fields
  std::string root;
  std::string phase = "listing";
  std::atomic<int64_t> files{0};
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> toHash{0};
  std::atomic<int64_t> hashed{0};
  std::atomic<int64_t> hashedBytes{0};
  std::vector<std::string> skipped;  // first 50 skipped folders
  std::atomic<int64_t> errors{0};
  std::vector<DupGroup> groups;  // set when the phase becomes "done"
  int64_t wasted = 0;
  int64_t started = 0;
  int64_t listed = 0;
  int64_t finished = 0;
  std::string error;
  std::atomic<int64_t> picTotal{0};
  std::atomic<int64_t> picDone{0};
  std::atomic<bool> cancel{false};
};

inline constexpr size_t kMaxSkipped = 50;

// The current job (null before the first scan).
std::shared_ptr<ScanJob> currentScan();
// Makes job the current one; the previous one is dropped.
void replaceScan(std::shared_ptr<ScanJob> job);

// True for "listing", "hashing" and "pictures".
bool workingPhase(const std::string& phase);
// Sets the phase under the job lock; a final phase also sets `finished`.
void setPhase(ScanJob& job, const std::string& phase);
// Keeping order of an exact group: older first, then shorter path, then the
// byte-wise smaller path. Stable.
void sortKeepFirst(std::vector<FileInfo>& files);
// Hashers per pass: twice the processors, at least 4, at most 12.
int hasherCount(int cpus);

// ---- the stages of one scan, each with plain data in and out ----

// A listed file as the scan keeps it between stages. The strings live in the
// Listing that made it (or with whoever built the record).
struct ScanFile {
  std::string_view path, name, dir;
  int64_t size = 0;
  int64_t mtime = 0;
};

FileInfo toFileInfo(const ScanFile& f);

// What the listing stage keeps: every file above the minimum size (bySize,
// kept as one list that the next stage orders by size). Strings sit in large
// shared chunks, so a file costs a small record plus its path.
class Listing {
 public:
  Listing() = default;
  Listing(Listing&&) = default;
  Listing& operator=(Listing&&) = default;

  // Copies a walker record in.
  void add(const FileInfo& f);
  std::deque<ScanFile> bySize;

 private:
  std::string_view keep(std::string_view s);
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;  // bytes used of the last chunk
  size_t cap_ = 0;   // size of the last chunk
  std::string_view lastDir_;
};

// Lists the job's root, counting files and bytes and noting skipped folders.
// Returns the walker's error ("cancelled" or ok).
Err listFiles(ScanJob& job, bool skipSystem, int64_t minSize, Listing& out);
// Every file that shares its exact size with another; empties the listing's
// table (its strings stay alive in the listing).
std::vector<ScanFile> sizeCandidates(Listing& listing);
// A candidate's hash from one pass; kept as bytes, since a pass holds one
// per candidate.
struct PassHash {
  Sha256::Digest digest{};
  bool ok = false;  // false where hashing failed or was cancelled
};
// One hashing pass over the candidates on the hashers; each candidate's hash
// by index.
std::vector<PassHash> hashPass(ScanJob& job, const std::vector<ScanFile>& cands, int mode);

struct QuickSplit {
  std::vector<DupGroup> groups;       // finished: whole content was hashed
  std::vector<ScanFile> fullPass;     // quick hashes collide above 128 KiB
};
// Groups the quick pass's results by (size, hash).
QuickSplit splitQuick(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes);
// Groups the full pass's results by (size, hash).
std::vector<DupGroup> groupFull(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes);
// Orders groups and their files for publishing, numbers them; returns wasted.
int64_t orderGroups(std::vector<DupGroup>& exact);

// The whole background body of one scan.
void runScan(const std::shared_ptr<ScanJob>& job, bool skipSystem, int64_t minSize, bool look);

// Routes.
Reply hScanStart(const Request& req);
Reply hScanStatus(const Request& req);
Reply hScanCancel(const Request& req);

}  // namespace halvo
