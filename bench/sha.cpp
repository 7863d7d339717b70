// SHA-256 throughput of one core, per engine and message size:
//   bench_sha [seconds per figure, default 0.3]
// Prints GB/s (10^9 bytes per second, counting every stream's bytes) for
// OpenSSL's EVP interface, our engines one stream at a time, and two
// streams side by side. Each figure is the best of 5 timed rounds, so a
// busy machine disturbs it less; the median follows in brackets.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "files/sha256.h"

using namespace halvo;

namespace {

using Clock = std::chrono::steady_clock;

// Runs hashOnce (which hashes `bytesPerCall` bytes) for about `seconds`,
// five times; returns best and median GB/s.
std::pair<double, double> measure(double seconds, size_t bytesPerCall, const std::function<void()>& hashOnce) {
  std::vector<double> rates;
  for (int round = 0; round < 5; ++round) {
    size_t calls = 0;
    auto t0 = Clock::now();
    double elapsed = 0;
    do {
      hashOnce();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < seconds);
    rates.push_back(static_cast<double>(calls * bytesPerCall) / elapsed / 1e9);
  }
  std::sort(rates.begin(), rates.end());
  return {rates.back(), rates[rates.size() / 2]};
}

volatile unsigned char sink = 0;  // keeps the digests from being optimised away
void keep(unsigned char v) { sink = static_cast<unsigned char>(sink ^ v); }

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 0.3;
  if (seconds <= 0) seconds = 0.3;
  std::vector<unsigned char> data(2 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);

  std::printf("SHA extensions: %s\n", sha256ShaNiAvailable() ? "yes" : "no (sha-ni rows run the library engine)");
  std::printf("%-28s %16s %16s\n", "GB/s on one core", "64 KiB", "1 MiB");

  const size_t sizes[] = {64 << 10, 1 << 20};
  const unsigned char* a = data.data();
  const unsigned char* b = data.data() + (1 << 20);

  struct Row {
    const char* name;
    int streams;
    std::function<void(size_t)> run;
  };
  EVP_MD_CTX* evp = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const Row rows[] = {
      {"openssl EVP, one stream", 1,
       [&](size_t n) {
         unsigned char d[32];
         unsigned len = 0;
         EVP_DigestInit_ex(evp, md, nullptr);
         EVP_DigestUpdate(evp, a, n);
         EVP_DigestFinal_ex(evp, d, &len);
         keep(d[0]);
       }},
      {"library engine, one stream", 1,
       [&](size_t n) {
         Sha256 h(Sha256Impl::Library);
         h.update(a, n);
         keep(h.finish()[0]);
       }},
      {"sha-ni, one stream", 1,
       [&](size_t n) {
         Sha256 h(Sha256Impl::ShaNi);
         h.update(a, n);
         keep(h.finish()[0]);
       }},
      {"sha-ni, two streams", 2,
       [&](size_t n) {
         Sha256x2 h(Sha256Impl::ShaNi);
         h.update(a, b, n);
         keep(h.stream(0).finish()[0]);
         keep(h.stream(1).finish()[0]);
       }},
  };
  for (const Row& row : rows) {
    std::printf("%-28s", row.name);
    for (size_t n : sizes) {
      auto [best, median] = measure(seconds, n * static_cast<size_t>(row.streams), [&] { row.run(n); });
      std::printf("  %6.2f (%6.2f)", best, median);
    }
    std::printf("\n");
  }
  EVP_MD_CTX_free(evp);
  EVP_MD_free(md);
  return 0;
}
