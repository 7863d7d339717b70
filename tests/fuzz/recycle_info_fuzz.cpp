// Feeds arbitrary bytes to the Recycle Bin record reader and the path
// comparison the restore makes with it. A record's path must be well-formed
// UTF-8 that matches itself; any well-formed text without NUL must survive the
// trip through UTF-16 unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/recycle_info.h"
#include "util/codec.h"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  platform::RecycleInfo r = platform::parseRecycleInfo(bytes);
  if (r.ok != (size >= 24)) std::abort();
  if (!isValidUtf8(r.path) || (!r.path.empty() && r.path.back() == '\0')) std::abort();
  // At most one unit per two bytes after the header, each at most three bytes of UTF-8.
  if (r.ok && r.path.size() > 3 * (size - 24) / 2) std::abort();
  platform::RestorePick pick(r.path);
  if (pick.offer(bytes) != (r.ok && r.deletedAt > 0)) std::abort();

  const std::string a = bytes.substr(0, size / 2), b = bytes.substr(size / 2);
  if (!platform::equalFold(a, a) || platform::equalFold(a, b) != platform::equalFold(b, a)) std::abort();

  std::u16string units;
  const bool converted = platform::recyclePathUnits(bytes, units);
  if (converted == (bytes.find('\0') != std::string::npos)) std::abort();
  if (converted && isValidUtf8(bytes) && utf16ToUtf8(units) != bytes) std::abort();
  std::u16string raw(size / 2, u'\0');
  std::memcpy(raw.data(), data, raw.size() * 2);
  (void)utf16ToUtf8(raw);
  return 0;
}
