// Feeds arbitrary bytes to the whole fingerprint reader: the first byte picks
// the name it is read under (.jpg tries the thumbnail and the DC image, the
// others go to the full decoders), the rest is the file. A fingerprint, when
// made, has a size of at least 9 x 8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pictures/fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExt[] = {".jpg", ".png", ".gif", ".jfif"};
  const std::string ext = kExt[data[0] % 4];
  std::span<const uint8_t> bytes(data + 1, size - 1);
  halvo::MemSource src(bytes);
  halvo::PicReading r = halvo::readPictureFrom(src, static_cast<int64_t>(bytes.size()), ext);
  if (r.info.ok && (std::min(r.info.w, r.info.h) < 8 || std::max(r.info.w, r.info.h) < 9)) std::abort();
  if (!r.info.ok && (r.info.hash || r.info.w || r.info.h)) std::abort();
  return 0;
}
