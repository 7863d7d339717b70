#include "undo/journal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/session.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "util/codec.h"

namespace halvo {

bool isRecycleBinEntry(const UndoEntry& e) { return e.to.rfind(kRecycleBinPrefix, 0) == 0; }

Journal::Journal(std::string dataDir) : dataDir_(std::move(dataDir)) {}

std::string Journal::dir() const { return joinPath(dataDir_, "undo"); }

std::vector<std::string> Journal::logs() const {
  std::vector<platform::DirEntry> ents;
  std::vector<std::string> out;
  std::string d = dir();
  if (!platform::readDir(d, ents, false)) return out;
  for (const auto& e : ents) {
    const std::string& n = e.name;
    if (n.size() >= 5 && n.compare(n.size() - 5, 5, ".json") == 0) out.push_back(joinPath(d, n));
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

constexpr const char* kBytesSuffix = "Bytes";

// Every byte outside printable ASCII, and '%' itself, as "%XX".
std::string escapeBytes(std::string_view path) {
  std::string out;
  out.reserve(path.size() * 2);
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '%') {
      appendPercentByte(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void putPathMember(Json& obj, const std::string& key, const std::string& path) {
  obj[key] = path;  // written with U+FFFD for bytes that are not UTF-8
  if (!isValidUtf8(path)) obj[key + kBytesSuffix] = escapeBytes(path);
}

bool getPathMember(const nlohmann::json& obj, const std::string& key, std::string& out) {
  out.clear();
  if (auto exact = obj.find(key + kBytesSuffix); exact != obj.end() && !exact->is_null())
    return exact->is_string() && percentDecodeStrict(exact->get_ref<const std::string&>(), out);
  auto v = obj.find(key);
  if (v == obj.end() || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

std::string formatUndoLog(const UndoLog& log) {
  Json moves = Json::array();
  for (const auto& m : log.moves) {
    Json e;
    putPathMember(e, "from", m.from);
    putPathMember(e, "to", m.to);
    moves.push_back(std::move(e));
  }
  Json j;
  j["when"] = log.when;
  if (!log.kind.empty()) j["kind"] = log.kind;
  j["moves"] = std::move(moves);
  return escapeMarkup(j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), false);
}

Result<UndoLog> parseUndoLog(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Err::of("damaged journal");
  UndoLog log;
  if (auto w = doc.find("when"); w != doc.end()) {
    if (!w->is_string()) return Err::of("damaged journal");
    log.when = w->get<std::string>();
  }
  if (auto k = doc.find("kind"); k != doc.end() && k->is_string()) log.kind = k->get<std::string>();
  if (auto m = doc.find("moves"); m != doc.end() && !m->is_null()) {
    if (!m->is_array()) return Err::of("damaged journal");
    for (const auto& e : *m) {
      if (!e.is_object()) return Err::of("damaged journal");
      UndoEntry u;
      if (!getPathMember(e, "from", u.from) || !getPathMember(e, "to", u.to)) return Err::of("damaged journal");
      log.moves.push_back(std::move(u));
    }
  }
  return log;
}

Json Journal::summary() const {
  auto all = logs();
  if (all.empty()) return Json(nullptr);
  Json s;
  s["when"] = "";
  s["count"] = 0;
  auto text = platform::readFile(all.back());
  if (!text.ok()) return s;
  auto log = parseUndoLog(text.value);
  if (!log.ok()) return s;
  s["when"] = log.value.when;
  s["count"] = log.value.moves.size();
  if (!log.value.kind.empty()) s["kind"] = log.value.kind;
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

Result<std::string> Journal::writeJournal(const UndoLog& log) const {
  std::string text = formatUndoLog(log);
  int64_t now = platform::nowMillis();
  // Two batches in the same millisecond must not overwrite each other's
  // journal: take the next free millisecond, which keeps the name order.
  Err last;
  for (int i = 0; i < 1000; ++i) {
    std::string path = joinPath(dir(), journalName(now + i));
    last = platform::writeNewFile(path, text, 0644, platform::Durability::Synced);
    if (last.ok()) return path;
    if (!last.is(ErrKind::Exists)) break;
  }
  return last;
}

Result<JournalBatch> Journal::begin(std::string kind, std::vector<UndoEntry> planned) const {
  UndoLog log{localStamp(platform::nowMillis()), std::move(planned), std::move(kind)};
  (void)platform::makeDirs(dir());
  auto written = writeJournal(log);
  if (!written.ok())
    return Err::of("The undo list could not be saved, so nothing was moved.", written.err.kind(),
                   "journal: " + written.err.detail());
  return JournalBatch(std::move(written.value), std::move(log));
}

void Journal::saveUndo(const std::vector<UndoEntry>& moves) const {
  if (moves.empty()) return;
  (void)writeJournal({localStamp(platform::nowMillis()), moves});
}

void Journal::logRecycle(const std::vector<std::string>& paths) const {
  if (paths.empty()) return;
  auto f = platform::File::openAppend(joinPath(dataDir_, "recycled.txt"), 0644);
  if (!f.ok()) return;
  for (const auto& p : paths) {
    std::string line = localStamp(platform::nowMillis()) + "\t" + p + "\n";
    if (!f.value.writeAll(line.data(), line.size()).ok()) break;
  }
}

Err rewriteJournal(const std::string& path, const UndoLog& log) {
  std::string tmp = path + ".tmp";
  (void)platform::removeFile(tmp);
  if (Err e = platform::writeNewFile(tmp, formatUndoLog(log), 0644, platform::Durability::Synced); !e.ok()) return e;
  if (Err e = platform::replaceFile(tmp, path); !e.ok()) {
    (void)platform::removeFile(tmp);
    return e;
  }
  return platform::syncDir(dirOf(path));
}

JournalBatch::JournalBatch(std::string path, UndoLog planned)
    : path_(std::move(path)), planned_(std::move(planned)), done_(planned_.moves.size(), false) {}

JournalBatch::JournalBatch(JournalBatch&& o) noexcept
    : path_(std::exchange(o.path_, {})), planned_(std::move(o.planned_)), done_(std::move(o.done_)),
      finished_(o.finished_) {}

JournalBatch::~JournalBatch() {
  if (!path_.empty()) finish();
}

Result<size_t> JournalBatch::add(UndoEntry e) {
  planned_.moves.push_back(std::move(e));
  done_.push_back(false);
  if (Err w = rewriteJournal(path_, planned_); !w.ok()) {
    planned_.moves.pop_back();
    done_.pop_back();
    return Err::of("The undo list could not be saved, so this file was not moved.", w.kind(),
                   "journal: " + w.detail());
  }
  return planned_.moves.size() - 1;
}

void JournalBatch::done(size_t i) {
  if (i < done_.size()) done_[i] = true;
}

void JournalBatch::finish() {
  if (finished_ || path_.empty()) return;
  finished_ = true;
  UndoLog made{planned_.when, {}, planned_.kind};
  for (size_t i = 0; i < planned_.moves.size(); ++i)
    if (done_[i]) made.moves.push_back(std::move(planned_.moves[i]));
  if (made.moves.empty()) {
    // Nothing moved: the batch leaves nothing to undo.
    (void)platform::removeFile(path_);
    return;
  }
  if (made.moves.size() != planned_.moves.size()) (void)rewriteJournal(path_, made);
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
