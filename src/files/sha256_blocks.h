// The block engines behind Sha256 and Sha256x2. Each takes the eight state
// words a..h in their usual order and a whole number of 64-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvo::sha256blocks {

// The system library's block function; any processor.
void library(uint32_t* h, const unsigned char* p, size_t blocks);

// The processor's SHA extensions. REQUIRES: sha256ShaNiAvailable().
void shaNi(uint32_t* h, const unsigned char* p, size_t blocks);
// Two messages of the same block count at once, their rounds interleaved.
void shaNi2(uint32_t* ha, const unsigned char* a, uint32_t* hb, const unsigned char* b, size_t blocks);

}  // namespace halvo::sha256blocks
