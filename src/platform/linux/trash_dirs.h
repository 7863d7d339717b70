// Where the freedesktop.org trash keeps a user's files on Linux. Shared by
// the trash code and its tests only.
#pragma once

#include <string>

namespace halvo::platform {

// The home trash: $XDG_DATA_HOME/Trash (when that variable is an absolute
// path), else ~/.local/share/Trash. Empty when no home folder is known.
std::string homeTrashDir(const char* xdgDataHome, const std::string& home);

// The user's trash folder at the top of a mounted file system:
// $topdir/.Trash/$uid when $topdir/.Trash is a real folder (not a link) with
// the sticky bit, else $topdir/.Trash-$uid. A candidate must be a real folder
// owned by the user; one that another user could have planted is never used.
// With `create`, a missing candidate is made with mode 0700. Empty when
// neither is usable.
std::string topdirTrash(const std::string& topdir, bool create);

}  // namespace halvo::platform
