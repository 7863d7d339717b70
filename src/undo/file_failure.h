// A file a batch could not move (or put back), with the user's sentence why.
#pragma once

#include <string>

namespace halvo {

struct FileFailure {
  std::string path;
  std::string error;
};

}  // namespace halvo
