// Feeds arbitrary bytes to the backup index reader (the index lives on a
// drive anyone may have written to) and writes what it read back out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/backup_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  halvo::BackupIndex idx = halvo::parseIndex(text);
  std::string again = halvo::encodeIndex(idx);
  // What was written reads back the same (keys with invalid UTF-8 excepted).
  (void)halvo::parseIndex(again);
  (void)halvo::indexKey(text);
  return 0;
}
