// The Windows Recycle Bin as it lies on a drive: "$Recycle.Bin\<user>\" holds
// each recycled item under a new name "$R<suffix>", beside its information
// file "$I<suffix>" that records the former path and the deletion time. This
// is the reading of those files and the choice of the item to put back: pure
// work on bytes and texts, so it is tested and fuzzed on any system. The files
// may hold anything; every read is bounds-checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvo::platform {

// One information file, read. Two layouts share a 24-byte header (version,
// size, deletion time; little-endian): version 1 follows it with the path in
// a fixed field of 260 UTF-16 units, version 2 with a unit count and the path.
struct RecycleInfo {
  bool ok = false;        // the header was there (24 bytes or more)
  uint64_t version = 0;   // below 2: the fixed-field layout
  int64_t deletedAt = 0;  // a Windows FILETIME (100 ns since 1601 UTC), as stored
  std::string path;       // the former full path as UTF-8, NULs at the end removed
};
RecycleInfo parseRecycleInfo(std::string_view bytes);

// True when both UTF-8 texts are equal under Unicode simple case folding
// (ill-formed bytes compare as U+FFFD).
bool equalFold(std::string_view a, std::string_view b);

// A path as the shell's file operations take it: UTF-16 units, each ill-formed
// byte as U+FFFD. False (and `out` unspecified) when the path holds a NUL,
// which no Windows name may.
bool recyclePathUnits(std::string_view path, std::u16string& out);

// True for the name of an information file: it begins with "$I" (case matters).
bool isRecycleInfoName(std::string_view name);
// The recycled item beside an information file: "$R" and the name's rest.
// REQUIRES: isRecycleInfoName(infoName).
std::string recycledItemName(std::string_view infoName);

// Chooses, among information files offered in listing order (user folders in
// name order, the "$I" names in name order within each), the one to restore
// for a path: its recorded path equals the path ignoring case, and it was
// deleted last; on equal times the first offered stays. A record whose time
// is not above zero never counts.
class RestorePick {
 public:
  explicit RestorePick(std::string path) : path_(std::move(path)) {}
  // Offers one information file's whole bytes; true when it became the choice.
  bool offer(std::string_view infoBytes);
  bool found() const { return best_ > 0; }
  // The chosen record's deletion time; 0 while none is chosen.
  int64_t deletedAt() const { return best_; }

 private:
  std::string path_;
  int64_t best_ = 0;
};

}  // namespace halvo::platform
