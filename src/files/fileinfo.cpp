/*
 * Builds a file's JSON in field order; a zero w or h is left out, and id and the nanosecond times
 * are never written.
 */
#include "files/fileinfo.h"

namespace halvo {

nlohmann::ordered_json toJson(const FileInfo& f) {
  nlohmann::ordered_json j;
  j["path"] = f.path;
  j["name"] = f.name;
  j["dir"] = f.dir;
  j["size"] = f.size;
  j["mtime"] = f.mtime;
  j["kind"] = f.kind;
  if (f.w != 0) j["w"] = f.w;
  if (f.h != 0) j["h"] = f.h;
  return j;
}

}  // namespace halvo
