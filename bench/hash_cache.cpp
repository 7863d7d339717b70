// Times loading and saving the exact-hash cache at its largest:
//   bench_hash_cache [entries] [rounds]        (defaults: 1000000, 5)
// Writes a cache of `entries` entries to a scratch data folder, then times
// loads that look up every entry and loads that look up a tenth of them
// (a scan of a smaller tree), and one save that adds a tenth more.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dupes/hash_cache.h"
#include "platform/platform.h"

using namespace halvo;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

HashKey keyOf(uint64_t i) {
  return HashKey{2049, 1000 + i * 7, static_cast<int64_t>(100 + i % 200000),
                 1'600'000'000'000'000'000 + static_cast<int64_t>(i),
                 1'600'000'001'000'000'000 + static_cast<int64_t>(i)};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kHashCacheMaxEntries;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/halvo-bench-hashcache-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const uint32_t today = static_cast<uint32_t>(platform::nowMillis() / 86'400'000);

  std::vector<HashKey> all(entries);
  for (uint64_t i = 0; i < entries; ++i) all[i] = keyOf(i);
  {
    HashCache c(dir, today, {});
    c.load({});
    Sha256::Digest d{};
    for (uint64_t i = 0; i < entries; ++i) {
      d[0] = static_cast<unsigned char>(i);
      c.storeQuick(all[i], d);
      if (i % 10 == 0) c.storeFull(all[i], d);
    }
    auto t0 = std::chrono::steady_clock::now();
    c.save();
    std::printf("first save of %llu entries: %.0f ms\n", static_cast<unsigned long long>(entries), msSince(t0));
  }
  auto size = std::filesystem::file_size(dir + "/" + kHashCacheName);
  std::printf("file: %.1f MiB, %.1f bytes per entry\n", static_cast<double>(size) / (1 << 20),
              static_cast<double>(size) / static_cast<double>(entries));

  std::vector<HashKey> tenth;
  for (uint64_t i = 0; i < entries; i += 10) tenth.push_back(all[i]);
  for (const auto* wanted : {&all, &tenth}) {
    std::vector<double> ms;
    size_t found = 0;
    for (int r = 0; r < rounds; ++r) {
      HashCache c(dir, today, {});
      std::vector<HashKey> keys = *wanted;  // a scan hands its list over
      auto t0 = std::chrono::steady_clock::now();
      c.load(std::move(keys));
      ms.push_back(msSince(t0));
      found = c.loaded();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("load looking up %zu keys (%zu found): best %.0f ms, median %.0f ms\n", wanted->size(), found, ms[0],
                ms[ms.size() / 2]);
  }
  {
    HashCache c(dir, today + 1, {});
    c.load(tenth);
    Sha256::Digest d{};
    for (uint64_t i = 0; i < entries / 10; ++i) c.storeQuick(keyOf(entries + i), d);
    auto t0 = std::chrono::steady_clock::now();
    c.save();
    std::printf("save merging %zu new entries into the file: %.0f ms\n", static_cast<size_t>(entries / 10),
                msSince(t0));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
