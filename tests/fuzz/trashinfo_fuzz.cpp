// Feeds arbitrary bytes to the .trashinfo reader, and through the same steps
// the restore takes with a parsed path (join, clean, fold case). A parsed path
// must survive being written and read back; so must any byte string as a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text_case.h"
#include "platform/trashinfo.h"
#include "util/paths.h"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  platform::TrashInfo ti = platform::parseTrashInfo(text);
  (void)platform::parseDeletionDate(text);
  if (ti.ok) {
    if (ti.path.empty() || ti.path.find('\0') != std::string::npos) std::abort();
    std::string orig = isAbs(ti.path) ? cleanPath(ti.path) : joinPath("/mnt/disk", ti.path);
    (void)lowerText(orig);
    auto back = platform::parseTrashInfo(platform::formatTrashInfo(ti.path, 2024, 1, 2, 3, 4, 5));
    if (!back.ok || back.path != ti.path || back.deletedAt != 20240102030405) std::abort();
  }

  // Any bytes without NUL, taken as a path, come back unchanged.
  if (text.find('\0') == std::string::npos) {
    std::string decoded;
    if (!platform::percentDecode(platform::percentEncodePath(text), decoded) || decoded != text) std::abort();
  }
  return 0;
}
