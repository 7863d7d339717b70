// SHA-256 throughput of one core, per engine and message size:
//   bench_sha [rounds, default 15]
// Prints GB/s (10^9 bytes per second of processor time, counting every
// stream's bytes) for OpenSSL's EVP interface, our engines one stream at a
// time, and two streams side by side. Processor time rather than wall time,
// and the engines taking turns round by round, keep other work on a shared
// machine from favouring one row; each figure is the best round, the median
// follows in brackets.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "files/sha256.h"

using namespace halvo;

namespace {

// GB/s of one round: hashOnce (hashing `bytesPerCall` bytes) repeated for
// about 0.1 s of processor time.
double round(size_t bytesPerCall, const std::function<void()>& hashOnce) {
  size_t calls = 0;
  std::clock_t t0 = std::clock();
  double used = 0;
  do {
    hashOnce();
    ++calls;
    used = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  } while (used < 0.1);
  return static_cast<double>(calls * bytesPerCall) / used / 1e9;
}

volatile unsigned char sink = 0;  // keeps the digests from being optimised away
void keep(unsigned char v) { sink = static_cast<unsigned char>(sink ^ v); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) rounds = 15;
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
  const size_t nRows = std::size(rows);
  // rates[size][row] holds one figure per round.
  std::vector<std::vector<std::vector<double>>> rates(std::size(sizes), std::vector<std::vector<double>>(nRows));
  for (int r = 0; r < rounds; ++r)
    for (size_t s = 0; s < std::size(sizes); ++s)
      for (size_t i = 0; i < nRows; ++i) {
        size_t n = sizes[s];
        rates[s][i].push_back(round(n * static_cast<size_t>(rows[i].streams), [&] { rows[i].run(n); }));
      }
  for (size_t i = 0; i < nRows; ++i) {
    std::printf("%-28s", rows[i].name);
    for (size_t s = 0; s < std::size(sizes); ++s) {
      auto& v = rates[s][i];
      std::sort(v.begin(), v.end());
      std::printf("  %6.2f (%6.2f)", v.back(), v[v.size() / 2]);
    }
    std::printf("\n");
  }
  EVP_MD_CTX_free(evp);
  EVP_MD_free(md);
  return 0;
}
