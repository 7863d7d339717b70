#include "files/mover.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/bufpool.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

namespace {

// Copies `from` to the new file `to` and checks the size; a failed copy leaves
// nothing at `to`. Fills the source's modification time.
Err copyFile(const std::string& from, const std::string& to, int64_t& mtimeMs, std::atomic<int64_t>* counter) {
  auto src = platform::File::openRead(from);
  if (!src.ok()) return src.err;
  auto st = src.value.stat();
  if (!st.ok()) return st.err;
  const int64_t size = st.value.size;
  mtimeMs = st.value.mtimeMs;
  auto dst = platform::File::createExclusive(to, 0644);
  if (!dst.ok()) return dst.err;

  Err copyErr;
  int64_t copied = 0;
  {
    auto lease = bufPool().take();
    countingWriter out(dst.value, counter);
    for (;;) {
      auto r = src.value.read(lease.data(), lease.size());
      if (!r.ok()) {
        copyErr = r.err;
        break;
      }
      if (r.value == 0) break;
      size_t w = 0;
      copyErr = out.write(lease.data(), r.value, &w);
      copied += static_cast<int64_t>(w);
      if (!copyErr.ok()) break;
    }
  }
  (void)src.value.close();
  // The source is deleted once this returns: the copy must be on the disk
  // first, or a crash or a pulled stick could lose both.
  Err syncErr = copyErr.ok() ? dst.value.sync() : Err();
  Err closeErr = dst.value.close();
  if (!copyErr.ok() || !syncErr.ok() || !closeErr.ok() || copied != size) {
    (void)platform::removeFile(to);
    if (!copyErr.ok()) return copyErr;
    if (!syncErr.ok()) return syncErr;
    if (!closeErr.ok()) return closeErr;
    return Err::of("copy was incomplete");
  }
  return {};
}

// The longest file name the systems Halvo runs on take, in bytes (Linux
// counts bytes, Windows UTF-16 units, never more than the UTF-8 bytes).
constexpr size_t kNameMax = 255;

// FNV-1a: a short, stable fingerprint of a name.
uint32_t nameHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void removeRegular(const std::string& path) {
  if (platform::lstatPath(path).isFile) (void)platform::removeFile(path);
}

}  // namespace

std::string partPathOf(const std::string& target) {
  const std::string name = baseOf(target);
  const size_t suffix = std::strlen(kPartSuffix);
  if (name.size() + suffix <= kNameMax) return target + kPartSuffix;
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(nameHash(name)));
  // Never half a UTF-8 sequence.
  const size_t cut = utf8CutPoint(name, kNameMax - suffix - std::strlen(hash));
  return joinPath(dirOf(target), name.substr(0, cut) + hash + kPartSuffix);
}

bool removeLeftoverParts(const std::string& from, const std::string& to) {
  if (!platform::lstatPath(from).isFile && !platform::lstatPath(to).isFile) return false;
  bool removed = false;
  for (const std::string& part : {partPathOf(from), partPathOf(to)}) {
    if (platform::lstatPath(part).isFile && platform::removeFile(part).ok()) removed = true;
  }
  return removed;
}

Err countingWriter::write(const void* buf, size_t n, size_t* written) {
  size_t w = 0;
  Err e = f_.write(buf, n, &w);
  if (counter_) counter_->fetch_add(static_cast<int64_t>(w));
  if (written) *written = w;
  return e;
}

Err moveFile(const std::string& from, const std::string& to, std::atomic<int64_t>* copied) {
  if (Err e = platform::makeDirs(dirOf(to)); !e.ok()) return e;
  if (platform::lstatPath(to).exists) return Err::of("a file with that name is already there", ErrKind::Exists);
  Err renamed = platform::renameNoReplace(from, to);
  if (renamed.ok()) return {};
  // The target appeared meanwhile: copying would fail on it just the same.
  if (renamed.is(ErrKind::Exists)) return renamed;

  // Another volume, or the rename was refused: copy under a temporary name,
  // then put the complete copy in place and delete the source. A temporary
  // left there by a copy that was cut short goes first: the file is whole at
  // its source.
  const std::string part = partPathOf(to);
  removeRegular(part);
  int64_t mtimeMs = 0;
  if (Err e = copyFile(from, part, mtimeMs, copied); !e.ok()) return e;
  (void)platform::setFileTimes(part, mtimeMs);
  if (Err e = platform::renameNoReplace(part, to); !e.ok()) {
    (void)platform::removeFile(part);
    return e;
  }
  (void)platform::syncDir(dirOf(to));
  return platform::removeFile(from);
}

}  // namespace halvo
