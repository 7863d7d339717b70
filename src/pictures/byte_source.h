// Where picture bytes come from: an open file or bytes in memory. The
// decoders read through this, so the fuzz targets and the tests hand them
// bytes while the scan hands them files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/platform.h"

namespace halvo {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes at an offset; 0 at the end, -1 on a read error.
  virtual int64_t readAt(void* buf, size_t n, int64_t offset) = 0;
};

class MemSource final : public ByteSource {
 public:
  explicit MemSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t readAt(void* buf, size_t n, int64_t offset) override;

 private:
  std::span<const uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::File& f) : file_(f) {}
  int64_t readAt(void* buf, size_t n, int64_t offset) override;

 private:
  platform::File& file_;
};

// Reads a source from the start through a buffer of its own, as a stream.
class SeqReader {
 public:
  SeqReader(ByteSource& src, size_t bufSize, int64_t start = 0);
  // Exactly n bytes, or false (the end came first, or a read failed).
  bool read(void* out, size_t n);
  // Steps over n bytes without keeping them.
  bool skip(uint64_t n);
  int64_t offset() const { return pos_ - static_cast<int64_t>(end_ - at_); }

 private:
  bool refill();
  ByteSource& src_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t cap_;
  size_t at_ = 0, end_ = 0;  // unread bytes of the buffer
  int64_t pos_;              // source offset just past the buffer's bytes
};

}  // namespace halvo
