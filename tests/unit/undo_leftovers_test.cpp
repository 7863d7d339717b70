// Undo after a kill: the temporary copies a killed move left go once the file
// they belong to is whole at its source or its target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "test_app.h"
#include "undo/journal.h"
#include "undo/undo.h"

namespace halvo {
namespace {

bool exists(const std::string& p) { return platform::lstatPath(p).exists; }

TEST(UndoLeftovers, TemporaryCopiesOfKilledMovesGoOnceTheFileIsWhole) {
  test::TestApp app;
  const auto& d = app.dir();
  // Killed while the batch copied it out: whole at its source, a part beside its target.
  const std::string from1 = d.file("home/a.txt", "a");
  const std::string to1 = d / "home/Other/a.txt";
  d.file("home/Other/a.txt.halvo-part", "half");
  // Killed while an earlier undo copied it back: whole at its target, a part beside its source.
  const std::string to2 = d.file("home/Other/b.txt", "b");
  const std::string from2 = d / "home/b.txt";
  d.file("home/b.txt.halvo-part", "half");
  {
    auto batch = app->journal().begin(kOrganizeBatch, {{from1, to1}, {from2, to2}});
    ASSERT_TRUE(batch.ok());
    batch.value.done(0);
    batch.value.done(1);
    batch.value.finish();
  }

  auto r = undoLatest(*app);
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.restored, 1);  // a.txt never left its place
  EXPECT_TRUE(r.value.failed.empty());
  EXPECT_EQ(test::slurp(from1), "a");
  EXPECT_EQ(test::slurp(from2), "b");
  for (const auto& p : {to1 + ".halvo-part", from2 + ".halvo-part"}) EXPECT_FALSE(exists(p)) << p;
  EXPECT_FALSE(exists(d / "home/Other")) << "the folder the batch made is gone with its leftovers";
}

TEST(UndoLeftovers, APartStaysWhileItsFileIsWholeNowhere) {
  // Neither the source nor the target holds the file (the user moved it
  // away): the part may be all that is left of it.
  test::TestApp app;
  const auto& d = app.dir();
  const std::string from = d / "home/c.txt";
  const std::string to = d / "home/Other/c.txt";
  d.file("home/Other/c.txt.halvo-part", "half");
  {
    auto batch = app->journal().begin(kOrganizeBatch, {{from, to}});
    ASSERT_TRUE(batch.ok());
    batch.value.done(0);
    batch.value.finish();
  }
  auto r = undoLatest(*app);
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.failed.size(), 1u);
  EXPECT_TRUE(exists(to + ".halvo-part"));
}

}  // namespace
}  // namespace halvo
