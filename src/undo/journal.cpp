#include "undo/journal.h"

#include <algorithm>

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

Json undoSummary() {
  auto logs = undoLogs();
  if (logs.empty()) return Json(nullptr);
  Json s;
  s["when"] = "";
  s["count"] = 0;
  auto text = platform::readFile(logs.back());
  if (!text.ok()) return s;
  auto doc = nlohmann::json::parse(text.value, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return s;
  if (auto w = doc.find("when"); w != doc.end() && w->is_string()) s["when"] = w->get<std::string>();
  if (auto m = doc.find("moves"); m != doc.end() && m->is_array()) s["count"] = m->size();
  return s;
}

}  // namespace halvo
