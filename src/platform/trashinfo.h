// The ".trashinfo" files of the freedesktop.org trash: reading, writing and
// the percent-encoding of their Path key. Pure text work, no disk access, so
// it can be tested and fuzzed without a trash folder. Info files are written
// by any program of the user's desktop, so the reader accepts any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvo::platform {

struct TrashInfo {
  bool ok = false;        // a usable Path was found in the [Trash Info] group
  std::string path;       // percent-decoded; absolute, or relative to the trash's top folder
  int64_t deletedAt = 0;  // DeletionDate as YYYYMMDDhhmmss; 0 when missing or malformed
};

// Reads the text of an info file. Keys outside the [Trash Info] group, comments,
// unknown keys and repeated keys (the first counts) are passed over.
TrashInfo parseTrashInfo(std::string_view text);

// Escapes every byte but letters, digits, "-._~" and "/" as %XX (upper-case hex).
std::string percentEncodePath(std::string_view path);
// Undoes %XX escapes. False on a broken escape or a NUL byte, escaped or not.
bool percentDecode(std::string_view in, std::string& out);

// The sortable number of a "YYYY-MM-DDThh:mm:ss" stamp (anything may follow
// the seconds); 0 when the text does not start with a valid stamp.
int64_t parseDeletionDate(std::string_view text);

// The whole info file for an absolute path deleted at the given local time.
std::string formatTrashInfo(std::string_view path, int year, int month, int day, int hour, int minute, int second);

}  // namespace halvo::platform
