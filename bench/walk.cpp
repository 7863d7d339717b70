// Lists a folder tree through walkFiles and prints what it found, so the
// walker can be timed against other tools over the same tree.
//   bench_walk [--skip-system] DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/walker.h"

int main(int argc, char** argv) {
  bool skipSystem = false;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-system") == 0) {
      skipSystem = true;
    } else {
      root = argv[i];
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: bench_walk [--skip-system] DIR\n");
    return 2;
  }
  int64_t files = 0, bytes = 0, skipped = 0;
  auto env = halvo::platform::readEnvironment();
  halvo::platform::Volumes volumes({env.testDrive, env.trashHome});
  halvo::WalkOptions opt;
  opt.skipSystem = skipSystem;
  opt.volumes = &volumes;
  halvo::Err err = halvo::walkFiles(
      root, opt, [&](const std::string&) { ++skipped; },
      [&](const halvo::FileInfo& f) {
        ++files;
        bytes += f.size;
      });
  if (!err.ok()) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  std::printf("files %lld bytes %lld skipped %lld\n", static_cast<long long>(files), static_cast<long long>(bytes),
              static_cast<long long>(skipped));
  return 0;
}
