// File kinds and safe names: which kind a file is by its extension, which
// files stay put, safe folder names, unique target paths, and containment.
// Every table is built once at start and read-only afterwards, so all of
// these may be called from any thread without a lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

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

// Lower-cased full path -> true: targets already handed out by one planning pass.
using Taken = std::unordered_map<std::string, bool>;
// The path itself when free, else the first free "name (n).ext" variant.
std::string uniquePath(const std::string& path, const Taken* taken = nullptr);
// True when path lies strictly inside root (compared ignoring case).
bool isUnder(const std::string& path, const std::string& root);

// Unicode-aware lower case of UTF-8 text (simple case mapping).
std::string lowerText(std::string_view s);
// Unicode-aware upper case of UTF-8 text (simple case mapping).
std::string upperText(std::string_view s);

}  // namespace halvo
