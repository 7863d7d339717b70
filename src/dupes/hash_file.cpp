#include "dupes/hash_file.h"

#include <algorithm>
#include <optional>
#include <span>

#include "files/bufpool.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "platform/whole_read.h"

namespace halvo {

namespace {

const char* kShort = "the file is shorter than listed";
const char* kChanged = "the file changed while it was scanned";

// Adds bytes that arrived to the file's count and the scan's counter.
void counted(int64_t n, int64_t* bytes, const HashProgress& p) {
  *bytes += n;
  if (p.bytes) p.bytes->fetch_add(n, std::memory_order_relaxed);
}

bool stopped(const HashProgress& p) { return p.cancel && p.cancel->load(std::memory_order_relaxed); }

// Reads n bytes at offset into buf, looping over short reads; counts what
// arrived. Fewer than n bytes before the end of the file is an error.
Err readExactAt(platform::File& f, char* buf, size_t n, int64_t offset, int64_t* bytes, const HashProgress& p) {
  size_t got = 0;
  while (got < n) {
    auto r = f.readAt(buf + got, n - got, offset + static_cast<int64_t>(got));
    if (!r.ok()) return r.err;
    if (r.value == 0) return Err::of(kShort);
    got += r.value;
    counted(static_cast<int64_t>(r.value), bytes, p);
  }
  return {};
}

// The content of one file as hashFile hashes it, handed out a chunk at a
// time, so that two files can be read and hashed in turn.
class ChunkReader {
 public:
  ChunkReader(const std::string& path, int64_t size, HashMode mode, HashProgress progress, const HashResume* resume)
      : size_(size), progress_(progress) {
    auto opened = platform::File::openRegular(path);
    if (!opened.ok()) {
      out_.err = opened.err;
      return;
    }
    file_ = std::move(opened.value);
    if (mode == HashMode::Quick && size > kQuickSpan) {
      step_ = Step::Head;
      // Read-ahead past the head would fetch what the quick hash skips.
      file_.advise(platform::File::Pattern::Random);
    } else if (resume && size > kQuickPart) {
      // The head was hashed before; only a file unchanged since the listing
      // still has it.
      auto st = file_.stat();
      if (!st.ok() || st.value.size != size || st.value.mtimeMs != resume->mtime) {
        out_.err = Err::of(kChanged);
        return;
      }
      pos_ = kQuickPart;
      step_ = Step::Whole;
      file_.advise(platform::File::Pattern::Sequential);
    } else if (size >= 0 && size < static_cast<int64_t>(kBufSize)) {
      step_ = Step::Small;
    } else {
      step_ = Step::Whole;
      file_.advise(platform::File::Pattern::Sequential);
    }
  }

  // The next chunk to hash; empty once the file is done, with or without an
  // error. A chunk stays valid until the next call. `fed` is the hasher this
  // file's chunks went into, everything handed out so far included.
  std::span<const char> next(const Sha256& fed) {
    switch (step_) {
      case Step::Small: return readSmall();
      case Step::Whole: return readWhole();
      case Step::Head: return readHead();
      case Step::Tail: out_.head = fed.state(); return readTail();
      case Step::Done: break;
    }
    return {};
  }

  // The result once next() came back empty; sha holds what was fed.
  FileHash finish(Sha256& sha) {
    if (out_.err.ok()) {
      out_.digest = sha.finish();
      out_.hex = toHex(out_.digest);
    } else {
      out_.head.reset();
    }
    return std::move(out_);
  }

 private:
  enum class Step { Small, Whole, Head, Tail, Done };

  // The read buffer, taken on the first read: a file that fails to open
  // never holds one.
  BufPool::Lease& buffer() {
    if (!buf_) buf_.emplace(bufPool().take());
    return *buf_;
  }

  std::span<const char> fail(Err e) {
    out_.err = std::move(e);
    step_ = Step::Done;
    return {};
  }

  // One read of one byte more than listed: a short read is the end of the
  // file, and that extra byte arriving means the file grew.
  std::span<const char> readSmall() {
    step_ = Step::Done;
    auto r = file_.read(buffer().data(), static_cast<size_t>(size_) + 1);
    if (!r.ok()) return fail(r.err);
    counted(static_cast<int64_t>(r.value), &out_.bytes, progress_);
    // Content of another length than the listed one would be grouped under a
    // size it no longer has.
    if (out_.bytes != size_) return fail(Err::of(kChanged));
    return {buffer().data(), r.value};
  }

  std::span<const char> readWhole() {
    // A large file takes many reads: Stop must not wait for all of them.
    if (stopped(progress_)) return fail(Err::of("cancelled", ErrKind::Cancelled));
    // Read into the buffer, not through a mapping: on the benchmark tree the
    // page faults of mapped windows cost more than the copy they save (first
    // scan 3.86 s mapped, 2.32 s read; CPU 5.72 s against 3.94 s). The last
    // read also checks that the file ends where it was listed to.
    auto r = file_.readAt(buffer().data(), buffer().size(), pos_);
    if (!r.ok()) return fail(r.err);
    if (r.value == 0) {
      step_ = Step::Done;
      if (pos_ != size_) return fail(Err::of(kChanged));
      return {};
    }
    pos_ += static_cast<int64_t>(r.value);
    counted(static_cast<int64_t>(r.value), &out_.bytes, progress_);
    return {buffer().data(), r.value};
  }

  std::span<const char> readHead() {
    step_ = Step::Tail;
    char* head = buffer().data();
    if (Err e = readExactAt(file_, head, kQuickPart, 0, &out_.bytes, progress_); !e.ok()) return fail(e);
    return {head, kQuickPart};
  }

  std::span<const char> readTail() {
    step_ = Step::Done;
    char* tail = buffer().data() + kQuickPart;
    if (Err e = readExactAt(file_, tail, kQuickPart, size_ - kQuickPart, &out_.bytes, progress_); !e.ok())
      return fail(e);
    return {tail, kQuickPart};
  }

  int64_t size_;
  HashProgress progress_;
  Step step_ = Step::Done;
  int64_t pos_ = 0;  // where the whole-content reads go on
  platform::File file_;
  std::optional<BufPool::Lease> buf_;
  FileHash out_;
};

Sha256State startOf(const HashResume* r) {
  static const Sha256State fresh = *Sha256().state();
  return r ? r->head : fresh;
}

}  // namespace

FileHash hashFile(const std::string& path, int64_t size, HashMode mode, HashProgress progress,
                  const HashResume* resume) {
  if (mode != HashMode::Full || size <= kQuickPart) resume = nullptr;
  ChunkReader file(path, size, mode, progress, resume);
  Sha256 sha(startOf(resume));
  for (auto c = file.next(sha); !c.empty(); c = file.next(sha)) sha.update(c.data(), c.size());
  return file.finish(sha);
}

std::array<FileHash, 2> hashFilePair(const std::string& pathA, int64_t sizeA, const std::string& pathB, int64_t sizeB,
                                     HashMode mode, HashProgress progress, const HashResume* resumeA,
                                     const HashResume* resumeB) {
  if (mode != HashMode::Full || sizeA <= kQuickPart) resumeA = nullptr;
  if (mode != HashMode::Full || sizeB <= kQuickPart) resumeB = nullptr;
  ChunkReader file[2] = {ChunkReader(pathA, sizeA, mode, progress, resumeA),
                         ChunkReader(pathB, sizeB, mode, progress, resumeB)};
  Sha256x2 sha(startOf(resumeA), startOf(resumeB));
  std::span<const char> chunk[2] = {file[0].next(sha.stream(0)), file[1].next(sha.stream(1))};
  // Equal lengths while both have content keep the streams in step, so
  // their blocks are hashed together.
  while (!chunk[0].empty() && !chunk[1].empty()) {
    size_t n = std::min(chunk[0].size(), chunk[1].size());
    sha.update(chunk[0].data(), chunk[1].data(), n);
    for (int i = 0; i < 2; ++i) {
      chunk[i] = chunk[i].subspan(n);
      if (chunk[i].empty()) chunk[i] = file[i].next(sha.stream(i));
    }
  }
  for (int i = 0; i < 2; ++i)
    for (; !chunk[i].empty(); chunk[i] = file[i].next(sha.stream(i)))
      sha.stream(i).update(chunk[i].data(), chunk[i].size());
  return {file[0].finish(sha.stream(0)), file[1].finish(sha.stream(1))};
}

// ---- many small files at once ----

namespace {

// The read buffers of one batch, each file's own part starting on a page
// boundary (see bufpool.h). Room for the largest batch file many times over.
constexpr size_t kArenaSize = 2u << 20;

size_t pageRound(size_t n) { return (n + kBufAlign - 1) / kBufAlign * kBufAlign; }

FileHash digestOf(Sha256& sha, int64_t bytes) {
  FileHash h;
  h.digest = sha.finish();
  h.hex = toHex(h.digest);
  h.bytes = bytes;
  return h;
}

}  // namespace

void BatchHasher::FreeAligned::operator()(char* p) const { ::operator delete(p, std::align_val_t(kBufAlign)); }

BatchHasher::BatchHasher(bool batched)
    : reader_(platform::makeWholeReader(static_cast<unsigned>(kBatchFiles), batched)),
      arena_(static_cast<char*>(::operator new(kArenaSize, std::align_val_t(kBufAlign)))) {}

BatchHasher::~BatchHasher() = default;

bool BatchHasher::batched() const { return reader_->batched(); }

void BatchHasher::hash(std::span<const SmallFile> files, std::span<FileHash> out, HashProgress progress) {
  std::array<platform::WholeRead, kBatchFiles> reads;
  size_t first = 0;
  while (first < files.size() && first < out.size()) {
    // Fill the arena with as many files as fit.
    size_t count = 0;
    size_t used = 0;
    while (first + count < files.size() && count < kBatchFiles) {
      const SmallFile& f = files[first + count];
      if (f.size < 0 || f.size > kBatchMax) break;
      // One byte more than listed: arriving, it shows the file grew.
      size_t want = static_cast<size_t>(f.size) + 1;
      if (used + pageRound(want) > kArenaSize) break;
      platform::WholeRead& r = reads[count];
      r.path.assign(f.path);
      r.buf = arena_.get() + used;
      r.want = want;
      used += pageRound(want);
      ++count;
    }
    if (count == 0) {
      // Not a batch file after all: hashed on its own.
      const SmallFile& f = files[first];
      out[first] = hashFile(std::string(f.path), f.size, HashMode::Full, progress);
      ++first;
      continue;
    }
    reader_->readAll(std::span(reads.data(), count), progress.cancel);

    // Check each result, then hash the good ones two by two.
    std::array<bool, kBatchFiles> good{};
    for (size_t k = 0; k < count; ++k) {
      const platform::WholeRead& r = reads[k];
      FileHash& h = out[first + k];
      h = FileHash{};
      h.bytes = static_cast<int64_t>(r.got);
      if (progress.bytes && r.got > 0)
        progress.bytes->fetch_add(static_cast<int64_t>(r.got), std::memory_order_relaxed);
      if (!r.err.ok()) {
        h.err = r.err;
      } else if (h.bytes != files[first + k].size) {
        // Content of another length would be grouped under a size it no
        // longer has.
        h.err = Err::of(kChanged);
      } else {
        good[k] = true;
      }
    }
    std::array<size_t, kBatchFiles> order;
    size_t ready = 0;
    for (size_t k = 0; k < count; ++k)
      if (good[k]) order[ready++] = k;
    for (size_t p = 0; p < ready; p += 2) {
      const platform::WholeRead& a = reads[order[p]];
      if (p + 1 == ready) {
        Sha256 sha;
        sha.update(a.buf, a.got);
        out[first + order[p]] = digestOf(sha, static_cast<int64_t>(a.got));
        break;
      }
      const platform::WholeRead& b = reads[order[p + 1]];
      Sha256x2 sha;
      size_t common = std::min(a.got, b.got);
      sha.update(a.buf, b.buf, common);
      sha.stream(0).update(a.buf + common, a.got - common);
      sha.stream(1).update(b.buf + common, b.got - common);
      out[first + order[p]] = digestOf(sha.stream(0), static_cast<int64_t>(a.got));
      out[first + order[p + 1]] = digestOf(sha.stream(1), static_cast<int64_t>(b.got));
    }
    first += count;
  }
}

}  // namespace halvo
