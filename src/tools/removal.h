// The tools remover: the files the user ticked in the WhatsApp or screenshots
// listing go to the system's recycle bin, or, on a volume without one, to a
// "Halvo Trash" folder at that volume's root. Every removal is journaled
// ahead ("recyclebin:" entries for the recycle bin, moves for parked files),
// so Undo brings them all back.
//
// Only paths of the latest listing are accepted, and only while each is still
// the file that was listed (same file, size and time), checked again at the
// moment it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"

namespace halvo {

class App;

inline constexpr const char* kToolsBatch = "tools";
inline constexpr const char* kTrashFolder = "Halvo Trash";

struct RemovalOutcome {
  std::vector<std::string> recycled;                        // in request order, parked ones included
  std::vector<std::pair<std::string, std::string>> failed;  // path, sentence; in request order
  int64_t freed = 0;
};

// "Nothing selected" for an empty list; otherwise per-path failures.
Result<RemovalOutcome> removeListed(App& app, const std::vector<std::string>& paths);

Reply hToolRecycle(App& app, const Request& req);

}  // namespace halvo
