// Downloads sort: the loose files directly in the user's Downloads folder
// move into category folders inside it (Pictures, Videos, Music, Documents,
// Apps, Other). A preview lists what would move; the apply moves what the
// page sends back, inside the request, journaled ahead so Undo can put the
// batch back.
//
// A file still being written never moves: unfinished-download names and
// files modified in the last two minutes are left out of the preview, and the
// apply moves only files the latest preview listed that are still as listed.
// The latest preview is kept process-wide under its own lock, held only to
// replace or read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"
#include "platform/platform.h"

namespace halvo {

class App;

inline constexpr const char* kDownloadsBatch = "downloads";
// Files modified less than this long ago are taken to be still downloading.
inline constexpr int64_t kDownloadMinAgeMs = 120 * 1000;

struct DlItem {
  std::string path;
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;
  std::string cat;
  std::string to;
  platform::FileId id;  // never sent to the page
};

// "Apps" for installers, else the kind ("Pictures", ..., "Other").
std::string dlCat(const std::string& name);

// The Downloads folder of a home folder.
std::string downloadsDir(const std::string& home);

// The files that would move, newest first; "can't open the Downloads folder"
// when it cannot be listed. `young`, when given, receives the number of files
// left out only because they are too new (so the page can say so rather
// than call the folder sorted).
Result<std::vector<DlItem>> downloadsPreview(const platform::Volumes& vol, const std::string& home, int64_t nowMs,
                                             int64_t* young = nullptr);
// The same, remembered as the app's latest preview: only its files may be
// sorted by downloadsApply.
Result<std::vector<DlItem>> previewDownloads(App& app, int64_t nowMs, int64_t* young = nullptr);

struct DlOutcome {
  int moved = 0;
  std::vector<std::pair<std::string, std::string>> failed;  // path, sentence
};

// Moves the asked files of the latest preview; per-file failures come back
// in `failed`, request-wide ones as the error.
Result<DlOutcome> downloadsApply(App& app, const std::vector<std::string>& paths);

Reply hDownloadsPreview(App& app, const Request& req);
Reply hDownloadsApply(App& app, const Request& req);

}  // namespace halvo
