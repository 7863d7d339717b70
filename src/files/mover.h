// The file mover: the one way Halvo moves a user's file. It never replaces
// anything; it renames when it can and otherwise copies through a pooled
// buffer into a temporary name beside the target, flushes it, checks its
// size, renames it into place, keeps the modification time and deletes the
// source last. So no kill, crash or pulled cable ever leaves a partial file
// under the target's name.
//
// moveFile holds no lock and may run on several threads at once; the copy
// counter it is given is atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "util/err.h"

namespace halvo {

// Ends the temporary name of a copy in progress.
inline constexpr const char* kPartSuffix = ".halvo-part";

// The temporary name of a copy to `target`, beside it: the target's name and
// kPartSuffix, or, for a name too long for that, its first bytes, a hash of
// the whole name and kPartSuffix, so the name stays within the system's
// limit of 255 bytes and is still one per target.
std::string partPathOf(const std::string& target);
// Removes what copies between the two paths that were cut short left behind
// (partPathOf of either, regular files only), but only while the file they
// belong to is whole at one of them. True when one was removed.
bool removeLeftoverParts(const std::string& from, const std::string& to);

// Moves a file; the target's folder is made when missing. Fails with
// "a file with that name is already there" (kind Exists) when the target
// exists. Bytes a copy writes are added to *copied when given.
Err moveFile(const std::string& from, const std::string& to, std::atomic<int64_t>* copied = nullptr);

// True when a move between the two paths is a rename (one volume), not a copy.
inline bool sameVolume(const std::string& a, const std::string& b) { return platform::sameVolume(a, b); }

// Wraps a copy's destination: every write also adds the bytes that reached
// the file to the counter, even when the write fails part way.
class countingWriter {  // NOLINT(readability-identifier-naming): the name the design gives it
 public:
  countingWriter(platform::File& f, std::atomic<int64_t>* counter) : f_(f), counter_(counter) {}
  Err write(const void* buf, size_t n, size_t* written);

 private:
  platform::File& f_;
  std::atomic<int64_t>* counter_;
};

}  // namespace halvo
