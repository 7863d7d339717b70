#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dupes/scan_job.h"
#include "server/file_reply.h"
#include "server/pic_route.h"
#include "server/server.h"
#include "test_app.h"
#include "test_util.h"

namespace halvo {
namespace {

// A scan whose one group holds the pictures.
void installGroup(App& app, const std::vector<std::string>& paths) {
  auto job = std::make_shared<ScanJob>("/", 0);
  {
    Lock lk(job->mu);
    DupGroup g;
    g.id = 1;
    for (const auto& p : paths) {
      FileInfo f;
      f.path = p;
      g.files.push_back(f);
    }
    job->groups.push_back(std::move(g));
    job->phase = ScanPhase::Done;
  }
  app.jobs().install(job);
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return s;
}

// What the server sends of a reply: its text, or its pieces read from the file.
std::string bodyOf(const RawReply& r) {
  if (!r.stream) return r.body;
  std::string out;
  for (const auto& p : r.stream->pieces) {
    if (p.length == 0) {
      out += p.text;
      continue;
    }
    std::string part(p.length, '\0');
    auto got = r.stream->file->readAt(part.data(), part.size(), static_cast<int64_t>(p.offset));
    EXPECT_TRUE(got.ok() && got.value == part.size());
    out += part;
  }
  EXPECT_EQ(out.size(), r.stream->size());
  return out;
}

// The page asks for several previews at once: none of them may be read into
// memory whole for its reply.
TEST(PicRoute, APreviewIsServedInPiecesNotHeldWhole) {
  test::TestApp app;
  const std::string bytes = pattern(8u << 20);
  const std::string path = app.dir().file("photos/big.jpg", bytes);
  installGroup(*app, {path});
  HttpRequest hr;
  hr.method = "GET";
  RawReply r = hPic(*app, Request{"", {{"p", path}}, &hr});
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(r.body.size(), 1u << 20) << "the reply holds the whole file";
  EXPECT_EQ(bodyOf(r), bytes);
}

// The streamed reply says and sends what the same file held in memory would.
TEST(PicRoute, StreamedRepliesMatchTheRepliesOfTheBytesInMemory) {
  test::TestApp app;
  const std::string bytes = pattern(300000);
  const std::string path = app.dir().file("photos/a.png", bytes);
  installGroup(*app, {path});
  const platform::FileStat st = platform::statPath(path);
  const std::string etag = fileEtag(bytes.size(), st.mtimeMs, st.id);
  struct Case {
    std::string method, range, ifNoneMatch;
  } cases[] = {
      {"GET", "", ""},
      {"HEAD", "", ""},
      {"GET", "bytes=10-19", ""},
      {"GET", "bytes=-5", ""},
      {"GET", "bytes=0-0,299990-", ""},
      {"GET", "bytes=400000-", ""},
      {"GET", "", etag},
  };
  for (const auto& c : cases) {
    HttpRequest hr;
    hr.method = c.method;
    hr.range = c.range;
    hr.ifNoneMatch = c.ifNoneMatch;
    RawReply streamed = hPic(*app, Request{"", {{"p", path}}, &hr});
    RawReply held = serveBytes(hr, bytes, "image/png", etag, st.mtimeMs, "private, max-age=300");
    const std::string what = c.method + " " + c.range + " " + c.ifNoneMatch;
    EXPECT_EQ(streamed.status, held.status) << what;
    EXPECT_EQ(streamed.headers, held.headers) << what;
    std::string a = bodyOf(streamed), b = bodyOf(held);
    if (c.range.find(',') != std::string::npos) {
      // Each multipart reply draws its own boundary.
      auto boundaryOf = [](const RawReply& r) { return r.contentType.substr(r.contentType.find('=') + 1); };
      for (std::string* s : {&a, &b}) {
        const std::string mark = boundaryOf(s == &a ? streamed : held);
        for (size_t at = s->find(mark); at != std::string::npos; at = s->find(mark, at))
          s->replace(at, mark.size(), "B");
      }
    } else {
      EXPECT_EQ(streamed.contentType, held.contentType) << what;
    }
    EXPECT_EQ(a, b) << what;
  }
}

}  // namespace
}  // namespace halvo
