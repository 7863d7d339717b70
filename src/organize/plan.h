// The organize plan: where each loose file of a folder would go (a kind
// folder under the destination, music one level further by singer), worked
// out without touching the user's files. The last plan is kept until an
// apply job takes it or the next preview replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/api.h"
#include "files/fileinfo.h"
#include "platform/platform.h"
#include "util/err.h"
#include "util/thread_annotations.h"

namespace halvo {

// The kind folders, in the order the plan lists them.
inline constexpr const char* kCats[] = {"Pictures", "Videos", "Music", "Documents", "Other"};

// One planned move.
struct Move {
  int64_t id = 0;  // 1-based place in the sorted plan
  std::string from;
  std::string to;
  std::string kind;
  std::string singer;  // Music only
  int64_t size = 0;
  std::string name;
  // What the file was when planned; the move checks it again before acting.
  // Never sent to the page.
  int64_t mtime = 0;
  platform::FileId fileId;
};

struct PlanRequest {
  std::string source;
  std::string dest;  // "" for the source itself
  bool subfolders = false;
  bool skipSystem = false;
};

struct Plan {
  std::vector<Move> moves;
  std::string dest;
};

// The move as the page gets it; `singer` only when set.
Json toJson(const Move& m);

// Plans the folder. Errors: "That folder can't be opened: <source>".
Result<Plan> planOrganize(const PlanRequest& req, const platform::Volumes& volumes);

// Orders a plan: by kind folder, then singer (ignoring case), then name
// (ignoring case); stable. Numbers the moves from 1.
void sortMoves(std::vector<Move>& moves);

// The plan of the latest successful preview. Thread-safe: its own lock is
// held only to read or replace the list.
class OrganizePreview {
 public:
  void set(std::vector<Move> moves) EXCLUDES(mu_);
  // The moves of the ids, in the order asked; unknown ids are left out.
  std::vector<Move> pick(const std::vector<int64_t>& ids) const EXCLUDES(mu_);
  void clear() EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::vector<Move> moves_ GUARDED_BY(mu_);
};

// /api/organize/preview: plans, keeps the plan as the last preview, replies
// {moves, dest} (moves null when there is nothing to sort).
Reply hOrgPreview(App& app, const Request& req);

}  // namespace halvo
