#include "dupes/scan_job.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "app/app.h"
#include "app/json_writer.h"
#include "dupes/hash_file.h"
#include "files/kinds.h"
#include "files/walker.h"
#include "pictures/jpeg_head.h"
#include "pictures/look_alike.h"
#include "platform/platform.h"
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
void eachKeyRun(const std::vector<size_t>& idx, const std::vector<ScanFile>& cands,
                const std::vector<PassHash>& hashes, Fn fn) {
  size_t i = 0;
  while (i < idx.size()) {
    size_t j = i + 1;
    while (j < idx.size() && cands[idx[j]].size == cands[idx[i]].size && hashes[idx[j]].digest == hashes[idx[i]].digest) ++j;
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

// Among files of one size (positions in `all`, in listing order), keeps one
// name per file: the shortest path, then the byte-wise smallest, so the
// choice does not depend on the order the walk found them in. Counts the
// names it drops in the listing.
void keepOneNamePerFile(const std::deque<ScanFile>& all, std::vector<size_t>& run, Listing& listing) {
  std::vector<size_t> byFile(run);
  std::sort(byFile.begin(), byFile.end(), [&](size_t a, size_t b) {
    const ScanFile& x = all[a];
    const ScanFile& y = all[b];
    if (x.id.known != y.id.known) return x.id.known < y.id.known;
    if (x.id.volume != y.id.volume) return x.id.volume < y.id.volume;
    if (x.id.index != y.id.index) return x.id.index < y.id.index;
    if (x.path.size() != y.path.size()) return x.path.size() < y.path.size();
    return x.path < y.path;
  });
  std::vector<size_t> dropped;
  for (size_t k = 1; k < byFile.size(); ++k)
    if (platform::sameFile(all[byFile[k]].id, all[byFile[k - 1]].id)) dropped.push_back(byFile[k]);
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  std::erase_if(run, [&](size_t k) { return std::binary_search(dropped.begin(), dropped.end(), k); });
  listing.sameFileNames += static_cast<int64_t>(dropped.size());
  for (size_t k : dropped) listing.sameFileBytes += all[k].size;
}

}  // namespace

const char* wireName(ScanPhase p) {
  switch (p) {
    case ScanPhase::Listing: return "listing";
    case ScanPhase::Hashing: return "hashing";
    case ScanPhase::Pictures: return "pictures";
    case ScanPhase::Done: return "done";
    case ScanPhase::Cancelled: return "cancelled";
  }
  return "cancelled";
}

bool workingPhase(ScanPhase p) {
  return p == ScanPhase::Listing || p == ScanPhase::Hashing || p == ScanPhase::Pictures;
}

bool ScanJob::working() const {
  Lock lk(mu);
  return workingPhase(phase);
}

void setPhase(ScanJob& job, ScanPhase phase) {
  int64_t now = platform::nowMillis();
  Lock lk(job.mu);
  job.phase = phase;
  if (!workingPhase(phase)) job.finished = now;
}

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

Err listFiles(ScanJob& job, const ScanOptions& opt, Listing& out) {
  {
    auto real = platform::realPath(job.root);
    Lock lk(job.mu);
    job.realRoot = real.ok() ? real.value : std::string();
  }
  // The walker serialises these callbacks, so `out` needs no lock of its own.
  auto onSkip = [&job](const std::string& folder) {
    Lock lk(job.mu);
    if (job.skipped.size() < kMaxSkipped) job.skipped.push_back(folder);
  };
  const int64_t minSize = opt.minSize;
  const bool look = opt.look;
  auto onFile = [&job, &out, minSize, look](const FileInfo& f) {
    job.files.fetch_add(1, std::memory_order_relaxed);
    job.bytes.fetch_add(f.size, std::memory_order_relaxed);
    if (!isValidUtf8(f.path)) {
      job.errors.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (look && f.size >= kMinPictureSize && isPicture(f.name)) out.pics.push_back(f);
    if (f.size > minSize) out.add(f);
  };
  WalkOptions w;
  w.skipSystem = opt.skipSystem;
  w.volumes = opt.volumes;
  w.cancel = &job.cancel;
  w.unreadable = &job.unreadable;
  return walkFiles(job.root, w, onSkip, onFile);
}

std::vector<ScanFile> sizeCandidates(Listing& listing) {
  auto& all = listing.bySize;
  // Order small (size, position) keys rather than the records themselves.
  std::vector<std::pair<int64_t, size_t>> keys(all.size());
  for (size_t i = 0; i < all.size(); ++i) keys[i] = {all[i].size, i};
  std::sort(keys.begin(), keys.end());
  std::vector<ScanFile> cands;
  std::vector<size_t> run;
  size_t i = 0;
  while (i < keys.size()) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j].first == keys[i].first) ++j;
    if (j - i >= 2) {
      // Every name of one file has the file's size, so they meet here.
      run.clear();
      for (size_t k = i; k < j; ++k) run.push_back(keys[k].second);
      keepOneNamePerFile(all, run, listing);
      if (run.size() >= 2)
        for (size_t k : run) cands.push_back(all[k]);
    }
    i = j;
  }
  std::deque<ScanFile>().swap(all);
  return cands;
}

PassHashes hashPass(ScanJob& job, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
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
  // Hashers take neighbouring candidates: they are in size order, so mostly
  // of one size, and two files are hashed side by side on the SHA-256 engine
  // faster than one after the other. Small files go in runs, read many at a
  // time; larger ones two at a time, so no hasher holds a long run of them.
  std::atomic<int64_t> next{0};
  // The run of small files at the start, and whether it is all handed out.
  int64_t smallEnd = 0;
  while (smallEnd < n && cands[static_cast<size_t>(smallEnd)].size <= kBatchMax) ++smallEnd;
  std::atomic<bool> smallTaken{smallEnd == 0};
  auto record = [&](size_t i, const FileHash& h) {
    // A hash cut short by Stop is no failure of the file.
    if (!h.err.ok() && !h.err.is(ErrKind::Cancelled)) job.errors.fetch_add(1, std::memory_order_relaxed);
    if (!h.err.is(ErrKind::Cancelled)) job.hashed.fetch_add(1, std::memory_order_relaxed);
    if (!h.err.ok()) return;
    PassHash& o = out[i];
    o.digest = h.digest;
    o.ok = true;
    if (h.head && o.head >= 0) {
      out.heads[static_cast<size_t>(o.head)] = *h.head;
      o.hasHead = true;
    }
  };
  auto resumeOf = [&](size_t i) -> const HashResume* {
    return heads && i < heads->size() && (*heads)[i] ? &*(*heads)[i] : nullptr;
  };
  auto small = [&](int64_t i) { return cands[static_cast<size_t>(i)].size <= kBatchMax; };
  const HashProgress progress{&job.cancel, &job.hashedBytes};
  auto hasher = [&] {
    std::unique_ptr<BatchHasher> batch;  // made on the first small file
    std::array<SmallFile, kBatchFiles> files;
    std::array<FileHash, kBatchFiles> hashes;
    for (;;) {
      if (job.cancel.load(std::memory_order_relaxed)) return;
      int64_t i = next.load(std::memory_order_relaxed);
      int64_t end;
      do {
        if (i >= n) return;
        end = std::min<int64_t>(n, i + (small(i) ? static_cast<int64_t>(kBatchFiles) : 2));
      } while (!next.compare_exchange_weak(i, end, std::memory_order_relaxed));
      if (end >= smallEnd && !smallTaken.load(std::memory_order_relaxed)) {
        smallTaken.store(true);
        smallTaken.notify_all();
      }
      if (small(i)) {
        if (!batch) batch = std::make_unique<BatchHasher>(batchedReads);
        size_t count = 0;
        for (int64_t k = i; k < end && small(k); ++k, ++count)
          files[count] = SmallFile{cands[static_cast<size_t>(k)].path, cands[static_cast<size_t>(k)].size};
        batch->hash(std::span(files.data(), count), std::span(hashes.data(), count), progress);
        for (size_t k = 0; k < count; ++k) record(static_cast<size_t>(i) + k, hashes[k]);
        i += static_cast<int64_t>(count);
      }
      for (; i + 1 < end; i += 2) {
        const auto a = static_cast<size_t>(i);
        const ScanFile& x = cands[a];
        const ScanFile& y = cands[a + 1];
        auto pair = hashFilePair(std::string(x.path), x.size, std::string(y.path), y.size, mode, progress,
                                 resumeOf(a), resumeOf(a + 1));
        record(a, pair[0]);
        record(a + 1, pair[1]);
      }
      if (i < end) {
        const auto a = static_cast<size_t>(i);
        record(a, hashFile(std::string(cands[a].path), cands[a].size, mode, progress, resumeOf(a)));
      }
    }
  };
  // Batches matter only where small files are many; whether the system
  // batches at all is asked once.
  bool batching = batchedReads && n > 0 && small(0) && BatchHasher(true).batched();
  // More hashers than pairs of files would only start and stop.
  const int cpus = platform::cpuCount();
  int workers = static_cast<int>(std::min<int64_t>(hasherCount(cpus, batching), (n + 1) / 2));
  // Files above the batch size are read plainly, each read waiting on the
  // disk: for them more hashers join once the small files are handed out
  // (earlier they would only crowd the processors the batches keep busy).
  int late = 0;
  if (batching && smallEnd < n)
    late = std::max(0, static_cast<int>(std::min<int64_t>(largeFileHasherCount(cpus), (n - smallEnd + 1) / 2)) -
                           workers);
  auto lateHasher = [&] {
    smallTaken.wait(false);
    hasher();
  };
  std::vector<std::thread> threads;
  try {
    for (int w = 1; w < workers; ++w) threads.emplace_back(hasher);
    for (int w = 0; w < late; ++w) threads.emplace_back(lateHasher);
  } catch (const std::system_error&) {
    // Out of threads: fewer hashers still finish the pass.
  }
  if (workers > 0) hasher();
  // Stop may end the pass before the small files are all handed out.
  smallTaken.store(true);
  smallTaken.notify_all();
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

PassHashes cachedPass(ScanJob& job, const std::vector<ScanFile>& cands, HashMode mode, bool batchedReads,
                      ScanCache* sc, const PassHeads* heads) {
  if (!sc) return hashPass(job, cands, mode, batchedReads, heads);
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
  job.hashed.fetch_add(hits, std::memory_order_relaxed);
  if (miss.empty()) return out;

  PassHashes got;
  if (miss.size() == n) {
    got = hashPass(job, cands, mode, batchedReads, heads);
  } else {
    std::vector<ScanFile> sub;
    PassHeads subHeads;
    sub.reserve(miss.size());
    for (size_t i : miss) {
      sub.push_back(cands[i]);
      if (heads) subHeads.push_back(i < heads->size() ? (*heads)[i] : std::nullopt);
    }
    got = hashPass(job, sub, mode, batchedReads, heads ? &subHeads : nullptr);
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
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const FileInfo& x = pics[a];
    const FileInfo& y = pics[b];
    if (x.id.known != y.id.known) return x.id.known < y.id.known;
    if (x.id.volume != y.id.volume) return x.id.volume < y.id.volume;
    if (x.id.index != y.id.index) return x.id.index < y.id.index;
    if (x.path.size() != y.path.size()) return x.path.size() < y.path.size();
    return x.path < y.path;
  });
  std::vector<bool> drop(pics.size(), false);
  bool any = false;
  for (size_t k = 1; k < order.size(); ++k)
    if (platform::sameFile(pics[order[k]].id, pics[order[k - 1]].id)) drop[order[k]] = any = true;
  if (!any) return;
  size_t i = 0;
  std::erase_if(pics, [&](const FileInfo&) { return drop[i++]; });
}

int64_t foldLookAlike(ScanJob& job, const ScanOptions& opt, const std::vector<FileInfo>& pics,
                      std::vector<DupGroup>& exact, std::vector<DupGroup>& looks) {
  std::vector<std::vector<FileInfo>> lists;
  lists.reserve(exact.size());
  for (const auto& g : exact) lists.push_back(g.files);
  const PicProgress progress{&job.picTotal, &job.picDone, &job.picThumb, &job.picDc,
                             &job.picFull,  &job.picFailed, &job.cancel};
  LookAlikeResult res = lookAlike(progress, opt.picCache, pics, lists);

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

void runScan(const std::shared_ptr<ScanJob>& jobRef, const ScanOptions& opt) {
  ScanJob& job = *jobRef;
  std::vector<DupGroup> exact;
  std::vector<FileInfo> pics;
  int64_t wasted = 0;
  {
    // 1-2. Listing.
    Listing listing;
    Err walked = listFiles(job, opt, listing);
    if (job.cancel.load()) {
      setPhase(job, ScanPhase::Cancelled);
      return;
    }
    {
      int64_t now = platform::nowMillis();
      Lock lk(job.mu);
      job.listed = now;
      if (!walked.ok()) job.error = walked.text();
    }
    pics = std::move(listing.pics);
    oneNamePerPicture(pics);

    // 3. Candidates: files sharing their exact size. A file seen under
    // several names counts once.
    std::vector<ScanFile> cands = sizeCandidates(listing);
    // The listing's records are freed, the pass's hashes not yet made.
    platform::releaseFreedMemory();
    job.files.fetch_sub(listing.sameFileNames);
    job.bytes.fetch_sub(listing.sameFileBytes);
    job.toHash.store(static_cast<int64_t>(cands.size()));
    setPhase(job, ScanPhase::Hashing);

    // Hashes remembered from earlier scans answer for unchanged files.
    std::optional<ScanCache> cache;
    if (!opt.hashCacheDir.empty() && !cands.empty()) cache.emplace(opt, job.started, cands);
    ScanCache* sc = cache ? &*cache : nullptr;

    // 4-5. Quick pass.
    QuickSplit quick;
    {
      PassHashes hashes = cachedPass(job, cands, kQuickHash, opt.batchedReads, sc);
      quick = splitQuick(cands, hashes);
    }
    std::vector<ScanFile>().swap(cands);
    exact = std::move(quick.groups);

    // 6-7. Full pass where quick hashes of large files collide.
    job.toHash.fetch_add(static_cast<int64_t>(quick.fullPass.size()));
    {
      PassHashes hashes = cachedPass(job, quick.fullPass, kFullHash, opt.batchedReads, sc, &quick.heads);
      for (auto& g : groupFull(quick.fullPass, hashes)) exact.push_back(std::move(g));
    }
    // What this scan hashed is kept for the next, also when it was stopped.
    if (sc) sc->cache.save();
  }  // the listing's strings are no longer needed: groups own their copies

  // 8.
  if (job.cancel.load()) {
    setPhase(job, ScanPhase::Cancelled);
    return;
  }

  // 9. Look-alike pictures fold the exact groups they belong to.
  std::vector<DupGroup> looks;
  if (opt.look && !pics.empty()) {
    setPhase(job, ScanPhase::Pictures);
    wasted += foldLookAlike(job, opt, pics, exact, looks);
    if (job.cancel.load()) {
      setPhase(job, ScanPhase::Cancelled);
      return;
    }
  }

  // 10-11. Order, sum, publish: look-alike groups first.
  wasted += orderGroups(exact);
  std::vector<DupGroup> published = std::move(looks);
  for (auto& g : exact) published.push_back(std::move(g));
  int id = 0;
  for (auto& g : published) g.id = ++id;
  int64_t now = platform::nowMillis();
  Lock lk(job.mu);
  job.groups = std::move(published);
  job.wasted = wasted;
  job.phase = ScanPhase::Done;
  job.finished = now;
}

// ---- routes ----

namespace {

void writeFile(JsonWriter& w, const FileInfo& f) {
  w.beginObject();
  w.key("path").value(f.path);
  w.key("name").value(f.name);
  w.key("dir").value(f.dir);
  w.key("size").value(f.size);
  w.key("mtime").value(f.mtime);
  w.key("kind").value(f.kind);
  if (f.w != 0) w.key("w").value(f.w);
  if (f.h != 0) w.key("h").value(f.h);
  w.endObject();
}

void writeGroup(JsonWriter& w, const DupGroup& g) {
  w.beginObject();
  w.key("id").value(g.id);
  w.key("size").value(g.size);
  w.key("hash").value(g.hash);
  if (g.look) w.key("look").value(true);
  w.key("files").beginArray();
  for (const auto& f : g.files) writeFile(w, f);
  w.endArray();
  w.endObject();
}

void writeGroups(JsonWriter& w, const std::vector<DupGroup>& groups, size_t from, size_t count) {
  w.beginArray();
  for (size_t i = from; i < groups.size() && i - from < count; i++) writeGroup(w, groups[i]);
  w.endArray();
}

}  // namespace

std::string scanStatusText(const ScanJob* job, int64_t limit) {
  JsonWriter w;
  w.beginObject();
  if (!job) {
    w.key("phase").value("none");
    return w.endObject().finish();
  }
  // Built entirely under the job lock, so the counters and the groups agree.
  Lock lk(job->mu);
  w.key("root").value(job->root);
  w.key("phase").value(wireName(job->phase));
  w.key("files").value(job->files.load());
  w.key("bytes").value(job->bytes.load());
  w.key("toHash").value(job->toHash.load());
  w.key("hashed").value(job->hashed.load());
  w.key("hashedBytes").value(job->hashedBytes.load());
  w.key("now").value(platform::nowMillis());
  w.key("listed").value(job->listed);
  w.key("errors").value(job->errors.load());
  w.key("unreadable").value(job->unreadable.load());
  w.key("skipped").strings(job->skipped, false);  // made as an empty list: [] until a folder is skipped
  w.key("error").value(job->error);
  w.key("started").value(job->started);
  w.key("finished").value(job->finished);
  w.key("picTotal").value(job->picTotal.load());
  w.key("picDone").value(job->picDone.load());
  w.key("picThumb").value(job->picThumb.load());
  w.key("picDc").value(job->picDc.load());
  w.key("picFull").value(job->picFull.load());
  w.key("picFailed").value(job->picFailed.load());
  if (job->phase == ScanPhase::Done) {
    w.key("groups");
    if (job->groups.empty()) {
      w.null();  // never filled: null, as every unfilled list of a reply
    } else {
      writeGroups(w, job->groups, 0, limit < 0 ? job->groups.size() : static_cast<size_t>(limit));
    }
    w.key("wasted").value(job->wasted);
    if (limit >= 0) w.key("groupCount").value(static_cast<int64_t>(job->groups.size()));
  }
  return w.endObject().finish();
}

Reply hScanStart(App& app, const Request& req) {
  Body b = readJSON(req.body);
  ScanOptions opt;
  std::string path = b.str("path");
  opt.skipSystem = b.flag("skipSystem");
  opt.minSize = b.num("minSize");
  opt.look = b.flag("look", true);
  opt.volumes = &app.volumes();
  opt.batchedReads = !app.config().env.plainReads;
  opt.picCache = &app.picCache();
  opt.hashCacheDir = app.dataDir();
  opt.log = [&app](const std::string& line) { app.log().line(line); };
  if (!b.err().ok()) return b.err();
  if (!platform::statPath(path).isDir) return Err::of("That folder can't be opened: " + path, ErrKind::NotFound);

  auto job = std::make_shared<ScanJob>(path, platform::nowMillis());
  if (Err e = app.jobs().startIfIdle(job, "A scan is already running"); !e.ok()) return e;
  try {
    std::thread([job, opt] { runScan(job, opt); }).detach();
  } catch (const std::system_error&) {
    // Without its task the job would stay "listing" and block every later start.
    setPhase(*job, ScanPhase::Cancelled);
    return Err::of("The scan could not be started");
  }
  return okReply();
}

Reply hScanStatus(App& app, const Request& req) {
  // A page that asks for a limit takes the rest of the groups in pages
  // (/api/scan/groups): one reply of every group of a big scan takes the
  // browser seconds to read.
  // A body that cannot be read asks for no limit, as the status asked for
  // nothing before pages existed.
  Body b = readJSON(req.body);
  int64_t limit = b.has("limit") ? b.num("limit") : -1;
  if (!b.err().ok() || limit < 0) limit = -1;
  auto job = app.jobs().current<ScanJob>();
  return Reply::written(scanStatusText(job.get(), limit));
}

std::string scanGroupsText(const ScanJob* job, int64_t from, int64_t count) {
  JsonWriter w;
  w.beginObject();
  if (job) {
    Lock lk(job->mu);
    if (job->phase == ScanPhase::Done) {
      w.key("started").value(job->started);
      w.key("groupCount").value(static_cast<int64_t>(job->groups.size()));
      w.key("groups");
      writeGroups(w, job->groups, static_cast<size_t>(from), static_cast<size_t>(count));
      return w.endObject().finish();
    }
  }
  w.key("error").value("There are no scan results. Scan again.");
  return w.endObject().finish();
}

Reply hScanGroups(App& app, const Request& req) {
  Body b = readJSON(req.body);
  int64_t from = b.num("from");
  int64_t count = b.has("count") ? b.num("count") : kGroupsPageMax;
  if (!b.err().ok()) return b.err();
  if (from < 0 || count < 1 || count > kGroupsPageMax) {
    return Err::of("from must be 0 or more and count 1 to " + std::to_string(kGroupsPageMax), ErrKind::BadRequest);
  }
  auto job = app.jobs().current<ScanJob>();
  if (!job) return Err::of("There are no scan results. Scan again.", ErrKind::NotFound);
  {
    Lock lk(job->mu);
    if (job->phase != ScanPhase::Done) return Err::of("There are no scan results. Scan again.", ErrKind::NotFound);
  }
  return Reply::written(scanGroupsText(job.get(), from, count));
}

Reply hScanCancel(App& app, const Request&) {
  if (auto job = app.jobs().current<ScanJob>()) job->cancel.store(true);
  return okReply();
}

}  // namespace halvo
