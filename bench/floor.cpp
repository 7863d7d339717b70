// The floors of a duplicate scan on one tree: what reading and what hashing
// the bytes the scan must hash cost at the least, on every core.
//   bench_floor ROOT
// The bytes: every size candidate whole up to the quick span, else its head
// and tail; then the large files whose quick hashes collide, past the head
// (the full hash goes on from the head's state), found with Halvo's own
// stages first, untimed. Prints:
//   read  - those bytes read from the page cache into aligned buffers, no hashing
//   hash  - as many bytes, from a buffer in the CPU's cache, hashed with the
//           fastest engine (two streams at once, paired as the scan pairs),
//           no reading
// each on as many threads as the machine has processors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dupes/hash_file.h"
#include "dupes/scan_job.h"
#include "files/bufpool.h"
#include "files/sha256.h"

using namespace halvo;

namespace {

struct Range {
  std::string path;
  int64_t offset;
  int64_t length;
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class Fn>
double onAllCores(size_t items, Fn fn) {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> next{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> ts;
  for (unsigned i = 0; i < n; ++i)
    ts.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < items;) fn(k);
    });
  for (auto& t : ts) t.join();
  return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  ScanJob job(argv[1], 0);
  Listing listing;
  (void)listFiles(job.root, {}, job.progress(), listing);
  auto cands = sizeCandidates(listing);
  auto split = splitQuick(cands, hashPass(job.progress(), cands, kQuickHash));

  std::vector<Range> ranges;
  for (const auto& c : cands) {
    if (c.size <= kQuickSpan) {
      ranges.push_back({std::string(c.path), 0, c.size});
    } else {
      ranges.push_back({std::string(c.path), 0, kQuickPart});
      ranges.push_back({std::string(c.path), c.size - kQuickPart, kQuickPart});
    }
  }
  for (const auto& c : split.fullPass) ranges.push_back({std::string(c.path), kQuickPart, c.size - kQuickPart});
  int64_t total = 0;
  for (const auto& r : ranges) total += r.length;

  // Read floor.
  std::atomic<int64_t> got{0};
  double readMs = onAllCores(ranges.size(), [&](size_t k) {
    thread_local auto buf = bufPool().take();
    const Range& r = ranges[k];
    int fd = ::open(r.path.c_str(), O_RDONLY);
    if (fd < 0) return;
    for (int64_t off = r.offset; off < r.offset + r.length;) {
      size_t want = static_cast<size_t>(std::min<int64_t>(kBufSize, r.offset + r.length - off));
      ssize_t n = ::pread(fd, buf.data(), want, off);
      if (n <= 0) break;
      got += n;
      off += n;
    }
    ::close(fd);
  });

  // Hash floor: as many bytes as the ranges hold, paired as the scan pairs
  // them, hashed from a buffer that stays in the CPU's cache. Hashing the
  // ranges from main memory would count the memory traffic a second time
  // (the read floor pays it already), and on a virtual machine's memory that
  // alone halved the rate.
  std::atomic<unsigned> sink{0};
  double hashMs = onAllCores((ranges.size() + 1) / 2, [&](size_t p) {
    constexpr size_t kHot = 256 * 1024;
    thread_local std::vector<char> hot(2 * kHot, 7);
    // Feeds `len` bytes through the hot buffer in pieces of at most kHot.
    auto one = [&](Sha256& sha, size_t len, size_t at) {
      for (size_t n; len > 0; len -= n, at = 0) {
        n = std::min(len, kHot);
        sha.update(hot.data() + at, n);
      }
    };
    size_t a = 2 * p, b = 2 * p + 1;
    if (b >= ranges.size()) {
      Sha256 sha;
      one(sha, static_cast<size_t>(ranges[a].length), 0);
      sink += sha.finish()[0];
      return;
    }
    Sha256x2 sha;
    size_t la = static_cast<size_t>(ranges[a].length), lb = static_cast<size_t>(ranges[b].length);
    for (size_t left = std::min(la, lb), n; left > 0; left -= n) {
      n = std::min(left, kHot);
      sha.update(hot.data(), hot.data() + kHot, n);
    }
    const size_t common = std::min(la, lb);
    one(sha.stream(0), la - common, 0);
    one(sha.stream(1), lb - common, kHot);
    sink += sha.stream(0).finish()[0] + sha.stream(1).finish()[0];
  });

  std::printf("required %.1f MiB in %zu ranges (%zu candidates, %zu to the full pass)\n", total / 1048576.0,
              ranges.size(), cands.size(), split.fullPass.size());
  std::printf("read floor %8.1f ms (%.1f MiB read)\n", readMs, got.load() / 1048576.0);
  std::printf("hash floor %8.1f ms (engine %s)\n", hashMs, Sha256().impl() == Sha256Impl::ShaNi ? "SHA-NI" : "library");
  return sink == 12345 ? 1 : 0;  // keeps the hashing from being optimised away
}
