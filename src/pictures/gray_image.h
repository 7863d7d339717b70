// An 8-bit gray picture held in memory (a thumbnail, a DC image).
#pragma once

#include <cstdint>
#include <vector>

namespace halvo {

struct GrayImage {
  int w = 0;
  int h = 0;
  int stride = 0;  // bytes from one row to the next, at least w
  std::vector<uint8_t> px;
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * stride + x]; }
};

}  // namespace halvo
