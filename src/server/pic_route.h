// The picture preview route: the page's image elements load "/pic?t=..&p=.."
// (they cannot send the token header, so the token rides in the query and
// the server checks it before this runs). Serves a file unchanged, and only
// a picture that the current scan listed in one of its groups.
#pragma once

#include <string>

#include "app/api.h"
#include "server/server.h"

namespace halvo {

class ScanJob;

// True when path is the path of a file in one of the job's groups (exactly,
// byte for byte). Takes the job's lock for the walk only.
bool inGroups(const ScanJob& job, const std::string& path);

RawReply hPic(App& app, const Request& req);

}  // namespace halvo
