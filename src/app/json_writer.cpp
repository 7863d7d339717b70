#include "app/json_writer.h"

namespace halvo {

namespace {

// Texts that need no escape and no UTF-8 check: printable ASCII other than
// the quote, the backslash and the three characters the page wants escaped.
bool plainAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  if (plainAscii(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // Anything else goes through the one writer, so escapes and the
  // replacement of invalid UTF-8 stay exactly as in every other reply.
  std::string w = writeJSON(Json(std::string(s)));
  w.pop_back();  // its line end
  out += w;
}

void JsonWriter::comma() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

JsonWriter& JsonWriter::beginObject() {
  comma();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  comma();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  comma();
  appendJsonString(out_, k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  comma();
  appendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::value(int64_t n) {
  comma();
  out_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  comma();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  comma();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const Json& j) {
  comma();
  std::string w = writeJSON(j);
  w.pop_back();
  out_ += w;
  return *this;
}

JsonWriter& JsonWriter::strings(const std::vector<std::string>& list, bool nullWhenEmpty) {
  if (list.empty() && nullWhenEmpty) return null();
  beginArray();
  for (const auto& s : list) value(s);
  return endArray();
}

std::string JsonWriter::finish() {
  out_ += '\n';
  first_.clear();
  afterKey_ = false;
  return std::move(out_);
}

}  // namespace halvo
