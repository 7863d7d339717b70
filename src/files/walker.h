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
#include <functional>
#include <string>

#include "files/fileinfo.h"
#include "util/err.h"

namespace halvo {

using OnSkip = std::function<void(const std::string& folder)>;
using OnFile = std::function<void(const FileInfo& file)>;

// Lists every regular file under root. Symbolic links are never followed.
// cancel may be null; onSkip may be empty. Returns "cancelled" when the
// cancel flag is set at the end of the walk, else ok.
Err walkFiles(const std::string& root, bool skipSystem, const std::atomic<bool>* cancel,
              const OnSkip& onSkip, const OnFile& onFile);

// True for the names of system folders that scans skip when asked to.
bool isSystemDir(const std::string& name);
// True for system file names (pagefile.sys, desktop.ini, ...), any case.
bool isSystemFile(const std::string& name);

}  // namespace halvo
