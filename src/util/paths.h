// Lexical path helpers. They never touch the disk.
#pragma once

#include <string>
#include <string_view>

namespace halvo {

// Shortest lexically equal path: repeated separators folded, "." removed,
// ".." resolved where possible, no trailing separator except at a root.
// The empty path becomes ".".
std::string cleanPath(std::string_view path);
// The two joined with one separator and cleaned; an empty side is dropped.
std::string joinPath(std::string_view a, std::string_view b);
// Everything before the last separator, cleaned (a root stays itself).
std::string dirOf(std::string_view path);
// The last element (after trailing separators are dropped).
std::string baseOf(std::string_view path);
// True when the path starts at a root.
bool isAbs(std::string_view path);

}  // namespace halvo
