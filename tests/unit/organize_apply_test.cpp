// The apply job inside a test App: ids picked from the last preview, a file
// asked twice, the journal it leaves, and the status reply.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "organize/apply_job.h"
#include "platform/platform.h"
#include "test_app.h"
#include "undo/journal.h"
#include "undo/undo.h"

namespace halvo {
namespace {

using test::TestApp;

// Polls up to 500 times, 10 ms apart (about 5 s), while an apply job is working. It then returns
// the current job even if that job has not stopped, so the caller's checks fail instead of
// hanging.
std::shared_ptr<ApplyJob> waitFinished(App& app) {
  for (int i = 0; i < 500 && app.jobs().working(JobKind::OrganizeApply); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto job = app.jobs().current<ApplyJob>();
  EXPECT_TRUE(job && !job->working());
  return job;
}

// Asks for id 2 twice. The second request finds b.txt already moved, so it counts as done and
// failed but not as moved.
TEST(OrganizeApply, AnIdTwiceMovesOnceAndTheJournalListsWhatMoved) {
  TestApp app;
  const auto& d = app.dir();
  d.file("src/b.txt", "b");
  d.file("src/a.jpg", "a");
  auto plan = planOrganize({d / "src", "", false, false}, app->volumes());
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.value.moves.size(), 2u);  // 1 a.jpg, 2 b.txt
  app->keep<OrganizePreview>().set(plan.value.moves);

  // Neither 7 nor 0 is an id in a two-move preview, so nothing is picked and no job starts.
  EXPECT_EQ(startApply(*app, {7, 0}).text(), "Nothing selected");
  ASSERT_TRUE(startApply(*app, {2, 1, 2}).ok());
  auto job = waitFinished(*app);
  {
    // The job's counters are read under its mutex because the worker thread writes them.
    Lock lk(job->mu);
    // The total counts requests, duplicates included (2, 1, 2 gives 3), not distinct files.
    EXPECT_EQ(job->total, 3);
    EXPECT_EQ(job->done, 3);
    EXPECT_EQ(job->moved, 2);
    ASSERT_EQ(job->failed.size(), 1u);
    EXPECT_EQ(job->failed[0].path, d / "src/b.txt");
    EXPECT_EQ(job->failed[0].error, "file is gone");
  }
  // A single journal file holds the whole batch.
  auto logs = app->journal().logs();
  ASSERT_EQ(logs.size(), 1u);
  auto log = parseUndoLog(platform::readFile(logs[0]).value);
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(log.value.kind, kOrganizeBatch);
  ASSERT_EQ(log.value.moves.size(), 2u);
  // The journal lists moves in the order they ran (id 2 before id 1), not in id order.
  EXPECT_EQ(log.value.moves[0].from, d / "src/b.txt");
  EXPECT_EQ(log.value.moves[0].to, d / "src/Documents/b.txt");
  EXPECT_EQ(log.value.moves[1].to, d / "src/Pictures/a.jpg");
  // The plan is used up.
  EXPECT_EQ(startApply(*app, {1}).text(), "Nothing selected");
}

TEST(OrganizeApply, NamesThatAreNotUtf8AreJournaledSoUndoPutsThemBack) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows names are UTF-16: a name cannot be invalid UTF-8";
#endif
  TestApp app;
  const auto& d = app.dir();
  const std::string name = "caf\xE9 \xFF.txt";  // Latin-1 and a stray byte: not UTF-8
  d.file("src/" + name, "old text");
  auto plan = planOrganize({d / "src", "", false, false}, app->volumes());
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.value.moves.size(), 1u);
  app->keep<OrganizePreview>().set(plan.value.moves);
  ASSERT_TRUE(startApply(*app, {1}).ok());
  waitFinished(*app);
  // The moved file is looked up by the same raw bytes, so its name went through the move
  // unchanged.
  ASSERT_TRUE(platform::lstatPath(d / ("src/Documents/" + name)).exists);

  auto undone = undoLatest(*app);
  ASSERT_TRUE(undone.ok()) << undone.err.text();
  EXPECT_EQ(undone.value.restored, 1);
  // gtest evaluates the streamed message only when the check fails, so at(0) runs only when the
  // list is non-empty.
  EXPECT_TRUE(undone.value.failed.empty()) << undone.value.failed.at(0).error;
  EXPECT_TRUE(platform::lstatPath(d / ("src/" + name)).exists);
  // Undo removes the batch's journal file, so none is left.
  EXPECT_TRUE(app->journal().logs().empty()) << "the batch is used up, so an earlier one comes next";
}

// A null job answers {"none":true} whatever the byte count passed in.
TEST(OrganizeApply, StatusReply) {
  EXPECT_EQ(applyStatus(nullptr, 5).dump(), R"({"none":true})");
  ApplyJob job(3, 1000);
  {
    Lock lk(job.mu);
    job.done = 2;
    job.moved = 1;
    job.copyTotal = 10;
    job.failed.push_back({"/a", "file is gone"});
  }
  Json j = applyStatus(&job, 7);
  std::vector<std::string> keys;
  // The loop collects keys in the order the reply holds them, so the test fixes the field order as
  // well as the values.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "done", "moved", "copying", "copyBytes", "copyTotal", "started",
                                            "now", "finished", "failed"}));
  // The second argument of applyStatus comes back as copyBytes.
  EXPECT_EQ(j["copyBytes"], 7);
  EXPECT_EQ(j["copyTotal"], 10);
  // Two of three done is not finished, and working() agrees.
  EXPECT_EQ(j["finished"], false);
  EXPECT_EQ(j["failed"].dump(), R"([{"path":"/a","error":"file is gone"}])");
  EXPECT_TRUE(job.working());
}

}  // namespace
}  // namespace halvo
