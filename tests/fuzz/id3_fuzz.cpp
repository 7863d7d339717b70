// Feeds arbitrary bytes to the ID3 reader as a whole file (head tag and end
// tag), and straight to the frame and text decoders. The bytes sit in a
// buffer of exactly their size, so AddressSanitizer catches any read past
// what came; every artist must be valid UTF-8, since it becomes a folder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "organize/id3.h"
#include "util/codec.h"

using namespace halvo;

namespace {

class MemSource : public TagSource {
 public:
  MemSource(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  size_t readAt(void* buf, size_t n, int64_t offset) override {
    if (offset < 0 || static_cast<size_t>(offset) >= n_) return 0;
    size_t k = std::min(n, n_ - static_cast<size_t>(offset));
    std::memcpy(buf, d_ + offset, k);
    return k;
  }
  int64_t size() override { return static_cast<int64_t>(n_); }

 private:
  const uint8_t* d_;
  size_t n_;
};

void mustBeText(const std::string& s) {
  if (!isValidUtf8(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemSource src(data, size);
  mustBeText(id3Artist(src));

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  mustBeText(decodeText(bytes));
  (void)cleanTag(bytes);
  if (size >= 2) {
    std::string_view tag = bytes.substr(2);
    mustBeText(parseFrames(tag, data[0] % 6, data[1]));
  }
  return 0;
}
