// Safe names for what Halvo makes: a folder name made from any text, and a
// target path that no file has, on the disk nor earlier in the same plan.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/platform.h"

namespace halvo {

// Any text made safe as one folder name; "" when nothing usable is left.
std::string cleanFolderName(std::string_view text);

// The targets one planning pass has handed out already (none exists on the
// disk yet), so that two files of the pass never get the same one.
class Taken {
 public:
  // ignoreCase: the targets' file system ignores letter case, whatever the
  // system's own rule (a FAT stick on Linux).
  explicit Taken(bool ignoreCase = platform::kNamesIgnoreCase) : ignoreCase_(ignoreCase) {}
  void add(const std::string& path) { keys_.insert(key(path)); }
  bool has(const std::string& path) const { return keys_.count(key(path)) > 0; }

 private:
  std::string key(const std::string& path) const;
  bool ignoreCase_;
  std::unordered_set<std::string> keys_;
};
// The path itself when free, else the first free "name (n).ext" variant.
std::string uniquePath(const std::string& path, const Taken* taken = nullptr);

}  // namespace halvo
