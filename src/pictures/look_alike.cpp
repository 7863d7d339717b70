/*
 * Groups pictures that look alike. lookAlike keeps one picture of each exact-duplicate group, the
 * one with the smallest path; hashPictures fingerprints that list on worker threads through the
 * optional cache; groupPictures links fingerprints whose aspect ratios lie within kRatioWindow and
 * whose hashes differ in at most kMaxHashDistance bits, using a disjoint-set forest. Each linked
 * set of two or more grows back into all copies of its exact groups and is ordered by picture
 * area; exact groups that joined no set come back as unfolded.
 */
#include "pictures/look_alike.h"

#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace halvo {

namespace {

void bump(std::atomic<int64_t>* c) {
  if (c) c->fetch_add(1, std::memory_order_relaxed);
}

// Any counter pointer may be null, and bump skips a null one.
std::atomic<int64_t>* counterOf(const PicProgress& p, PicSource s) {
  switch (s) {
    case PicSource::Thumbnail: return p.fromThumb;
    case PicSource::DcImage: return p.fromDc;
    case PicSource::FullDecode: return p.fromFull;
    case PicSource::None: return p.failed;
  }
  return nullptr;
}

// A zero height gives ratio 0 instead of a division by zero.
double ratioOf(const PicInfo& p) { return p.h == 0 ? 0.0 : static_cast<double>(p.w) / p.h; }

// A disjoint-set forest with path halving.
class Forest {
 public:
  explicit Forest(size_t n) : parent_(n) {
    for (size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  size_t find(size_t x) {
    while (parent_[x] != x) {
      // Path halving: each visited node is pointed at its grandparent, shortening later finds.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(size_t a, size_t b) {
    size_t ra = find(a), rb = find(b);
    if (ra != rb) parent_[ra] = rb;
  }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

// 1 CPU gives 2 workers, 32 give 16.
int pictureWorkers(int cpus) { return std::clamp(cpus, 2, 16); }

std::vector<PicInfo> hashPictures(const PicProgress& progress, PicCache* cache, const std::vector<FileInfo>& list) {
  if (cache) cache->load();
  std::vector<PicInfo> out(list.size());
  const int64_t n = static_cast<int64_t>(list.size());
  // Starting at -1 makes the first fetch_add claim index 0; each index goes to one worker only, so
  // each slot of out has a single writer.
  std::atomic<int64_t> next{-1};
  auto worker = [&] {
    for (;;) {
      const int64_t i = next.fetch_add(1, std::memory_order_relaxed) + 1;
      if (i >= n || (progress.cancel && progress.cancel->load(std::memory_order_relaxed))) return;
      const FileInfo& f = list[static_cast<size_t>(i)];
      const std::string key = picKey(f);
      std::optional<PicInfo> hit = cache ? cache->lookup(key) : std::nullopt;
      if (hit) {
        out[static_cast<size_t>(i)] = *hit;
      } else {
        PicReading r = readPicture(f.path, progress.cancel);
        // A cancelled reading is neither stored nor counted; its slot keeps a default PicInfo with
        // ok false.
        if (r.cancelled) return;  // Stop: no verdict on this picture
        if (cache) cache->store(key, r.info);
        out[static_cast<size_t>(i)] = r.info;
        bump(counterOf(progress, r.info.ok ? r.source : PicSource::None));
      }
      // A cached failure counts as failed too; cached successes count only as done, under no
      // source.
      if (hit && !hit->ok) bump(progress.failed);
      bump(progress.done);
    }
  };
  // Capped at the list's length, so an empty list starts no thread and runs no worker; the calling
  // thread is one of the workers, hence w from 1.
  const int workers = static_cast<int>(std::min<int64_t>(pictureWorkers(platform::cpuCount()), n));
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer workers still finish the list
    }
  }
  if (workers > 0) worker();
  for (auto& t : threads) t.join();
  if (cache) cache->save();
  return out;
}

LookAlikeResult groupPictures(const std::vector<FileInfo>& list, const std::vector<PicInfo>& fps,
                              const std::vector<std::vector<FileInfo>>& exact) {
  LookAlikeResult out;
  std::unordered_map<std::string, size_t> groupOf;
  for (size_t g = 0; g < exact.size(); ++g)
    for (const auto& f : exact[g]) groupOf.emplace(f.path, g);

  std::vector<size_t> cand;
  for (size_t i = 0; i < list.size() && i < fps.size(); ++i) {
    if (!fps[i].ok) continue;
    out.facts[list[i].path] = fps[i];
    if (!fps[i].lowDetail) cand.push_back(i);
  }
  // Sorted by ratio, so the inner loop can stop at the first b whose ratio is too far off: every
  // later one is further still.
  std::sort(cand.begin(), cand.end(), [&](size_t a, size_t b) { return ratioOf(fps[a]) < ratioOf(fps[b]); });

  const size_t n = cand.size();
  Forest forest(n);
  for (size_t a = 0; a < n; ++a) {
    const PicInfo& pa = fps[cand[a]];
    for (size_t b = a + 1; b < n; ++b) {
      const PicInfo& pb = fps[cand[b]];
      if (ratioOf(pb) - ratioOf(pa) > kRatioWindow) break;
      // Linking is transitive: A near B and B near C put A and C in one group even when A and C
      // differ by more.
      if (std::popcount(pa.hash ^ pb.hash) <= kMaxHashDistance) forest.join(a, b);
    }
  }
  std::unordered_map<size_t, std::vector<size_t>> components;
  for (size_t a = 0; a < n; ++a) components[forest.find(a)].push_back(cand[a]);

  std::vector<bool> folded(exact.size(), false);
  for (const auto& [root, members] : components) {
    if (members.size() < 2) continue;
    std::vector<FileInfo> files;
    for (size_t m : members) {
      auto g = groupOf.find(list[m].path);
      // A picture outside every exact group adds itself; a representative brings its whole exact
      // group, and each copy gets its fingerprint in facts.
      if (g == groupOf.end()) {
        files.push_back(list[m]);
        continue;
      }
      folded[g->second] = true;
      for (const auto& f : exact[g->second]) {
        files.push_back(f);
        out.facts[f.path] = fps[m];
      }
    }
    // Every file here already has a facts entry, from the candidate loop or from the copies above.
    auto area = [&](const FileInfo& f) {
      const PicInfo& p = out.facts[f.path];
      return int64_t{p.w} * p.h;
    };
    // Larger area first, then larger file, then older, then path.
    std::stable_sort(files.begin(), files.end(), [&](const FileInfo& a, const FileInfo& b) {
      if (area(a) != area(b)) return area(a) > area(b);
      if (a.size != b.size) return a.size > b.size;
      if (a.mtime != b.mtime) return a.mtime < b.mtime;
      return a.path < b.path;
    });
    out.groups.push_back(std::move(files));
  }
  for (size_t g = 0; g < exact.size(); ++g)
    if (!folded[g]) out.unfolded.push_back(exact[g]);
  return out;
}

LookAlikeResult lookAlike(const PicProgress& progress, PicCache* cache, const std::vector<FileInfo>& pictures,
                          const std::vector<std::vector<FileInfo>>& exact) {
  std::unordered_map<std::string, size_t> groupOf;
  for (size_t g = 0; g < exact.size(); ++g)
    for (const auto& f : exact[g]) groupOf.emplace(f.path, g);
  // Identical copies are fingerprinted once: each exact group by one of its
  // pictures, the one with the byte-wise smallest path. The walk lists
  // folders in parallel, so "the first listed" would change from run to run
  // and miss the cache; the smallest path is the same every time.
  std::vector<const FileInfo*> rep(exact.size(), nullptr);
  for (const auto& p : pictures) {
    auto g = groupOf.find(p.path);
    // The smallest path among the pictures given for each group, so the choice does not depend on
    // listing order.
    if (g != groupOf.end() && (!rep[g->second] || p.path < rep[g->second]->path)) rep[g->second] = &p;
  }
  std::vector<FileInfo> list;
  for (const auto& p : pictures) {
    auto g = groupOf.find(p.path);
    // Copies other than their group's representative are not fingerprinted.
    if (g == groupOf.end() || rep[g->second] == &p) list.push_back(p);
  }
  if (progress.total) progress.total->store(static_cast<int64_t>(list.size()));
  std::vector<PicInfo> fps = hashPictures(progress, cache, list);
  return groupPictures(list, fps, exact);
}

}  // namespace halvo
