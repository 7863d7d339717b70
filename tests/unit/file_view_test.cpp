// Mapped reads and their guard: a file that shrinks under its mapping fails
// as changed and never ends the process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dupes/hash_file.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

// A sparse file of n bytes (reads as zeros, costs no disk).
std::string sparse(const TempDir& t, const char* name, off_t n) {
  std::string p = t.file(name);
  EXPECT_EQ(::truncate(p.c_str(), n), 0);
  return p;
}

uint64_t sumOf(const platform::FileView& v) {
  uint64_t s = 0;
  for (size_t i = 0; i < v.size(); i += 4096) s += static_cast<unsigned char>(v.data()[i]);
  return s;
}

struct SumArgs {
  const platform::FileView* v;
  uint64_t sum = 0;
};

void sumRun(void* p) {
  auto* a = static_cast<SumArgs*>(p);
  a->sum = sumOf(*a->v);
}

TEST(FileView, ShrunkFileFaultsInsideTheGuardOnlyAndNamesTheView) {
  TempDir t;
  std::string path = t.file("f", std::string(64 << 10, 'a') + std::string(64 << 10, 'b'));
  auto f = platform::File::openRegular(path);
  ASSERT_TRUE(f.ok());
  auto v = platform::FileView::map(f.value, 4096, (128 << 10) - 4096);  // from a page boundary, not 0
  ASSERT_TRUE(v.ok()) << v.err.text();
  EXPECT_EQ(v.value.data()[0], 'a');
  EXPECT_EQ(v.value.data()[v.value.size() - 1], 'b');

  SumArgs whole{&v.value};
  EXPECT_EQ(platform::readGuarded(&v.value, nullptr, sumRun, &whole), 0);
  EXPECT_EQ(whole.sum, 15u * 'a' + 16u * 'b');

  ASSERT_EQ(::truncate(path.c_str(), 8192), 0);
  SumArgs cut{&v.value};
  EXPECT_EQ(platform::readGuarded(nullptr, &v.value, sumRun, &cut), 2);
  EXPECT_EQ(platform::readGuarded(&v.value, nullptr, sumRun, &cut), 1);
  // Another fault after a caught one is caught the same way.
  EXPECT_EQ(platform::readGuarded(&v.value, nullptr, sumRun, &cut), 1);
}

TEST(FileViewDeathTest, AFaultOutsideAGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempDir t;
        std::string path = t.file("f", std::string(64 << 10, 'x'));
        auto f = platform::File::openRegular(path);
        auto v = platform::FileView::map(f.value, 0, 64 << 10);
        SumArgs ok{&v.value};
        (void)platform::readGuarded(&v.value, nullptr, sumRun, &ok);  // the handler is in place
        (void)::truncate(path.c_str(), 0);
        volatile uint64_t sum = sumOf(v.value);  // kept: the read must happen
        (void)sum;
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

// The hasher reads a large file through mappings; truncating it under the
// hasher gives the same failure as a short read, whenever it happens.
TEST(FileView, FileTruncatedUnderTheHasherFailsAsChanged) {
  TempDir t;
  constexpr off_t kSize = 128 << 20;
  for (int delayMs : {0, 2, 10, 30}) {
    std::string path = sparse(t, "big", kSize);
    std::thread cutter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      (void)::truncate(path.c_str(), 3 << 20);
    });
    FileHash h = hashFile(path, kSize, kFullHash);
    cutter.join();
    EXPECT_FALSE(h.err.ok()) << delayMs;
    EXPECT_EQ(h.err.text(), "the file changed while it was scanned") << delayMs;
    EXPECT_TRUE(h.hex.empty());
    // A pair, the other file whole: it keeps its own right hash.
    std::string other = sparse(t, "other", kSize);
    std::string cut = sparse(t, "cut", kSize);
    std::thread cutter2([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      (void)::truncate(cut.c_str(), 3 << 20);
    });
    auto pair = hashFilePair(other, kSize, cut, kSize, kFullHash);
    cutter2.join();
    EXPECT_EQ(pair[1].err.text(), "the file changed while it was scanned") << delayMs;
    ASSERT_TRUE(pair[0].err.ok()) << pair[0].err.text();
    EXPECT_EQ(pair[0].hex, hashFile(other, kSize, kFullHash).hex);
  }
}

}  // namespace
}  // namespace halvo
