/*
 * Builds the screenshots listing. It first walks each existing screenshot folder whole, then takes
 * from the Desktop folders only the loose files named like screenshots. One Collector serves both
 * passes, so a path met twice is counted once. Every distinct picture or video adds to the total,
 * but only those modified at or before the cut-off are listed and summed into bytes. hScreens
 * reads the days from the request, lists against the current time, and hands the items to the
 * remover's allow-list before replying.
 */
#include "tools/screenshots.h"

#include <algorithm>
#include <regex>
#include <unordered_set>

#include "app/app.h"
#include "files/kinds.h"
#include "files/walker.h"
#include "platform/path_key.h"
#include "util/paths.h"

namespace halvo {

namespace {

// 24 × 60 × 60 × 1000 = 86,400,000 ms per day.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
// A longer span than any file's age; keeps days * kDayMs far from overflow.
constexpr int64_t kMaxDays = 1000LL * 366;

// One request's count of what it saw and what it lists.
class Collector {
 public:
  Collector(ScreensListing& out, int64_t cut) : out_(out), cut_(cut) {}

  // Files of other kinds are ignored entirely and never reach the total. A repeated path is
  // dropped before counting. A file newer than the cut is counted in the total but not listed. For
  // example, with 7 days, a file modified 3 days ago has mtime > cut and only raises total.
  void add(const std::string& path, const std::string& name, int64_t size, int64_t mtime, const platform::FileId& id) {
    const std::string kind = kindOf(name);
    if (kind != "Pictures" && kind != "Videos") return;
    if (!seen_.insert(pathKey(path)).second) return;
    ++out_.total;
    if (mtime > cut_) return;
    out_.bytes += size;
    ListedItem it;
    it.path = path;
    it.name = name;
    it.size = size;
    it.mtime = mtime;
    it.cat = kind == "Videos" ? "video" : "image";
    it.id = id;
    out_.items.push_back(std::move(it));
  }

 private:
  ScreensListing& out_;
  int64_t cut_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

bool isScreenshotName(const std::string& name) {
  static const std::regex re("^(screenshot|screen shot|capture|snip)", std::regex::ECMAScript | std::regex::icase);
  return std::regex_search(name, re);
}

std::vector<std::string> screenshotFolders(const platform::Environment& env) {
  std::vector<std::string> out;
  if (!env.home.empty()) {
    for (const char* sub : {"Pictures/Screenshots", "OneDrive/Pictures/Screenshots",
                            "OneDrive/Pictures/Schermafbeeldingen", "Videos/Captures"})
      out.push_back(joinPath(env.home, sub));
  }
  if (!env.oneDrive.empty()) out.push_back(joinPath(env.oneDrive, "Pictures/Screenshots"));
  return out;
}

ScreensListing listScreens(const platform::Environment& env, const platform::Volumes& vol, int64_t days,
                           int64_t nowMs) {
  ScreensListing out;
  // Negative days clamp to 0, so the cut is now and everything not dated in the future is listed.
  // Huge values stop at kMaxDays, so the product cannot overflow.
  Collector c(out, nowMs - std::clamp<int64_t>(days, 0, kMaxDays) * kDayMs);
  for (const auto& dir : screenshotFolders(env)) {
    // A folder that does not exist or is not a directory is skipped without error.
    if (!platform::statPath(dir).isDir) continue;
    WalkOptions opt;
    opt.skipSystem = true;
    opt.volumes = &vol;
    (void)walkFiles(dir, opt, {}, [&](const FileInfo& f) { c.add(f.path, f.name, f.size, f.mtime, f.id); });
  }
  // Both Desktop folders lie under home, so without it the walk results are final.
  if (env.home.empty()) return out;
  for (const char* sub : {"Desktop", "OneDrive/Desktop"}) {
    const std::string dir = joinPath(env.home, sub);
    std::vector<platform::DirEntry> entries;
    if (!platform::readDir(dir, entries)) continue;
    // Sorting by name makes the Desktop part of the listing come out in a stable order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : entries) {
      // Entries whose size and time could not be read (infoOk false) are skipped, because the
      // listing needs both.
      if (e.type != platform::EntryType::File || !e.infoOk || !isScreenshotName(e.name)) continue;
      c.add(joinPath(dir, e.name), e.name, e.size, e.mtimeMs, e.id);
    }
  }
  return out;
}

Reply hScreens(App& app, const Request& req) {
  Body b = readJSON(req.body);
  // A body that cannot be read gives 0 days, which lists every screenshot up to now.
  int64_t days = b.err().ok() ? b.num("days") : 0;
  if (!b.err().ok()) days = 0;
  ScreensListing l = listScreens(app.env(), app.volumes(), days, platform::nowMillis());
  // Registered before replying, so the remover accepts exactly the paths this reply shows.
  listedAllowed(app).allow(l.items);
  Json out;
  out["items"] = toJson(l.items);
  out["total"] = l.total;
  out["bytes"] = l.bytes;
  return out;
}

}  // namespace halvo
