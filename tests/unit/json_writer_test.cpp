#include "app/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvo {
namespace {

// The streaming writer must give exactly what writeJSON gives for the same
// value: the page parses both, and the scan status switches between them.
TEST(JsonWriter, TextsComeOutAsTheOneWriterWritesThem) {
  const std::vector<std::string> texts = {
      "",
      "plain/path/photo.jpg",
      "Tom & <Jerry>.mp3",
      "quote \" backslash \\ slash /",
      "tab\tnew\nline\rcontrol\x01\x1f",
      "caf\xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80",  // UTF-8, line and paragraph separators, emoji
      "bad \xFF byte",
      "cut \xE2\x82",            // a sequence cut short at the end
      "overlong \xC0\xAF",       // not a valid encoding
      "surrogate \xED\xA0\x80",  // UTF-16 surrogates are not UTF-8
      std::string("nul\0inside", 10),
      "del \x7f",
  };
  for (const auto& s : texts) {
    JsonWriter w;
    w.beginObject().key(s).value(s).endObject();
    Json j;
    j[s] = s;
    EXPECT_EQ(w.finish(), writeJSON(j)) << s;
  }
}

TEST(JsonWriter, NestingCommasNumbersAndLists) {
  JsonWriter w;
  w.beginObject();
  w.key("n").value(int64_t{-9007199254740993});
  w.key("t").value(true);
  w.key("z").null();
  w.key("empty").strings({}, false);
  w.key("none").strings({}, true);
  w.key("list").beginArray();
  w.beginObject().key("a").value(1).endObject();
  w.beginObject().endObject();
  w.beginArray().endArray();
  w.endArray();
  w.key("tree").value(Json{{"x", "<"}});
  w.endObject();

  Json j;
  j["n"] = int64_t{-9007199254740993};
  j["t"] = true;
  j["z"] = nullptr;
  j["empty"] = Json::array();
  j["none"] = nullptr;
  j["list"] = Json::array({Json{{"a", 1}}, Json::object(), Json::array()});
  j["tree"] = Json{{"x", "<"}};
  EXPECT_EQ(w.finish(), writeJSON(j));
}

}  // namespace
}  // namespace halvo
