// File-system operations built on the others, alike on every system.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "util/paths.h"

namespace halvo::platform {

Result<std::string> readFile(const std::string& path) {
  auto f = File::openRead(path);
  if (!f.ok()) return f.err;
  std::string out;
  char buf[65536];
  for (;;) {
    auto r = f.value.read(buf, sizeof buf);
    if (!r.ok()) return r.err;
    if (r.value == 0) break;
    out.append(buf, r.value);
  }
  return out;
}

// A path not made yet counts by its nearest existing folder; when either
// side can be told, they count as one volume.
bool sameVolume(const std::string& a, const std::string& b) {
  auto serialOf = [](std::string p, uint64_t& serial) {
    for (int i = 0; i < 256; ++i) {
      FileStat st = lstatPath(p);
      if (st.exists && st.id.known) {
        serial = st.id.volume;
        return true;
      }
      std::string up = dirOf(p);
      if (up == p) return false;
      p = up;
    }
    return false;
  };
  uint64_t sa = 0, sb = 0;
  if (!serialOf(a, sa) || !serialOf(b, sb)) return true;
  return sa == sb;
}

}  // namespace halvo::platform
