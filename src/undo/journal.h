// The undo journal: one file per batch of moves in the data folder's "undo"
// folder; and "recycled.txt", the list of removed files.
//
// Names: a number that only grows, then the local time the batch began
// ("00000007-20240305-140709.123.json"). The number, not the clock, orders
// the batches, so a batch made after the clock went back (a time zone, the
// repeated hour of a daylight-saving change) is still the newest. Journals of
// earlier versions, named by the time alone, come before every numbered one.
//
// Written ahead: a batch's journal is on the disk, listing every move the
// batch plans, before the first file moves; when the batch ends it is
// rewritten with only the moves that were made. Every write goes to a
// temporary name first and is renamed into place, so a kill never leaves half
// a journal under a journal's name. After a crash at any point the journal
// lists every file that moved (and perhaps some that did not, which undo
// recognises and skips). When the journal cannot be written, nothing moves.
//
// The journal functions take no lock; one batch runs at a time (the batch
// runner's slot), and names are still taken exclusively. One batch object
// belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"
#include "util/err.h"

namespace halvo {

struct UndoEntry {
  std::string from;
  std::string to;  // or "recyclebin:" + from
  // For a recycle bin entry: the item the file became there, when the system
  // tells it (the freedesktop trash does); empty in older journals, and then
  // the newest item of `from` is restored.
  std::string item{};
};

struct UndoLog {
  std::string when;  // local "2024-03-05 14:07:09"
  std::vector<UndoEntry> moves;
  // What made the batch ("duplicates", "organize", ...), for the page's undo
  // card; empty in journals written before it was kept, and then not written.
  std::string kind{};
};

// The kinds of batch a journal names.
inline constexpr const char* kDuplicatesBatch = "duplicates";
inline constexpr const char* kOrganizeBatch = "organize";

inline constexpr const char* kRecycleBinPrefix = "recyclebin:";
// True for an entry whose file went to the recycle bin.
bool isRecycleBinEntry(const UndoEntry& e);

// A journal member holding a path. A name that is not valid UTF-8 (Linux
// names are bytes) cannot stand in JSON text as it is: the member then holds
// it readable, with U+FFFD for the bad bytes, and the member key + "Bytes"
// holds its exact bytes, printable ASCII as itself and every other byte (and
// '%') as "%XX". Readers take the exact form first; journals without it read
// as before.
void putPathMember(Json& obj, const std::string& key, const std::string& path);
// Reads such a member into out ("" when missing or null); false when it is
// there but malformed.
bool getPathMember(const nlohmann::json& obj, const std::string& key, std::string& out);

// The journal text: indented by one blank per level, no final line end.
std::string formatUndoLog(const UndoLog& log);
// Parses a journal; an error when the text is not a journal.
Result<UndoLog> parseUndoLog(const std::string& text);
// Removes the folder if empty, then its emptied parents: at most three.
void removeEmptyParents(const std::string& folder);

class Journal;

// One batch's journal while the batch runs.
class JournalBatch {
 public:
  JournalBatch(JournalBatch&& o) noexcept;
  JournalBatch& operator=(JournalBatch&&) = delete;
  JournalBatch(const JournalBatch&) = delete;
  JournalBatch() = default;
  JournalBatch& operator=(const JournalBatch&) = delete;
  // Rewrites the journal as finish() would when the batch is dropped unfinished.
  ~JournalBatch();

  // Adds a move the batch did not plan, to the journal on the disk before the
  // move is made; returns its index.
  Result<size_t> add(UndoEntry e);
  // Notes that planned move i was made; `item` names the recycle bin item it
  // became, when known.
  void done(size_t i, const std::string& item = {});
  // Rewrites the journal with the moves that were made, in their order;
  // removes it when none was. A failed rewrite leaves the planned list, which
  // undo reads just as safely.
  void finish();
  const std::string& path() const { return path_; }

 private:
  friend class Journal;
  JournalBatch(std::string path, UndoLog planned);
  std::string path_;
  UndoLog planned_;
  std::vector<bool> done_;
  bool named_ = false;  // an item name was learnt since the journal was written
  bool finished_ = false;
};

class Journal {
 public:
  // dataDir is the data folder; the journals live in its "undo" folder.
  explicit Journal(std::string dataDir);

  // The "undo" folder.
  std::string dir() const;
  // Full paths of the journal files ("*.json"), oldest first: by their
  // number, those without one (older versions) first, by name.
  std::vector<std::string> logs() const;
  // null when there is nothing to undo, else {when, count} of the newest
  // journal, and its `kind` when it names one.
  Json summary() const;

  // Writes a new journal listing the planned moves, flushed to the disk, and
  // returns the batch. An error (with the sentence for the page) when it
  // cannot be written: the batch must then move nothing.
  Result<JournalBatch> begin(std::string kind, std::vector<UndoEntry> planned) const;
  // Appends one dated line per path to "recycled.txt"; failures are ignored.
  void logRecycle(const std::vector<std::string>& paths) const;

 private:
  Result<std::string> writeJournal(const UndoLog& log) const;
  std::string dataDir_;
};

// Replaces a journal with the text through a file beside it, so a crash never
// leaves half a journal.
Err rewriteJournal(const std::string& path, const UndoLog& log);

// The order number in a journal's file name; 0 for a name without one.
uint64_t journalNumber(const std::string& name);

// Renames a journal so that it no longer counts ("x.json" becomes
// "x.json" + suffix, or "x.json.2" + suffix when that is taken, and so on),
// kept on the disk for the user to look at.
Err setAside(const std::string& path, const std::string& suffix);

}  // namespace halvo
