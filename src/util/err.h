// Errors as values. An Err is either ok or carries a kind and one sentence
// meant for the user; the sentence travels unchanged into the API envelope and
// the page's toast. Technical detail (the operation, the system's code) is kept
// apart and goes to the log only. Nothing is thrown across module boundaries.
//
// Callers test the kind, never the text. The platform layer maps the system's
// error codes to kinds in one place.
#pragma once

#include <string>
#include <utility>

namespace halvo {

enum class ErrKind {
  Other,
  NotFound,      // the file or folder is not there
  Exists,        // something already has that name
  NoRecycleBin,  // the file's volume has no recycle bin
  Cancelled,     // the user stopped the work
  Busy,          // another job holds what this needs
  BadRequest,    // the request itself is wrong (body, paths)
  Closing,       // Halvo is ending and starts no new file operation
  NoSpace,       // the volume is full
  Link,          // a link (a reparse point on Windows) where no link may be followed
};

class [[nodiscard]] Err {
 public:
  Err() = default;
  // An error with the user's sentence. An empty sentence still counts as an error.
  static Err of(std::string sentence, ErrKind kind = ErrKind::Other, std::string detail = {}) {
    Err e;
    e.failed_ = true;
    e.kind_ = kind;
    e.msg_ = std::move(sentence);
    e.detail_ = std::move(detail);
    return e;
  }

  bool ok() const { return !failed_; }
  // The user's sentence.
  const std::string& text() const { return msg_; }
  // What the log gets: the detail when there is one, else the sentence.
  const std::string& detail() const { return detail_.empty() ? msg_ : detail_; }
  ErrKind kind() const { return kind_; }
  bool is(ErrKind k) const { return failed_ && kind_ == k; }

 private:
  bool failed_ = false;
  ErrKind kind_ = ErrKind::Other;
  std::string msg_;
  std::string detail_;
};

// A value or an error. `value` is meaningful only when err.ok().
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Err err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Result(Err e) : err(std::move(e)) {}  // NOLINT
  bool ok() const { return err.ok(); }
};

}  // namespace halvo
