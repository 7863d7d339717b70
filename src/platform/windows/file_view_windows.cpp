// Windows offers no mapped reading here yet: a view is never made, and
// callers read files plainly. (A mapped file cannot be truncated there, but
// a network file's lost connection would raise an exception that needs
// structured handling this build does not have.)
#include "platform/platform.h"

namespace halvo::platform {

FileView::~FileView() = default;

FileView::FileView(FileView&& o) noexcept : data_(o.data_), size_(o.size_), base_(o.base_), length_(o.length_) {
  o.data_ = nullptr;
  o.base_ = nullptr;
  o.size_ = o.length_ = 0;
}

FileView& FileView::operator=(FileView&& o) noexcept {
  data_ = o.data_;
  size_ = o.size_;
  base_ = o.base_;
  length_ = o.length_;
  o.data_ = nullptr;
  o.base_ = nullptr;
  o.size_ = o.length_ = 0;
  return *this;
}

Result<FileView> FileView::map(const File&, int64_t, size_t) { return Err::of("mapped reads are not offered here"); }

int readGuarded(const FileView*, const FileView*, void (*fn)(void*), void* arg) {
  fn(arg);
  return 0;
}

}  // namespace halvo::platform
