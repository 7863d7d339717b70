/*
 * Checks the backup index end to end: how keys are folded, the exact text the encoder writes, that
 * a parse of bad text leaves out what it cannot use, and that a write to a temporary folder
 * replaces the old file and reads back equal.
 */
#include "tools/backup_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace halvo {
namespace {

using test::TempDir;

TEST(BackupIndex, KeyIsLowerCasedWithBackslashes) {
  EXPECT_EQ(indexKey("Documents/Taxes/2024.PDF"), "documents\\taxes\\2024.pdf");
  EXPECT_EQ(indexKey("Pictures/ÄÖ Trip/IMG_1.JPG"), "pictures\\äö trip\\img_1.jpg");
}

TEST(BackupIndex, EncodesCompactSortedEscapedWithoutLineEnd) {
  BackupIndex idx;
  idx["pictures\\b.jpg"] = {5, 1700000000123, "/m/Halvo Backup/2025-03-07/Pictures/b.jpg"};
  idx["documents\\a<&>.txt"] = {0, -1, "x"};
  EXPECT_EQ(encodeIndex(idx),
            "{\"documents\\\\a\\u003c\\u0026\\u003e.txt\":{\"c\":\"x\",\"m\":-1,\"s\":0},"
            "\"pictures\\\\b.jpg\":{\"c\":\"/m/Halvo Backup/2025-03-07/Pictures/b.jpg\",\"m\":1700000000123,\"s\":5}}");
  EXPECT_EQ(parseIndex(encodeIndex(idx)), idx);
  EXPECT_EQ(encodeIndex({}), "{}");
}

// Text that is not an object, or does not parse, gives an empty index. A member whose value is not
// an object, or which lacks a whole-number s or m, is dropped while its siblings stay, and a c of
// the wrong type does not cost the entry.
TEST(BackupIndex, GarbageCountsAsEmptyAndBadMembersAreLeftOut) {
  struct Case {
    const char* text;
    size_t entries;
  } cases[] = {
      {"", 0},
      {"[]", 0},
      {"{", 0},
      {"null", 0},
      {"\xff\xfe{}", 0},
      {"{\"a\":1}", 0},
      {"{\"a\":{\"s\":\"1\",\"m\":2}}", 0},
      {"{\"a\":{\"s\":1}}", 0},
      {"{\"a\":{\"s\":1.5,\"m\":2}}", 0},
      {"{\"a\":{\"s\":1,\"m\":2},\"b\":[]}", 1},
      {"{\"a\":{\"s\":1,\"m\":2,\"c\":7}}", 1},  // c is informational only
  };
  for (const auto& c : cases) EXPECT_EQ(parseIndex(c.text).size(), c.entries) << c.text;
  // Input nested 100000 levels deep must come back empty, with the reader still returning
  // normally.
  std::string deep(100000, '[');
  EXPECT_TRUE(parseIndex(deep).empty());
}

TEST(BackupIndex, WriteReplacesTheOldIndexWholeAndLeavesNoTemporary) {
  TempDir d;
  const std::string root = d.dir("Halvo Backup");
  d.file("Halvo Backup/halvo-backup-index.json", "{\"old\":{\"s\":1,\"m\":1,\"c\":\"\"}}");
  // A temporary left by a killed run is simply overwritten.
  d.file("Halvo Backup/halvo-backup-index.json.halvo-part", "partial");
  BackupIndex idx;
  idx["documents\\a.txt"] = {3, 4, "c"};
  ASSERT_TRUE(writeIndex(root, idx).ok());
  EXPECT_EQ(readIndex(root), idx);
  // A temporary of this name left by an earlier run must be gone once the write succeeds.
  EXPECT_FALSE(platform::lstatPath(root + "/halvo-backup-index.json.halvo-part").exists);
#ifndef _WIN32  // Windows keeps no permission bits beyond read-only
  struct stat st {};
  ASSERT_EQ(::stat((root + "/halvo-backup-index.json").c_str(), &st), 0);
  // The index is written readable by everyone and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST(BackupIndex, MissingOrUnreadableIndexIsEmpty) {
  TempDir d;
  EXPECT_TRUE(readIndex(d / "nothing").empty());
  // A folder standing where the index file belongs reads as an empty index.
  d.dir("r/halvo-backup-index.json");  // a folder where the file should be
  EXPECT_TRUE(readIndex(d / "r").empty());
}

}  // namespace
}  // namespace halvo
