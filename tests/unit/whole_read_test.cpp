// The batched small-file reader against the plain one: same bytes, same
// kinds of failure, and a pipe or a Stop never holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/whole_read.h"
#include "test_util.h"

namespace halvo {
namespace {

using platform::WholeRead;
using test::TempDir;

[[maybe_unused]] std::unique_ptr<platform::WholeReader> batchedOrSkip() {
  auto r = platform::makeWholeReader(8, true);
  return r->batched() ? std::move(r) : nullptr;
}

struct Outcome {
  size_t got;
  bool ok;
  ErrKind kind;
  std::string bytes;
};

std::vector<Outcome> readWith(platform::WholeReader& reader, const std::vector<std::string>& paths, size_t want,
                              const std::atomic<bool>* cancel = nullptr) {
  std::vector<std::vector<char>> bufs(paths.size(), std::vector<char>(want));
  std::vector<WholeRead> reads(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    reads[i].path = paths[i];
    reads[i].buf = bufs[i].data();
    reads[i].want = want;
  }
  reader.readAll(reads, cancel);
  std::vector<Outcome> out;
  for (size_t i = 0; i < paths.size(); ++i)
    out.push_back({reads[i].got, reads[i].err.ok(), reads[i].err.kind(), std::string(bufs[i].data(), reads[i].got)});
  return out;
}

#ifndef _WIN32  // a symbolic link among the files; Windows reads plainly only
TEST(WholeRead, BatchedAndPlainAgreeOnContentAndFailures) {
  auto batched = batchedOrSkip();
  if (!batched) GTEST_SKIP() << "io_uring is not available here; only the plain reader runs";
  TempDir t;
  std::vector<std::string> paths = {
      t.file("small", "hello"),
      t.file("exact", std::string(100, 'x')),  // as long as asked: the caller sees it grew
      t.file("longer", std::string(300, 'y')),
      t / "missing",
      t / "dir",
      t / "link",
      t.file("empty", ""),
  };
  ASSERT_EQ(::mkdir(paths[4].c_str(), 0700), 0);
  ASSERT_EQ(::symlink(paths[0].c_str(), paths[5].c_str()), 0);
  // More files than one batch holds, so batches follow each other.
  for (int i = 0; i < 20; ++i) paths.push_back(t.file("n" + std::to_string(i), std::string(i + 1, 'a' + i)));

  auto plain = platform::makePlainWholeReader();
  auto a = readWith(*batched, paths, 100);
  auto b = readWith(*plain, paths, 100);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(a[i].ok, b[i].ok);
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].got, b[i].got);
    EXPECT_EQ(a[i].bytes, b[i].bytes);
  }
  EXPECT_EQ(a[0].bytes, "hello");
  EXPECT_EQ(a[1].got, 100u);
  EXPECT_EQ(a[2].got, 100u);
  EXPECT_EQ(a[3].kind, ErrKind::NotFound);
  EXPECT_FALSE(a[4].ok) << "a folder is no file";
  EXPECT_FALSE(a[5].ok) << "a final symbolic link is never followed";
  EXPECT_TRUE(a[6].ok);
  EXPECT_EQ(a[6].got, 0u);
}
#endif

// A pipe with no writer, put where a file was listed, would hold an open
// forever; the batch gives it up and the plain open refuses it.
#ifndef _WIN32  // a named pipe in a file's place
TEST(WholeRead, PipeInAFilesPlaceDoesNotHoldTheBatch) {
  auto batched = batchedOrSkip();
  if (!batched) GTEST_SKIP() << "io_uring is not available here";
  TempDir t;
  std::string pipe = t / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::string> paths = {t.file("a", "abc"), pipe, t.file("b", "def")};
  auto out = readWith(*batched, paths, 10);
  EXPECT_TRUE(out[0].ok);
  EXPECT_FALSE(out[1].ok);
  EXPECT_NE(out[1].kind, ErrKind::Cancelled);
  EXPECT_EQ(out[2].bytes, "def");

  // Stop, raised while the pipe holds the batch, ends it at once.
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  out = readWith(*batched, {pipe}, 10, &cancel);
  auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(out[0].kind, ErrKind::Cancelled);
  // Not a timing goal: only that Stop, not the give-up delay, ended it.
  EXPECT_LT(took, std::chrono::seconds(4));
}
#endif

TEST(WholeRead, CancelledBeforehandReadsNothing) {
  TempDir t;
  std::vector<std::string> paths = {t.file("a", "abc"), t.file("b", "def")};
  std::atomic<bool> cancel{true};
  for (bool batched : {false, true}) {
    auto reader = platform::makeWholeReader(4, batched);
    for (const auto& o : readWith(*reader, paths, 10, &cancel)) {
      EXPECT_EQ(o.kind, ErrKind::Cancelled);
      EXPECT_EQ(o.got, 0u);
    }
  }
}

}  // namespace
}  // namespace halvo
