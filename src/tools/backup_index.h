// The index a backup drive keeps of what was copied to it: one JSON object in
// "Halvo Backup/halvo-backup-index.json", keyed by the lower-cased path of each
// file relative to the home folder (with backslashes, as every build of Halvo
// writes it), so that the next backup copies only what is new or changed.
//
// Plain functions on plain data; no state, safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "files/walker.h"  // kBackupDirName
#include "util/err.h"

namespace halvo {

inline constexpr const char* kIndexName = "halvo-backup-index.json";

// One backed-up file as the index remembers it.
struct bkEntry {  // NOLINT(readability-identifier-naming): the record's name in the design
  int64_t s = 0;  // size when copied
  int64_t m = 0;  // modification time then, ms since 1970 UTC
  std::string c;  // where the copy went (informational, never read back)
  bool operator==(const bkEntry&) const = default;
};

// Index key -> entry, in byte order of the keys (the order the file is written in).
using BackupIndex = std::map<std::string, bkEntry>;

// The key of a path relative to the home folder: lower-cased, with
// backslashes between its elements.
std::string indexKey(std::string_view rel);

// Decodes an index text. Anything that is not an object of well-formed
// entries counts as empty; a malformed member alone is left out.
BackupIndex parseIndex(std::string_view text);
// Encodes compactly, members in byte order, "<" ">" "&" escaped, no line end.
std::string encodeIndex(const BackupIndex& index);

// The index of a backup root; empty when missing, unreadable or garbled.
BackupIndex readIndex(const std::string& backupRoot);
// Writes the index under a temporary name and renames it over the old one,
// so a cut-off write never loses the index that was there.
Err writeIndex(const std::string& backupRoot, const BackupIndex& index);

}  // namespace halvo
