// Feeds arbitrary bytes to the DC-only JPEG decoder: it must refuse, report
// damage, or give an image no larger than the frame's blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pictures/jpeg_dc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halvo::DcResult r = halvo::jpegDC(std::span<const uint8_t>(data, size));
  if (r.outcome != halvo::DcOutcome::Ok) return 0;
  const auto& img = r.image;
  if (img.w < 0 || img.h < 0 || img.w > 8192 || img.h > 8192 || img.stride < img.w) std::abort();
  if (static_cast<size_t>(img.h) * img.stride > img.px.size() + (img.h ? img.stride - img.w : 0)) std::abort();
  unsigned sum = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) sum += img.at(x, y);  // every pixel readable
  return static_cast<int>(sum & 0);
}
