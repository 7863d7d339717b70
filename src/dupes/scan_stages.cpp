#include "dupes/scan_stages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "files/kinds.h"
#include "files/walker.h"
#include "pictures/jpeg_head.h"
#include "pictures/look_alike.h"
#include "util/codec.h"

namespace halvo {

namespace {

constexpr size_t kChunk = 256 * 1024;
// Smaller pictures are icons and the like, not photos.
constexpr int64_t kMinPictureSize = 4096;

// Candidate positions with a hash, ordered by (size, hash).
std::vector<size_t> byKey(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes) {
  std::vector<size_t> idx;
  idx.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i)
    if (hashes[i].ok) idx.push_back(i);
  std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    if (cands[a].size != cands[b].size) return cands[a].size < cands[b].size;
    if (hashes[a].digest != hashes[b].digest) return hashes[a].digest < hashes[b].digest;
    return a < b;  // candidate order within a key
  });
  return idx;
}

// Calls fn(first, last) for every run of at least 2 equal keys in idx.
template <class Fn>
void eachKeyRun(const std::vector<size_t>& idx, const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes,
                Fn fn) {
  size_t i = 0;
  while (i < idx.size()) {
    size_t j = i + 1;
    while (j < idx.size() && cands[idx[j]].size == cands[idx[i]].size && hashes[idx[j]].digest == hashes[idx[i]].digest)
      ++j;
    if (j - i >= 2) fn(i, j);
    i = j;
  }
}

DupGroup makeGroup(const std::vector<ScanFile>& cands, const std::vector<size_t>& idx, size_t first, size_t last,
                   const Sha256::Digest& hash) {
  DupGroup g;
  g.size = cands[idx[first]].size;
  g.hash = toHex(hash);
  g.files.reserve(last - first);
  for (size_t k = first; k < last; ++k) g.files.push_back(toFileInfo(cands[idx[k]]));
  return g;
}

// The names of one file side by side, the shortest path first, then the
// byte-wise smallest: whichever name is kept, the walk's order never decides.
template <class F>
bool fileThenName(const F& x, const F& y) {
  if (x.id.known != y.id.known) return x.id.known < y.id.known;
  if (x.id.volume != y.id.volume) return x.id.volume < y.id.volume;
  if (x.id.index != y.id.index) return x.id.index < y.id.index;
  if (x.path.size() != y.path.size()) return x.path.size() < y.path.size();
  return x.path < y.path;
}

// Among files of one size (positions in `all`, in listing order), keeps one
// name per file: the shortest path, then the byte-wise smallest, so the
// choice does not depend on the order the walk found them in. Counts the
// names it drops in the listing.
void keepOneNamePerFile(const std::deque<ScanFile>& all, std::vector<size_t>& run, std::vector<size_t>& byFile,
                        Listing& listing) {
  // Most runs are two different files: nothing to drop, nothing to order.
  if (run.size() == 2 && !platform::sameFile(all[run[0]].id, all[run[1]].id)) return;
  byFile = run;
  std::sort(byFile.begin(), byFile.end(), [&](size_t a, size_t b) { return fileThenName(all[a], all[b]); });
  std::vector<size_t> dropped;
  for (size_t k = 1; k < byFile.size(); ++k)
    if (platform::sameFile(all[byFile[k]].id, all[byFile[k - 1]].id)) dropped.push_back(byFile[k]);
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  std::erase_if(run, [&](size_t k) { return std::binary_search(dropped.begin(), dropped.end(), k); });
  listing.sameFileNames += static_cast<int64_t>(dropped.size());
  for (size_t k : dropped) listing.sameFileBytes += all[k].size;
}

// One pass's hashers and what they share. Hashers take neighbouring
// candidates: they are in size order, so mostly of one size, and two files
// are hashed side by side on the SHA-256 engine faster than one after the
// other. Small files go in runs, read many at a time; larger ones two at a
// time, so no hasher holds a long run of them. Each result is written by
// index, each index by the one hasher that took it.
class PassHashers {
 private:
  // What one hasher keeps for its batches of small files.
  struct SmallBatch {
    std::unique_ptr<BatchHasher> hasher;  // made on the first small file
    std::array<SmallFile, kBatchFiles> files;
    std::array<FileHash, kBatchFiles> hashes;
  };

 public:
  PassHashers(ScanProgress progress, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
              const PassHeads* heads, PassHashes& out)
      : counts_(progress.counts),
        cancel_(progress.cancel),
        cands_(cands),
        mode_(mode),
        batchedReads_(batchedReads),
        heads_(heads),
        out_(out),
        n_(static_cast<int64_t>(cands.size())) {
    while (smallEnd_ < n_ && small(smallEnd_)) ++smallEnd_;
    smallTaken_.store(smallEnd_ == 0);
  }

  bool small(int64_t i) const { return cands_[static_cast<size_t>(i)].size <= kBatchMax; }
  // The end of the run of small files at the start.
  int64_t smallEnd() const { return smallEnd_; }

  // One hasher: hashes what it takes until nothing is left or Stop.
  void run() {
    SmallBatch batch;
    int64_t i = 0;
    int64_t end = 0;
    while (take(i, end)) {
      if (small(i)) i = hashSmall(batch, i, end);
      for (; i + 1 < end; i += 2) {
        const auto a = static_cast<size_t>(i);
        const ScanFile& x = cands_[a];
        const ScanFile& y = cands_[a + 1];
        auto pair = hashFilePair(std::string(x.path), x.size, std::string(y.path), y.size, mode_, hashProgress(),
                                 resumeOf(a), resumeOf(a + 1));
        record(a, pair[0]);
        record(a + 1, pair[1]);
      }
      if (i < end) {
        const auto a = static_cast<size_t>(i);
        record(a, hashFile(std::string(cands_[a].path), cands_[a].size, mode_, hashProgress(), resumeOf(a)));
      }
    }
  }
  // A hasher for the files above the batch size: it starts once the small
  // files are all handed out.
  void runLate() {
    smallTaken_.wait(false);
    run();
  }
  // Lets the late hashers go whether or not the small files were handed out.
  void releaseLate() {
    smallTaken_.store(true);
    smallTaken_.notify_all();
  }

 private:
  HashProgress hashProgress() const { return {&cancel_, &counts_.hashedBytes}; }

  // Takes the next candidates [i, end); false once none are left or Stop.
  bool take(int64_t& i, int64_t& end) {
    if (cancel_.load(std::memory_order_relaxed)) return false;
    i = next_.load(std::memory_order_relaxed);
    do {
      if (i >= n_) return false;
      end = std::min<int64_t>(n_, i + (small(i) ? static_cast<int64_t>(kBatchFiles) : 2));
    } while (!next_.compare_exchange_weak(i, end, std::memory_order_relaxed));
    if (end >= smallEnd_ && !smallTaken_.load(std::memory_order_relaxed)) releaseLate();
    return true;
  }

  // Hashes the small files from i on in one batch; returns where they end.
  int64_t hashSmall(SmallBatch& batch, int64_t i, int64_t end) {
    if (!batch.hasher) batch.hasher = std::make_unique<BatchHasher>(batchedReads_);
    size_t count = 0;
    for (int64_t k = i; k < end && small(k); ++k, ++count)
      batch.files[count] = SmallFile{cands_[static_cast<size_t>(k)].path, cands_[static_cast<size_t>(k)].size};
    batch.hasher->hash(std::span(batch.files.data(), count), std::span(batch.hashes.data(), count), hashProgress());
    for (size_t k = 0; k < count; ++k) record(static_cast<size_t>(i) + k, batch.hashes[k]);
    return i + static_cast<int64_t>(count);
  }

  void record(size_t i, const FileHash& h) {
    // A hash cut short by Stop is no failure of the file.
    if (!h.err.ok() && !h.err.is(ErrKind::Cancelled)) counts_.errors.fetch_add(1, std::memory_order_relaxed);
    if (!h.err.is(ErrKind::Cancelled)) counts_.hashed.fetch_add(1, std::memory_order_relaxed);
    if (!h.err.ok()) return;
    PassHash& o = out_[i];
    o.digest = h.digest;
    o.ok = true;
    if (h.head && o.head >= 0) {
      out_.heads[static_cast<size_t>(o.head)] = *h.head;
      o.hasHead = true;
    }
  }

  const HashResume* resumeOf(size_t i) const {
    return heads_ && i < heads_->size() && (*heads_)[i] ? &*(*heads_)[i] : nullptr;
  }

  ScanCounters& counts_;
  const std::atomic<bool>& cancel_;
  const std::vector<ScanFile>& cands_;
  const HashMode mode_;
  const bool batchedReads_;
  const PassHeads* const heads_;
  PassHashes& out_;
  const int64_t n_;
  int64_t smallEnd_ = 0;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> smallTaken_{false};  // the small files are all handed out
};

}  // namespace

int64_t wastedOf(const DupGroup& g) {
  if (g.files.size() < 2) return 0;
  if (!g.look) return g.size * static_cast<int64_t>(g.files.size() - 1);
  int64_t sum = 0;
  for (size_t i = 1; i < g.files.size(); ++i) sum += g.files[i].size;
  return sum;
}

void sortKeepFirst(std::vector<FileInfo>& files) {
  std::stable_sort(files.begin(), files.end(), [](const FileInfo& a, const FileInfo& b) {
    if (a.mtime != b.mtime) return a.mtime < b.mtime;
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    return a.path < b.path;  // char_traits compares bytes as unsigned
  });
}

int hasherCount(int cpus, bool batchedReads) {
  return batchedReads ? std::clamp(cpus, 2, 16) : std::clamp(2 * cpus, 4, 12);
}

int largeFileHasherCount(int cpus) { return std::clamp(4 * cpus, 8, 32); }

FileInfo toFileInfo(const ScanFile& f) {
  FileInfo fi;
  fi.path = std::string(f.path);
  fi.name = std::string(f.name);
  fi.dir = std::string(f.dir);
  fi.size = f.size;
  fi.mtime = f.mtime;
  fi.kind = kindOf(f.name);
  fi.id = f.id;
  fi.mtimeNs = f.mtimeNs;
  fi.ctimeNs = f.ctimeNs;
  return fi;
}

// ---- Listing ----

std::string_view Listing::keep(std::string_view s) {
  if (s.empty()) return {};
  if (chunks_.empty() || cap_ - used_ < s.size()) {
    size_t cap = std::max(kChunk, s.size());
    chunks_.push_back(std::unique_ptr<char[]>(new char[cap]));
    cap_ = cap;
    used_ = 0;
  }
  char* p = chunks_.back().get() + used_;
  std::memcpy(p, s.data(), s.size());
  used_ += s.size();
  return {p, s.size()};
}

void Listing::add(const FileInfo& f) {
  ScanFile s;
  s.path = keep(f.path);
  // The name is the path's last element; share its bytes when it is.
  if (s.path.size() >= f.name.size() && s.path.substr(s.path.size() - f.name.size()) == f.name)
    s.name = s.path.substr(s.path.size() - f.name.size());
  else
    s.name = keep(f.name);
  // A folder's files arrive together, so one copy of its path serves them all.
  if (lastDir_.data() == nullptr || lastDir_ != f.dir) lastDir_ = keep(f.dir);
  s.dir = lastDir_;
  s.size = f.size;
  s.mtime = f.mtime;
  s.id = f.id;
  s.mtimeNs = f.mtimeNs;
  s.ctimeNs = f.ctimeNs;
  bySize.push_back(s);
}

// ---- stages ----

Err listFiles(const std::string& root, const ScanOptions& opt, ScanProgress progress, Listing& out,
              const OnSkipped& onSkipped) {
  // The walker serialises these callbacks, so `out` needs no lock of its own.
  ScanCounters& counts = progress.counts;
  const int64_t minSize = opt.minSize;
  const bool look = opt.look;
  auto onFile = [&counts, &out, minSize, look](const FileInfo& f) {
    counts.files.fetch_add(1, std::memory_order_relaxed);
    counts.bytes.fetch_add(f.size, std::memory_order_relaxed);
    if (!isValidUtf8(f.path)) {
      counts.errors.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (look && f.size >= kMinPictureSize && isPicture(f.name)) out.pics.push_back(f);
    if (f.size > minSize) out.add(f);
  };
  WalkOptions w;
  w.skipSystem = opt.skipSystem;
  w.volumes = opt.volumes;
  w.cancel = &progress.cancel;
  w.unreadable = &counts.unreadable;
  return walkFiles(root, w, onSkipped, onFile);
}

std::vector<ScanFile> sizeCandidates(Listing& listing) {
  auto& all = listing.bySize;
  // Order small (size, position) keys rather than the records themselves.
  std::vector<std::pair<int64_t, size_t>> keys(all.size());
  for (size_t i = 0; i < all.size(); ++i) keys[i] = {all[i].size, i};
  std::sort(keys.begin(), keys.end());
  // Room for every file that shares its size, so the records are copied once.
  size_t shared = 0;
  for (size_t i = 0, j; i < keys.size(); i = j) {
    for (j = i + 1; j < keys.size() && keys[j].first == keys[i].first;) ++j;
    if (j - i >= 2) shared += j - i;
  }
  std::vector<ScanFile> cands;
  cands.reserve(shared);
  // A large table fills in 2 MiB pages rather than thousands of small ones.
  platform::preferLargePages(cands.data(), shared * sizeof(ScanFile));
  std::vector<size_t> run, byFile;
  size_t i = 0;
  while (i < keys.size()) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j].first == keys[i].first) ++j;
    if (j - i >= 2) {
      // Every name of one file has the file's size, so they meet here.
      run.clear();
      for (size_t k = i; k < j; ++k) run.push_back(keys[k].second);
      keepOneNamePerFile(all, run, byFile, listing);
      if (run.size() >= 2)
        for (size_t k : run) cands.push_back(all[k]);
    }
    i = j;
  }
  std::deque<ScanFile>().swap(all);
  return cands;
}

PassHashes hashPass(ScanProgress progress, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
                    const PassHeads* heads) {
  PassHashes out;
  out.resize(cands.size());
  const int64_t n = static_cast<int64_t>(cands.size());
  if (mode == kQuickHash) {
    // A slot for each state a hasher may save, given out before they start.
    int32_t slots = 0;
    for (size_t i = 0; i < cands.size(); ++i)
      if (cands[i].size > kQuickSpan) out[i].head = slots++;
    out.heads.resize(static_cast<size_t>(slots));
  }
  PassHashers hashers(progress, cands, mode, batchedReads, heads, out);
  // Batches matter only where small files are many; whether the system
  // batches at all is asked once.
  bool batching = batchedReads && n > 0 && hashers.small(0) && BatchHasher(true).batched();
  // More hashers than pairs of files would only start and stop.
  const int cpus = platform::cpuCount();
  int workers = static_cast<int>(std::min<int64_t>(hasherCount(cpus, batching), (n + 1) / 2));
  // Files above the batch size are read plainly, each read waiting on the
  // disk: for them more hashers join once the small files are handed out
  // (earlier they would only crowd the processors the batches keep busy).
  const int64_t smallEnd = hashers.smallEnd();
  int late = 0;
  if (batching && smallEnd < n)
    late =
        std::max(0, static_cast<int>(std::min<int64_t>(largeFileHasherCount(cpus), (n - smallEnd + 1) / 2)) - workers);
  std::vector<std::thread> threads;
  try {
    for (int w = 1; w < workers; ++w) threads.emplace_back([&hashers] { hashers.run(); });
    for (int w = 0; w < late; ++w) threads.emplace_back([&hashers] { hashers.runLate(); });
  } catch (const std::system_error&) {
    // Out of threads: fewer hashers still finish the pass.
  }
  if (workers > 0) hashers.run();
  // Stop may end the pass before the small files are all handed out.
  hashers.releaseLate();
  for (auto& t : threads) t.join();
  return out;
}

// ---- the exact-hash cache ----

bool cacheableVolume(const platform::Volumes* volumes, const std::string& path) {
  if (volumes && volumes->driveKind(path) == platform::DriveKind::Remote) return false;
  return cacheableFileSystem(platform::volumeFormat(path).name);
}

ScanCache::ScanCache(const ScanOptions& opt, int64_t startedMs, const std::vector<ScanFile>& cands)
    : cache(opt.hashCacheDir, static_cast<uint32_t>(startedMs / 86'400'000), opt.log),
      settleBefore_(startedMs * 1'000'000 - opt.cacheSettleNs) {
  std::vector<HashKey> wanted;
  wanted.reserve(cands.size());
  for (const ScanFile& f : cands) {
    if (!f.id.known || f.ctimeNs == 0) continue;
    auto v = std::find_if(volumes_.begin(), volumes_.end(), [&](const auto& p) { return p.first == f.id.volume; });
    if (v == volumes_.end()) {
      // One look per volume: its first candidate stands for all.
      const std::string path(f.path);
      bool ok = opt.cacheableVolume ? opt.cacheableVolume(path) : cacheableVolume(opt.volumes, path);
      volumes_.emplace_back(f.id.volume, ok);
      v = volumes_.end() - 1;
    }
    if (v->second) wanted.push_back(HashKey{f.id.volume, f.id.index, f.size, f.mtimeNs, f.ctimeNs});
  }
  if (!wanted.empty()) cache.load(std::move(wanted));
}

std::optional<HashKey> ScanCache::keyOf(const ScanFile& f) const {
  if (!f.id.known || f.ctimeNs == 0) return std::nullopt;
  for (const auto& [volume, ok] : volumes_)
    if (volume == f.id.volume) {
      if (!ok) return std::nullopt;
      return HashKey{f.id.volume, f.id.index, f.size, f.mtimeNs, f.ctimeNs};
    }
  return std::nullopt;
}

PassHashes cachedPass(ScanProgress progress, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
                      ScanCache* sc, const PassHeads* heads) {
  if (!sc) return hashPass(progress, cands, mode, batchedReads, heads);
  const size_t n = cands.size();
  PassHashes out;
  out.resize(n);
  std::vector<size_t> miss;
  int64_t hits = 0;
  for (size_t i = 0; i < n; ++i) {
    auto key = sc->keyOf(cands[i]);
    const HashEntry* e = key ? sc->cache.find(*key) : nullptr;
    if (e && (mode == kQuickHash || (e->flags & HashEntry::kFull))) {
      out[i].digest = mode == kQuickHash ? e->quick : e->full;
      out[i].ok = true;
      ++hits;
    } else {
      miss.push_back(i);
    }
  }
  // A remembered hash is a file checked, with nothing read.
  progress.counts.hashed.fetch_add(hits, std::memory_order_relaxed);
  if (miss.empty()) return out;

  PassHashes got;
  if (miss.size() == n) {
    got = hashPass(progress, cands, mode, batchedReads, heads);
  } else {
    std::vector<ScanFile> sub;
    PassHeads subHeads;
    sub.reserve(miss.size());
    for (size_t i : miss) {
      sub.push_back(cands[i]);
      if (heads) subHeads.push_back(i < heads->size() ? (*heads)[i] : std::nullopt);
    }
    got = hashPass(progress, sub, mode, batchedReads, heads ? &subHeads : nullptr);
  }
  if (mode == kQuickHash) sc->cache.reserve(miss.size());
  for (size_t k = 0; k < miss.size(); ++k) {
    const size_t i = miss[k];
    out[i] = got[k];
    if (!out[i].ok || !sc->settled(cands[i])) continue;
    auto key = sc->keyOf(cands[i]);
    if (!key) continue;
    if (mode == kQuickHash) {
      sc->cache.storeQuick(*key, out[i].digest);
    } else {
      sc->cache.storeFull(*key, out[i].digest);
    }
  }
  out.heads = std::move(got.heads);  // the head slots of the files hashed
  return out;
}

QuickSplit splitQuick(const std::vector<ScanFile>& cands, const PassHashes& hashes) {
  QuickSplit out;
  auto idx = byKey(cands, hashes);
  std::vector<size_t> full;
  eachKeyRun(idx, cands, hashes, [&](size_t first, size_t last) {
    if (cands[idx[first]].size <= kQuickSpan) {
      // At this size the quick hash already covers the whole content.
      out.groups.push_back(makeGroup(cands, idx, first, last, hashes[idx[first]].digest));
    } else {
      for (size_t k = first; k < last; ++k) full.push_back(idx[k]);
    }
  });
  // Largest first, so that no hasher is left alone with a big file at the end.
  std::stable_sort(full.begin(), full.end(), [&](size_t a, size_t b) { return cands[a].size > cands[b].size; });
  for (size_t k : full) {
    out.fullPass.push_back(cands[k]);
    // A hash taken from the cache has no head: that file is read from its start.
    const Sha256State* head = hashes.headOf(k);
    out.heads.push_back(head ? std::optional(HashResume{*head, cands[k].mtime}) : std::nullopt);
  }
  return out;
}

std::vector<DupGroup> groupFull(const std::vector<ScanFile>& cands, const std::vector<PassHash>& hashes) {
  std::vector<DupGroup> out;
  auto idx = byKey(cands, hashes);
  eachKeyRun(idx, cands, hashes, [&](size_t first, size_t last) {
    out.push_back(makeGroup(cands, idx, first, last, hashes[idx[first]].digest));
  });
  return out;
}

std::vector<DupGroup> exactGroups(ScanProgress progress, const ScanOptions& opt, int64_t startedMs,
                                  std::vector<ScanFile> cands) {
  // Hashes remembered from earlier scans answer for unchanged files.
  std::optional<ScanCache> cache;
  if (!opt.hashCacheDir.empty() && !cands.empty()) cache.emplace(opt, startedMs, cands);
  ScanCache* sc = cache ? &*cache : nullptr;

  QuickSplit quick;
  {
    PassHashes hashes = cachedPass(progress, cands, kQuickHash, opt.batchedReads, sc);
    quick = splitQuick(cands, hashes);
  }
  // The candidates are freed before the full pass makes its hashes.
  std::vector<ScanFile>().swap(cands);
  std::vector<DupGroup> exact = std::move(quick.groups);

  progress.counts.toHash.fetch_add(static_cast<int64_t>(quick.fullPass.size()));
  {
    PassHashes hashes = cachedPass(progress, quick.fullPass, kFullHash, opt.batchedReads, sc, &quick.heads);
    for (auto& g : groupFull(quick.fullPass, hashes)) exact.push_back(std::move(g));
  }
  // What this scan hashed is kept for the next, also when it was stopped.
  if (sc) sc->cache.save();
  return exact;
}

int64_t orderGroups(std::vector<DupGroup>& exact) {
  // Equal wasted bytes may come in any order; the hash makes it repeatable.
  std::sort(exact.begin(), exact.end(), [&](const DupGroup& a, const DupGroup& b) {
    int64_t wa = wastedOf(a), wb = wastedOf(b);
    if (wa != wb) return wa > wb;
    return a.hash < b.hash;
  });
  int64_t wasted = 0;
  for (auto& g : exact) {
    sortKeepFirst(g.files);
    wasted += wastedOf(g);
  }
  return wasted;
}

void oneNamePerPicture(std::vector<FileInfo>& pics) {
  std::vector<size_t> order(pics.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fileThenName(pics[a], pics[b]); });
  std::vector<bool> drop(pics.size(), false);
  bool any = false;
  for (size_t k = 1; k < order.size(); ++k)
    if (platform::sameFile(pics[order[k]].id, pics[order[k - 1]].id)) drop[order[k]] = any = true;
  if (!any) return;
  size_t i = 0;
  std::erase_if(pics, [&](const FileInfo&) { return drop[i++]; });
}

int64_t foldLookAlike(ScanProgress progress, PicCache* picCache, const std::vector<FileInfo>& pics,
                      std::vector<DupGroup>& exact, std::vector<DupGroup>& looks) {
  std::vector<std::vector<FileInfo>> lists;
  lists.reserve(exact.size());
  for (const auto& g : exact) lists.push_back(g.files);
  ScanCounters& c = progress.counts;
  const PicProgress picProgress{&c.picTotal, &c.picDone,   &c.picThumb,     &c.picDc,
                                &c.picFull,  &c.picFailed, &progress.cancel};
  LookAlikeResult res = lookAlike(picProgress, picCache, pics, lists);

  // Keep the exact groups that no look-alike group took in (by first file).
  std::unordered_set<std::string> left;
  for (const auto& files : res.unfolded) left.insert(files.front().path);
  std::erase_if(exact, [&](const DupGroup& g) { return !left.contains(g.files.front().path); });

  looks.clear();
  for (auto& files : res.groups) {
    DupGroup g;
    g.size = files.front().size;
    g.look = true;
    for (auto& f : files) {
      auto it = res.facts.find(f.path);
      if (it != res.facts.end()) {
        f.w = it->second.w;
        f.h = it->second.h;
      }
    }
    g.files = std::move(files);
    looks.push_back(std::move(g));
  }
  // Biggest saving first; equal savings keep the grouping's order.
  std::stable_sort(looks.begin(), looks.end(),
                   [](const DupGroup& a, const DupGroup& b) { return wastedOf(a) > wastedOf(b); });
  int64_t wasted = 0;
  for (const auto& g : looks) wasted += wastedOf(g);
  return wasted;
}

ScanResult publishOrder(std::vector<DupGroup> looks, int64_t looksWasted, std::vector<DupGroup> exact) {
  ScanResult out;
  out.wasted = looksWasted + orderGroups(exact);
  out.groups = std::move(looks);
  for (auto& g : exact) out.groups.push_back(std::move(g));
  int id = 0;
  for (auto& g : out.groups) g.id = ++id;
  return out;
}

}  // namespace halvo
