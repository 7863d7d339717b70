// The page files, compiled into the binary from ui/.
#pragma once

#include <cstddef>
#include <vector>

namespace halvo {

struct PageFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};

const std::vector<PageFile>& pageFiles();

}  // namespace halvo
