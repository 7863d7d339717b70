// File kinds by extension: which kind a file is, which files stay put, which
// are installers or unfinished downloads. Every table is built once and
// read-only afterwards, so all of these may be called from any thread without
// a lock.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace halvo
