// Errors as values. An Err is either ok or carries one sentence meant for the
// user; the sentence travels unchanged into the API envelope and the page's
// toast. Nothing is thrown across module boundaries.
//
// Some errors are compared by identity rather than text (the "no recycle bin"
// marker): such errors are made once with Err::tagged and compared with is().
#pragma once

#include <string>
#include <utility>

namespace halvo {

class Err {
 public:
  Err() = default;
  // An error with the user's sentence. An empty sentence still counts as an error.
  static Err of(std::string sentence) {
    Err e;
    e.failed_ = true;
    e.msg_ = std::move(sentence);
    return e;
  }
  // An error with an identity of its own; compare with is().
  static Err tagged(std::string sentence, const void* tag) {
    Err e = of(std::move(sentence));
    e.tag_ = tag;
    return e;
  }

  bool ok() const { return !failed_; }
  const std::string& text() const { return msg_; }
  // True when both are the same tagged error.
  bool is(const Err& other) const { return failed_ && tag_ != nullptr && tag_ == other.tag_; }

 private:
  bool failed_ = false;
  std::string msg_;
  const void* tag_ = nullptr;
};

// A value or an error. `value` is meaningful only when err.ok().
template <class T>
struct Result {
  T value{};
  Err err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Result(Err e) : err(std::move(e)) {}  // NOLINT
  bool ok() const { return err.ok(); }
};

}  // namespace halvo
