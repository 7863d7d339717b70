#include "undo/journal.h"

#include <algorithm>
#include <cstdio>

#include "app/session.h"
#include "files/paths.h"
#include "platform/platform.h"

namespace halvo {

std::string undoDir() { return joinPath(session().dataDir, "undo"); }

std::vector<std::string> undoLogs() {
  std::vector<platform::DirEntry> ents;
  std::vector<std::string> out;
  std::string dir = undoDir();
  if (!platform::readDir(dir, ents, false)) return out;
  for (const auto& e : ents) {
    const std::string& n = e.name;
    if (n.size() >= 5 && n.compare(n.size() - 5, 5, ".json") == 0) out.push_back(joinPath(dir, n));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string formatUndoLog(const UndoLog& log) {
  Json moves = Json::array();
  for (const auto& m : log.moves) {
    Json e;
    e["from"] = m.from;
    e["to"] = m.to;
    moves.push_back(std::move(e));
  }
  Json j;
  j["when"] = log.when;
  j["moves"] = std::move(moves);
  std::string raw = j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

Result<UndoLog> parseUndoLog(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Err::of("damaged journal");
  UndoLog log;
  if (auto w = doc.find("when"); w != doc.end()) {
    if (!w->is_string()) return Err::of("damaged journal");
    log.when = w->get<std::string>();
  }
  if (auto m = doc.find("moves"); m != doc.end() && !m->is_null()) {
    if (!m->is_array()) return Err::of("damaged journal");
    for (const auto& e : *m) {
      if (!e.is_object()) return Err::of("damaged journal");
      UndoEntry u;
      auto f = e.find("from");
      auto t = e.find("to");
      if (f != e.end() && !f->is_null()) {
        if (!f->is_string()) return Err::of("damaged journal");
        u.from = f->get<std::string>();
      }
      if (t != e.end() && !t->is_null()) {
        if (!t->is_string()) return Err::of("damaged journal");
        u.to = t->get<std::string>();
      }
      log.moves.push_back(std::move(u));
    }
  }
  return log;
}

Json undoSummary() {
  auto logs = undoLogs();
  if (logs.empty()) return Json(nullptr);
  Json s;
  s["when"] = "";
  s["count"] = 0;
  auto text = platform::readFile(logs.back());
  if (!text.ok()) return s;
  auto log = parseUndoLog(text.value);
  if (!log.ok()) return s;
  s["when"] = log.value.when;
  s["count"] = log.value.moves.size();
  return s;
}

namespace {

std::string journalName(int64_t ms) {
  auto t = platform::localTime(ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d.%03d.json", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millis);
  return buf;
}

}  // namespace

void saveUndo(const std::vector<UndoEntry>& moves) {
  if (moves.empty()) return;
  int64_t now = platform::nowMillis();
  UndoLog log{localStamp(now), moves};
  std::string text = formatUndoLog(log);
  // Two batches in the same millisecond must not overwrite each other's
  // journal: take the next free millisecond, which keeps the name order.
  for (int i = 0; i < 1000; ++i) {
    std::string path = joinPath(undoDir(), journalName(now + i));
    if (platform::writeNewFile(path, text).ok() || !platform::lstatPath(path).exists) return;
  }
}

void logRecycle(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  auto f = platform::File::openAppend(joinPath(session().dataDir, "recycled.txt"), 0644);
  if (!f.ok()) return;
  for (const auto& p : paths) {
    std::string line = localStamp(platform::nowMillis()) + "\t" + p + "\n";
    if (!f.value.writeAll(line.data(), line.size()).ok()) break;
  }
}

void removeEmptyParents(const std::string& folder) {
  std::string dir = folder;
  for (int i = 0; i < 3; ++i) {
    if (!platform::removeDir(dir).ok()) return;
    std::string up = dirOf(dir);
    if (up == dir) return;
    dir = up;
  }
}

}  // namespace halvo
