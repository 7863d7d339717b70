// Times Halvo's look-alike scan on a picture corpus (made by
// bench_pictures_gen) and measures each way of fingerprinting alone.
//
//   bench_pictures_scan CORPUS DATA_DIR GROUPS_OUT
//
// 1. A scan with look-alikes and a fresh fingerprint cache (DATA_DIR is
//    emptied of it first), all picture workers; its groups go to GROUPS_OUT
//    (one line per file: group number, tab, path), and the process's peak
//    memory after it (Linux; the decoders' shared budget bounds it).
// 2. The same scan again with the cache loaded from its file (a second run).
// 3. A plain exact scan (look-alikes off).
// 4. One thread over every picture: pictures per second by the way each was
//    fingerprinted, and, for the JPEGs without an EXIF thumbnail that the DC
//    decoder read, libjpeg-turbo's own decode at one eighth in gray (what
//    `djpeg -scale 1/8 -grayscale` does, without starting a process per file).
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dupes/scan_job.h"
#include "pictures/fingerprint.h"
#include "pictures/jpeg_head.h"
#include "pictures/pic_cache.h"
#include "platform/platform.h"
#include "proc_memory.h"

using namespace halvo;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::shared_ptr<ScanJob> scanOnce(const std::string& root, bool look, PicCache* cache, double& took) {
  auto job = std::make_shared<ScanJob>(root, platform::nowMillis());
  ScanOptions opt;
  opt.look = look;
  opt.picCache = cache;
  auto t0 = std::chrono::steady_clock::now();
  runScan(job, opt);
  took = seconds(t0);
  return job;
}

// libjpeg-turbo's gray decode at one eighth, the rows thrown away.
bool libjpegEighth(const std::string& bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_GRAYSCALE;
  d.scale_num = 1;
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  std::vector<JSAMPLE> row(d.output_width);
  JSAMPROW r = row.data();
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, &r, 1);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

void listPictures(const std::string& dir, std::vector<std::string>& out) {
  std::vector<platform::DirEntry> entries;
  (void)platform::readDir(dir, entries, false);
  for (const auto& e : entries) {
    const std::string p = dir + "/" + e.name;
    if (platform::statPath(p).isDir)
      listPictures(p, out);
    else if (isPicture(e.name))
      out.push_back(p);
  }
}

// The process's peak resident memory so far, in MiB.
double peakMiB() { return bench::procMiB("VmHWM"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CORPUS DATA_DIR GROUPS_OUT\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1], data = argv[2];
  (void)platform::removeFile(data + "/" + kPicCacheName);

  double fresh = 0, cached = 0, exact = 0;
  PicCache first(data);
  auto job = scanOnce(root, true, &first, fresh);
  {
    std::ofstream groups(argv[3]);
    Lock lk(job->mu);
    for (const auto& g : job->groups)
      for (const auto& f : g.files) groups << g.id << (g.look ? "\tlook\t" : "\texact\t") << f.path << "\n";
    std::printf(
        "scan with look-alikes, fresh cache: %.2f s; %lld pictures (thumbnail %lld, DC image %lld, full %lld, "
        "failed %lld); %zu groups\n",
        fresh, static_cast<long long>(job->counts.picTotal.load()), static_cast<long long>(job->counts.picThumb.load()),
        static_cast<long long>(job->counts.picDc.load()), static_cast<long long>(job->counts.picFull.load()),
        static_cast<long long>(job->counts.picFailed.load()), job->groups.size());
    std::printf("peak memory after the fresh scan: %.1f MiB\n", peakMiB());
  }
  PicCache second(data);  // a new process: the cache comes from its file
  scanOnce(root, true, &second, cached);
  scanOnce(root, false, nullptr, exact);
  std::printf("second scan, cache from its file: %.2f s\nplain exact scan: %.2f s\ncached/exact: %.2f\n", cached, exact,
              cached / exact);

  // 4. One thread, each picture alone.
  std::vector<std::string> pics;
  listPictures(root, pics);
  std::map<PicSource, std::pair<int, double>> bySource;
  std::vector<std::string> dcFiles;
  double ours = 0;
  for (const auto& p : pics) {
    auto t0 = std::chrono::steady_clock::now();
    PicReading r = readPicture(p);
    const double t = seconds(t0);
    auto& s = bySource[r.info.ok ? r.source : PicSource::None];
    s.first++;
    s.second += t;
    if (r.source == PicSource::DcImage) {
      dcFiles.push_back(p);
      ours += t;
    }
  }
  const char* names[] = {"failed", "thumbnail", "DC image", "full decode"};
  for (const auto& [src, v] : bySource)
    std::printf("%-12s %5d pictures, %8.1f pictures/s (one thread)\n", names[static_cast<int>(src)], v.first,
                v.second > 0 ? v.first / v.second : 0.0);
  double theirs = 0;
  for (const auto& p : dcFiles) {
    auto t0 = std::chrono::steady_clock::now();
    auto bytes = platform::readFile(p);
    libjpegEighth(bytes.value);
    theirs += seconds(t0);
  }
  std::printf(
      "JPEGs without thumbnail read by the DC decoder: %zu; Halvo %.2f s (whole fingerprint, file read "
      "included), libjpeg-turbo 1/8 gray %.2f s (file read included): ratio %.2f\n",
      dcFiles.size(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
