#include "dupes/scan_job.h"

#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/json_writer.h"
#include "platform/platform.h"

namespace halvo {

const char* wireName(ScanPhase p) {
  switch (p) {
    case ScanPhase::Listing: return "listing";
    case ScanPhase::Hashing: return "hashing";
    case ScanPhase::Pictures: return "pictures";
    case ScanPhase::Done: return "done";
    case ScanPhase::Cancelled: return "cancelled";
  }
  return "cancelled";
}

bool workingPhase(ScanPhase p) {
  return p == ScanPhase::Listing || p == ScanPhase::Hashing || p == ScanPhase::Pictures;
}

bool ScanJob::working() const {
  Lock lk(mu);
  return workingPhase(phase);
}

void setPhase(ScanJob& job, ScanPhase phase) {
  int64_t now = platform::nowMillis();
  Lock lk(job.mu);
  job.phase = phase;
  if (!workingPhase(phase)) job.finished = now;
}

namespace {

// The listing stage, noting on the job the real root before it and each
// skipped folder as the walk leaves it out.
Err listTree(ScanJob& job, const ScanOptions& opt, Listing& out) {
  // Removal compares each file's folder against the root as it was when the
  // listing began.
  auto real = platform::realPath(job.root);
  {
    Lock lk(job.mu);
    job.realRoot = real.ok() ? real.value : std::string();
  }
  return listFiles(job.root, opt, job.progress(), out, [&job](const std::string& folder) {
    Lock lk(job.mu);
    if (job.skipped.size() < kMaxSkipped) job.skipped.push_back(folder);
  });
}

}  // namespace

void runScan(const std::shared_ptr<ScanJob>& jobRef, const ScanOptions& opt) {
  ScanJob& job = *jobRef;
  const ScanProgress progress = job.progress();
  std::vector<DupGroup> exact;
  std::vector<FileInfo> pics;
  {
    Listing listing;
    Err walked = listTree(job, opt, listing);
    if (job.cancel.load()) {
      setPhase(job, ScanPhase::Cancelled);
      return;
    }
    {
      int64_t now = platform::nowMillis();
      Lock lk(job.mu);
      job.listed = now;
      if (!walked.ok()) job.error = walked.text();
    }
    pics = std::move(listing.pics);
    oneNamePerPicture(pics);

    std::vector<ScanFile> cands = sizeCandidates(listing);
    // The listing's records are freed, the pass's hashes not yet made.
    platform::releaseFreedMemory();
    // The count shown while listing took every name; a file is one file.
    job.counts.files.fetch_sub(listing.sameFileNames);
    job.counts.bytes.fetch_sub(listing.sameFileBytes);
    job.counts.toHash.store(static_cast<int64_t>(cands.size()));
    setPhase(job, ScanPhase::Hashing);
    exact = exactGroups(progress, opt, job.started, std::move(cands));
  }  // the listing's strings are no longer needed: groups own their copies

  // A pass cut short leaves groups that may miss copies: none are published.
  if (job.cancel.load()) {
    setPhase(job, ScanPhase::Cancelled);
    return;
  }

  std::vector<DupGroup> looks;
  int64_t looksWasted = 0;
  if (opt.look && !pics.empty()) {
    setPhase(job, ScanPhase::Pictures);
    looksWasted = foldLookAlike(progress, opt.picCache, pics, exact, looks);
    if (job.cancel.load()) {
      setPhase(job, ScanPhase::Cancelled);
      return;
    }
  }

  ScanResult result = publishOrder(std::move(looks), looksWasted, std::move(exact));
  int64_t now = platform::nowMillis();
  Lock lk(job.mu);
  job.groups = std::move(result.groups);
  job.wasted = result.wasted;
  job.phase = ScanPhase::Done;
  job.finished = now;
}

// ---- routes ----

namespace {

void writeFile(JsonWriter& w, const FileInfo& f) {
  w.beginObject();
  w.key("path").value(f.path);
  w.key("name").value(f.name);
  w.key("dir").value(f.dir);
  w.key("size").value(f.size);
  w.key("mtime").value(f.mtime);
  w.key("kind").value(f.kind);
  if (f.w != 0) w.key("w").value(f.w);
  if (f.h != 0) w.key("h").value(f.h);
  w.endObject();
}

void writeGroup(JsonWriter& w, const DupGroup& g) {
  w.beginObject();
  w.key("id").value(g.id);
  w.key("size").value(g.size);
  w.key("hash").value(g.hash);
  if (g.look) w.key("look").value(true);
  w.key("files").beginArray();
  for (const auto& f : g.files) writeFile(w, f);
  w.endArray();
  w.endObject();
}

void writeGroups(JsonWriter& w, const std::vector<DupGroup>& groups, size_t from, size_t count) {
  w.beginArray();
  for (size_t i = from; i < groups.size() && i - from < count; i++) writeGroup(w, groups[i]);
  w.endArray();
}

}  // namespace

std::string scanStatusText(const ScanJob* job, int64_t limit) {
  JsonWriter w;
  w.beginObject();
  if (!job) {
    w.key("phase").value("none");
    return w.endObject().finish();
  }
  // Built entirely under the job lock, so the counters and the groups agree.
  Lock lk(job->mu);
  w.key("root").value(job->root);
  w.key("phase").value(wireName(job->phase));
  w.key("files").value(job->counts.files.load());
  w.key("bytes").value(job->counts.bytes.load());
  w.key("toHash").value(job->counts.toHash.load());
  w.key("hashed").value(job->counts.hashed.load());
  w.key("hashedBytes").value(job->counts.hashedBytes.load());
  w.key("now").value(platform::nowMillis());
  w.key("listed").value(job->listed);
  w.key("errors").value(job->counts.errors.load());
  w.key("unreadable").value(job->counts.unreadable.load());
  w.key("skipped").strings(job->skipped, false);  // made as an empty list: [] until a folder is skipped
  w.key("error").value(job->error);
  w.key("started").value(job->started);
  w.key("finished").value(job->finished);
  w.key("picTotal").value(job->counts.picTotal.load());
  w.key("picDone").value(job->counts.picDone.load());
  w.key("picThumb").value(job->counts.picThumb.load());
  w.key("picDc").value(job->counts.picDc.load());
  w.key("picFull").value(job->counts.picFull.load());
  w.key("picFailed").value(job->counts.picFailed.load());
  if (job->phase == ScanPhase::Done) {
    w.key("groups");
    if (job->groups.empty()) {
      w.null();  // never filled: null, as every unfilled list of a reply
    } else {
      writeGroups(w, job->groups, 0, limit < 0 ? job->groups.size() : static_cast<size_t>(limit));
    }
    w.key("wasted").value(job->wasted);
    if (limit >= 0) w.key("groupCount").value(static_cast<int64_t>(job->groups.size()));
  }
  return w.endObject().finish();
}

Reply hScanStart(App& app, const Request& req) {
  Body b = readJSON(req.body);
  ScanOptions opt;
  std::string path = b.str("path");
  opt.skipSystem = b.flag("skipSystem");
  opt.minSize = b.num("minSize");
  opt.look = b.flag("look", true);
  opt.volumes = &app.volumes();
  opt.batchedReads = !app.config().env.plainReads;
  opt.picCache = &app.picCache();
  opt.hashCacheDir = app.dataDir();
  opt.log = [&app](const std::string& line) { app.log().line(line); };
  if (!b.err().ok()) return b.err();
  if (!platform::statPath(path).isDir) return Err::of("That folder can't be opened: " + path, ErrKind::NotFound);

  auto job = std::make_shared<ScanJob>(path, platform::nowMillis());
  if (Err e = app.jobs().startIfIdle(job, "A scan is already running"); !e.ok()) return e;
  try {
    std::thread([job, opt] { runScan(job, opt); }).detach();
  } catch (const std::system_error&) {
    // Without its task the job would stay "listing" and block every later start.
    setPhase(*job, ScanPhase::Cancelled);
    return Err::of("The scan could not be started");
  }
  return okReply();
}

Reply hScanStatus(App& app, const Request& req) {
  // A page that asks for a limit takes the rest of the groups in pages
  // (/api/scan/groups): one reply of every group of a big scan takes the
  // browser seconds to read.
  // A body that cannot be read asks for no limit, as the status asked for
  // nothing before pages existed.
  Body b = readJSON(req.body);
  int64_t limit = b.has("limit") ? b.num("limit") : -1;
  if (!b.err().ok() || limit < 0) limit = -1;
  auto job = app.jobs().current<ScanJob>();
  return Reply::written(scanStatusText(job.get(), limit));
}

std::string scanGroupsText(const ScanJob* job, int64_t from, int64_t count) {
  JsonWriter w;
  w.beginObject();
  if (job) {
    Lock lk(job->mu);
    if (job->phase == ScanPhase::Done) {
      w.key("started").value(job->started);
      w.key("groupCount").value(static_cast<int64_t>(job->groups.size()));
      w.key("groups");
      writeGroups(w, job->groups, static_cast<size_t>(from), static_cast<size_t>(count));
      return w.endObject().finish();
    }
  }
  w.key("error").value("There are no scan results. Scan again.");
  return w.endObject().finish();
}

Reply hScanGroups(App& app, const Request& req) {
  Body b = readJSON(req.body);
  int64_t from = b.num("from");
  int64_t count = b.has("count") ? b.num("count") : kGroupsPageMax;
  if (!b.err().ok()) return b.err();
  if (from < 0 || count < 1 || count > kGroupsPageMax) {
    return Err::of("from must be 0 or more and count 1 to " + std::to_string(kGroupsPageMax), ErrKind::BadRequest);
  }
  auto job = app.jobs().current<ScanJob>();
  if (!job) return Err::of("There are no scan results. Scan again.", ErrKind::NotFound);
  {
    Lock lk(job->mu);
    if (job->phase != ScanPhase::Done) return Err::of("There are no scan results. Scan again.", ErrKind::NotFound);
  }
  return Reply::written(scanGroupsText(job.get(), from, count));
}

Reply hScanCancel(App& app, const Request&) {
  if (auto job = app.jobs().current<ScanJob>()) job->cancel.store(true);
  return okReply();
}

}  // namespace halvo
