// The file mover: the one way Halvo moves a user's file. It never replaces
// anything; it renames when it can and otherwise copies through a pooled
// buffer, checks the copy's size, keeps the modification time and deletes the
// source last.
//
// moveFile holds no lock and may run on several threads at once. The copy
// counter is process-wide and atomic: every copy adds to it, whoever made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "util/err.h"

namespace halvo {

// Moves a file; the target's folder is made when missing. Fails with
// "a file with that name is already there" when the target exists.
Err moveFile(const std::string& from, const std::string& to);

// True when a move between the two paths is a rename (one volume), not a copy.
inline bool sameVolume(const std::string& a, const std::string& b) { return platform::sameVolume(a, b); }

// Bytes written by copies since the last reset.
int64_t copyBytes();
// Sets the copy counter to 0 (the organize job does, when it starts).
void resetCopyBytes();

// Wraps a copy's destination: every write also adds the bytes that reached
// the file to the copy counter, even when the write fails part way.
class countingWriter {
 public:
  explicit countingWriter(platform::File& f) : f_(f) {}
  Err write(const void* buf, size_t n, size_t* written);

 private:
  platform::File& f_;
};

}  // namespace halvo
