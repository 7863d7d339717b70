#include "places/places.h"

#include <algorithm>

#include "app/app.h"
#include "files/walker.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/paths.h"

namespace halvo {

namespace {

const char* kindWord(platform::DriveKind kind) {
  switch (kind) {
    case platform::DriveKind::Removable: return "usb";
    case platform::DriveKind::Remote: return "network";
    default: return "drive";
  }
}

Json place(const std::string& name, const std::string& path, const std::string& kind, int64_t free, int64_t total) {
  Json p;
  p["name"] = name;
  p["path"] = path;
  p["kind"] = kind;
  p["free"] = free;
  p["total"] = total;
  return p;
}

}  // namespace

Json drivePlaces(const platform::Volumes& volumes) {
  Json list = Json::array();
  for (const auto& d : volumes.drives()) list.push_back(place(d.name, d.path, kindWord(d.kind), d.free, d.total));
  return list;
}

Reply hPlaces(App& app, const Request&) {
  Json list = drivePlaces(app.volumes());
  const std::string& home = app.env().home;
  if (!home.empty()) {
    for (const char* word : {"Desktop", "Downloads", "Documents", "Pictures", "Music", "Videos"}) {
      std::string p = joinPath(home, word);
      if (platform::statPath(p).isDir) list.push_back(place(word, p, "folder", 0, 0));
    }
  }
  if (list.empty()) return Json(nullptr);
  return list;
}

Reply hList(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::string path = b.str("path");
  if (!b.err().ok()) return b.err();

  std::vector<platform::DirEntry> ents;
  bool complete = false;
  if (path.empty() || !platform::readDir(path, ents, false, &complete) || !complete)
    return Err::of("Can't open this folder");

  struct Sub {
    std::string key, name, path;
    bool system;
  };
  std::vector<Sub> dirs;
  int64_t files = 0;
  for (const auto& e : ents) {
    if (e.type != platform::EntryType::Dir) {
      ++files;
      continue;
    }
    std::string full = joinPath(path, e.name);
    if (e.name[0] == '.' || app.volumes().isHiddenSystem(full)) continue;
    dirs.push_back({lowerText(e.name), e.name, full, isSystemDir(e.name)});
  }
  std::stable_sort(dirs.begin(), dirs.end(), [](const Sub& a, const Sub& b) { return a.key < b.key; });

  Json out;
  Json list = Json::array();
  for (const auto& d : dirs) {
    Json j;
    j["name"] = d.name;
    j["path"] = d.path;
    j["system"] = d.system;
    list.push_back(std::move(j));
  }
  out["dirs"] = std::move(list);
  out["files"] = files;
  std::string parent = dirOf(path);
  out["parent"] = parent == path ? std::string() : parent;
  out["path"] = path;
  return out;
}

Reply hReveal(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::string path = b.str("path");
  if (!b.err().ok()) return b.err();
  if (!path.empty()) platform::revealInExplorer(app.env(), path);
  return okReply();
}

}  // namespace halvo
