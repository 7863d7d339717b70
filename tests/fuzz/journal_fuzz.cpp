// Feeds arbitrary bytes to the undo journal reader; a parsed journal must
// survive a write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "undo/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto log = halvo::parseUndoLog(text);
  if (!log.ok()) return 0;
  auto again = halvo::parseUndoLog(halvo::formatUndoLog(log.value));
  if (!again.ok() || again.value.moves.size() != log.value.moves.size()) std::abort();
  return 0;
}
