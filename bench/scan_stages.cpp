// Times each stage of the duplicate scan alone on one folder tree:
//   bench_scan_stages ROOT [minSize] [CACHE_DIR]
// Prints milliseconds per stage with the stage's counts, so a slow stage
// can be found without the HTTP layer in the way. With CACHE_DIR both passes
// go through the exact-hash cache kept there (as a scan with a data folder
// does): run it twice to time a rescan, loading and saving included.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "dupes/hash_file.h"
#include "dupes/scan_stages.h"
#include "proc_memory.h"

using namespace halvo;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Resident memory now, in MiB.
double rssMiB() { return bench::procMiB("VmRSS"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [minSize] [CACHE_DIR]\n", argv[0]);
    return 2;
  }
  int64_t minSize = argc > 2 ? std::atoll(argv[2]) : 0;
  const std::string root = argv[1];
  ScanCounters counts;
  const std::atomic<bool> cancel{false};
  const ScanProgress progress{counts, cancel};
  ScanOptions opt;
  opt.minSize = minSize;
  if (argc > 3) opt.hashCacheDir = argv[3];

  auto t0 = std::chrono::steady_clock::now();
  auto t = t0;
  Listing listing;
  (void)listFiles(root, opt, progress, listing);
  std::printf("listing     %8.1f ms  %lld files, %zu above minSize, RSS %.1f MiB\n", msSince(t),
              static_cast<long long>(counts.files.load()), listing.bySize.size(), rssMiB());

  t = std::chrono::steady_clock::now();
  auto cands = sizeCandidates(listing);
  std::printf("candidates  %8.1f ms  %zu\n", msSince(t), cands.size());

  std::optional<ScanCache> sc;
  if (!opt.hashCacheDir.empty()) {
    t = std::chrono::steady_clock::now();
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    sc.emplace(opt, nowMs, cands);
    std::printf("cache load  %8.1f ms\n", msSince(t));
  }
  ScanCache* cache = sc ? &*sc : nullptr;

  t = std::chrono::steady_clock::now();
  auto quickHashes = cachedPass(progress, cands, kQuickHash, true, cache);
  double quickMs = msSince(t);
  int64_t quickBytes = counts.hashedBytes.load();
  std::printf("quick pass  %8.1f ms  %.1f MiB read, RSS %.1f MiB\n", quickMs, quickBytes / 1048576.0, rssMiB());

  t = std::chrono::steady_clock::now();
  auto split = splitQuick(cands, quickHashes);
  std::printf("split       %8.1f ms  %zu groups, %zu to the full pass\n", msSince(t), split.groups.size(),
              split.fullPass.size());

  t = std::chrono::steady_clock::now();
  auto fullHashes = cachedPass(progress, split.fullPass, kFullHash, true, cache, &split.heads);
  std::printf("full pass   %8.1f ms  %.1f MiB read\n", msSince(t),
              (counts.hashedBytes.load() - quickBytes) / 1048576.0);

  if (sc) {
    t = std::chrono::steady_clock::now();
    sc->cache.save();
    std::printf("cache save  %8.1f ms\n", msSince(t));
  }

  t = std::chrono::steady_clock::now();
  auto groups = std::move(split.groups);
  for (auto& g : groupFull(split.fullPass, fullHashes)) groups.push_back(std::move(g));
  int64_t wasted = orderGroups(groups);
  std::printf("group+order %8.1f ms  %zu groups, %.1f MiB wasted\n", msSince(t), groups.size(), wasted / 1048576.0);
  std::printf("total       %8.1f ms, %lld errors, RSS %.1f MiB\n", msSince(t0),
              static_cast<long long>(counts.errors.load()), rssMiB());
  return 0;
}
