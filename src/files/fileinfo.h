// One listed file, as the walker saw it. Also the element of a duplicate group.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace halvo {

struct FileInfo {
  std::string path;  // folder and name joined, cleaned
  std::string name;  // entry name as listed
  std::string dir;   // folder as visited (the root as given for files in the root)
  int64_t size = 0;
  int64_t mtime = 0;  // ms since 1970 UTC
  std::string kind;   // kindOf(name)
  int w = 0;          // picture size; 0 = unknown, left out of JSON
  int h = 0;
  platform::FileId id;  // which file the name leads to; never sent to the page
  // Modification and change time to the nanosecond (0: not kept by the file
  // system); never sent to the page. With id and size, they tell whether the
  // file is still the one a remembered hash was made of.
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
};

// JSON in declaration order; w and h only when non-zero.
nlohmann::ordered_json toJson(const FileInfo& f);

}  // namespace halvo
