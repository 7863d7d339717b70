// The API handler contract. A handler receives the application context and
// the request, and returns one reply value or an error sentence; it knows
// nothing of HTTP. Only the server turns these into status codes and headers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/err.h"

namespace halvo {

using Json = nlohmann::ordered_json;

class App;
struct HttpRequest;

using Query = std::map<std::string, std::string>;

struct Request {
  std::string body;
  Query query;  // the decoded query string (routes the page loads as images)
  // The whole request, for routes that serve files (conditional and range
  // requests); null where a handler is called without one.
  const HttpRequest* http = nullptr;
};

struct Reply {
  Json value;
  Err err;
  // A reply already written by writeJSON; sent instead of value when set.
  // Large replies use it to skip building a whole JSON tree in memory.
  std::string text;
  // Json's null never throws; the check cannot see into its constructor.
  Reply() = default;                      // NOLINT(bugprone-exception-escape)
  Reply(Json v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Reply(Err e) : err(std::move(e)) {}     // NOLINT
  static Reply written(std::string json) {
    Reply r;
    r.text = std::move(json);
    return r;
  }
};

using Handler = std::function<Reply(App&, const Request&)>;

// A decoded request body. Keys match without regard to case; unknown members
// are ignored; a missing member leaves the zero value. Only the first JSON
// value of the body counts. A wrongly typed member sets err().
// Json's null never throws; the check cannot see into its constructor.
class Body {  // NOLINT(bugprone-exception-escape)
 public:
  const Err& err() const { return err_; }
  bool has(std::string_view key) const { return find(key) != nullptr; }
  std::string str(std::string_view key);
  bool flag(std::string_view key, bool dflt = false);
  int64_t num(std::string_view key);
  std::vector<std::string> strs(std::string_view key);
  // A list of whole numbers (a float with no fraction counts as one).
  std::vector<int64_t> nums(std::string_view key);

  friend Body readJSON(std::string_view text);

 private:
  const nlohmann::json* find(std::string_view key) const;
  void typeError(std::string_view key, const char* want, const nlohmann::json& got);
  nlohmann::json doc_;
  Err err_;
};

// Decodes the first JSON value of a body. An empty body gives the error "EOF".
Body readJSON(std::string_view text);

// Writes a reply value the way the page expects: compact, one line end,
// "<" ">" "&" and U+2028/U+2029 escaped, invalid UTF-8 replaced.
std::string writeJSON(const Json& value);

// JSON text with "<" ">" "&" (and, with lineSeparators, U+2028/U+2029)
// written as \u escapes, so no text of a reply or journal can close a script
// block or be read as markup.
std::string escapeMarkup(std::string_view json, bool lineSeparators);

// The reply's value, read back from its text when it was sent as written text.
Json replyValue(const Reply& r);

// An object {"ok": true}.
Json okReply();

}  // namespace halvo
