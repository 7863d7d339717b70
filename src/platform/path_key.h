// Comparing paths by the system's rule for names. Lexical only: nothing here
// touches the disk.
#pragma once

#include <string>
#include <string_view>

namespace halvo {

// The key by which a path is compared and looked up: the path itself where
// the system tells names apart by letter case (Linux), lower-cased where it
// does not (Windows). Every table keyed by path uses it, so a listed file is
// found by the exact path asked for.
std::string pathKey(std::string_view path);
// True when the two texts name one path by that rule (lexically, as given).
bool samePath(std::string_view a, std::string_view b);
// True when path lies strictly inside root (names compared by pathKey's rule).
bool isUnder(const std::string& path, const std::string& root);

}  // namespace halvo
