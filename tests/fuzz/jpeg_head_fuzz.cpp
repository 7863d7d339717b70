// Feeds arbitrary bytes to the JPEG header walk (and through it the EXIF
// reader), then to the EXIF reader directly as an APP1 payload. A thumbnail
// it reports must lie inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pictures/jpeg_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  halvo::MemSource src(bytes);
  auto head = halvo::readJpegHead(src);
  if (head && head->thumbOff >= 0 &&
      (head->thumbLen <= 200 || static_cast<uint64_t>(head->thumbOff + head->thumbLen) > size))
    std::abort();
  halvo::JpegHead h;
  halvo::parseExif(bytes, 6, 0, h);
  if (h.thumbOff >= 0 && static_cast<uint64_t>(h.thumbOff) + 6 + h.thumbLen > size) std::abort();
  return 0;
}
