// The folder-tree walker every multi-file feature lists files through, and
// the skip rules for system folders and files.
//
// Threads: a walk reads folders on several threads, at most 8 listings open
// at once per walk. All callbacks of one walk are serialised by the walk's own
// lock, so callers may update their own tables inside callbacks without a lock.
// A folder's files arrive together, in listing order, under one hold of that
// lock. walkFiles returns only after every entered folder was visited: no
// callback runs after it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "files/fileinfo.h"
#include "platform/platform.h"
#include "util/err.h"

namespace halvo {

// The folder at a drive's root that holds the backups Halvo made there.
inline constexpr const char* kBackupDirName = "Halvo Backup";

using OnSkip = std::function<void(const std::string& folder)>;
using OnFile = std::function<void(const FileInfo& file)>;

struct WalkOptions {
  // Leave out system folders and files (reported through onSkip).
  bool skipSystem = false;
  // The machine's volumes: which folders are the system's own, and which hold
  // removed files (trash and parking folders) or Halvo's own files (its data
  // folder, every "Halvo Backup"): those are never entered, whatever
  // skipSystem says. Null: none of these tests is made.
  const platform::Volumes* volumes = nullptr;
  // Stops the walk when set; may be null.
  const std::atomic<bool>* cancel = nullptr;
  // Counts folders that could not be opened or read to the end; may be null.
  std::atomic<int64_t>* unreadable = nullptr;
};

// Lists every regular file under root. Symbolic links are never followed.
// onSkip may be empty. Returns a Cancelled error when the cancel flag is set
// at the end of the walk, else ok.
Err walkFiles(const std::string& root, const WalkOptions& opt, const OnSkip& onSkip, const OnFile& onFile);

// True for the names of system folders that scans skip when asked to.
bool isSystemDir(const std::string& name);
// True for system file names (pagefile.sys, desktop.ini, ...), any case.
bool isSystemFile(const std::string& name);

}  // namespace halvo
