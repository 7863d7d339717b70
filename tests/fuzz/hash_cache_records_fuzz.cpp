// The hash cache reader past its frame: the input is taken as the records
// only, and the harness adds the header (magic and the count the records
// make) and the right checksum, so that every input reaches the entry decoder
// and the key order check instead of stopping at the checksum. Whatever the
// reader takes whole must come back byte for byte from the writer's encoder.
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
  const size_t records = size / halvo::kHashCacheRecord;
  if (records > 64) return 0;  // more records add no new paths, only time
  const unsigned char magic[8] = {'H', 'A', 'L', 'V', 'O', 'H', 'C', '1'};
  std::vector<unsigned char> file(halvo::kHashCacheHeader);
  std::memcpy(file.data(), magic, sizeof magic);
  const uint64_t count = records;
  std::memcpy(file.data() + 8, &count, 8);
  file.insert(file.end(), data, data + records * halvo::kHashCacheRecord);
  uint64_t sum = halvo::hashCacheChecksum(halvo::kHashCacheChecksumSeed, file.data(), file.size());
  file.resize(file.size() + halvo::kHashCacheTrailer);
  std::memcpy(file.data() + file.size() - halvo::kHashCacheTrailer, &sum, 8);

  halvo::MemSource src(std::span<const uint8_t>(file.data(), file.size()));
  std::vector<halvo::HashEntry> seen;
  std::string damage = halvo::readHashCache(src, static_cast<int64_t>(file.size()),
                                            [&](const halvo::HashEntry& e) { seen.push_back(e); });
  if (!damage.empty()) return 0;
  if (seen.size() != records) std::abort();
  std::vector<unsigned char> again(halvo::kHashCacheRecord);
  for (size_t i = 0; i < records; ++i) {
    halvo::encodeHashEntry(seen[i], again.data());
    if (std::memcmp(again.data(), data + i * halvo::kHashCacheRecord, halvo::kHashCacheRecord) != 0) std::abort();
  }
  return 0;
}
