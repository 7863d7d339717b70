/*
 * Builds the WhatsApp listing in three steps. It walks each existing media root recursively, then
 * picks WhatsApp-named loose files from five home folders, then marks extra copies by size and
 * quick hash. One seen-set keyed by pathKey spans both collecting steps, so a file reachable twice
 * is listed once, from the first place it was found. Each item gets its category from waCatOf.
 * Walked items whose folder path contains "sent" are tagged sent. hWhatsApp totals count and bytes
 * per category, registers the items as the remover's allow-list, and returns items, category
 * totals and the roots searched.
 */
#include "tools/whatsapp.h"

#include <algorithm>
#include <map>
#include <regex>
#include <unordered_map>
#include <unordered_set>

#include "app/app.h"
#include "dupes/hash_file.h"
#include "files/kinds.h"
#include "files/walker.h"
#include "platform/path_key.h"
#include "platform/text_case.h"
#include "util/paths.h"

namespace halvo {

namespace {

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

bool isDir(const std::string& path) { return platform::statPath(path).isDir; }

// The folders directly in `dir` whose name contains `part`, ignoring case, in name order.
std::vector<std::string> foldersLike(const std::string& dir, const std::string& part) {
  std::vector<platform::DirEntry> entries;
  // An unreadable folder yields no matches rather than an error.
  if (!platform::readDir(dir, entries, false)) return {};
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (e.type == platform::EntryType::Dir && lowerText(e.name).find(part) != std::string::npos) out.push_back(e.name);
  // Sorted as bare names, then turned into full paths, so the order is by folder name alone.
  std::sort(out.begin(), out.end());
  for (auto& n : out) n = joinPath(dir, n);
  return out;
}

ListedItem itemOf(const std::string& path, const std::string& name, int64_t size, int64_t mtime,
                  const platform::FileId& id) {
  ListedItem it;
  it.path = path;
  it.name = name;
  it.size = size;
  it.mtime = mtime;
  it.cat = waCatOf(name);
  it.id = id;
  return it;
}

// The entries of a folder that are regular files, in name order.
std::vector<platform::DirEntry> looseFiles(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  if (!platform::readDir(dir, entries)) return {};
  // Folders and every other non-file entry are dropped before sorting.
  std::erase_if(entries, [](const auto& e) { return e.type != platform::EntryType::File; });
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::string waCatOf(const std::string& name) {
  const std::string low = lowerText(name);
  // These two tests run before kindOf, so voice notes and GIFs get their own category whatever
  // kind kindOf would give them. For example, "WhatsApp PTT ….opus" becomes "voice".
  if (startsWith(low, "whatsapp ptt") || extOf(low) == "opus") return "voice";
  if (startsWith(low, "whatsapp gif")) return "gifs";
  const std::string kind = kindOf(name);
  if (kind == "Music") return "audio";
  if (kind == "Videos") return "video";
  if (kind == "Pictures") return "images";
  if (kind == "Documents") return "docs";
  return "other";
}

bool isWaMediaName(const std::string& name) {
  // Anchored at the start and case-insensitive, with no word boundary after the type. So "WhatsApp
  // Image …" matches, and so would "WhatsApp Images.zip".
  static const std::regex re("^whatsapp (image|video|audio|ptt|document|gif|sticker)",
                             std::regex::ECMAScript | std::regex::icase);
  return std::regex_search(name, re);
}

std::vector<std::string> waRoots(const platform::Environment& env) {
  std::vector<std::string> roots;
  auto add = [&roots](const std::string& p) {
    // Only existing folders become roots. The order of the add calls is the walk order, which
    // decides where a file reachable from two roots is listed.
    if (isDir(p)) roots.push_back(p);
  };
  // On Linux the data folder sits in the per-user application data folder,
  // as Windows keeps it in LOCALAPPDATA.
  if (!env.dataDir.empty()) {
    // The parent of the data folder is searched: its Packages folders whose names contain
    // "whatsappdesktop", then its WhatsApp/media folder.
    const std::string local = dirOf(env.dataDir);
    for (const auto& pkg : foldersLike(joinPath(local, "Packages"), "whatsappdesktop"))
      add(joinPath(pkg, "LocalState/shared/transfers"));
    add(joinPath(local, "WhatsApp/media"));
  }
  if (!env.home.empty()) {
    for (const char* sub : {"Documents/WhatsApp", "Pictures/WhatsApp", "Downloads/WhatsApp"})
      add(joinPath(env.home, sub));
  }
  return roots;
}

void markForwardedCopies(std::vector<ListedItem>& items) {
  std::unordered_map<int64_t, std::vector<size_t>> bySize;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].size > 0) bySize[items[i].size].push_back(i);
  for (const auto& [size, idx] : bySize) {
    // A size held by only one item cannot have a copy, so those files are never hashed.
    if (idx.size() < 2) continue;
    std::map<std::string, std::vector<size_t>> byHash;
    for (size_t i : idx) {
      // A file whose quick hash fails is left out of the groups, so it is never marked.
      FileHash h = hashFile(items[i].path, size, kQuickHash);
      if (h.err.ok()) byHash[h.hex].push_back(i);
    }
    for (auto& [hex, same] : byHash) {
      if (same.size() < 2) continue;
      // The stable sort puts the oldest first, and equal times keep listing order; all but the
      // first are marked. For example, copies with mtimes 5, 2, 2 sort to 2, 2, 5: the first 2
      // stays unmarked and the other two get dup.
      std::stable_sort(same.begin(), same.end(), [&](size_t a, size_t b) { return items[a].mtime < items[b].mtime; });
      for (size_t k = 1; k < same.size(); ++k) items[same[k]].dup = true;
    }
  }
}

WaListing listWhatsApp(const platform::Environment& env, const platform::Volumes& vol) {
  WaListing out;
  std::unordered_set<std::string> seen;
  // A separator followed by ".statuses" matches any path component starting with ".statuses"; it
  // is compared against the lowercased path.
  const std::string statuses = std::string(1, platform::kSep) + ".statuses";
  for (const auto& root : waRoots(env)) {
    out.roots.push_back(root);
    WalkOptions opt;
    opt.volumes = &vol;
    (void)walkFiles(root, opt, {}, [&](const FileInfo& f) {
      // Already-seen paths, anything under a statuses folder, and names starting with '.' are
      // skipped.
      if (seen.count(pathKey(f.path)) || lowerText(f.path).find(statuses) != std::string::npos ||
          startsWith(f.name, "."))
        return;
      seen.insert(pathKey(f.path));
      ListedItem it = itemOf(f.path, f.name, f.size, f.mtime, f.id);
      // Any folder path containing "sent" anywhere, lowercased, tags the item.
      it.sent = lowerText(f.dir).find("sent") != std::string::npos;
      out.items.push_back(std::move(it));
    });
  }
  if (!env.home.empty()) {
    for (const char* sub : {"Downloads", "Desktop", "Documents", "Pictures", "Videos"}) {
      const std::string dir = joinPath(env.home, sub);
      for (const auto& e : looseFiles(dir)) {
        // Loose files need readable size and time (infoOk), as both go into the item.
        if (!isWaMediaName(e.name) || !e.infoOk) continue;
        const std::string path = joinPath(dir, e.name);
        if (!seen.insert(pathKey(path)).second) continue;
        out.items.push_back(itemOf(path, e.name, e.size, e.mtimeMs, e.id));
        // The home folder is added once per file found in it, so roots may repeat the same folder.
        out.roots.push_back(dir);
      }
    }
  }
  // Marking runs only after every item is collected, so copies in different roots are compared
  // with each other.
  markForwardedCopies(out.items);
  return out;
}

Reply hWhatsApp(App& app, const Request&) {
  WaListing l = listWhatsApp(app.env(), app.volumes());
  std::map<std::string, std::pair<int64_t, int64_t>> counts;  // category -> n, bytes
  for (const auto& it : l.items) {
    // A std::map keeps categories in name order, and only categories that occur get an entry.
    auto& [n, bytes] = counts[it.cat];
    ++n;
    bytes += it.size;
  }
  Json cats = Json::object();
  for (const auto& [cat, c] : counts) cats[cat] = Json{{"n", c.first}, {"bytes", c.second}};
  listedAllowed(app).allow(l.items);
  Json out;
  out["items"] = toJson(l.items);
  out["cats"] = std::move(cats);
  out["roots"] = l.roots;
  return out;
}

}  // namespace halvo
