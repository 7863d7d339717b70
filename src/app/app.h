// The application context: one object, built at start-up, passed by reference
// to every handler and job. It holds the configuration read once at start-up
// and owns the process's subsystems (log, volumes, job registry, undo journal,
// file-operation gate); it holds no job logic and no job's fields — each job
// keeps its own state and is reached through the registry.
//
// Constant after construction: config, volumes' settings. Every subsystem is
// thread-safe on its own; the last-contact time has its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "app/log.h"
#include "files/file_ops.h"
#include "jobs/jobs.h"
#include "platform/platform.h"
#include "undo/journal.h"
#include "util/thread_annotations.h"

namespace halvo {

class PicCache;

struct Config {
  platform::Environment env;  // data folder, home, test mode, test drive, trash home
  std::string token;          // the session token
  int port = 0;               // the port the listener holds
};

class App {
 public:
  explicit App(Config cfg);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Config& config() const { return cfg_; }
  const platform::Environment& env() const { return cfg_.env; }
  const std::string& dataDir() const { return cfg_.env.dataDir; }

  Log& log() { return log_; }
  const platform::Volumes& volumes() const { return volumes_; }
  JobRegistry& jobs() { return jobs_; }
  FileOps& fileOps() { return fileOps_; }
  const Journal& journal() const { return journal_; }
  // The picture fingerprints of this process, kept between scans.
  PicCache& picCache() { return *picCache_; }

  // One recycle request at a time: two requests keeping different copies of
  // a group must not together remove all of them.
  Mutex& recycleLock() { return recycleMu_; }

  // State a subsystem keeps between requests (a last preview, an
  // allow-list): one object per type, made on first use and owned here, so
  // each App (each test's too) has its own. T guards itself.
  template <class T>
  T& keep() EXCLUDES(keptMu_) {
    Lock lk(keptMu_);
    auto& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Last contact with the page (every accepted API call).
  void touch() EXCLUDES(contactMu_);
  int64_t lastContact() const EXCLUDES(contactMu_);

 private:
  const Config cfg_;
  Log log_;
  platform::Volumes volumes_;
  JobRegistry jobs_;
  FileOps fileOps_;
  Journal journal_;
  std::unique_ptr<PicCache> picCache_;
  Mutex recycleMu_;
  Mutex keptMu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> kept_ GUARDED_BY(keptMu_);
  mutable Mutex contactMu_;
  int64_t lastContact_ GUARDED_BY(contactMu_);
};

}  // namespace halvo
