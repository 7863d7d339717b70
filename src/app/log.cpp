/*
 * Stamps each message and appends it to the opened file, or writes it to standard error while no
 * file is open.
 */
#include "app/log.h"

#include <cstdio>

#include "app/session.h"

namespace halvo {

bool Log::open(const std::string& path) {
  auto f = platform::File::openAppend(path, 0644);
  // A failed open keeps any file opened before.
  if (!f.ok()) return false;
  Lock lk(mu_);
  file_ = std::move(f.value);
  return true;
}

void Log::line(const std::string& message) {
  // The stamp is built before locking, so the lock covers only the write.
  std::string text = logStamp(platform::nowMillis()) + " " + message + "\n";
  Lock lk(mu_);
  if (file_.isOpen()) {
    (void)file_.writeAll(text.data(), text.size());
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

}  // namespace halvo
