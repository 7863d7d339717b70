#include "tools/backup_job.h"

#include <string_view>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "files/bufpool.h"
#include "files/mover.h"
#include "files/safe_names.h"
#include "platform/text_case.h"
#include "tools/backup_index.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {

namespace {

constexpr int64_t kMiB = 1'048'576;

bool finalPhase(BackupPhase p) { return p != BackupPhase::Planning && p != BackupPhase::Copying; }

void setPhase(BackupJob& job, BackupPhase p, std::string err = {}) {
  Lock lk(job.mu);
  job.phase = p;
  job.err = std::move(err);
}

// A name FAT, exFAT and NTFS refuse (Windows would refuse it too).
bool badWindowsName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("<>:\"|?*\\").find(static_cast<char>(c)) != std::string_view::npos) return true;
  // Device names, with any extension.
  std::string stem = upperText(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

void noteFailure(BackupJob& job, const std::string& path, const Err& e) {
  Lock lk(job.mu);
  if (job.failed.size() < kMaxFailedListed) job.failed.push_back({path, e.text()});
}

constexpr const char* kNoSpaceSentence = "not enough space on the drive";

// True when the file cannot fit in what is left on the drive (with a little
// room for the file system's own bookkeeping).
bool driveFull(const std::string& drive, int64_t size) {
  int64_t free = freeOn(drive);
  return free >= 0 && free < size + kMiB;
}

void saveIndex(const BackupContext& ctx, const BackupIndex& index) {
  // Bookkeeping of copies already made: done even while Halvo is closing.
  auto pass = ctx.fileOps->finishing();
  (void)writeIndex(ctx.dest.root, index);  // a failure only makes the next run copy those files again
}

}  // namespace

const char* wireName(BackupPhase p) {
  switch (p) {
    case BackupPhase::Planning: return "planning";
    case BackupPhase::Copying: return "copying";
    case BackupPhase::Done: return "done";
    case BackupPhase::Cancelled: return "cancelled";
    case BackupPhase::Error: return "error";
  }
  return "error";
}

bool BackupJob::working() const {
  Lock lk(mu);
  return !finalPhase(phase);
}

Err spaceCheck(int64_t bytes, int64_t free) {
  if (free == -1 || free - kSpaceMargin >= bytes) return {};
  return Err::of("not enough space on the drive: need " + std::to_string(bytes / kMiB) + " MB, free " +
                     std::to_string(free / kMiB) + " MB",
                 ErrKind::NoSpace);
}

Err fitsOn(const platform::VolumeFormat& format, const bkFile& f) {
  if (format.windowsNames) {
    size_t start = 0;
    while (start <= f.rel.size()) {
      size_t end = f.rel.find(platform::kSep, start);
      if (end == std::string::npos) end = f.rel.size();
      std::string_view name(f.rel.data() + start, end - start);
      if (badWindowsName(name))
        return Err::of("this drive cannot hold the name \"" + std::string(name) +
                           "\": its file system refuses < > : \" | ? * \\ and names ending in a dot or a space",
                       ErrKind::BadRequest);
      start = end + 1;
    }
  }
  if (f.size > format.maxFileSize)
    return Err::of("this drive cannot hold a file over 4 GB: its file system is FAT", ErrKind::BadRequest);
  return {};
}

Err copyOne(const std::string& source, const platform::DriveDir& day, const std::string& rel, int64_t mtime,
            BackupJob& job) {
  auto folder = day.sub(dirOf(rel), true);
  if (!folder.ok()) return folder.err;
  auto src = platform::File::openRegular(source);
  if (!src.ok()) return src.err;
  const std::string name = baseOf(rel);
  const std::string part = baseOf(partPathOf(rel));  // within the name limit
  const platform::DriveDir& dir = folder.value;
  auto dst = dir.createExclusive(part, 0644);
  if (!dst.ok() && dst.err.is(ErrKind::Exists)) {
    // Left by a run that was killed: only one backup runs at a time, so no
    // one else is writing it. A link there is removed, never followed.
    (void)dir.remove(part);
    dst = dir.createExclusive(part, 0644);
  }
  if (!dst.ok()) return dst.err;
  auto drop = [&](Err e) {
    (void)dst.value.close();
    (void)dir.remove(part);
    return e;
  };

  auto lease = bufPool().take();
  countingWriter out(dst.value, &job.bytesDone);
  for (;;) {
    if (job.cancel.load()) return drop(Err::of("cancelled", ErrKind::Cancelled));
    auto r = src.value.read(lease.data(), lease.size());
    if (!r.ok()) return drop(r.err);
    if (r.value == 0) break;
    size_t w = 0;
    if (Err e = out.write(lease.data(), r.value, &w); !e.ok()) return drop(e);
  }
  // On the disk before it gets its final name: a stick pulled out later
  // must not leave a short file that looks complete.
  if (Err e = dst.value.sync(); !e.ok()) return drop(e);
  (void)dst.value.setTimes(mtime);
  if (Err e = dst.value.close(); !e.ok()) return drop(e);
  if (Err e = dir.rename(part, name, false); !e.ok()) return drop(e);
  return {};
}

namespace {

// Copies of FAT and exFAT keep their times coarser than the PC's.
int64_t timeSlack(const platform::VolumeFormat& format) { return format.windowsNames ? 2000 : 0; }

// A complete copy of f already at rel in the day folder (a run cut off
// before it saved the index made it): the planned size and time.
bool alreadyCopied(const platform::DriveDir& day, const std::string& rel, const bkFile& f, int64_t slack) {
  platform::FileStat st = day.stat(rel);
  const int64_t dt = st.mtimeMs - f.mt;
  return st.isFile && st.size == f.size && dt <= slack && -dt <= slack;
}

}  // namespace

void runBackup(BackupJob& job, const BackupContext& ctx) {
  BackupPlan plan = planBackup(*ctx.volumes, ctx.home, ctx.dest.root, &job.cancel);
  const std::string day = dayFolder(ctx.dest.root, platform::nowMillis());
  {
    Lock lk(job.mu);
    job.total = static_cast<int64_t>(plan.files.size());
    job.skipped = plan.same;
    job.bytesTotal = plan.bytes;
    job.dest = day;
    job.phase = BackupPhase::Copying;
  }
  for (const auto& folder : plan.unreadable) noteFailure(job, folder, Err::of(kUnreadableFolder));
  if (Err e = spaceCheck(plan.bytes, freeOn(ctx.dest.drive)); !e.ok()) {
    setPhase(job, BackupPhase::Error, e.text());
    return;
  }
  // Every folder and file on the drive is reached without following a link:
  // a drive prepared with links cannot make the backup write anywhere else.
  auto rootDir = platform::DriveDir::open(ctx.dest.drive, baseOf(ctx.dest.root), true);
  platform::DriveDir dayDir;
  if (rootDir.ok() && !plan.files.empty()) {
    auto d = rootDir.value.sub(baseOf(day), true);
    if (!d.ok()) rootDir.err = d.err;
    dayDir = std::move(d.value);
  }
  if (!rootDir.ok()) {
    setPhase(job, BackupPhase::Error, rootDir.err.text());
    return;
  }

  BackupIndex index = readIndex(ctx.dest.root);
  const platform::VolumeFormat format = platform::volumeFormat(ctx.dest.drive);
  // A drive with Windows' naming rules (FAT, NTFS) ignores letter case.
  Taken taken(platform::kNamesIgnoreCase || format.windowsNames);
  const int64_t slack = timeSlack(format);
  int64_t attempted = 0;
  int64_t left = plan.bytes;  // planned bytes not yet copied
  bool full = false;
  for (const bkFile& f : plan.files) {
    if (job.cancel.load()) break;
    auto pass = ctx.fileOps->begin();
    if (!pass) {  // Halvo is quitting: stop as a cancel would
      job.cancel.store(true);
      break;
    }
    const std::string wanted = joinPath(day, f.rel);
    Err e;
    std::string target;
    // A copy the index already names at that place is the older version of
    // a file that changed since: never taken for the new one.
    auto known = index.find(indexKey(f.rel));
    const bool older = known != index.end() && known->second.c == wanted;
    if (!older && !taken.has(wanted) && alreadyCopied(dayDir, f.rel, f, slack)) {
      target = wanted;  // adopted: the copy is there, only its index entry is missing
    } else {
      target = uniquePath(wanted, &taken);
      e = fitsOn(format, f);
      if (e.ok()) e = copyOne(f.src, dayDir, target.substr(day.size() + 1), f.mt, job);
    }
    taken.add(target);
    if (!e.ok()) {
      // A full drive fails every file after this one too. Some drivers (FAT
      // through FUSE) report it as a refusal, so the free space decides too.
      full = e.is(ErrKind::NoSpace) || driveFull(ctx.dest.drive, f.size);
      noteFailure(job, f.src, full ? Err::of(kNoSpaceSentence, ErrKind::NoSpace) : e);
    } else if (isValidUtf8(f.rel)) {
      // A name that is not valid text cannot be a key of the JSON index: it
      // is copied again next time rather than recorded under a wrong key.
      index[indexKey(f.rel)] = bkEntry{f.size, f.mt, target};
      left -= f.size;
    }
    ++attempted;
    {
      Lock lk(job.mu);
      job.done = attempted;
    }
    if (full) break;
    if (attempted % kIndexSaveEvery == 0) saveIndex(ctx, index);
  }
  saveIndex(ctx, index);
  if (full) {
    Err e = spaceCheck(left + kSpaceMargin, freeOn(ctx.dest.drive));
    setPhase(job, BackupPhase::Error, e.ok() ? kNoSpaceSentence : e.text());
    return;
  }
  setPhase(job, job.cancel.load() ? BackupPhase::Cancelled : BackupPhase::Done);
}

Json backupStatus(const BackupJob* job) {
  Json out;
  if (!job) {
    out["phase"] = "none";
    return out;
  }
  const int64_t now = platform::nowMillis();
  Lock lk(job->mu);
  out["phase"] = wireName(job->phase);
  out["total"] = job->total;
  out["done"] = job->done;
  out["skipped"] = job->skipped;
  out["bytesTotal"] = job->bytesTotal;
  out["bytesDone"] = job->bytesDone.load();
  out["dest"] = job->dest;
  out["error"] = job->err;
  Json failed = Json::array();
  for (const auto& f : job->failed) failed.push_back(Json{{"path", f.path}, {"error", f.error}});
  out["failed"] = std::move(failed);
  out["secs"] = static_cast<double>(now - job->started) / 1000.0;
  return out;
}

Reply hBackupStart(App& app, const Request& req) {
  Body b = readJSON(req.body);
  std::string drive = b.str("drive");  // an unreadable body counts as no drive
  auto dest = backupRoot(app.volumes(), app.env(), drive);
  if (!dest.ok()) return dest.err;
  auto job = std::make_shared<BackupJob>(platform::nowMillis());
  if (Err e = app.jobs().startIfKindIdle(job, "a backup is already running"); !e.ok()) return e;
  BackupContext ctx{&app.volumes(), &app.fileOps(), app.env().home, dest.value};
  try {
    std::thread([job, ctx] { runBackup(*job, ctx); }).detach();
  } catch (const std::system_error&) {
    // Without its task the job would stay "planning" and refuse every later start.
    setPhase(*job, BackupPhase::Error, "the backup could not be started");
    return Err::of("the backup could not be started");
  }
  return okReply();
}

Reply hBackupStatus(App& app, const Request&) { return backupStatus(app.jobs().current<BackupJob>().get()); }

Reply hBackupCancel(App& app, const Request&) {
  if (auto job = app.jobs().current<BackupJob>()) job->cancel.store(true);
  return okReply();
}

}  // namespace halvo
