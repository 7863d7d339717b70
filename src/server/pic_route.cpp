#include "server/pic_route.h"

#include "app/app.h"
#include "dupes/scan_job.h"
#include "pictures/jpeg_head.h"
#include "platform/platform.h"
#include "server/file_reply.h"

namespace halvo {

namespace {

RawReply notFound() {
  RawReply r;
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "not found\n";
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return r;
}

std::string typeOf(const std::string& path) {
  const std::string ext = extOfPicture(path);
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  return "image/jpeg";  // .jpg, .jpeg, .jfif: isPicture let nothing else through
}

}  // namespace

bool inGroups(const ScanJob& job, const std::string& path) {
  Lock lk(job.mu);
  for (const auto& g : job.groups)
    for (const auto& f : g.files)
      if (f.path == path) return true;
  return false;
}

RawReply hPic(App& app, const Request& req) {
  auto it = req.query.find("p");
  const std::string path = it == req.query.end() ? std::string() : it->second;
  auto job = app.jobs().current<ScanJob>();
  if (!job || !isPicture(path) || !inGroups(*job, path) || !req.http) return notFound();
  auto f = platform::File::openRegular(path);
  if (!f.ok()) return notFound();
  auto st = f.value.stat();
  // An open file whose facts cannot be read is served as gone.
  if (!st.ok() || st.value.size < 0) return notFound();
  // Streamed from the open file: the page asks for many previews at once,
  // and none is held in memory whole.
  const auto size = static_cast<uint64_t>(st.value.size);
  return serveFile(*req.http, std::make_shared<platform::File>(std::move(f.value)), size, typeOf(path),
                   fileEtag(size, st.value.mtimeMs, st.value.id), st.value.mtimeMs, "private, max-age=300");
}

}  // namespace halvo
