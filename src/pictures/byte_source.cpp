/*
 * Implements the memory and file byte sources and SeqReader, which streams a source through a
 * buffer of its own. Each refill reads from pos_ and moves pos_ past the bytes it got, and read
 * and skip take bytes from the window [at_, end_).
 */
#include "pictures/byte_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace halvo {

int64_t MemSource::readAt(void* buf, size_t n, int64_t offset) {
  if (offset < 0) return -1;
  // An offset at or past the end gives 0, the end, not an error: with 10 bytes, offset 10 reads
  // nothing.
  if (static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  // Clamps to what is left: with 10 bytes, n = 8 at offset 6 copies 4.
  size_t k = std::min(n, bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(buf, bytes_.data() + offset, k);
  return static_cast<int64_t>(k);
}

int64_t FileSource::readAt(void* buf, size_t n, int64_t offset) {
  auto r = file_.readAt(buf, n, offset);
  return r.ok() ? static_cast<int64_t>(r.value) : -1;
}

SeqReader::SeqReader(ByteSource& src, size_t bufSize, int64_t start)
    : src_(src), buf_(new uint8_t[bufSize]), cap_(bufSize), pos_(start) {}

bool SeqReader::refill() {
  int64_t got = src_.readAt(buf_.get(), cap_, pos_);
  // Both the end (0) and a read error (-1) stop the stream, so callers of read cannot tell them
  // apart.
  if (got <= 0) return false;
  at_ = 0;
  end_ = static_cast<size_t>(got);
  pos_ += got;
  return true;
}

bool SeqReader::read(void* out, size_t n) {
  auto* o = static_cast<uint8_t*>(out);
  while (n > 0) {
    if (at_ == end_ && !refill()) return false;
    size_t k = std::min(n, end_ - at_);
    std::memcpy(o, buf_.get() + at_, k);
    at_ += k;
    o += k;
    n -= k;
  }
  return true;
}

bool SeqReader::skip(uint64_t n) {
  if (n <= end_ - at_) {
    at_ += n;
    return true;
  }
  // The buffered bytes are dropped and pos_ jumps over the rest, so the next refill reads from the
  // new offset without fetching the skipped bytes.
  n -= end_ - at_;
  at_ = end_ = 0;
  pos_ += static_cast<int64_t>(n);
  return true;  // a skip past the end shows at the next read
}

}  // namespace halvo
