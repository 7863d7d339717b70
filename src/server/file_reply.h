// Standard file serving, for bytes held in memory (the page files) and for
// an open file streamed in pieces (picture previews): validators (ETag, Last-Modified), conditional requests (304),
// byte ranges (206, 416) and HEAD. Pure functions, safe on any header text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"

namespace halvo {

// One satisfiable byte range, both ends included.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// The ranges a Range header asks for in a representation of `size` bytes,
// in the order asked, each clipped to the representation. nullopt when the
// header is absent, in another unit than bytes, or malformed: the whole
// representation is then sent. An empty list when none can be satisfied.
std::optional<std::vector<ByteRange>> parseRange(std::string_view header, uint64_t size);

// An IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(int64_t unixSeconds);
// Any of the three HTTP date forms (IMF-fixdate, RFC 850, asctime), in
// seconds since 1970 UTC; nullopt for anything else.
std::optional<int64_t> parseHttpDate(std::string_view text);

// A strong entity tag for the bytes: a quoted hash of them.
std::string etagOf(std::string_view bytes);

// The reply to a request for `bytes` as a standard file server gives it:
// ETag, Last-Modified (second resolution), Accept-Ranges and Cache-Control
// on every success; If-None-Match, then If-Modified-Since, answer 304 for
// GET and HEAD; Range (GET only, honoured when If-Range is absent or
// matches) answers 206 with one part or multipart/byteranges, 416 when no
// range can be satisfied. A reply to HEAD still holds the body: the server
// sends its headers only.
RawReply serveBytes(const HttpRequest& req, std::string_view bytes, const std::string& contentType,
                    const std::string& etag, int64_t lastModifiedMs, const std::string& cacheControl);
// The same reply for an open file of `size` bytes, its body streamed from
// the file as it is written (RawReply::stream); a 304 holds no file.
RawReply serveFile(const HttpRequest& req, std::shared_ptr<platform::File> file, uint64_t size,
                   const std::string& contentType, const std::string& etag, int64_t lastModifiedMs,
                   const std::string& cacheControl);
// A strong entity tag for a file that is not read to make it: from its size,
// modification time and identity (as file servers do).
std::string fileEtag(uint64_t size, int64_t mtimeMs, const platform::FileId& id);

}  // namespace halvo
