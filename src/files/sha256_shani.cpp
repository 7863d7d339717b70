// The SHA-NI block engine, in compiler intrinsics so that every x86 compiler
// of the GCC family builds it. Only these functions are compiled for the SHA
// instructions (target attributes); the rest of the program runs on any
// x86-64 processor, and the extensions are looked up once at run time.
//
// The instructions keep the eight state words as two vectors, ABEF and CDGH;
// each sha256rnds2 does two rounds, so four rounds take two of them with the
// message words plus constants of four rounds in one vector.
#include "files/sha256.h"
#include "files/sha256_blocks.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define HALVO_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace halvo {

#ifdef HALVO_SHA_X86

namespace {

#define HALVO_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// a..h in memory -> ABEF, CDGH.
HALVO_SHA_TARGET inline void loadState(const uint32_t* h, __m128i& abef, __m128i& cdgh) {
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  abef = _mm_alignr_epi8(cdab, efgh, 8);
  cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
}

// ABEF, CDGH -> a..h in memory.
HALVO_SHA_TARGET inline void storeState(__m128i abef, __m128i cdgh, uint32_t* h) {
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// N independent messages of the same block count. The N chains of round
// instructions do not depend on each other, so the processor overlaps them.
template <int N>
HALVO_SHA_TARGET inline void blocksN(uint32_t* const* h, const unsigned char* const* msg, size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i abef[N], cdgh[N];
  const unsigned char* p[N];
  for (int k = 0; k < N; ++k) {
    loadState(h[k], abef[k], cdgh[k]);
    p[k] = msg[k];
  }
  for (; blocks > 0; --blocks) {
    __m128i abef0[N], cdgh0[N];
    __m128i w[N][4];  // the message words of the last four groups of four rounds
    for (int k = 0; k < N; ++k) {
      abef0[k] = abef[k];
      cdgh0[k] = cdgh[k];
    }
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) {
      const __m128i kr = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256blocks::kRound + 4 * i));
#pragma GCC unroll 2
      for (int k = 0; k < N; ++k) {
        __m128i* wk = w[k];
        if (i < 4) {
          wk[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k] + 16 * i)), byteSwap);
        } else {
          // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
          __m128i prev1 = wk[(i + 3) & 3], prev2 = wk[(i + 2) & 3];
          __m128i x = _mm_sha256msg1_epu32(wk[i & 3], wk[(i + 1) & 3]);
          x = _mm_add_epi32(x, _mm_alignr_epi8(prev1, prev2, 4));
          wk[i & 3] = _mm_sha256msg2_epu32(x, prev1);
        }
        __m128i wkr = _mm_add_epi32(wk[i & 3], kr);
        cdgh[k] = _mm_sha256rnds2_epu32(cdgh[k], abef[k], wkr);
        abef[k] = _mm_sha256rnds2_epu32(abef[k], cdgh[k], _mm_shuffle_epi32(wkr, 0x0E));
      }
    }
    for (int k = 0; k < N; ++k) {
      abef[k] = _mm_add_epi32(abef[k], abef0[k]);
      cdgh[k] = _mm_add_epi32(cdgh[k], cdgh0[k]);
      p[k] += 64;
    }
  }
  for (int k = 0; k < N; ++k) storeState(abef[k], cdgh[k], h[k]);
}

HALVO_SHA_TARGET void oneStream(uint32_t* h, const unsigned char* p, size_t blocks) {
  uint32_t* hs[1] = {h};
  const unsigned char* ps[1] = {p};
  blocksN<1>(hs, ps, blocks);
}

HALVO_SHA_TARGET void twoStreams(uint32_t* ha, const unsigned char* a, uint32_t* hb, const unsigned char* b,
                                 size_t blocks) {
  uint32_t* hs[2] = {ha, hb};
  const unsigned char* ps[2] = {a, b};
  blocksN<2>(hs, ps, blocks);
}

bool detectShaNi() {
  constexpr unsigned kSsse3 = 1u << 9, kSse41 = 1u << 19;  // leaf 1, ecx
  constexpr unsigned kSha = 1u << 29;                      // leaf 7, ebx
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & kSsse3) == 0 || (c & kSse41) == 0) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & kSha) != 0;
}

}  // namespace

bool sha256ShaNiAvailable() {
  static const bool has = detectShaNi();
  return has;
}

// Plain entry points: only the functions above are built for the SHA
// instructions, so nothing outside them is compiled to need the extensions.
namespace sha256blocks {

void shaNi(uint32_t* h, const unsigned char* p, size_t blocks) { oneStream(h, p, blocks); }

void shaNi2(uint32_t* ha, const unsigned char* a, uint32_t* hb, const unsigned char* b, size_t blocks) {
  twoStreams(ha, a, hb, b, blocks);
}

}  // namespace sha256blocks

#else  // not x86: the library engine does all the work

bool sha256ShaNiAvailable() { return false; }

namespace sha256blocks {

void shaNi(uint32_t* h, const unsigned char* p, size_t blocks) { library(h, p, blocks); }

void shaNi2(uint32_t* ha, const unsigned char* a, uint32_t* hb, const unsigned char* b, size_t blocks) {
  library(ha, a, blocks);
  library(hb, b, blocks);
}

}  // namespace sha256blocks

#endif

}  // namespace halvo
