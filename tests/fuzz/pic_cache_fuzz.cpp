// Feeds arbitrary bytes to the fingerprint cache loader; every entry it
// keeps must survive being written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pictures/pic_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halvo::MemSource src(std::span<const uint8_t>(data, size));
  halvo::PicTable table;
  halvo::readPicCache(src, table);
  std::string text;
  size_t written = 0;
  for (const auto& [key, info] : table) {
    std::string line = halvo::picCacheLine(key, info);
    if (!line.empty()) ++written;
    text += line;
  }
  halvo::MemSource again(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  halvo::PicTable back;
  halvo::readPicCache(again, back);
  if (back.size() != written) std::abort();
  for (const auto& [key, info] : back) {
    auto it = table.find(key);
    if (it == table.end()) std::abort();
    // A line without a hash reads back as not OK whatever its sizes said.
    halvo::PicInfo want = it->second.ok ? it->second : halvo::PicInfo{};
    if (!(info == want)) std::abort();
  }
  return 0;
}
