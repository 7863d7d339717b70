#include "tools/backup_index.h"

#include <nlohmann/json.hpp>

#include "app/api.h"
#include "files/kinds.h"
#include "files/mover.h"
#include "files/paths.h"
#include "platform/platform.h"
#include "util/codec.h"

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
  auto text = platform::readFile(joinPath(backupRoot, kIndexName));
  if (!text.ok()) return {};
  return parseIndex(text.value);
}

Err writeIndex(const std::string& backupRoot, const BackupIndex& index) {
  const std::string final = joinPath(backupRoot, kIndexName);
  const std::string part = final + kPartSuffix;
  const std::string text = encodeIndex(index);
  if (Err e = platform::makeDirs(backupRoot); !e.ok()) return e;
  auto f = platform::File::createTruncate(part, 0644);
  if (!f.ok()) return f.err;
  Err e = f.value.writeAll(text.data(), text.size());
  if (e.ok()) e = f.value.sync();
  Err closed = f.value.close();
  if (e.ok()) e = closed;
  if (e.ok()) e = platform::replaceFile(part, final);
  if (!e.ok()) {
    (void)platform::removeFile(part);
    return e;
  }
  (void)platform::syncDir(backupRoot);
  return {};
}

}  // namespace halvo
