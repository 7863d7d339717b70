// Whole small files through the File interface, alike on every system.
#include <string>

#include "platform/platform.h"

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

}  // namespace halvo::platform
