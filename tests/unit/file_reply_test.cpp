/*
 * Tests the HTTP byte-serving helpers: parseRange for Range headers, httpDate and parseHttpDate
 * for dates, and serveBytes. serveBytes combines them with the entity tag and the modification
 * time to choose between 200, 206, 304 and 416. Table-driven cases pin each rule, one test checks
 * the multipart body for several ranges, and a seeded fuzz loop checks that replies to random
 * headers stay sane.
 */
#include <gtest/gtest.h>

#include <random>

#include "server/file_reply.h"

namespace halvo {
namespace {

// nullopt means the header is ignored and the whole body is sent ("whole"); an empty list means
// nothing in it is satisfiable ("none"), which serveBytes answers with 416.
std::string show(const std::optional<std::vector<ByteRange>>& r) {
  if (!r) return "whole";
  std::string s;
  for (const auto& x : *r) s += std::to_string(x.first) + "-" + std::to_string(x.last) + ";";
  return s.empty() ? "none" : s;
}

TEST(Range, ParsesTheThreeFormsAndClipsToTheSize) {
  struct Case {
    const char* header;
    uint64_t size;
    const char* want;
  };
  // A suffix range counts back from the end ("-10" of 100 is 90-99), and ends past the size are
  // clipped. Ranges that start at or past the size are dropped while the others stay. Any syntax
  // error, including a reversed range or a stray item, makes the whole header ignored; the unit
  // name matches case-insensitively and spaces are allowed.
  const Case cases[] = {
      {"bytes=0-9", 100, "0-9;"},
      {"bytes=90-", 100, "90-99;"},
      {"bytes=-10", 100, "90-99;"},
      {"bytes=-1000", 100, "0-99;"},
      {"bytes=50-1000", 100, "50-99;"},
      {"bytes=99-99", 100, "99-99;"},
      {"Bytes = 0-0 , 5-5", 100, "0-0;5-5;"},
      {"bytes=0-1,,2-3", 100, "0-1;2-3;"},
      {"bytes=100-", 100, "none"},
      {"bytes=100-200", 100, "none"},
      {"bytes=-0", 100, "none"},
      {"bytes=0-0", 0, "none"},
      {"bytes=-5", 0, "none"},
      {"bytes=200-,0-1", 100, "0-1;"},
      {"bytes=99999999999999999999-", 100, "none"},
      {"bytes=0-99999999999999999999", 100, "0-99;"},
      {"", 100, "whole"},
      {"bytes=", 100, "whole"},
      {"bytes=,", 100, "whole"},
      {"bytes=5-2", 100, "whole"},
      {"bytes=a-b", 100, "whole"},
      {"bytes=1", 100, "whole"},
      {"bytes=--1", 100, "whole"},
      {"bytes=+1-2", 100, "whole"},
      {"bytes=0-1,x", 100, "whole"},
      {"items=0-1", 100, "whole"},
      {"bytes 0-1", 100, "whole"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parseRange(c.header, c.size)), c.want) << c.header << " of " << c.size;
}

TEST(HttpDate, WritesImfFixdateAndReadsAllThreeForms) {
  EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(httpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  // In the fixed form a one-digit day or hour, a two-digit year or a zone other than GMT is
  // refused, and so are impossible dates such as 29 February 2001, day 00 or hour 24.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Wed, 29 Feb 2001 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.want) << c.text;
  // The largest round trip is past the signed 32-bit range of 2147483647 seconds, so formatter and
  // parser must agree beyond it.
  for (int64_t t : {int64_t{0}, int64_t{1700000000}, int64_t{4102444800}}) EXPECT_EQ(parseHttpDate(httpDate(t)), t);
}

struct Served {
  int status;
  std::string body;
  std::map<std::string, std::string> headers;
};

// h is a copy, so operator[] can add missing headers as empty strings, which serveBytes takes as
// absent.
Served serve(const std::string& method, std::map<std::string, std::string> h, std::string_view bytes = "0123456789") {
  HttpRequest req;
  req.method = method;
  req.range = h["Range"];
  req.ifRange = h["If-Range"];
  req.ifNoneMatch = h["If-None-Match"];
  req.ifModifiedSince = h["If-Modified-Since"];
  // The modification time is in milliseconds and lies 999 ms past the Last-Modified second, so
  // dates must compare in whole seconds; an If-Modified-Since equal to lm still gives 304.
  RawReply r = serveBytes(req, bytes, "text/plain", "\"abc\"", 784111777'000 + 999, "private, max-age=300");
  Served s{r.status, r.body, {}};
  for (const auto& [k, v] : r.headers) s.headers[k] = v;
  if (!r.contentType.empty()) s.headers["Content-Type"] = r.contentType;
  return s;
}

TEST(ServeBytes, ConditionalsAndRangesFollowTheStandardOrder) {
  const std::string lm = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    std::string method;
    std::map<std::string, std::string> headers;
    int status;
    std::string body;
    std::string contentRange;
  };
  // If-None-Match takes precedence over If-Modified-Since and accepts weak tags. If-Range needs a
  // strong match or a date equal to Last-Modified. Conditionals and ranges apply only to GET, and
  // HEAD honours If-None-Match but not Range.
  const Case cases[] = {
      {"GET", {}, 200, "0123456789", ""},
      {"GET", {{"If-None-Match", "\"abc\""}}, 304, "", ""},
      {"GET", {{"If-None-Match", "W/\"abc\""}}, 304, "", ""},
      {"HEAD", {{"If-None-Match", "\"x\", \"abc\""}}, 304, "", ""},
      {"GET", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", lm}}, 200, "0123456789", ""},
      {"GET", {{"If-None-Match", "garbage"}}, 200, "0123456789", ""},
      {"GET", {{"If-Modified-Since", lm}}, 304, "", ""},
      {"GET", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:36 GMT"}}, 200, "0123456789", ""},
      {"POST", {{"If-None-Match", "\"abc\""}}, 200, "0123456789", ""},
      {"GET", {{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {"HEAD", {{"Range", "bytes=2-4"}}, 200, "0123456789", ""},
      {"POST", {{"Range", "bytes=2-4"}}, 200, "0123456789", ""},
      {"GET", {{"Range", "bytes=20-"}}, 416, "requested range not satisfiable\n", "bytes */10"},
      {"GET", {{"Range", "bytes=2-4"}, {"If-Range", "\"abc\""}}, 206, "234", "bytes 2-4/10"},
      {"GET", {{"Range", "bytes=2-4"}, {"If-Range", "W/\"abc\""}}, 200, "0123456789", ""},
      {"GET", {{"Range", "bytes=2-4"}, {"If-Range", lm}}, 206, "234", "bytes 2-4/10"},
      {"GET", {{"Range", "bytes=2-4"}, {"If-Range", "Sun, 06 Nov 1994 08:49:38 GMT"}}, 200, "0123456789", ""},
      {"GET", {{"Range", "bytes=0-9,0-9"}}, 200, "0123456789", ""},  // more than the whole
  };
  for (const Case& c : cases) {
    std::string what = c.method;
    for (const auto& [k, v] : c.headers) what += " " + k + ": " + v;
    Served s = serve(c.method, c.headers);
    EXPECT_EQ(s.status, c.status) << what;
    EXPECT_EQ(s.body, c.body) << what;
    EXPECT_EQ(s.headers["Content-Range"], c.contentRange) << what;
    EXPECT_EQ(s.headers["Cache-Control"], "private, max-age=300") << what;
    // A 416 reply is not checked for validators.
    if (c.status != 416) {
      EXPECT_EQ(s.headers["ETag"], "\"abc\"") << what;
      EXPECT_EQ(s.headers["Last-Modified"], lm) << what;
    }
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(s.headers["Accept-Ranges"], "bytes") << what;
    }
  }
}

TEST(ServeBytes, SeveralRangesComeAsMultipartByteranges) {
  Served s = serve("GET", {{"Range", "bytes=0-1,8-"}});
  ASSERT_EQ(s.status, 206);
  const std::string type = s.headers["Content-Type"];
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  // The boundary is whatever follows '=' in the Content-Type, so the expected body is built around
  // it.
  const std::string b = type.substr(type.find('=') + 1);
  EXPECT_EQ(s.body, "--" + b + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--" + b +
                        "\r\nContent-Type: text/plain\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n--" + b + "--\r\n");
  // Past a handful of ranges the whole is sent instead.
  std::string many = "bytes=0-0";
  // Twenty one-byte ranges, asking for each of the bytes 0 to 9 twice.
  for (int i = 1; i < 20; ++i) many += "," + std::to_string(i % 10) + "-" + std::to_string(i % 10);
  EXPECT_EQ(serve("GET", {{"Range", many}}, std::string(100, 'x')).status, 200);
}

TEST(ServeBytes, SurvivesGarbageHeaders) {
  // A fixed seed makes a failing input repeat on every run.
  std::mt19937 rng(7);
  const std::string alphabet = "bytes=-,0123456789 \t\"W/*abcGMTSunNov:";
  auto garbage = [&] {
    std::string s(rng() % 40, ' ');
    // One character in eight is an arbitrary byte; the rest come from the alphabet, so most inputs
    // get deep into the parsers.
    for (char& c : s) c = rng() % 8 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
    return s;
  };
  const std::string bytes = "0123456789abcdef";
  for (int i = 0; i < 20000; ++i) {
    HttpRequest req;
    req.method = i % 3 ? "GET" : "HEAD";
    // Every other Range starts with a valid unit. The conditionals appear on cycles of 5, 7 and
    // 11, so their combinations vary.
    req.range = i % 2 ? "bytes=" + garbage() : garbage();
    req.ifRange = i % 5 ? "" : garbage();
    req.ifNoneMatch = i % 7 ? "" : garbage();
    req.ifModifiedSince = i % 11 ? "" : garbage();
    RawReply r = serveBytes(req, bytes, "text/plain", "\"t\"", 0, "no-store");
    ASSERT_TRUE(r.status == 200 || r.status == 206 || r.status == 304 || r.status == 416) << r.status;
    if (r.status == 200) {
      ASSERT_EQ(r.body, bytes);
    } else if (r.status == 206 && r.contentType == "text/plain") {
      ASSERT_NE(bytes.find(r.body), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace halvo
