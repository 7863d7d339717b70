#include "tools/backup_index.h"

#include <nlohmann/json.hpp>

#include "app/api.h"
#include "files/mover.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

std::string indexKey(std::string_view rel) {
  std::string key = lowerText(rel);
  for (char& c : key)
    if (platform::isSep(c)) c = '\\';
  return key;
}

BackupIndex parseIndex(std::string_view text) {
  BackupIndex out;
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [key, v] : doc.items()) {
    if (!v.is_object()) continue;
    auto s = v.find("s");
    auto m = v.find("m");
    if (s == v.end() || m == v.end() || !s->is_number_integer() || !m->is_number_integer()) continue;
    bkEntry e;
    e.s = s->get<int64_t>();
    e.m = m->get<int64_t>();
    if (auto c = v.find("c"); c != v.end() && c->is_string()) e.c = c->get<std::string>();
    out[key] = std::move(e);
  }
  return out;
}

std::string encodeIndex(const BackupIndex& index) {
  // nlohmann::json keeps members in a std::map: byte order of the keys.
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, e] : index) doc[key] = {{"s", e.s}, {"m", e.m}, {"c", e.c}};
  return escapeMarkup(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
}

BackupIndex readIndex(const std::string& backupRoot) {
  // Read through the drive's folder without following a link: an index that
  // leads elsewhere is no index of this drive.
  auto root = platform::DriveDir::open(dirOf(backupRoot), baseOf(backupRoot), false);
  if (!root.ok()) return {};
  auto f = root.value.openRead(kIndexName);
  if (!f.ok()) return {};
  std::string text;
  char buf[65536];
  for (;;) {
    auto r = f.value.read(buf, sizeof buf);
    if (!r.ok()) return {};
    if (r.value == 0) break;
    text.append(buf, r.value);
  }
  return parseIndex(text);
}

Err writeIndex(const std::string& backupRoot, const BackupIndex& index) {
  const std::string partName = std::string(kIndexName) + kPartSuffix;
  const std::string text = encodeIndex(index);
  auto root = platform::DriveDir::open(dirOf(backupRoot), baseOf(backupRoot), true);
  if (!root.ok()) return root.err;
  auto f = root.value.createExclusive(partName, 0644);
  if (!f.ok() && f.err.is(ErrKind::Exists)) {
    // Left by a run that was killed, or put there: removing the name never
    // touches what a link there leads to.
    (void)root.value.remove(partName);
    f = root.value.createExclusive(partName, 0644);
  }
  if (!f.ok()) return f.err;
  Err e = f.value.writeAll(text.data(), text.size());
  if (e.ok()) e = f.value.sync();
  Err closed = f.value.close();
  if (e.ok()) e = closed;
  // Renaming replaces whatever has the index's name (a link too), never what it leads to.
  if (e.ok()) e = root.value.rename(partName, kIndexName, true);
  if (!e.ok()) {
    (void)root.value.remove(partName);
    return e;
  }
  (void)root.value.sync();
  return {};
}

}  // namespace halvo
