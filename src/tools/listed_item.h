// What the tools' listings (WhatsApp, screenshots) return, and the
// allow-list of the tools remover: only the paths of the latest listing may
// be removed, and only while each is still the file that was listed.
//
// Thread-safe: the allow-list's lock is held only to replace the table or to
// look up one path, never during a file operation.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/api.h"
#include "platform/platform.h"
#include "util/thread_annotations.h"

namespace halvo {

struct ListedItem {
  std::string path;
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;  // ms since 1970 UTC
  std::string cat;
  bool dup = false;     // an extra copy of a file also listed elsewhere
  bool sent = false;    // in a folder whose path contains "sent"
  platform::FileId id;  // never sent to the page
};

Json toJson(const ListedItem& item);
Json toJson(const std::vector<ListedItem>& items);

// A listed file as the listing saw it, kept to check it again before it goes.
struct Listed {
  int64_t size = 0;
  int64_t mtime = 0;
  platform::FileId id;
};

// pathKey of the path -> what was listed there. Replaced whole by each listing.
class AllowList {
 public:
  // The table becomes the paths of these items, and only those.
  void allow(const std::vector<ListedItem>& items) EXCLUDES(mu_);
  // What the latest listing saw at this path (by pathKey's rule); false when
  // the path was not listed.
  bool find(const std::string& path, Listed* out) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::unordered_map<std::string, Listed> allowed_ GUARDED_BY(mu_);
};

class App;
// The allow-list of the tools remover, one per application.
AllowList& listedAllowed(App& app);

}  // namespace halvo
