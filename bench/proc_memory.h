// The benchmark process's own memory, as Linux reports it in
// /proc/self/status; 0 where there is no such file.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace halvo::bench {

// One "Vm…:" line of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
inline double procMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string head = key + ":";
  while (std::getline(in, line))
    if (line.rfind(head, 0) == 0) return std::atof(line.c_str() + head.size()) / 1024.0;
  return 0;
}

}  // namespace halvo::bench
