// A streaming JSON writer for large replies: members are written one at a
// time into one text, without building the whole reply as a JSON tree. The
// output is byte for byte what writeJSON gives for the same value (compact,
// "<" ">" "&" and U+2028/U+2029 escaped, invalid UTF-8 replaced).
//
// The caller nests begin/end calls correctly; a key goes before every member
// of an object. One writer belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"

namespace halvo {

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(int64_t n);
  JsonWriter& value(int n) { return value(static_cast<int64_t>(n)); }
  JsonWriter& value(bool b);
  JsonWriter& null();
  // A value already held as a tree (small parts of a large reply).
  JsonWriter& value(const Json& j);
  // A list of texts; null when empty and nullWhenEmpty.
  JsonWriter& strings(const std::vector<std::string>& list, bool nullWhenEmpty);

  // The text with its one line end; the writer is empty afterwards.
  std::string finish();

 private:
  void comma();
  std::string out_;
  std::vector<bool> first_;  // per open level: nothing written in it yet
  bool afterKey_ = false;
};

// Appends a JSON string literal for s, escaped as writeJSON escapes it.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace halvo
