/*
 * Answers HTTP requests for a byte representation that is held in memory or read from a file.
 * planReply decides the status (304, 200, 206 or 416) and the headers, and it lists the body as
 * pieces: text pieces, which have a length of 0, and runs given as offset and length into the
 * representation. serveBytes copies those pieces into the reply body. serveFile instead hands
 * them, with the file, to a StreamedBody. Conditional requests use the ETag and Last-Modified at
 * whole-second precision: If-None-Match takes precedence over If-Modified-Since, and If-Range
 * decides whether Range is honoured. parseHttpDate reads the three HTTP date forms, and httpDate
 * writes the first one.
 */
#include "server/file_reply.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "files/sha256.h"
#include "util/codec.h"
#include "util/random.h"

namespace halvo {

namespace {

namespace chr = std::chrono;

// More parts than a browser ever asks for; a longer list is answered whole
// rather than cut into many small pieces.
constexpr size_t kMaxRanges = 16;

// httpDate indexes kDays by weekday, with Sunday as 0, and kMonths by month minus 1. monthOf
// returns the index plus 1, so 0 means an unknown name.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits on commas; elements are trimmed, empty ones kept (callers skip them).
std::vector<std::string_view> splitList(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(',', i);
    // Empty elements are kept. For example, "0-1, ,5-," gives "0-1", "", "5-" and "".
    out.push_back(trimBlanks(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i)));
    if (j == std::string_view::npos) return out;
    i = j + 1;
  }
}

// Decimal digits only. A number too large for 64 bits saturates: it is still
// a well-formed position, just beyond any representation.
std::optional<uint64_t> digits(std::string_view s) {
  // The digit loop also rejects signs, blanks and "+", which from_chars alone would not all catch.
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // For example, a 25-digit position becomes UINT64_MAX. In a range this lands beyond any size, so
  // the part counts as unsatisfiable rather than malformed.
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "first-last", "first-" or "-suffix". false when malformed; *got false when
// well-formed but not satisfiable.
bool parseRangePart(std::string_view part, uint64_t size, ByteRange& out, bool& got) {
  size_t dash = part.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view a = part.substr(0, dash), b = part.substr(dash + 1);
  got = false;
  if (a.empty()) {  // the last n bytes
    auto n = digits(b);
    if (!n) return false;
    // "-0", or any suffix of an empty representation, is well-formed but yields nothing.
    if (*n == 0 || size == 0) return true;
    // For example, with size 100, "-30" gives {70, 99}, and "-500" is clamped to the whole, {0,
    // 99}.
    out = {*n >= size ? 0 : size - *n, size - 1};
    got = true;
    return true;
  }
  auto first = digits(a);
  if (!first) return false;
  uint64_t last = UINT64_MAX;
  if (!b.empty()) {
    auto l = digits(b);
    // "5-3" is malformed, and so it makes the whole header invalid.
    if (!l || *l < *first) return false;
    last = *l;
  }
  // A start at or past the end is unsatisfiable. For example, with size 100, "100-" sets got to
  // false.
  if (*first >= size) return true;
  // With size 100, both "10-" and "10-500" give {10, 99}.
  out = {*first, last >= size ? size - 1 : last};
  got = true;
  return true;
}

// Reads two digits at s[i]; false when they are not digits.
bool twoDigits(std::string_view s, size_t i, int& v) {
  if (i + 2 > s.size() || s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return false;
  v = (s[i] - '0') * 10 + (s[i + 1] - '0');
  return true;
}

// "08:49:37"
bool parseClock(std::string_view s, int& h, int& m, int& sec) {
  // A seconds value of 60 is let through, so a leap second parses.
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && twoDigits(s, 0, h) && twoDigits(s, 3, m) &&
         twoDigits(s, 6, sec) && h < 24 && m < 60 && sec < 61;
}

int monthOf(std::string_view s) {
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (s == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

std::optional<int64_t> toUnix(int y, int mon, std::string_view dayText, std::string_view clock) {
  auto d = digits(dayText);
  int h = 0, m = 0, s = 0;
  // The day is bounded before it is converted, since chrono::day holds only values up to 255.
  // ymd.ok() then rejects dates such as 31 Feb.
  if (!d || *d > 31 || mon == 0 || !parseClock(clock, h, m, s)) return std::nullopt;
  chr::year_month_day ymd{chr::year{y}, chr::month{static_cast<unsigned>(mon)}, chr::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  auto days = chr::sys_days{ymd}.time_since_epoch().count();
  // For example, 1994-11-06 is day 9075 since 1970, so 9075 × 86400 + 8 × 3600 + 49 × 60 + 37
  // gives 784111777.
  return static_cast<int64_t>(days) * 86400 + h * 3600 + m * 60 + s;
}

// Runs of blanks are collapsed, which lets the asctime form "Nov  6" split into two words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !isBlank(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The opaque tags of an If-None-Match or If-Range list ("*" stays "*"); a
// malformed element ends the list.
std::vector<std::string_view> entityTags(std::string_view header, bool keepWeakMark) {
  std::vector<std::string_view> out;
  for (std::string_view e : splitList(header)) {
    if (e.empty()) continue;
    if (e == "*") {
      out.push_back(e);
      continue;
    }
    std::string_view tag = e;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    // A tag must be quoted with no quote inside. The tags before a malformed one are still
    // returned, so "\"a\", bad, \"b\"" gives only "a".
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"' ||
        tag.substr(1, tag.size() - 2).find('"') != std::string_view::npos)
      break;
    out.push_back(keepWeakMark ? e : tag);
  }
  return out;
}

bool noneMatchHits(std::string_view header, const std::string& etag) {
  for (auto t : entityTags(header, false))
    if (t == "*" || t == etag) return true;  // weak comparison: the W/ mark is ignored
  return false;
}

// If-Range holds an entity tag (compared strongly) or a date (compared exactly).
bool ifRangeHolds(std::string_view header, const std::string& etag, int64_t lastModifiedSec) {
  header = trimBlanks(header);
  // An empty If-Range counts as holding, so a Range is honoured as if no If-Range had been sent.
  if (header.empty()) return true;
  // The comparison is strong: the whole text must equal etag, W/ mark included. A date must match
  // the last-modified second exactly.
  if (header.front() == '"' || header.starts_with("W/")) return header == etag;
  auto d = parseHttpDate(header);
  return d && *d == lastModifiedSec;
}

// The 304, 200, 206 and 416 replies all carry these four headers.
RawReply withValidators(int status, const std::string& etag, int64_t lastModifiedSec, const std::string& cacheControl) {
  RawReply r;
  r.status = status;
  r.headers.push_back({"ETag", etag});
  r.headers.push_back({"Last-Modified", httpDate(lastModifiedSec)});
  r.headers.push_back({"Accept-Ranges", "bytes"});
  r.headers.push_back({"Cache-Control", cacheControl});
  return r;
}

// For example, {10, 99} of 100 bytes gives "bytes 10-99/100".
std::string contentRange(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

// The pieces of a multipart/byteranges body: each part's head as text, its
// bytes as a run of the representation.
void multipartPieces(uint64_t size, const std::vector<ByteRange>& ranges, const std::string& type,
                     const std::string& boundary, std::vector<BodyPiece>& out) {
  for (const auto& r : ranges) {
    std::string head = "--" + boundary + "\r\n";
    if (!type.empty()) head += "Content-Type: " + type + "\r\n";
    head += "Content-Range: " + contentRange(r, size) + "\r\n\r\n";
    // Each range gives three pieces: its head, its run and a closing CRLF. One final boundary
    // follows all the parts.
    out.push_back({std::move(head), 0, 0});
    out.push_back({{}, r.first, r.last - r.first + 1});
    out.push_back({"\r\n", 0, 0});
  }
  out.push_back({"--" + boundary + "--\r\n", 0, 0});
}

// The reply to a request for a representation of `size` bytes: status and
// headers, and the body as pieces (runs of the representation and text).
RawReply planReply(const HttpRequest& req, uint64_t size, const std::string& contentType, const std::string& etag,
                   int64_t lastModifiedMs, const std::string& cacheControl, std::vector<BodyPiece>& pieces) {
  // The milliseconds are truncated to seconds, the precision of HTTP dates. For example, 1500 ms
  // becomes 1, so an If-Modified-Since of exactly that second counts as fresh.
  const int64_t lastModified = lastModifiedMs / 1000;
  const bool get = req.method == "GET", head = req.method == "HEAD";
  if (get || head) {
    bool fresh = false;
    // Once If-None-Match is present, If-Modified-Since is ignored even when no tag matches. A
    // missing or unparsable date leaves fresh false.
    if (!req.ifNoneMatch.empty()) {
      fresh = noneMatchHits(req.ifNoneMatch, etag);
    } else if (auto since = parseHttpDate(req.ifModifiedSince)) {
      fresh = lastModified <= *since;
    }
    if (fresh) return withValidators(304, etag, lastModified, cacheControl);
  }

  RawReply r = withValidators(200, etag, lastModified, cacheControl);
  r.contentType = contentType;
  std::optional<std::vector<ByteRange>> ranges;
  // A range is honoured only for GET and only when If-Range holds. Otherwise ranges stays unset
  // and the whole is sent. A malformed Range header also leaves it unset.
  if (get && !req.range.empty() && ifRangeHolds(req.ifRange, etag, lastModified)) ranges = parseRange(req.range, size);
  if (ranges && ranges->empty()) {
    r.status = 416;
    r.contentType = "text/plain; charset=utf-8";
    pieces.push_back({"requested range not satisfiable\n", 0, 0});
    r.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return r;
  }
  uint64_t asked = 0;
  // Overlapping parts are counted twice. For example, "0-99,0-99" on 100 bytes asks for 200, and
  // so the whole is sent with status 200.
  if (ranges)
    for (const auto& x : *ranges) asked += x.last - x.first + 1;
  if (!ranges || ranges->size() > kMaxRanges || asked > size) {
    // No range, or more asked for than the whole: the whole is cheaper.
    if (size > 0) pieces.push_back({{}, 0, size});
    return r;
  }
  r.status = 206;
  // For example, with size 100, "bytes=10-19" gives 206 with "bytes 10-19/100" and one run {10,
  // 10}.
  if (ranges->size() == 1) {
    const ByteRange& x = ranges->front();
    r.headers.push_back({"Content-Range", contentRange(x, size)});
    pieces.push_back({{}, x.first, x.last - x.first + 1});
    return r;
  }
  unsigned char rnd[12];
  randomBytes(rnd, sizeof rnd);
  // The boundary is new random hex for each reply, so it is unlikely to occur inside the parts it
  // separates.
  std::string boundary = toHexLower(rnd, sizeof rnd);
  multipartPieces(size, *ranges, contentType, boundary, pieces);
  // The original type moves into each part's head, and the reply itself becomes multipart.
  r.contentType = "multipart/byteranges; boundary=" + boundary;
  return r;
}

}  // namespace

// The unit is compared without regard to case. The parts are neither sorted nor merged. For
// example, with size 100, "bytes=0-9, 50-" gives {0, 9} and {50, 99}.
std::optional<std::vector<ByteRange>> parseRange(std::string_view header, uint64_t size) {
  header = trimBlanks(header);
  size_t eq = header.find('=');
  if (eq == std::string_view::npos || !equalsNoCase(trimBlanks(header.substr(0, eq)), "bytes")) return std::nullopt;
  std::vector<ByteRange> out;
  bool any = false;
  for (std::string_view part : splitList(header.substr(eq + 1))) {
    if (part.empty()) continue;
    ByteRange r;
    bool got = false;
    if (!parseRangePart(part, size, r, got)) return std::nullopt;
    any = true;
    if (got) out.push_back(r);
  }
  // A header with no non-empty parts, such as "bytes=,", is treated as absent rather than as
  // unsatisfiable.
  if (!any) return std::nullopt;
  return out;
}

// For example, 784111777 gives "Sun, 06 Nov 1994 08:49:37 GMT". The weekday is computed from the
// date, not stored.
std::string httpDate(int64_t unixSeconds) {
  chr::sys_seconds t{chr::seconds{unixSeconds}};
  auto day = chr::floor<chr::days>(t);
  chr::year_month_day ymd{day};
  chr::hh_mm_ss hms{t - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[chr::weekday{day}.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
  auto w = words(text);
  // The weekday word is only checked for its trailing comma, never for its name. This is true in
  // all three forms.
  if (w.size() == 6 && w[0].ends_with(',') && w[5] == "GMT") {  // Sun, 06 Nov 1994 08:49:37 GMT
    auto y = digits(w[3]);
    if (w[1].size() != 2 || w[3].size() != 4 || !y) return std::nullopt;
    return toUnix(static_cast<int>(*y), monthOf(w[2]), w[1], w[4]);
  }
  if (w.size() == 4 && w[0].ends_with(',') && w[3] == "GMT") {  // Sunday, 06-Nov-94 08:49:37 GMT
    std::string_view d = w[1];
    if (d.size() != 9 || d[2] != '-' || d[6] != '-') return std::nullopt;
    // For example, "94" gives 1994 and "05" gives 2005.
    auto yy = digits(d.substr(7));
    if (!yy) return std::nullopt;
    // Two-digit years: the most recent century that does not put the date
    // far in the future.
    int y = static_cast<int>(*yy) + (*yy < 70 ? 2000 : 1900);
    return toUnix(y, monthOf(d.substr(3, 3)), d.substr(0, 2), w[2]);
  }
  if (w.size() == 5) {  // Sun Nov  6 08:49:37 1994
    auto y = digits(w[4]);
    // Because words() collapses blanks, a padded single-digit day arrives as one digit, such as
    // "6".
    if (w[2].size() > 2 || w[4].size() != 4 || !y) return std::nullopt;
    return toUnix(static_cast<int>(*y), monthOf(w[1]), w[2], w[3]);
  }
  return std::nullopt;
}

std::string etagOf(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  auto d = h.finish();
  // The tag is the first 12 bytes of SHA-256, written as 24 lowercase hex digits inside quotes,
  // which makes it a strong tag.
  return "\"" + toHexLower(d.data(), 12) + "\"";
}

RawReply serveBytes(const HttpRequest& req, std::string_view bytes, const std::string& contentType,
                    const std::string& etag, int64_t lastModifiedMs, const std::string& cacheControl) {
  std::vector<BodyPiece> pieces;
  RawReply r = planReply(req, bytes.size(), contentType, etag, lastModifiedMs, cacheControl, pieces);
  for (const auto& p : pieces) {
    // A piece of length 0 is text. Every run planReply makes lies within the representation, so
    // substr stays in bounds.
    if (p.length == 0) {
      r.body += p.text;
    } else {
      r.body.append(bytes.substr(p.offset, p.length));
    }
  }
  return r;
}

RawReply serveFile(const HttpRequest& req, std::shared_ptr<platform::File> file, uint64_t size,
                   const std::string& contentType, const std::string& etag, int64_t lastModifiedMs,
                   const std::string& cacheControl) {
  auto stream = std::make_shared<StreamedBody>();
  RawReply r = planReply(req, size, contentType, etag, lastModifiedMs, cacheControl, stream->pieces);
  // A 304 keeps no file and no stream. Any other status, 416 included, keeps the file alongside
  // its pieces.
  if (r.status == 304) return r;
  stream->file = std::move(file);
  r.stream = std::move(stream);
  return r;
}

// The tag comes from the size, the modification time and the file's identity without reading its
// contents, so a change to any of these gives a new tag.
std::string fileEtag(uint64_t size, int64_t mtimeMs, const platform::FileId& id) {
  return etagOf(std::to_string(size) + ":" + std::to_string(mtimeMs) + ":" + std::to_string(id.volume) + ":" +
                std::to_string(id.index));
}

uint64_t StreamedBody::size() const {
  uint64_t n = 0;
  // A text piece counts its characters and a run counts its length, the same rule serveBytes uses
  // to tell them apart.
  for (const auto& p : pieces) n += p.length == 0 ? p.text.size() : p.length;
  return n;
}

}  // namespace halvo
