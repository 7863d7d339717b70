// What the backup plan costs on a large home: the walk of Documents, the
// index, and the look at each indexed copy on the drive.
//   bench_backup_plan DIR [FILES]
// Makes DIR/home/Documents with FILES small files (default 100,000, 100 per
// folder) and DIR/drive/Halvo Backup holding a copy of each and an index
// that lists them all, unless they are there already; then plans five
// times and prints each run's time and the median, with new and same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/backup_index.h"
#include "tools/backup_plan.h"

using namespace halvo;

namespace {

constexpr int64_t kMtime = 1600000000000;

void makeDirs(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0755);
}

void writeSmall(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)::write(fd, "x", 1);
  ::close(fd);
  (void)platform::setFileTimes(path, kMtime);
}

void makeTree(const std::string& dir, int files) {
  const std::string home = dir + "/home", root = dir + "/drive/Halvo Backup";
  if (platform::statPath(root + "/halvo-backup-index.json").isFile) return;
  BackupIndex index;
  for (int i = 0; i < files; ++i) {
    const std::string rel = "Documents/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt";
    const std::string copy = root + "/2020-01-01/" + rel;
    if (i % 100 == 0) {
      makeDirs(home + "/" + rel.substr(0, rel.rfind('/')));
      makeDirs(copy.substr(0, copy.rfind('/')));
    }
    writeSmall(home + "/" + rel);
    writeSmall(copy);
    index[indexKey(rel)] = bkEntry{1, kMtime, copy};
  }
  (void)writeIndex(root, index);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_backup_plan DIR [FILES]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
  makeTree(dir, files);
  platform::Volumes volumes(platform::Volumes::Settings{});
  std::vector<double> ms;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    BackupPlan p = planBackup(volumes, dir + "/home", dir + "/drive/Halvo Backup", nullptr);
    double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ms.push_back(t);
    std::printf("run %d: %.1f ms (new %zu, same %lld)\n", run + 1, t, p.files.size(), static_cast<long long>(p.same));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("median %.1f ms\n", ms[2]);
  return 0;
}
