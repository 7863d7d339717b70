#include "files/bufpool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace halvo {
namespace {

TEST(BufPool, BuffersArePageAlignedAndReused) {
  BufPool pool;
  char* first = nullptr;
  {
    auto a = pool.take();
    auto b = pool.take();
    first = a.data();
    EXPECT_NE(a.data(), b.data());
    for (char* p : {a.data(), b.data()}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kBufAlign, 0u);
    // The whole buffer is ours to write.
    a.data()[0] = 1;
    a.data()[BufPool::Lease::size() - 1] = 2;
  }
  // Given back when the leases ended: the next taker gets one of them.
  auto c = pool.take();
  auto d = pool.take();
  EXPECT_TRUE(c.data() == first || d.data() == first);
}

}  // namespace
}  // namespace halvo
