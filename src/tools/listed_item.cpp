/*
 * Turns listed items into JSON for the page, leaving out the file id, and keeps the remover's
 * allow-list. allow builds the new table outside the lock and swaps it in whole; find computes the
 * key before locking and copies the entry out.
 */
#include "tools/listed_item.h"

#include "app/app.h"
#include "platform/path_key.h"

namespace halvo {

Json toJson(const ListedItem& item) {
  Json j;
  j["path"] = item.path;
  j["name"] = item.name;
  j["size"] = item.size;
  j["mtime"] = item.mtime;
  j["cat"] = item.cat;
  j["dup"] = item.dup;
  j["sent"] = item.sent;
  return j;
}

Json toJson(const std::vector<ListedItem>& items) {
  Json list = Json::array();
  for (const auto& it : items) list.push_back(toJson(it));
  return list;
}

void AllowList::allow(const std::vector<ListedItem>& items) {
  std::unordered_map<std::string, Listed> next;
  next.reserve(items.size());
  // Items whose paths share a key collapse into one entry; the later item wins.
  for (const auto& it : items) next[pathKey(it.path)] = {it.size, it.mtime, it.id};
  Lock lk(mu_);
  allowed_.swap(next);
}

bool AllowList::find(const std::string& path, Listed* out) const {
  const std::string key = pathKey(path);
  Lock lk(mu_);
  auto it = allowed_.find(key);
  if (it == allowed_.end()) return false;
  if (out) *out = it->second;
  return true;
}

AllowList& listedAllowed(App& app) { return app.keep<AllowList>(); }

}  // namespace halvo
