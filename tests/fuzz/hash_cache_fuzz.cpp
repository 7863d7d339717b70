// Feeds arbitrary bytes to the hash cache reader. A file it takes whole must
// be exactly what the writer makes of the entries it handed out; a damaged
// one may hand out entries before the damage shows, but never crash or read
// past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dupes/hash_cache.h"
#include "pictures/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halvo::MemSource src(std::span<const uint8_t>(data, size));
  std::vector<halvo::HashEntry> seen;
  std::string damage =
      halvo::readHashCache(src, static_cast<int64_t>(size), [&](const halvo::HashEntry& e) { seen.push_back(e); });
  if (!damage.empty()) return 0;
  std::vector<unsigned char> again(halvo::kHashCacheHeader);
  std::memcpy(again.data(), data, halvo::kHashCacheHeader);
  for (const auto& e : seen) {
    size_t at = again.size();
    again.resize(at + halvo::kHashCacheRecord);
    halvo::encodeHashEntry(e, again.data() + at);
  }
  uint64_t sum = halvo::hashCacheChecksum(halvo::kHashCacheChecksumSeed, again.data(), again.size());
  again.resize(again.size() + 8);
  std::memcpy(again.data() + again.size() - 8, &sum, 8);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  return 0;
}
