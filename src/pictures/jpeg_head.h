// Picture names, and the JPEG header probe: frame size, EXIF orientation and
// the place of the camera's EXIF thumbnail, read from the marker segments
// before the first scan without decoding anything.
//
// Neither the probe nor the EXIF reader reports errors: what they do not
// find keeps its default. Both touch only what they are given, so any number
// of threads call them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pictures/byte_source.h"

namespace halvo {

// True when the last path element's extension, lower-cased, is .jpg, .jpeg,
// .png, .gif or .jfif.
bool isPicture(std::string_view name);
// The lower-cased extension as isPicture takes it, with its dot ("" for none).
std::string extOfPicture(std::string_view name);

struct JpegHead {
  int orient = 1;  // EXIF orientation as read
  int w = 0;       // frame size from the frame header
  int h = 0;
  int64_t thumbOff = -1;  // file offset of the EXIF thumbnail; -1 for none
  int64_t thumbLen = 0;
};

// Walks at most 64 marker segments from the start of the source, up to the
// frame header, the start of scan or the end of the image. nullopt when the
// source does not begin with 0xFF 0xD8.
std::optional<JpegHead> readJpegHead(ByteSource& src);

// Reads IFD0's orientation and IFD1's thumbnail from an APP1 "Exif" payload
// whose TIFF header stands at tiffStart and at tiffFileOffset in the file.
// A read outside the payload ends it silently, keeping what was set.
void parseExif(std::span<const uint8_t> payload, size_t tiffStart, int64_t tiffFileOffset, JpegHead& head);

}  // namespace halvo
