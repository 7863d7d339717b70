// The one log of the process: "halvo.log" in the data folder, appended, each
// line stamped with the local date and time. When the file cannot be opened,
// lines go to standard error. Thread-safe: one lock, held for one write.
#pragma once

#include <string>

#include "platform/platform.h"
#include "util/thread_annotations.h"

namespace halvo {

class Log {
 public:
  // Opens the log file for appending; false when it could not be opened.
  bool open(const std::string& path) EXCLUDES(mu_);
  // Appends one line.
  void line(const std::string& message) EXCLUDES(mu_);

 private:
  Mutex mu_;
  platform::File file_ GUARDED_BY(mu_);
};

}  // namespace halvo
