/*
 * Lexical path helpers built on cleanPath. Each one first splits off the volume prefix that
 * platform::volumeName reports, works on the rest, and puts the prefix back in front. joinPath and
 * dirOf pass their result through cleanPath, while baseOf and isAbs only scan the characters.
 */
#include "util/paths.h"

#include <vector>

#include "platform/platform.h"

namespace halvo {

using platform::isSep;
using platform::kSep;

std::string cleanPath(std::string_view path) {
  std::string vol = platform::volumeName(std::string(path));
  std::string_view rest = path.substr(vol.size());
  // Nothing after the volume gives "." (for example "" becomes "." and "C:" becomes "C:.").
  if (rest.empty()) return vol.empty() ? "." : vol + ".";
  const bool rooted = isSep(rest[0]);

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view el = rest.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // A ".." cancels the element before it. On a rooted path a surplus ".." is dropped, because
      // nothing lies above the root, so "/../x" becomes "/x". On a relative path it is kept, so
      // "a/../../b" becomes "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }

  std::string out = vol;
  if (rooted) out += kSep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += kSep;
    out += parts[k];
  }
  // Only when no element was written does the output still have the volume's length, since a
  // rooted path has already added its separator.
  if (out.size() == vol.size()) out += ".";
  return out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  // Two empty sides give the empty string, not ".".
  if (a.empty()) return b.empty() ? std::string() : cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string s(a);
  s += kSep;
  s += b;
  return cleanPath(s);
}

std::string dirOf(std::string_view path) {
  std::string vol = platform::volumeName(std::string(path));
  size_t i = path.size();
  while (i > vol.size() && !isSep(path[i - 1])) --i;
  std::string dir = cleanPath(path.substr(vol.size(), i - vol.size()));
  if (dir == "." && vol.size() > 0) return vol;  // "C:" stays "C:" as the volume alone
  return vol + dir;
}

std::string baseOf(std::string_view path) {
  // "C:\\" is the root of its volume, not a folder named "C:".
  path.remove_prefix(platform::volumeName(std::string(path)).size());
  if (path.empty()) return ".";
  size_t end = path.size();
  while (end > 0 && isSep(path[end - 1])) --end;
  // A path made only of separators is the root, so baseOf returns one separator.
  if (end == 0) return std::string(1, kSep);
  size_t start = end;
  while (start > 0 && !isSep(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

bool isAbs(std::string_view path) {
  std::string vol = platform::volumeName(std::string(path));
  std::string_view rest = path.substr(vol.size());
  // A path is absolute only when a separator comes right after the volume, so "C:x" is relative.
  return !rest.empty() && isSep(rest[0]);
}

}  // namespace halvo
