// Reading a song's artist from its ID3 tag: ID3v2.2, 2.3 and 2.4 at the start
// of the file (with unsynchronisation and extended headers), else ID3v1 at
// its end. Nothing is ever written, and nothing here reports an error: a tag
// that cannot be read simply gives no artist.
//
// Every read is bounded by the bytes that actually came, so no tag, however
// damaged, can make the reader look past its buffer. Pure functions; safe on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo {

// Tags above this size are no tags; of a valid tag at most kId3MaxRead bytes
// are read.
inline constexpr uint32_t kId3MaxTag = 16777215;
inline constexpr size_t kId3MaxRead = 2097152;

// Where a tag's bytes come from: a file, or memory (tests, fuzzing).
class TagSource {
 public:
  virtual ~TagSource() = default;
  // Reads up to n bytes at the offset; fewer at the end; 0 on failure.
  virtual size_t readAt(void* buf, size_t n, int64_t offset) = 0;
  // The whole length; -1 when it cannot be told.
  virtual int64_t size() = 0;
};

// One text-frame body (encoding byte, then text) as UTF-8.
std::string decodeText(std::string_view body);
// The artist made tidy: first of several names, no placeholders ("" then).
std::string cleanTag(std::string_view artist);
// The tag bytes after the header (unsynchronisation already undone where it
// applies): the cleaned TPE1 (TP1) artist, else the first usable TPE2 (TP2).
std::string parseFrames(std::string_view tag, int version, uint8_t flags);
// The cleaned artist of the ID3v2 tag, else of the ID3v1 tag; "" when none.
std::string id3Artist(TagSource& src);
// The same for a file; "" when it cannot be opened.
std::string id3Artist(const std::string& path);

}  // namespace halvo
