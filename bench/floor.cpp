// The floors of a duplicate scan on one tree: what reading and what hashing
// the bytes the scan must hash cost at the least, on every core.
//   bench_floor ROOT
// The bytes: every size candidate whole up to the quick span, else its head
// and tail; then, whole, the large files whose quick hashes collide (found
// with Halvo's own stages first, untimed). Prints:
//   read  - those bytes read from the page cache into aligned buffers, no hashing
//   hash  - those bytes, already in memory, hashed with the fastest engine
//           (two streams side by side), no reading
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
  (void)listFiles(job, {}, listing);
  auto cands = sizeCandidates(listing);
  auto split = splitQuick(cands, hashPass(job, cands, kQuickHash));

  std::vector<Range> ranges;
  for (const auto& c : cands) {
    if (c.size <= kQuickSpan) {
      ranges.push_back({std::string(c.path), 0, c.size});
    } else {
      ranges.push_back({std::string(c.path), 0, kQuickPart});
      ranges.push_back({std::string(c.path), c.size - kQuickPart, kQuickPart});
    }
  }
  for (const auto& c : split.fullPass) ranges.push_back({std::string(c.path), 0, c.size});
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

  // Hash floor: the same bytes from memory, two ranges side by side.
  std::vector<std::unique_ptr<char[]>> mem(ranges.size());
  for (size_t k = 0; k < ranges.size(); ++k) {
    const Range& r = ranges[k];
    mem[k].reset(new char[static_cast<size_t>(r.length)]);
    int fd = ::open(r.path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    (void)!::pread(fd, mem[k].get(), static_cast<size_t>(r.length), r.offset);
    ::close(fd);
  }
  std::atomic<unsigned> sink{0};
  double hashMs = onAllCores((ranges.size() + 1) / 2, [&](size_t p) {
    size_t a = 2 * p, b = 2 * p + 1;
    if (b >= ranges.size()) {
      Sha256 sha;
      sha.update(mem[a].get(), static_cast<size_t>(ranges[a].length));
      sink += sha.finish()[0];
      return;
    }
    Sha256x2 sha;
    size_t la = static_cast<size_t>(ranges[a].length), lb = static_cast<size_t>(ranges[b].length);
    size_t common = std::min(la, lb);
    sha.update(mem[a].get(), mem[b].get(), common);
    sha.stream(0).update(mem[a].get() + common, la - common);
    sha.stream(1).update(mem[b].get() + common, lb - common);
    sink += sha.stream(0).finish()[0] + sha.stream(1).finish()[0];
  });

  std::printf("required %.1f MiB in %zu ranges (%zu candidates, %zu to the full pass)\n", total / 1048576.0,
              ranges.size(), cands.size(), split.fullPass.size());
  std::printf("read floor %8.1f ms (%.1f MiB read)\n", readMs, got.load() / 1048576.0);
  std::printf("hash floor %8.1f ms (engine %s)\n", hashMs, Sha256().impl() == Sha256Impl::ShaNi ? "SHA-NI" : "library");
  return sink == 12345 ? 1 : 0;  // keeps the hashing from being optimised away
}
