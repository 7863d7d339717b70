#include "dupes/hash_file.h"

#include "files/bufpool.h"
#include "files/sha256.h"
#include "platform/platform.h"

namespace halvo {

namespace {

const char* kShort = "the file is shorter than listed";
const char* kChanged = "the file changed while it was scanned";

// Reads n bytes at offset into buf, looping over short reads; adds what
// arrived to *bytes. Fewer than n bytes before the end of the file is an error.
Err readExactAt(platform::File& f, char* buf, size_t n, int64_t offset, int64_t* bytes) {
  size_t got = 0;
  while (got < n) {
    auto r = f.readAt(buf + got, n - got, offset + static_cast<int64_t>(got));
    if (!r.ok()) return r.err;
    if (r.value == 0) return Err::of(kShort);
    got += r.value;
    *bytes += static_cast<int64_t>(r.value);
  }
  return {};
}

}  // namespace

FileHash hashFile(const std::string& path, int64_t size, int mode) {
  FileHash out;
  auto opened = platform::File::openRead(path);
  if (!opened.ok()) {
    out.err = opened.err;
    return out;
  }
  platform::File& f = opened.value;
  auto buf = bufPool().take();
  Sha256 sha;

  if (mode == kFullHash || size <= kQuickSpan) {
    for (;;) {
      auto r = f.read(buf.data(), buf.size());
      if (!r.ok()) {
        out.err = r.err;
        return out;
      }
      if (r.value == 0) break;
      out.bytes += static_cast<int64_t>(r.value);
      sha.update(buf.data(), r.value);
    }
    // Content of another length than the listed one would be grouped under a
    // size it no longer has.
    if (out.bytes != size) {
      out.err = Err::of(kChanged);
      return out;
    }
  } else {
    char* head = buf.data();
    char* tail = buf.data() + kQuickPart;
    if (Err e = readExactAt(f, head, kQuickPart, 0, &out.bytes); !e.ok()) {
      out.err = e;
      return out;
    }
    if (Err e = readExactAt(f, tail, kQuickPart, size - kQuickPart, &out.bytes); !e.ok()) {
      out.err = e;
      return out;
    }
    sha.update(buf.data(), 2 * kQuickPart);
  }
  out.digest = sha.finish();
  out.hex = toHex(out.digest);
  return out;
}

}  // namespace halvo
