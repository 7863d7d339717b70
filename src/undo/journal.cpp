/*
 * Keeps the undo journals: one JSON file per batch in the data folder's "undo" folder, named with
 * a growing number and the local time. Journal::begin writes the planned moves before anything
 * moves. JournalBatch then records which moves were made, and on finish it removes the file when
 * none were, or rewrites it with only the made moves. A path that is not valid UTF-8 is stored
 * twice: as a readable member and as a percent-escaped "…Bytes" member, which is preferred on
 * reading. New journals are written under a temporary name and renamed in without replacing;
 * rewrites replace through a temporary file and sync the folder.
 */
#include "undo/journal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/session.h"
#include "platform/platform.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

// A recycle bin entry is one whose destination starts with kRecycleBinPrefix.
bool isRecycleBinEntry(const UndoEntry& e) { return e.to.rfind(kRecycleBinPrefix, 0) == 0; }

Journal::Journal(std::string dataDir) : dataDir_(std::move(dataDir)) {}

std::string Journal::dir() const { return joinPath(dataDir_, "undo"); }

std::vector<std::string> Journal::logs() const {
  std::vector<platform::DirEntry> ents;
  std::vector<std::string> out;
  std::string d = dir();
  // A missing undo folder means no journals.
  if (!platform::readDir(d, ents, false)) return out;
  std::vector<std::pair<uint64_t, std::string>> named;
  for (const auto& e : ents) {
    const std::string& n = e.name;
    // Only names ending in ".json" count, so ".tmp" and ".done" leftovers are skipped. Sorting is
    // by number, then name; unnumbered names get 0 and come first.
    if (n.size() >= 5 && n.compare(n.size() - 5, 5, ".json") == 0) named.emplace_back(journalNumber(n), n);
  }
  std::sort(named.begin(), named.end());
  out.reserve(named.size());
  for (const auto& [num, n] : named) out.push_back(joinPath(d, n));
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
    // '%' is escaped as well, so decoding cannot mistake a literal percent for an escape. Each
    // escaped byte becomes three characters.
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
  // The Bytes member is written only for invalid UTF-8, so ordinary paths appear once.
  if (!isValidUtf8(path)) obj[key + kBytesSuffix] = escapeBytes(path);
}

bool getPathMember(const nlohmann::json& obj, const std::string& key, std::string& out) {
  out.clear();
  // When present, the Bytes member decides alone. A non-string value, or one that fails strict
  // decoding, fails the whole member.
  if (auto exact = obj.find(key + kBytesSuffix); exact != obj.end() && !exact->is_null())
    return exact->is_string() && percentDecodeStrict(exact->get_ref<const std::string&>(), out);
  auto v = obj.find(key);
  // A missing or null member reads as an empty path and still succeeds.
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
    if (!m.item.empty()) putPathMember(e, "item", m.item);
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
  // Parsed without exceptions; malformed text or a non-object gives the damaged-journal error.
  if (doc.is_discarded() || !doc.is_object()) return Err::of("damaged journal");
  UndoLog log;
  if (auto w = doc.find("when"); w != doc.end()) {
    if (!w->is_string()) return Err::of("damaged journal");
    log.when = w->get<std::string>();
  }
  // A non-string kind is ignored, whereas a non-string when rejects the journal.
  if (auto k = doc.find("kind"); k != doc.end() && k->is_string()) log.kind = k->get<std::string>();
  if (auto m = doc.find("moves"); m != doc.end() && !m->is_null()) {
    if (!m->is_array()) return Err::of("damaged journal");
    for (const auto& e : *m) {
      if (!e.is_object()) return Err::of("damaged journal");
      UndoEntry u;
      if (!getPathMember(e, "from", u.from) || !getPathMember(e, "to", u.to)) return Err::of("damaged journal");
      // The Trash item is a hint for a precise restore: a bad one is dropped,
      // and the entry falls back to the path rule.
      if (!getPathMember(e, "item", u.item)) u.item.clear();
      log.moves.push_back(std::move(u));
    }
  }
  return log;
}

Json Journal::summary() const {
  auto all = logs();
  // Null means no journal at all. A journal that cannot be read or parsed still gives an object,
  // with empty when and count 0.
  if (all.empty()) return Json(nullptr);
  Json s;
  s["when"] = "";
  s["count"] = 0;
  // The last path has the highest number, so it is the newest journal.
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

constexpr int kNumberDigits = 8;

std::string journalName(uint64_t number, int64_t ms) {
  auto t = platform::localTime(ms);
  char buf[64];
  // The number is zero-padded to 8 digits, and larger numbers are not cut. For example, number 12
  // gives "00000012-YYYYMMDD-HHMMSS.mmm.json".
  std::snprintf(buf, sizeof buf, "%0*llu-%04d%02d%02d-%02d%02d%02d.%03d.json", kNumberDigits,
                static_cast<unsigned long long>(number), t.year, t.month, t.day, t.hour, t.minute, t.second, t.millis);
  return buf;
}

bool allDigits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

uint64_t journalNumber(const std::string& name) {
  // "NNNNNNNN-YYYYMMDD-HHMMSS.mmm.json", and whatever was appended later
  // (".done", ".tmp"); an older "YYYYMMDD-HHMMSS.mmm.json" has no number.
  size_t d = name.find('-');
  // At most 19 digits before the dash, so stoull always fits in 64 bits and never throws.
  if (d == std::string::npos || d == 0 || d > 19 || !allDigits(name, 0, d)) return 0;
  // An unnumbered "YYYYMMDD-HHMMSS.mmm.json" fails here: after its first dash come six digits and
  // a '.', not eight digits, so it yields 0.
  if (!allDigits(name, d + 1, 8) || name.size() < d + 10 || name[d + 9] != '-') return 0;
  return std::stoull(name.substr(0, d));
}

Result<std::string> Journal::writeJournal(const UndoLog& log) const {
  std::string text = formatUndoLog(log);
  const std::string folder = dir();
  // The next number is one above every number the folder has seen: names
  // are never deleted, so the number only grows.
  uint64_t next = 1;
  std::vector<platform::DirEntry> ents;
  if (platform::readDir(folder, ents, false))
    for (const auto& e : ents) next = std::max(next, journalNumber(e.name) + 1);
  const int64_t now = platform::nowMillis();
  Err last;
  for (int i = 0; i < 1000; ++i, ++next) {
    const std::string path = joinPath(folder, journalName(next, now));
    const std::string tmp = path + ".tmp";
    last = platform::writeNewFile(tmp, text, 0644, platform::Durability::Synced);
    // A leftover temporary file with this name moves on to the next number.
    if (last.is(ErrKind::Exists)) continue;
    if (!last.ok()) return last;
    // Only a whole journal ever has a journal's name.
    last = platform::renameNoReplace(tmp, path);
    if (last.ok()) {
      (void)platform::syncDir(folder);
      return path;
    }
    (void)platform::removeFile(tmp);
    if (!last.is(ErrKind::Exists)) return last;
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

void Journal::logRecycle(const std::vector<std::string>& paths) const {
  if (paths.empty()) return;
  // If the file cannot be opened, nothing is logged. A failed write stops the remaining lines, and
  // each line is a local stamp, a tab and the path.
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

// path_ is left empty in the source, so the moved-from destructor skips finish.
JournalBatch::JournalBatch(JournalBatch&& o) noexcept
    : path_(std::exchange(o.path_, {})),
      planned_(std::move(o.planned_)),
      done_(std::move(o.done_)),
      named_(o.named_),
      finished_(o.finished_) {}

JournalBatch::~JournalBatch() {
  if (!path_.empty()) finish();
}

Result<size_t> JournalBatch::add(UndoEntry e) {
  planned_.moves.push_back(std::move(e));
  done_.push_back(false);
  // On a failed rewrite, the new entry is removed again, so memory matches the journal still on
  // disk.
  if (Err w = rewriteJournal(path_, planned_); !w.ok()) {
    planned_.moves.pop_back();
    done_.pop_back();
    return Err::of("The undo list could not be saved, so this file was not moved.", w.kind(), "journal: " + w.detail());
  }
  return planned_.moves.size() - 1;
}

void JournalBatch::done(size_t i, const std::string& item) {
  // An index beyond the entries is ignored.
  if (i >= done_.size()) return;
  done_[i] = true;
  if (!item.empty()) {
    planned_.moves[i].item = item;
    named_ = true;
  }
}

void JournalBatch::finish() {
  if (finished_ || path_.empty()) return;
  // Marked before writing, so a second call does nothing even when this rewrite fails.
  finished_ = true;
  UndoLog made{planned_.when, {}, planned_.kind};
  for (size_t i = 0; i < planned_.moves.size(); ++i)
    if (done_[i]) made.moves.push_back(std::move(planned_.moves[i]));
  if (made.moves.empty()) {
    // Nothing moved: the batch leaves nothing to undo.
    (void)platform::removeFile(path_);
    return;
  }
  // When every move was made and no item names were added, the planned journal on disk is already
  // correct, so it is left as it is.
  if (named_ || made.moves.size() != planned_.moves.size()) (void)rewriteJournal(path_, made);
}

Err setAside(const std::string& path, const std::string& suffix) {
  Err last;
  // For "a.txt" with suffix ".old" this tries "a.txt.old", then "a.txt.2.old", "a.txt.3.old" and
  // so on, up to 1000. It stops at the first result other than Exists.
  for (int n = 1; n <= 1000; ++n) {
    std::string to = path;
    if (n > 1) to.append(".").append(std::to_string(n));
    to += suffix;
    last = platform::renameNoReplace(path, to);
    if (!last.is(ErrKind::Exists)) return last;
  }
  return last;
}

void removeEmptyParents(const std::string& folder) {
  std::string dir = folder;
  // At most three levels are removed, stopping at the first removeDir failure or at a folder that
  // is its own parent.
  for (int i = 0; i < 3; ++i) {
    if (!platform::removeDir(dir).ok()) return;
    std::string up = dirOf(dir);
    if (up == dir) return;
    dir = up;
  }
}

}  // namespace halvo
