/*
 * Tests for the undo journal: the JSON text of an undo log and its round trip, reading a batch
 * number from a journal's file name, numbering and writing batches through Journal, and the
 * helpers around it (setAside, logRecycle, removeEmptyParents). JournalTest gives each test a
 * fresh data folder whose "undo" subfolder holds the journals; the tests write journal files there
 * by hand or through begin/done/finish and read them back through logs, summary and parseUndoLog.
 * Plain TEST cases need no folder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/platform.h"
#include "test_util.h"
#include "undo/journal.h"
#include "util/codec.h"
#include "util/paths.h"

namespace halvo {
namespace {

using test::slurp;

// A journal on a fresh data folder for one test.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { tmp_.dir("Halvo/undo"); }
  // Declared before journal_ so it is built first: members initialize in declaration order, and
  // journal_ takes its folder from tmp_.
  test::TempDir tmp_;
  Journal journal_{tmp_ / "Halvo"};
  std::string dataDir() const { return tmp_ / "Halvo"; }
};

TEST(UndoFormat, IndentedOneBlankEscapedNoFinalLineEnd) {
  UndoLog log{"2024-03-05 14:07:09", {{"/a/Tom & <Jerry>.mp3", "/m/Tom & <Jerry>.mp3"}}};
  EXPECT_EQ(formatUndoLog(log),
            "{\n \"when\": \"2024-03-05 14:07:09\",\n \"moves\": [\n  {\n   \"from\": \"/a/Tom \\u0026 "
            "\\u003cJerry\\u003e.mp3\",\n   \"to\": \"/m/Tom \\u0026 \\u003cJerry\\u003e.mp3\"\n  }\n ]\n}");
  auto back = parseUndoLog(formatUndoLog(log));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value.moves.at(0).from, "/a/Tom & <Jerry>.mp3");
}

TEST(UndoFormat, NamesThatAreNotUtf8ComeBackByteExact) {
  // Linux names are bytes: a Latin-1 name, a cut sequence, an encoded
  // surrogate, an overlong slash, and escapes' own characters beside them.
  const std::string names[] = {
      "/home/me/caf\xE9.txt",
      "/home/me/\xFF\xFE",
      "/home/me/cut\xE2\x82",
      "/home/me/\xED\xA0\x80.mp3",
      "/home/me/\xC0\xAF",
      "/home/me/100% \xE9t\xE9%41.jpg",
      "/home/me/\xE9/sub/\xC3\xA9 ok.txt",
  };
  for (const auto& name : names) {
    // Each name is logged twice, once moved into a folder and once into the recycle bin, so both
    // the plain target and the prefixed one must round-trip.
    UndoLog log{"2024-03-05 14:07:09", {{name, "/dest/Other/" + baseOf(name)}, {name, kRecycleBinPrefix + name}}};
    const std::string text = formatUndoLog(log);
    // Even when a name is not UTF-8, the journal text itself must be.
    EXPECT_TRUE(isValidUtf8(text)) << name;
    auto back = parseUndoLog(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(back.value.moves.size(), 2u);
    EXPECT_EQ(back.value.moves[0].from, name);
    EXPECT_EQ(back.value.moves[0].to, "/dest/Other/" + baseOf(name));
    EXPECT_EQ(back.value.moves[1].to, kRecycleBinPrefix + name);
    EXPECT_TRUE(isRecycleBinEntry(back.value.moves[1]));
  }
  // Valid names are written as they always were, whatever they hold.
  UndoLog plain{"w", {{"/a/100%41 \xEF\xBF\xBD.txt", "/b/x"}}};
  EXPECT_EQ(parseUndoLog(formatUndoLog(plain)).value.moves.at(0).from, "/a/100%41 \xEF\xBF\xBD.txt");
  // A valid name gives text without "Bytes" anywhere in it.
  EXPECT_EQ(formatUndoLog(plain).find("Bytes"), std::string::npos);
}

TEST(UndoFormat, DamagedTextIsAnError) {
  // Empty text, an unclosed object, an array, and "moves", "when" or "from" of the wrong type each
  // make parsing fail.
  for (const char* t :
       {"", "{", "[]", "{\"moves\": 3}", "{\"moves\": [1]}", "{\"when\": 5}", "{\"moves\": [{\"from\": 1}]}"}) {
    EXPECT_FALSE(parseUndoLog(t).ok()) << t;
  }
  // A null "moves" and an unknown member are both accepted.
  EXPECT_TRUE(parseUndoLog("{\"when\":\"x\",\"moves\":null,\"extra\":1}").ok());
}

TEST_F(JournalTest, SummaryIsNullWithoutJournalsAndNamesTheNewest) {
  EXPECT_TRUE(journal_.summary().is_null());
  tmp_.file("Halvo/undo/20240101-000000.000.json", formatUndoLog({"2024-01-01 00:00:00", {{"a", "b"}}}));
  tmp_.file("Halvo/undo/20240305-140709.123.json",
            formatUndoLog({"2024-03-05 14:07:09", {{"a", "b"}, {"c", "d"}, {"e", "f"}}}));
  // Only names ending in ".json" count as journals; the ".done" file and notes.txt are skipped.
  tmp_.file("Halvo/undo/20250101-000000.000.json.done", "{}");  // used: ignored
  tmp_.file("Halvo/undo/notes.txt", "x");
  Json s = journal_.summary();
  EXPECT_EQ(s["when"], "2024-03-05 14:07:09");
  EXPECT_EQ(s["count"], 3);

  // This journal's name is the newest, so the summary reports it even though it does not parse:
  // empty "when", count 0.
  tmp_.file("Halvo/undo/20240306-000000.000.json", "not json");
  s = journal_.summary();
  EXPECT_EQ(s["when"], "");
  EXPECT_EQ(s["count"], 0);
}

TEST(JournalNumber, ReadFromTheNameOnlyInTheNumberedForm) {
  struct Case {
    const char* name;
    uint64_t number;
  } cases[] = {
      {"00000007-20240305-140709.123.json", 7},
      {"00000012-20240305-140709.123.json.done", 12},
      {"123456789-20240305-140709.123.json", 123456789},
      {"20240305-140709.123.json", 0},  // an older version's name: the time alone
      {"x0000007-20240305-140709.123.json", 0},
      {"00000007-2024030-140709.123.json", 0},
      {"-20240305-140709.123.json", 0},
      {"notes.txt", 0},
      {"", 0},
  };
  // A number is read only when leading digits are followed by a dash and a whole date-time stamp;
  // every other form gives 0.
  for (const auto& c : cases) EXPECT_EQ(journalNumber(c.name), c.number) << c.name;
}

TEST_F(JournalTest, BatchesAreNumberedAboveEveryNameSeenAndOrderedByNumberNotTime) {
  // An older version's journal named far in the future, and a used numbered one.
  tmp_.file("Halvo/undo/20991231-235959.999.json", formatUndoLog({"2099-12-31 23:59:59", {{"a", "b"}}}));
  // The used journal numbered 7 still counts, so the two new batches take 8 and 9.
  tmp_.file("Halvo/undo/00000007-21000101-000000.000.json.done", "{}");
  for (int i = 0; i < 2; ++i) {
    auto b = journal_.begin(kOrganizeBatch, {{"/x/" + std::to_string(i), "/y/" + std::to_string(i)}});
    ASSERT_TRUE(b.ok()) << b.err.text();
    // done(0) marks the batch's only move as carried out; finish then writes the journal.
    b.value.done(0);
    b.value.finish();
  }
  auto logs = journal_.logs();
  ASSERT_EQ(logs.size(), 3u);
  // The unnumbered journal has number 0, so it sorts first even though its time is the latest.
  EXPECT_EQ(baseOf(logs[0]), "20991231-235959.999.json");
  for (size_t i = 1; i < 3; ++i) {
    std::string name = baseOf(logs[i]);
    // Eight-digit number, then date and time with milliseconds.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{8}-\d{6}\.\d{3}\.json)"))) << name;
    EXPECT_EQ(journalNumber(name), 7 + i) << name;
  }
  auto newest = parseUndoLog(slurp(logs[2]));
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ(newest.value.moves.at(0).from, "/x/1");
  EXPECT_TRUE(std::regex_match(newest.value.when, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(journal_.summary()["when"], newest.value.when);
  // Only whole journals are left: no temporary file.
  std::vector<platform::DirEntry> ents;
  ASSERT_TRUE(platform::readDir(tmp_ / "Halvo/undo", ents, false));
  for (const auto& e : ents) EXPECT_EQ(e.name.find(".tmp"), std::string::npos) << e.name;
}

TEST_F(JournalTest, ABatchRecordsTheRecycleBinItemOfEachFileAndOlderJournalsReadWithout) {
  auto b = journal_.begin(kDuplicatesBatch, {{"/p/a.jpg", "recyclebin:/p/a.jpg"}, {"/p/b.jpg", "recyclebin:/p/b.jpg"}});
  ASSERT_TRUE(b.ok());
  // An item is given only for the first file; the second is marked done without one.
  b.value.done(0, "/t/files/a.jpg");
  b.value.done(1);
  b.value.finish();
  auto log = parseUndoLog(slurp(journal_.logs().at(0)));
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(log.value.moves.at(0).item, "/t/files/a.jpg");
  EXPECT_EQ(log.value.moves.at(1).item, "");
  // The search starts after "b.jpg", so only the second move's member is checked.
  EXPECT_EQ(formatUndoLog(log.value).find("\"item\"", formatUndoLog(log.value).find("b.jpg")), std::string::npos)
      << "no member without an item";
  // A journal whose item is not a string still parses, with the item read as empty.
  auto old = parseUndoLog(R"({"when":"x","moves":[{"from":"/a","to":"recyclebin:/a","item":7}]})");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old.value.moves.at(0).item, "");
}

TEST_F(JournalTest, SetAsideTakesAFreeNameEndingInTheSuffix) {
  std::string j = tmp_.file("Halvo/undo/00000001-20240101-000000.000.json", "{}");
  tmp_.file("Halvo/undo/00000001-20240101-000000.000.json.done", "an earlier fault left this");
  // "j.done" is taken, so ".2" goes before the suffix rather than replacing the older file.
  ASSERT_TRUE(setAside(j, ".done").ok());
  EXPECT_FALSE(platform::lstatPath(j).exists);
  EXPECT_EQ(slurp(j + ".2.done"), "{}");
  EXPECT_EQ(slurp(j + ".done"), "an earlier fault left this");
  // Once set aside, the only ".json" file is gone, so no journal is listed.
  EXPECT_TRUE(journal_.logs().empty());
}

TEST_F(JournalTest, LogRecycleAppendsADatedLinePerPathInOrder) {
  // An empty list writes nothing and does not create the file.
  journal_.logRecycle({});
  EXPECT_FALSE(platform::lstatPath(dataDir() + "/recycled.txt").exists);
  journal_.logRecycle({"/a/one.jpg", "/b/two.jpg"});
  journal_.logRecycle({"/c/three.jpg"});
  std::string text = slurp(dataDir() + "/recycled.txt");
  // Each path is one line, "date TAB path", appended in the order given across calls.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t/a/one\.jpg\n))"
                                                R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t/b/two\.jpg\n))"
                                                R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t/c/three\.jpg\n))")))
      << text;
}

TEST(RemoveEmptyParents, StopsAtAFolderWithFilesAndAfterThreeLevels) {
  test::TempDir t;
  t.file("keep/file.txt", "x");
  std::string deep = t.dir("keep/a/b/c/d");
  // Starting at d, it removes at most three empty folders upward.
  removeEmptyParents(deep);
  // d, c and b go; a would be the fourth.
  EXPECT_TRUE(platform::lstatPath(t / "keep/a").exists);
  EXPECT_FALSE(platform::lstatPath(t / "keep/a/b").exists);

  // The file in keep stops the walk there, so keep stays.
  removeEmptyParents(t / "keep/a");
  EXPECT_FALSE(platform::lstatPath(t / "keep/a").exists);
  EXPECT_TRUE(platform::lstatPath(t / "keep/file.txt").exists);
}

}  // namespace
}  // namespace halvo
