// File kinds and safe names: which kind a file is by its extension, which
// files stay put, safe folder names, unique target paths, and containment.
// Every table is built once at start and read-only afterwards, so all of
// these may be called from any thread without a lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/platform.h"

namespace halvo {

// Extension of the last path element, without the dot, lower-cased; "" when none.
std::string extOf(std::string_view nameOrPath);
// "Pictures", "Videos", "Music", "Documents" or "Other".
std::string kindOf(std::string_view name);
// Program, script and system files that are never moved.
bool isStayExt(const std::string& ext);
// Installers ("Apps" of Downloads sort).
bool isInstallerExt(const std::string& ext);
// Unfinished downloads.
bool isPartialExt(const std::string& ext);
// Any text made safe as one folder name; "" when nothing usable is left.
std::string cleanFolderName(std::string_view text);

// The key by which a path is compared and looked up: the path itself where
// the system tells names apart by letter case (Linux), lower-cased where it
// does not (Windows). Every table keyed by path uses it, so a listed file is
// found by the exact path asked for.
std::string pathKey(std::string_view path);
// True when the two texts name one path by that rule (lexically, as given).
bool samePath(std::string_view a, std::string_view b);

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
// True when path lies strictly inside root (names compared by pathKey's rule).
bool isUnder(const std::string& path, const std::string& root);

// Unicode-aware lower case of UTF-8 text (simple case mapping).
std::string lowerText(std::string_view s);
// Unicode-aware upper case of UTF-8 text (simple case mapping).
std::string upperText(std::string_view s);

}  // namespace halvo
