/*
 * Builds an organize plan from a folder's files, listed either from the source alone in name order
 * or through a walk of its subfolders. For each file, planOne picks a target under dest/kind, with
 * a singer folder for Music, and records it in a shared Taken set so no two moves share a target.
 * sortMoves then orders and numbers the moves. hOrgPreview replies with them and stores them in
 * OrganizePreview, where later pick calls take moves back by those 1-based ids.
 */
#include "organize/plan.h"

#include <algorithm>
#include <unordered_map>

#include "app/app.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "files/walker.h"
#include "organize/singer.h"
#include "platform/path_key.h"
#include "platform/text_case.h"
#include "util/paths.h"

namespace halvo {

namespace {

// A kind not in kCats gets one past the last index, so it sorts after every listed kind.
size_t catIndex(const std::string& kind) {
  for (size_t i = 0; i < std::size(kCats); ++i)
    if (kind == kCats[i]) return i;
  return std::size(kCats);
}

// The loose files of the source folder alone, in name order.
Err listLoose(const PlanRequest& req, const platform::Volumes& volumes, std::vector<FileInfo>& out) {
  std::vector<platform::DirEntry> ents;
  if (!platform::readDir(req.source, ents, true))
    return Err::of("That folder can't be opened: " + req.source, ErrKind::NotFound);
  // Name order matters because targets are reserved in this order: when two files want one target,
  // the earlier name keeps the plain one and later names get numbered variants.
  std::sort(ents.begin(), ents.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (auto& e : ents) {
    // Directories, other entry types and entries whose info could not be read are left out.
    if (e.type != platform::EntryType::File || !e.infoOk) continue;
    std::string path = joinPath(req.source, e.name);
    if (req.skipSystem && (isSystemFile(e.name) || volumes.isHiddenSystem(path))) continue;
    FileInfo f;
    f.path = std::move(path);
    f.name = e.name;
    f.dir = req.source;
    f.size = e.size;
    f.mtime = e.mtimeMs;
    f.kind = kindOf(e.name);
    f.id = e.id;
    out.push_back(std::move(f));
  }
  return {};
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Plans one file into the list; files already sorted, programs and the
// mover's unfinished copies stay where they are.
void planOne(const FileInfo& f, const std::string& dest, Taken& taken, std::vector<Move>& out) {
  // Anything already inside one of dest's kind folders stays put, so planning a sorted folder
  // again moves none of it.
  for (const char* cat : kCats)
    if (isUnder(f.path, joinPath(dest, cat))) return;
  if (isStayExt(extOf(f.name)) || endsWith(f.name, kPartSuffix)) return;
  Move m;
  m.kind = kindOf(f.name);
  std::string folder = joinPath(dest, m.kind);
  if (m.kind == "Music") {
    m.singer = singerOf(f.path);
    folder = joinPath(folder, m.singer);
  }
  m.to = uniquePath(joinPath(folder, f.name), &taken);
  // A file already at its target makes no move and reserves nothing in taken.
  if (samePath(m.to, f.path)) return;
  taken.add(m.to);
  m.from = f.path;
  m.size = f.size;
  m.name = f.name;
  m.mtime = f.mtime;
  m.fileId = f.id;
  out.push_back(std::move(m));
}

}  // namespace

void sortMoves(std::vector<Move>& moves) {
  // Lower-cased keys once per move rather than once per comparison.
  struct Keyed {
    size_t cat;
    std::string singer, name;
    Move* m;
  };
  std::vector<Keyed> keys;
  keys.reserve(moves.size());
  // The keys point into moves, which stays unchanged until the final assignment, so the pointers
  // hold throughout the sort.
  for (auto& m : moves) keys.push_back({catIndex(m.kind), lowerText(m.singer), lowerText(m.name), &m});
  // Singers that differ only in case are still two folders: they stay apart
  // (exact text second), so each keeps one heading on the page.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.cat != b.cat) return a.cat < b.cat;
    // When the exact singers differ, the lower-cased text decides first and the exact text only
    // breaks ties. For example, "ABBA" and "abba" share a key, so all "ABBA" moves come before all
    // "abba" moves instead of interleaving.
    if (a.m->singer != b.m->singer) {
      if (a.singer != b.singer) return a.singer < b.singer;
      return a.m->singer < b.m->singer;
    }
    return a.name < b.name;
  });
  std::vector<Move> sorted;
  sorted.reserve(moves.size());
  for (auto& k : keys) sorted.push_back(std::move(*k.m));
  // Ids become 1-based positions in the sorted list, the same numbering pick uses to find them.
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i].id = static_cast<int64_t>(i) + 1;
  moves = std::move(sorted);
}

Result<Plan> planOrganize(const PlanRequest& req, const platform::Volumes& volumes) {
  if (!platform::statPath(req.source).isDir)
    return Err::of("That folder can't be opened: " + req.source, ErrKind::NotFound);
  Plan plan;
  // An empty dest sorts the files into kind folders inside the source itself.
  plan.dest = req.dest.empty() ? req.source : req.dest;
  Taken taken;
  if (req.subfolders) {
    WalkOptions opt;
    opt.skipSystem = req.skipSystem;
    opt.volumes = &volumes;
    (void)walkFiles(req.source, opt, {}, [&](const FileInfo& f) { planOne(f, plan.dest, taken, plan.moves); });
  } else {
    std::vector<FileInfo> files;
    if (Err e = listLoose(req, volumes, files); !e.ok()) return e;
    for (const auto& f : files) planOne(f, plan.dest, taken, plan.moves);
  }
  sortMoves(plan.moves);
  return plan;
}

Json toJson(const Move& m) {
  Json j;
  j["id"] = m.id;
  j["from"] = m.from;
  j["to"] = m.to;
  j["kind"] = m.kind;
  if (!m.singer.empty()) j["singer"] = m.singer;
  j["size"] = m.size;
  j["name"] = m.name;
  return j;
}

Reply hOrgPreview(App& app, const Request& req) {
  Body b = readJSON(req.body);
  PlanRequest pr;
  pr.source = b.str("source");
  pr.dest = b.str("dest");
  pr.subfolders = b.flag("subfolders");
  pr.skipSystem = b.flag("skipSystem");
  if (!b.err().ok()) return b.err();
  auto plan = planOrganize(pr, app.volumes());
  if (!plan.ok()) return plan.err;
  // Starts as null, so an empty plan replies with moves null rather than an empty list.
  Json moves = nullptr;
  for (const auto& m : plan.value.moves) moves.push_back(toJson(m));
  // Stored only after the reply is built, because set takes the moves by move.
  app.keep<OrganizePreview>().set(std::move(plan.value.moves));
  Json out;
  out["moves"] = std::move(moves);
  out["dest"] = plan.value.dest;
  return out;
}

void OrganizePreview::set(std::vector<Move> moves) {
  // old is declared before the lock, so the previous list is destroyed after the lock is released.
  std::vector<Move> old;
  Lock lk(mu_);
  old.swap(moves_);
  moves_ = std::move(moves);
}

std::vector<Move> OrganizePreview::pick(const std::vector<int64_t>& ids) const {
  std::vector<Move> out;
  Lock lk(mu_);
  // Ids are 1-based places in the list.
  for (int64_t id : ids)
    if (id >= 1 && static_cast<uint64_t>(id) <= moves_.size()) out.push_back(moves_[static_cast<size_t>(id - 1)]);
  return out;
}

// Goes through set, so the dropped list is also freed outside the lock.
void OrganizePreview::clear() { set({}); }

}  // namespace halvo
