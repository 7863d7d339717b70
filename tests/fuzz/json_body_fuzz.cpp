// Feeds arbitrary bytes to the request-body reader and the reply writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  halvo::Body b = halvo::readJSON(text);
  (void)b.str("path");
  (void)b.flag("skipSystem", true);
  (void)b.num("minSize");
  auto paths = b.strs("paths");
  (void)b.nums("ids");
  halvo::Json j;
  j["path"] = text;  // raw bytes, maybe invalid UTF-8: the writer must replace them
  j["n"] = paths.size();
  (void)halvo::writeJSON(j);
  return 0;
}
