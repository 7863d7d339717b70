/*
 * Tests hashFile and hashFilePair against files whose real length differs from the listed one,
 * against each other, and against a file cut short while it is being read. Each case writes a file
 * into a TempDir with test::noise content and hashes it with a listed size. It then checks the
 * reported byte count, and either the hex digest against an independent library SHA-256 of the
 * content or the error text or kind. The pair test requires hashFilePair to give, file by file,
 * exactly what two separate hashFile calls give. The truncation test runs a second thread that
 * shrinks a sparse file after several delays while the hasher reads it.
 */
#include "dupes/hash_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "test_util.h"

namespace halvo {
namespace {

using test::noise;

using test::TempDir;

// The exact error text expected whenever the length found disagrees with the listed size, whether
// the file grew, shrank or was cut during the read.
const char* kChanged = "the file changed while it was scanned";

// Reference digest: the whole string through the library SHA-256, hex-encoded, so results are
// checked against a separate computation of the same bytes.
std::string sha(const std::string& s) {
  Sha256 h(Sha256Impl::Library);
  h.update(s.data(), s.size());
  return toHex(h.finish());
}

// The case names treat one read buffer as this size, so cases sit one byte under it and a little
// over it to cross a read boundary.
constexpr int64_t kMiB = 1 << 20;

// The listed size against what the file holds when it is hashed.
TEST(HashFile, FileThatGrewShrankOrVanished) {
  TempDir t;
  struct Case {
    const char* what;
    int64_t listed;
    int64_t actual;  // -1: the file is gone
    HashMode mode;
    const char* err;  // nullptr: success; "": not found
    // Bytes the hasher reports having read. For a grown file this runs past the listed size by
    // what the last read returned: 100 listed and 150 present gives 101, but kMiB listed and kMiB
    // + 10 present gives kMiB + 10.
    int64_t bytes;
  };
  // For a shrunk file the count equals the real size, and a vanished one reads nothing and must
  // fail as NotFound.
  const Case cases[] = {
      {"unchanged, small", 100, 100, HashMode::Quick, nullptr, 100},
      {"unchanged, empty", 0, 0, HashMode::Quick, nullptr, 0},
      {"unchanged, full, one byte under a buffer", kMiB - 1, kMiB - 1, HashMode::Full, nullptr, kMiB - 1},
      {"unchanged, full, a buffer and more", kMiB + 5, kMiB + 5, HashMode::Full, nullptr, kMiB + 5},
      {"grew, small: one byte more arrives", 100, 150, HashMode::Quick, kChanged, 101},
      {"grew from empty", 0, 10, HashMode::Quick, kChanged, 1},
      {"grew, at the quick span", kQuickSpan, kQuickSpan + 1, HashMode::Quick, kChanged, kQuickSpan + 1},
      {"grew, full, under a buffer", 500000, 600000, HashMode::Full, kChanged, 500001},
      {"grew, full, over a buffer", kMiB, kMiB + 10, HashMode::Full, kChanged, kMiB + 10},
      {"shrank, small", 100, 60, HashMode::Quick, kChanged, 60},
      {"shrank to nothing", 100, 0, HashMode::Quick, kChanged, 0},
      {"shrank, full", 500000, 400000, HashMode::Full, kChanged, 400000},
      {"shrank, full, over a buffer", 3 * kMiB, 2 * kMiB, HashMode::Full, kChanged, 2 * kMiB},
      {"vanished, small", 100, -1, HashMode::Quick, "", 0},
      {"vanished, full", 500000, -1, HashMode::Full, "", 0},
  };
  // n is incremented before it becomes the seed, so file f0 gets seed 1, f1 seed 2, and every file
  // has its own name and content.
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "f" + std::to_string(n++);
    std::string content = c.actual >= 0 ? noise(static_cast<size_t>(c.actual), static_cast<uint32_t>(n)) : "";
    // In a vanished case the path is only joined and never created, so the hasher meets a missing
    // file.
    std::string path = c.actual >= 0 ? t.file(name, content) : t / name;
    // The listed size, not the real one, is passed; the mismatch is what each case exercises.
    FileHash h = hashFile(path, c.listed, c.mode);
    EXPECT_EQ(h.bytes, c.bytes) << c.what;
    if (!c.err) {
      EXPECT_TRUE(h.err.ok()) << c.what << ": " << h.err.text();
      EXPECT_EQ(h.hex, sha(content)) << c.what;
    } else {
      EXPECT_FALSE(h.err.ok()) << c.what;
      EXPECT_TRUE(h.hex.empty()) << c.what;
      // An empty expected string switches from comparing the text to checking only the error kind.
      if (*c.err) {
        EXPECT_EQ(h.err.text(), c.err) << c.what;
      } else {
        EXPECT_TRUE(h.err.is(ErrKind::NotFound)) << c.what << ": " << h.err.detail();
      }
    }
  }
}

// A pair hashed together gives what two separate calls give, file by file.
TEST(HashFile, PairEqualsTwoSingleCalls) {
  TempDir t;
  std::string a = noise(3 * kMiB + 17, 1);
  std::string b = noise(3 * kMiB + 17, 2);
  // One byte flipped at offset kMiB lies far from both ends of a 3 MiB + 17 file, so only a full
  // hash can tell this twin from a.
  std::string headTailTwin = a;
  headTailTwin[kMiB] ^= 1;  // the same head and tail, another middle
  std::string pA = t.file("a", a);
  std::string pB = t.file("b", b);
  std::string pTwin = t.file("twin", headTailTwin);
  std::string pSmall = t.file("small", a.substr(0, 5000));
  std::string pSmall2 = t.file("small2", b.substr(0, 5000));
  std::string pMid = t.file("mid", a.substr(0, 700000));
  std::string pEmpty = t.file("empty", "");
  // Never created, so it stands for a missing file in the cases below.
  std::string pGone = t / "gone";
  const int64_t big = 3 * kMiB + 17;

  struct Case {
    const char* what;
    std::string pathA;
    int64_t sizeA;
    std::string pathB;
    int64_t sizeB;
    HashMode mode;
  };
  // Failures are covered as well as successes: missing files, the same path twice, and listed
  // sizes larger than the file (pMid listed as big), in both modes.
  const Case cases[] = {
      {"equal sizes, small", pSmall, 5000, pSmall2, 5000, HashMode::Quick},
      {"equal sizes, quick head and tail", pA, big, pTwin, big, HashMode::Quick},
      {"equal sizes, full", pA, big, pTwin, big, HashMode::Full},
      {"the same file twice, full", pB, big, pB, big, HashMode::Full},
      {"different sizes, quick", pSmall, 5000, pA, big, HashMode::Quick},
      {"different sizes, full, longer first", pA, big, pMid, 700000, HashMode::Full},
      {"different sizes, full, under a buffer", pMid, 700000, pSmall, 5000, HashMode::Full},
      {"one empty", pEmpty, 0, pSmall, 5000, HashMode::Quick},
      {"first missing", pGone, 5000, pSmall, 5000, HashMode::Quick},
      {"second missing, full", pA, big, pGone, big, HashMode::Full},
      {"both missing", pGone, 10, pGone, 10, HashMode::Full},
      {"first listed larger than it is", pSmall, 6000, pSmall2, 5000, HashMode::Quick},
      {"second shrank in full mode", pA, big, pMid, big, HashMode::Full},
      {"second shorter than its tail in quick mode", pA, big, pMid, big, HashMode::Quick},
  };
  for (const auto& c : cases) {
    // Each file is also hashed alone; hex, digest, byte count and error must match per file.
    auto pair = hashFilePair(c.pathA, c.sizeA, c.pathB, c.sizeB, c.mode);
    FileHash one[2] = {hashFile(c.pathA, c.sizeA, c.mode), hashFile(c.pathB, c.sizeB, c.mode)};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(pair[i].hex, one[i].hex) << c.what << ", file " << i;
      EXPECT_EQ(pair[i].digest, one[i].digest) << c.what << ", file " << i;
      EXPECT_EQ(pair[i].bytes, one[i].bytes) << c.what << ", file " << i;
      EXPECT_EQ(pair[i].err.ok(), one[i].err.ok()) << c.what << ", file " << i;
      EXPECT_EQ(pair[i].err.text(), one[i].err.text()) << c.what << ", file " << i;
    }
  }
  // The table holds successes as well as failures, so the comparison above
  // is not only between two empty results.
  auto ok = hashFilePair(pA, big, pSmall, 5000, HashMode::Full);
  EXPECT_EQ(ok[0].hex, sha(a));
  // A full pair of unequal sizes succeeds for both files, each with the digest of its own whole
  // content.
  EXPECT_EQ(ok[1].hex, sha(a.substr(0, 5000)));
}

// A file cut short while it is being hashed fails as changed, whenever the
// cut lands, and a pair's other file keeps its own right hash.
TEST(HashFile, FileTruncatedUnderTheHasherFailsAsChanged) {
  TempDir t;
  namespace fs = std::filesystem;
  // The large size keeps the read long, so the delays below make the cut land at different points
  // of it.
  constexpr int64_t kSize = 128 * kMiB;
  // resize_file extends an empty file without writing data, so no 128 MiB of content has to be
  // written.
  auto sparse = [&](const char* name) {
    std::string p = t.file(name, "");
    fs::resize_file(p, kSize);  // reads as zeros
    return p;
  };
  // Every cut leaves 3 MiB, below the listed kSize, so kChanged is expected whatever the delay,
  // including zero.
  for (int delayMs : {0, 2, 10, 30}) {
    std::string path = sparse("big");
    std::thread cutter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      fs::resize_file(path, 3 * kMiB);
    });
    FileHash h = hashFile(path, kSize, kFullHash);
    cutter.join();
    EXPECT_EQ(h.err.text(), kChanged) << delayMs;
    EXPECT_TRUE(h.hex.empty());

    std::string other = sparse("other");
    std::string cut = sparse("cut");
    std::thread cutter2([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      fs::resize_file(cut, 3 * kMiB);
    });
    // Only the second file is cut; the first must still succeed and match a separate hashFile, so
    // one file's failure does not spoil its partner's digest.
    auto pair = hashFilePair(other, kSize, cut, kSize, kFullHash);
    cutter2.join();
    EXPECT_EQ(pair[1].err.text(), kChanged) << delayMs;
    ASSERT_TRUE(pair[0].err.ok()) << pair[0].err.text();
    EXPECT_EQ(pair[0].hex, hashFile(other, kSize, kFullHash).hex);
  }
}

}  // namespace
}  // namespace halvo
