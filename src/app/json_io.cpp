/*
 * Decodes request bodies and writes replies. readJSON keeps only the first JSON value, which must
 * be an object or null; anything else leaves an empty Body with an error. Each accessor looks a
 * member up leniently and falls back to a zero or default value. The first wrongly typed member is
 * recorded in err_. Replies are dumped compactly, then escaped so that markup characters cannot
 * appear literally.
 */
#include <cctype>
#include <optional>
#include <sstream>

#include "app/api.h"

namespace halvo {

namespace {

// The lengths must match first; then each byte is compared after tolower.
bool keyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

const char* typeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::null: return "null";
    // Every other kind, including integer, unsigned and float, is named "number".
    default: return "number";
  }
}

// A JSON number as a whole int64: an integer as it is, a float only when it
// is whole and in range. The range first: casting a double out of range is
// undefined.
std::optional<int64_t> wholeNumber(const nlohmann::json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (!j.is_number_float()) return std::nullopt;
  const double d = j.get<double>();
  // The bound ±9.2e18 lies just inside the int64 range, about ±9.22e18, so the cast is defined.
  // For example, 3.0 gives 3, while 3.5 and 1e19 give nothing.
  if (d > -9.2e18 && d < 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
  return std::nullopt;
}

}  // namespace

Body readJSON(std::string_view text) {
  Body b;
  // A body of only whitespace counts as empty and gives "EOF".
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) {
    b.err_ = Err::of("EOF", ErrKind::BadRequest);
    return b;
  }
  // Stream extraction reads one value and leaves the rest unread.
  std::istringstream in{std::string(text)};
  try {
    in >> b.doc_;
  } catch (const nlohmann::json::exception& e) {
    const std::string full = e.what();
    std::string msg = full;
    // The page gets the reader's message without the library's
    // "[json.exception.parse_error.101] " prefix; the log gets all of it.
    if (auto p = msg.find("] "); p != std::string::npos && msg.rfind("[json.", 0) == 0) msg = msg.substr(p + 2);
    b.err_ = Err::of(msg, ErrKind::BadRequest, "request body: " + full);
    // Resetting doc_ to null makes every accessor see a missing member.
    b.doc_ = nullptr;
    return b;
  }
  // The body "null" is accepted with no error and acts as an empty object. A top-level array,
  // string or number is rejected.
  if (!b.doc_.is_object() && !b.doc_.is_null()) {
    b.err_ = Err::of(std::string("json: cannot unmarshal ") + typeName(b.doc_) + " into a request object",
                     ErrKind::BadRequest);
    b.doc_ = nullptr;
  }
  return b;
}

const nlohmann::json* Body::find(std::string_view key) const {
  if (!doc_.is_object()) return nullptr;
  // An exact match wins; otherwise the first match ignoring case.
  if (auto it = doc_.find(std::string(key)); it != doc_.end()) return &*it;
  for (auto it = doc_.begin(); it != doc_.end(); ++it) {
    if (keyEquals(it.key(), key)) return &it.value();
  }
  return nullptr;
}

void Body::typeError(std::string_view key, const char* want, const nlohmann::json& got) {
  // Only the first type error is kept; later ones are dropped.
  if (!err_.ok()) return;
  err_ = Err::of(
      std::string("json: cannot unmarshal ") + typeName(got) + " into field " + std::string(key) + " of type " + want,
      ErrKind::BadRequest);
}

std::string Body::str(std::string_view key) {
  const auto* v = find(key);
  // A null member is treated like a missing one.
  if (!v || v->is_null()) return {};
  if (!v->is_string()) {
    typeError(key, "string", *v);
    return {};
  }
  return v->get<std::string>();
}

bool Body::flag(std::string_view key, bool dflt) {
  const auto* v = find(key);
  if (!v || v->is_null()) return dflt;
  if (!v->is_boolean()) {
    typeError(key, "bool", *v);
    return dflt;
  }
  return v->get<bool>();
}

int64_t Body::num(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return 0;
  // 2.0 is accepted as 2; "2" is a type error.
  if (auto n = wholeNumber(*v)) return *n;
  typeError(key, "int64", *v);
  return 0;
}

std::vector<std::string> Body::strs(std::string_view key) {
  std::vector<std::string> out;
  const auto* v = find(key);
  if (!v || v->is_null()) return out;
  if (!v->is_array()) {
    typeError(key, "[]string", *v);
    return out;
  }
  for (const auto& e : *v) {
    if (!e.is_string()) {
      typeError(key, "[]string", e);
      // One bad element discards the whole list, not just that element.
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<int64_t> Body::nums(std::string_view key) {
  std::vector<int64_t> out;
  const auto* v = find(key);
  if (!v || v->is_null()) return out;
  if (!v->is_array()) {
    typeError(key, "[]int", *v);
    return out;
  }
  for (const auto& e : *v) {
    auto n = wholeNumber(e);
    if (!n) {
      typeError(key, "[]int", e);
      return {};
    }
    out.push_back(*n);
  }
  return out;
}

std::string escapeMarkup(std::string_view raw, bool lineSeparators) {
  // These characters can only stand inside strings, so a plain pass is safe.
  std::string out;
  out.reserve(raw.size() + 16);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (lineSeparators && c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string writeJSON(const Json& value) {
  // An indent of -1 gives compact output. With ensure_ascii false, UTF-8 stays as raw bytes, and
  // replace swaps invalid UTF-8 for U+FFFD instead of throwing.
  std::string out = escapeMarkup(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
  out += '\n';
  return out;
}

Json replyValue(const Reply& r) {
  if (r.text.empty()) return r.value;
  // With exceptions off, unreadable text gives a discarded value rather than throwing.
  return Json::parse(r.text, nullptr, false);
}

Json okReply() {
  Json j;
  j["ok"] = true;
  return j;
}

}  // namespace halvo
