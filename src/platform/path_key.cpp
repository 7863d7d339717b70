#include "platform/path_key.h"

#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/paths.h"

namespace halvo {

std::string pathKey(std::string_view path) {
  if constexpr (platform::kNamesIgnoreCase) return lowerText(path);
  return std::string(path);
}

bool samePath(std::string_view a, std::string_view b) {
  if constexpr (platform::kNamesIgnoreCase) return lowerText(a) == lowerText(b);
  return a == b;
}

bool isUnder(const std::string& path, const std::string& root) {
  std::string p = cleanPath(path), r = cleanPath(root);
  // Volume names ("C:") ignore case on every system that has them.
  if (lowerText(platform::volumeName(p)) != lowerText(platform::volumeName(r))) return false;
  if (isAbs(p) != isAbs(r)) return false;
  std::string lp = pathKey(p), lr = pathKey(r);
  if (lp == lr) return false;
  // Inside "." is every relative path that does not climb out of it first.
  if (lr == ".") {
    const bool climbs = lp.size() > 2 && lp[0] == '.' && lp[1] == '.' && platform::isSep(lp[2]);
    return !isAbs(lp) && lp != ".." && !climbs;
  }
  std::string prefix = lr;
  if (!platform::isSep(prefix.back())) prefix += platform::kSep;
  return lp.rfind(prefix, 0) == 0;
}

}  // namespace halvo
