// The router's guards, walked over the real route table, and the Host and
// Origin checks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/handoff.h"
#include "server/routes.h"
#include "server/server.h"
#include "test_app.h"

namespace halvo {
namespace {

// A fixed nonce of 32 hex digits, accepted by validNonce below. Every handoff request here sends
// it as n, so the proofs built for it match the target.
const std::string kNonce = "00112233445566778899aabbccddeeff";

HttpRequest to(const App& app, const std::string& target) {
  HttpRequest r;
  r.method = "POST";
  r.target = target;
  r.host = "127.0.0.1:" + std::to_string(app.config().port);
  r.body = "{}";
  return r;
}

// A request that presents the token the way the route asks for it.
HttpRequest rightFor(const App& app, const Route& route, const std::string& token) {
  // Each access kind reads the token from one place: the token field, a t query parameter, or a
  // proof of role Ask over kNonce, sent with kNonce as n.
  switch (route.access) {
    case Access::HeaderToken: {
      HttpRequest r = to(app, route.path);
      r.token = token;
      return r;
    }
    case Access::QueryToken: return to(app, route.path + "?t=" + token);
    case Access::HandoffProof: {
      HttpRequest r = to(app, route.path + "?n=" + kNonce);
      // The proof key mixes the token with the data folder and the test-mode flag. A proof keyed
      // with the bare token is refused, as the handoff route test checks.
      r.proof = handoffProof(handoffKey(token, app.dataDir(), app.config().env.testMode), ProofRole::Ask, kNonce);
      return r;
    }
  }
  // Reached only for an access value the switch does not list; the request then carries no token
  // at all.
  return to(app, route.path);
}

// Every way a caller without the token might try a route: nothing, a wrong
// token in the header or the query, the right token where this route does
// not take it, a proof made with another token, a proof for another nonce.
std::vector<std::pair<std::string, HttpRequest>> wrongFor(const App& app, const Route& route) {
  std::vector<std::pair<std::string, HttpRequest>> out;
  const std::string& p = route.path;
  // The wrong tokens "TEST", "tesT" and "x" differ from the test-mode token "test" by case or by
  // content, so an exact comparison must refuse each of them.
  out.push_back({"nothing", to(app, p)});
  HttpRequest h = to(app, p);
  h.token = "TEST";
  out.push_back({"wrong header token", h});
  out.push_back({"wrong query token", to(app, p + "?t=tesT")});
  out.push_back({"wrong token in both", [&] {
                   HttpRequest r = to(app, p + "?t=x");
                   r.token = "x";
                   return r;
                 }()});
  // The next cases carry the right token "test", but only where this route does not read it. They
  // check that each guard looks in its own place alone.
  if (route.access != Access::HeaderToken) {
    HttpRequest r = to(app, p);
    r.token = "test";
    out.push_back({"right token, header", r});
  }
  if (route.access != Access::QueryToken) out.push_back({"right token, query", to(app, p + "?t=test")});
  if (route.access != Access::HandoffProof) {
    // Borrows a made-up HandoffProof row at the same path. The request then holds a nonce and a
    // proof that would pass a handoff route, but no token.
    out.push_back({"proof instead of token", rightFor(app, Route{p, Access::HandoffProof, {}, {}, {}}, "test")});
  } else {
    out.push_back({"proof with another token", rightFor(app, route, "TEST")});
    HttpRequest r = rightFor(app, route, "test");
    // Keeps the proof made for kNonce but asks with 32 'f' digits, still a well-formed nonce, so
    // only the binding of proof to nonce can refuse it.
    r.target = p + "?n=" + std::string(32, 'f');
    out.push_back({"proof for another nonce", r});
    HttpRequest t = to(app, p + "?n=" + kNonce);
    t.proof = "test";
    out.push_back({"the token itself as proof", t});
  }
  return out;
}

// Each row of the real table is copied into a one-row table whose handler counts its calls. That
// shows the guard refuses before any handler runs and before lastContact moves.
TEST(RouteGuard, EveryRowRefusesCallersWithoutTheTokenBeforeItsHandler) {
  test::TestApp t;
  App& app = t.app();
  const RouteTable real = buildRoutes();
  ASSERT_FALSE(real.empty());
  for (const Route& row : real) {
    // The row's own path and guard, with a handler that records being run.
    int ran = 0;
    // The copy keeps the row's path and access, so the spy is guarded exactly as the real row is.
    RouteTable spy{row};
    spy[0].handler = [&](App&, const Request&) -> Reply {
      ++ran;
      return okReply();
    };
    // Clears raw as well, leaving the counting handler as the only handler set on the row.
    spy[0].raw = nullptr;
    for (const auto& [what, req] : wrongFor(app, row)) {
      // Sleeping 2 ms first keeps any stamp taken during the dispatch apart from the one read
      // here. An equal value then means no contact was recorded.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int64_t before = app.lastContact();
      RawReply r = dispatch(app, spy, req);
      EXPECT_EQ(r.status, 403) << row.path << ": " << what;
      EXPECT_EQ(r.body, "forbidden\n") << row.path << ": " << what;
      EXPECT_EQ(ran, 0) << row.path << ": " << what;
      EXPECT_EQ(app.lastContact(), before) << row.path << ": " << what;
      // The real handler behind the real table is refused the same way.
      EXPECT_EQ(dispatch(app, real, req).status, 403) << row.path << ": " << what;
      EXPECT_EQ(app.lastContact(), before) << row.path << ": " << what;
    }
    // The right token in the right place reaches the handler and counts as
    // contact, except for the pictures an open page loads by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int64_t before = app.lastContact();
    // "test" is the token every instance has in test mode, so this is the one request per row that
    // should be admitted.
    RawReply ok = dispatch(app, spy, rightFor(app, row, "test"));
    EXPECT_EQ(ok.status, 200) << row.path;
    EXPECT_EQ(ran, 1) << row.path;
    if (row.access == Access::QueryToken)
      EXPECT_EQ(app.lastContact(), before) << row.path;
    else
      EXPECT_GT(app.lastContact(), before) << row.path;
  }
}

TEST(RouteGuard, HostMustBeOursForEveryPathAndOriginOurPageForRoutes) {
  test::TestApp t;
  App& app = t.app();
  const std::string port = std::to_string(app.config().port);
  const RouteTable routes = buildRoutes();
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    int api, page;  // status of /api/ping with the token, and of "/"
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, std::nullopt, 200, 200},
      {"localhost:" + port, std::nullopt, 200, 200},
      {"LocalHost:" + port, std::nullopt, 200, 200},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200, 200},
      {"127.0.0.1:" + port, "http://localhost:" + port, 200, 200},
      {"", std::nullopt, 403, 403},
      {"127.0.0.1", std::nullopt, 403, 403},
      {"localhost", std::nullopt, 403, 403},
      {"127.0.0.1:" + port + "1", std::nullopt, 403, 403},
      {"evil.example:" + port, std::nullopt, 403, 403},
      {"127.0.0.2:" + port, std::nullopt, 403, 403},
      {"[::1]:" + port, std::nullopt, 403, 403},
      {"127.0.0.1:" + port, "http://evil.example", 403, 200},
      {"127.0.0.1:" + port, "null", 403, 200},
      {"127.0.0.1:" + port, "", 403, 200},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 403, 200},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port + "/", 403, 200},
      {"127.0.0.1:" + port, "http://127.0.0.1:1", 403, 200},
  };
  for (const Case& c : cases) {
    // Labels each failure with both headers, printing "(none)" when no Origin is sent.
    std::string what = "host '" + c.host + "' origin '" + c.origin.value_or("(none)") + "'";
    HttpRequest api = to(app, "/api/ping");
    api.host = c.host;
    api.origin = c.origin;
    api.token = "test";
    RawReply a = dispatch(app, routes, api);
    EXPECT_EQ(a.status, c.api) << what;
    if (c.api == 403) {
      EXPECT_EQ(a.body, "forbidden\n") << what;
    }
    // The page request copies the API request, so it keeps the token, Host and Origin. Only the
    // target and method change, and the page status depends on the headers alone.
    HttpRequest page = api;
    page.target = "/";
    page.method = "GET";
    EXPECT_EQ(dispatch(app, routes, page).status, c.page) << what;
  }
}

// admit returns a value when it refuses a request. The body is emptied, so its answer can come
// only from the headers and the target.
TEST(RouteGuard, AdmitJudgesFromHeadersAlone) {
  test::TestApp t;
  App& app = t.app();
  const RouteTable routes = buildRoutes();
  HttpRequest r = to(app, "/api/recycle");
  r.body.clear();
  EXPECT_TRUE(admit(app, routes, r).has_value());
  r.token = "test";
  EXPECT_FALSE(admit(app, routes, r).has_value());
  // Page files pass on the Host alone, whatever the target.
  HttpRequest page = to(app, "/no/such/file?t=x");
  EXPECT_FALSE(admit(app, routes, page).has_value());
  page.host = "example.com";
  EXPECT_TRUE(admit(app, routes, page).has_value());
}

TEST(Handoff, ProofsAreHmacsOfRoleAndNonceKeyedWithTheToken) {
  // Known answers, from Python's hmac module.
  EXPECT_EQ(handoffProof("test", ProofRole::Ask, kNonce),
            "c1fa0b476317c7d0da1f699289aebeb91c1df440020541347281dcbfb1c61919");
  // The same key and nonce with the Answer role must give a different known proof, so the role is
  // part of what is signed.
  EXPECT_EQ(handoffProof("test", ProofRole::Answer, kNonce),
            "22ebcf64fa03378c8e8cf2a730d1135ee91bec1a9340e84109f62e4bb99cf51e");
  // A key longer than a block is hashed first; still a proof of 64 digits.
  std::string longKey(100, 'k');
  EXPECT_EQ(handoffProof(longKey, ProofRole::Ask, kNonce).size(), 64u);
  // Adding one byte to a 100-byte key changes the proof, so the whole long key is used and not cut
  // short.
  EXPECT_NE(handoffProof(longKey, ProofRole::Ask, kNonce), handoffProof(longKey + "x", ProofRole::Ask, kNonce));
}

TEST(Handoff, NoncesAreHexOfSaneLength) {
  // Upper-case hex passes too: validNonce takes 32 to 64 hex digits. It refuses empty, 31 and 65
  // digits, a non-hex 'g' or '%', and 32 NUL bytes.
  EXPECT_TRUE(validNonce(kNonce));
  EXPECT_TRUE(validNonce(std::string(64, 'A')));
  for (const std::string& bad : {std::string(), std::string(31, 'a'), std::string(65, 'a'), kNonce + "g",
                                 std::string(31, 'a') + "%", std::string(32, '\0')})
    EXPECT_FALSE(validNonce(bad)) << bad;
}

TEST(Handoff, TheRouteAnswersTheInstancesProofForTheNonce) {
  test::TestApp t;
  App& app = t.app();
  const RouteTable routes = buildRoutes();
  const Route* r = findRoute(routes, kHandoffPath);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->access, Access::HandoffProof);
  HttpRequest req = to(app, std::string(kHandoffPath) + "?n=" + kNonce);
  // In test mode every instance has the token "test": the data folder is
  // part of the key, and a key without it is refused.
  const std::string key = handoffKey("test", app.dataDir(), true);
  // Signed with the bare token instead of the derived key, so the route must refuse it.
  req.proof = handoffProof("test", ProofRole::Ask, kNonce);
  EXPECT_EQ(dispatch(app, routes, req).status, 403);
  req.proof = handoffProof(key, ProofRole::Ask, kNonce);
  RawReply reply = dispatch(app, routes, req);
  ASSERT_EQ(reply.status, 200);
  // The reply is JSON carrying the Answer-role proof for the same key and nonce. A caller can
  // check it without the token ever being sent back.
  EXPECT_EQ(reply.body, "{\"proof\":\"" + handoffProof(key, ProofRole::Answer, kNonce) + "\"}\n");
  EXPECT_EQ(reply.body.find("test"), std::string::npos);
}

TEST(Handoff, StoredSessionReadsTheTokenAndThePortBesideIt) {
  // readStoredSession trims the whitespace around both files. With no token file it returns
  // nothing. A missing, empty, zero, negative, over 65535, trailing-junk or NUL-holding port falls
  // back to the given 51888. For example, " 4242\n" gives 4242 and "65536" gives 51888.
  struct Case {
    std::optional<std::string> token, port;
    std::optional<std::pair<std::string, int>> want;
  };
  const Case cases[] = {
      {std::nullopt, "4242", std::nullopt},
      {" abc \n", std::nullopt, std::pair<std::string, int>{"abc", 51888}},
      {"abc", "4242", std::pair<std::string, int>{"abc", 4242}},
      {"abc", " 4242\n", std::pair<std::string, int>{"abc", 4242}},
      {"abc", "0", std::pair<std::string, int>{"abc", 51888}},
      {"abc", "65536", std::pair<std::string, int>{"abc", 51888}},
      {"abc", "-1", std::pair<std::string, int>{"abc", 51888}},
      {"abc", "42x", std::pair<std::string, int>{"abc", 51888}},
      {"abc", "", std::pair<std::string, int>{"abc", 51888}},
      {"abc",
       std::string("4\0"
                   "2",
                   3),
       std::pair<std::string, int>{"abc", 51888}},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps files written by an earlier case from being read by a
    // later one.
    test::TempDir d;
    if (c.token) d.file("session.txt", *c.token);
    if (c.port) d.file("session-port.txt", *c.port);
    auto got = readStoredSession(d.path(), 51888);
    std::string what = c.token.value_or("(no token)") + " / " + c.port.value_or("(no port)");
    ASSERT_EQ(got.has_value(), c.want.has_value()) << what;
    if (!got) continue;
    EXPECT_EQ(got->token, c.want->first) << what;
    EXPECT_EQ(got->port, c.want->second) << what;
  }
}

TEST(Handoff, PortFileIsOwnerOnlyAndReadBack) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: permission bits: Windows keeps the data folder private by its access list";
#endif
  test::TempDir d;
  std::string p = d.file("session-port.txt", "older text");
  ::chmod(p.c_str(), 0644);
  // Without session.txt readStoredSession returns nothing, and the -> below would then read an
  // empty optional.
  d.file("session.txt", "tok");
  // Writing over an older 0644 file must still leave it 0600, holding the new port.
  ASSERT_TRUE(writePortFile(d.path(), 40123).ok());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readStoredSession(d.path(), 51888)->port, 40123);
}

TEST(Handoff, NothingListeningAnswersNothing) {
  // Port 1 is privileged: no test user listens there.
  EXPECT_FALSE(instanceAnswers(1, "test", 500));
  // Ports 0 and 70000 lie outside 1 to 65535 and must also answer false.
  EXPECT_FALSE(instanceAnswers(0, "test", 500));
  EXPECT_FALSE(instanceAnswers(70000, "test", 500));
}

}  // namespace
}  // namespace halvo
