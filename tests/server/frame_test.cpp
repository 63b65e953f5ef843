// The frame's rules, tested by handing requests to the handler directly
// (peer addresses included), without sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "appsettings/settings.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "graphics/graphics.h"
#include "graphics/json.h"
#include "dock/global_keys.h"
#include "presets/presets.h"
#include "server/reply.h"
#include "server/routes.h"
#include "server/server.h"
#include "server/test_support.h"
#include "sport/state.h"
#include "store/store.h"
#include "theme/manager.h"
#include "tournament/model.h"

namespace quarro::server {
namespace {

namespace fs = std::filesystem;
using testing::Fields;
using testing::TempDir;

// The two tokens differ in length and content, so the access tables can tell a control caller from
// a scorer. The lengths, 32 and 12, are the ones the loaders produce when they make new tokens.
const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kScorer = "a1b2c3d4e5f6";
// A peer that is not loopback, in the address:port form the gate parses; an address without a port
// is refused in the gate table.
const std::string kRemote = "192.168.1.20:50000";

// Through the finished table, as the HTTP server would call it.
Response serve(Server& s, Request r) {
  // The table lookup and the handler get the same request object, so path values captured while
  // matching are there for the handler. Taking r by value keeps those changes away from the
  // caller.
  Response w;
  s.Handler()(r).handler(r, w);
  return w;
}

// The defaults describe a local browser: a loopback peer and a Host that names this machine. A
// plain call therefore passes the peer, host and origin checks, and a test changes just the part
// it is about.
Request req(std::string method, std::string target, std::string remote = "127.0.0.1:4000", std::string body = {}) {
  Request r = Request::make(std::move(method), std::move(target), std::move(body), std::move(remote));
  r.headers.set("Host", "127.0.0.1:8787");
  return r;
}

// Each call yields a fresh set with no settings store in it, which is the state that lets remote
// peers through the gate.
ServerDeps bareDeps() { return testing::serverDeps(kToken, kScorer); }

// GoogleTest makes a new fixture for each test, so folder, server and settings are not carried
// from one test to the next. Tests that need only the token checks use access and never build a
// server.
struct FrameFixture : ::testing::Test {
  TempDir dir;
  ServerDeps deps = bareDeps();
  std::unique_ptr<Server> srv;
  Access access{kToken, kScorer};
  std::unique_ptr<appsettings::Store> settings;

  // The server of deps, made once.
  Server& build() {
    // A server that exists is returned as it is, so edits to deps after the first call have no
    // effect until srv is reset.
    if (!srv) srv = Server::New(deps);
    return *srv;
  }

  // Call this before build(), because the settings pointer reaches the server through deps. The
  // return type must be void for the ASSERT macros, and a failed one leaves only this helper, not
  // the calling test.
  void withSettings(bool phoneControl) {
    auto st = appsettings::Store::Open(dir.path());
    ASSERT_TRUE(st.ok()) << st.error().message();
    settings = std::move(*st);
    // The value is written explicitly in both directions: the gate test reopens the same folder
    // for several rows, and what an earlier row stored must not decide a later one.
    auto up = settings->Update([&](appsettings::Settings& s) { s.phoneControl = phoneControl; });
    ASSERT_TRUE(up.status.ok()) << up.status.error().message();
    deps.App.Settings = settings.get();
  }
};

// The gate refuses a request only when a settings store exists, phoneControl is off and the peer
// is not loopback. It acts before the route's answer counts, so a remote request for an unknown
// path gets 403 with the setting off and 404 with it on.
TEST_F(FrameFixture, GateByPeerAndSetting) {
  struct Case {
    std::string name;
    int settings;  // -1 none, 0 phoneControl off, 1 on
    std::string peer, target;
    int status;
  };
  std::vector<Case> cases = {
      {"no settings, remote page", -1, kRemote, "/index.html", 200},
      {"no settings, remote 404", -1, kRemote, "/api/nothing", 404},
      {"off, loopback page", 0, "127.0.0.1:1", "/index.html", 200},
      {"off, loopback 404", 0, "127.0.0.1:1", "/api/nothing", 404},
      {"off, other 127 address", 0, "127.8.9.10:1", "/", 200},
      {"off, ::1", 0, "[::1]:1", "/", 200},
      {"off, mapped loopback", 0, "[::ffff:127.0.0.1]:1", "/", 200},
      {"off, mapped remote", 0, "[::ffff:10.0.0.1]:1", "/", 403},
      {"off, remote page", 0, kRemote, "/index.html", 403},
      {"off, remote 404", 0, kRemote, "/api/nothing", 403},
      {"off, remote v6", 0, "[fd00::5]:1", "/", 403},
      {"off, peer without port", 0, "127.0.0.1", "/", 403},
      {"on, remote page", 1, kRemote, "/index.html", 200},
      {"on, remote 404", 1, kRemote, "/api/nothing", 404},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old server goes first: build() would otherwise hand it back unchanged, and it was given
    // a raw pointer to the settings store that withSettings is about to replace.
    srv.reset();
    deps = bareDeps();
    if (c.settings >= 0) withSettings(c.settings == 1);
    build();
    Response w = serve(*srv, req("GET", c.target, c.peer));
    EXPECT_EQ(w.status(), c.status);
    // Checked for every row, so pages, 404s and refusals alike must carry the header.
    EXPECT_EQ(w.header().get("Cache-Control"), "no-store");
    if (c.status == 403) {
      EXPECT_EQ(w.body(), "Điều khiển từ thiết bị khác đang tắt trong Cài đặt.\n");
      EXPECT_EQ(w.header().get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.header().get("X-Content-Type-Options"), "nosniff");
    }
    if (c.status == 404) {
      EXPECT_EQ(w.body(), "404 page not found\n");
    }
  }
}

TEST_F(FrameFixture, ForwardedHeadersNeverCountAsThePeer) {
  withSettings(false);
  build();
  // Both headers claim loopback while the connection's own address stays remote. A 403 shows that
  // the gate reads the address and ignores what the client says about itself.
  Request r = req("GET", "/", kRemote);
  r.headers.set("X-Forwarded-For", "127.0.0.1");
  r.headers.set("X-Real-IP", "127.0.0.1");
  EXPECT_EQ(serve(*srv, std::move(r)).status(), 403);
}

TEST_F(FrameFixture, LoopbackNeedsALocalHostName) {
  struct Case {
    std::string host;
    bool loopback;
  };
  // Names are compared whole and without regard to case, so LocalHost passes and localhost.evil
  // does not. A literal IP address passes even when it is not loopback. A port must be numeric,
  // and an IPv6 address needs its closing bracket.
  std::vector<Case> cases = {
      {"127.0.0.1:8787", true}, {"localhost:8787", true}, {"LocalHost", true},     {"[::1]:8787", true},
      {"192.168.1.5:8787", true}, {"", true},             {"evil.example:8787", false}, {"localhost.evil:80", false},
      {"127.0.0.1:80x", false},  {"[::1", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.host);
    Request r = req("GET", "/");
    r.headers.set("Host", c.host);
    EXPECT_EQ(access.isLoopback(r), c.loopback);
  }
}

// The guard and level() are checked on the same request. Only levelControl passes the guard; a
// scorer token is recognised as levelScorer yet still gets 401 from a route that needs control.
TEST_F(FrameFixture, RequireControlAndAccessLevels) {
  Handler ok = [](Request&, Response& w) { writeJSON(w, 200, base::Json::object()); };
  Handler guarded = access.requireControl(ok);
  struct Case {
    std::string name, peer, host, header, query;
    int status;
    Level level;
  };
  // A token in the header settles the matter: a wrong one is not rescued by a right one in the
  // query, and a right one is not spoiled by a wrong query. The comparison is exact, so one
  // character fewer, one more, or upper-case hex all give levelNone.
  std::vector<Case> cases = {
      {"loopback", "127.0.0.1:1", "127.0.0.1", "", "", 200, levelControl},
      {"loopback through a rebinding name", "127.0.0.1:1", "attacker.example", "", "", 401, levelNone},
      {"remote without token", kRemote, "", "", "", 401, levelNone},
      {"remote, token in header", kRemote, "", kToken, "", 200, levelControl},
      {"remote, token in query", kRemote, "", "", kToken, 200, levelControl},
      {"header wins over query", kRemote, "", "ffffffffffffffffffffffffffffffff", kToken, 401, levelNone},
      {"right header, wrong query", kRemote, "", kToken, "nope", 200, levelControl},
      {"scorer token", kRemote, "", kScorer, "", 401, levelScorer},
      {"scorer token in query", kRemote, "", "", kScorer, 401, levelScorer},
      {"token one short", kRemote, "", kToken.substr(1), "", 401, levelNone},
      {"token one long", kRemote, "", kToken + "0", "", 401, levelNone},
      {"upper-case token", kRemote, "", "0123456789ABCDEF0123456789ABCDEF", "", 401, levelNone},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = req("GET", "/api/info" + (c.query.empty() ? "" : "?token=" + c.query), c.peer);
    // This replaces the local Host that req() sets, so the rebinding row differs from the plain
    // loopback row in its Host alone.
    r.headers.set("Host", c.host);
    // The header is left out altogether when the row has none, because its mere presence would
    // keep the query token from being looked at.
    if (!c.header.empty()) r.headers.set("X-ZUMRA-Token", c.header);
    Response w;
    guarded(r, w);
    EXPECT_EQ(w.status(), c.status);
    if (c.status == 401) {
      EXPECT_EQ(w.body(), "unauthorized\n");
    }
    EXPECT_EQ(access.level(r), c.level);
  }
}

// Without a scorer token set up, a request with no token or with a blank one must not count as a
// match. tokensEqual therefore treats two empty strings as unequal, where an ordinary comparison
// would grant scorer access to every caller.
TEST_F(FrameFixture, EmptyScorerTokenGrantsNothing) {
  Access noScorer(kToken, "");
  Request r = req("POST", "/api/command", kRemote);
  EXPECT_EQ(noScorer.level(r), levelNone);
  r = req("POST", "/api/command?token=", kRemote);
  EXPECT_EQ(noScorer.level(r), levelNone);
  EXPECT_FALSE(tokensEqual("", ""));
}

TEST_F(FrameFixture, ChangesFromAForeignOriginAreRefused) {
  build();
  struct Case {
    std::string name, method, origin;
    bool setOrigin;
    int status;
  };
  // The Origin must agree with the request's own host and port, ignoring case: port 9999 against
  // 8787 is foreign, and so is the opaque value null. A missing Origin passes, and a GET is not
  // held to the rule.
  std::vector<Case> cases = {
      {"no origin", "POST", "", false, 404},
      {"own origin", "POST", "http://127.0.0.1:8787", true, 404},
      {"own origin, other case", "PUT", "HTTP://127.0.0.1:8787", true, 404},
      {"foreign origin", "POST", "http://evil.example", true, 403},
      {"opaque origin", "DELETE", "null", true, 403},
      {"same host, other port", "POST", "http://127.0.0.1:9999", true, 403},
      {"foreign origin reading", "GET", "http://evil.example", true, 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changing requests go to a path with no route, so the status tells how far they got: 404
    // means the origin check let them through to the table, 403 means it stopped them.
    Request r = req(c.method, c.method == "GET" ? "/" : "/api/no-such-route");
    if (c.setOrigin) r.headers.set("Origin", c.origin);
    Response w = serve(*srv, std::move(r));
    EXPECT_EQ(w.status(), c.status);
    if (c.status == 403) {
      EXPECT_EQ(w.body(), "forbidden: cross-origin request\n");
    }
  }
}

// decode reads one JSON value from the body and answers a failure itself with 400 and a fixed
// text, so a handler that gets false only has to return.
TEST(Decode, LimitsTypesAndTrailingData) {
  struct Case {
    std::string name, body;
    int64_t limit;
    bool ok;
  };
  std::vector<Case> cases;
  for (int64_t limit : {1024, 4096, 16384, 65536, 262144}) {
    // The wrapping takes 8 bytes, six before the text and two after it. For a limit of 1024 that
    // leaves 1016 x characters and a body of exactly 1024 bytes, which must still be accepted.
    std::string exact = "{\"a\":\"" + std::string(size_t(limit) - 8, 'x') + "\"}";
    ASSERT_EQ(int64_t(exact.size()), limit);
    cases.push_back({"exactly " + std::to_string(limit), exact, limit, true});
    // The extra byte is a space after a complete value. It still fails, so the limit applies to
    // the whole body and not just to the part the parser needs.
    cases.push_back({"one over " + std::to_string(limit), exact + " ", limit, false});
  }
  cases.push_back({"negative limit", "{}", -5, false});
  cases.push_back({"empty body", "", 1024, false});
  cases.push_back({"malformed", "{\"a\":", 1024, false});
  cases.push_back({"not json", "hello", 1024, false});
  cases.push_back({"invalid utf-8 in a string", "{\"a\":\"\xff\"}", 1024, false});
  // Within the limit, whatever follows the first value is ignored, whether it is a second object
  // or plain garbage. Callers must not take success to mean that the whole body was JSON.
  cases.push_back({"trailing value", "{\"a\":1} {\"b\":2}", 1024, true});
  cases.push_back({"trailing garbage", "{\"a\":1}xyz", 1024, true});
  cases.push_back({"leading space", "  \n{\"a\":1}", 1024, true});
  // Braces and an escaped quote inside a string must not be taken for the end of the value, which
  // matters because decoding stops at that end.
  cases.push_back({"string with braces", "{\"a\":\"}{\\\"\"}", 1024, true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = Request::make("POST", "/x", c.body);
    Response w;
    base::Json j;
    EXPECT_EQ(decode(w, r, c.limit, j), c.ok);
    if (!c.ok) {
      EXPECT_EQ(w.status(), 400);
      EXPECT_EQ(w.body(), "bad json\n");
    }
  }
}

// Decoding into a record also checks field types. An integer field refuses 1.0 although the value
// is whole, and a bare null is refused instead of giving a default record. The bodies are far
// below the limit, so size plays no part here.
TEST(Decode, RecordsRefuseWrongTypes) {
  struct Case {
    std::string name, body;
    bool ok;
  };
  std::vector<Case> cases = {
      {"panel", R"({"kind":"summary","team":1})", true},
      {"float for integer", R"({"kind":"lineup","team":1.0})", false},
      {"null record", "null", false},
      {"wrong type", R"({"kind":["summary"]})", false},
      {"command with float", R"({"type":"rally","team":0.5})", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = Request::make("POST", "/x", c.body);
    Response w;
    graphics::Panel p;
    EXPECT_EQ(decode(w, r, 1024, p), c.ok);
    if (!c.ok) {
      EXPECT_EQ(w.body(), "bad json\n");
    }
  }
}

TEST(Replies, JSONAndErrorForms) {
  Response w;
  base::Json j = base::Json::object();
  j["html"] = "<b>&</b>";
  j["bad"] = std::string("a\xff");
  writeJSON(w, 201, j);
  EXPECT_EQ(w.status(), 201);
  EXPECT_EQ(w.header().get("Content-Type"), "application/json");
  EXPECT_EQ(w.body(), "{\"html\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\"bad\":\"a\xef\xbf\xbd\"}\n");

  struct Case {
    std::string name;
    base::Error err;
    int status;
  };
  // The status follows from the error's kind, not its text. Wrapping keeps the kind, so a
  // match-over error still gives 422 after a layer has added its own prefix, and a kind without a
  // more specific rule, such as an I/O error, ends as 500.
  std::vector<Case> cases = {
      {"tournament not found", base::Error::make(tournament::ErrNotFound, "tournament \"x\""), 404},
      {"tournament invalid", base::Error::make(tournament::ErrInvalid, "bad"), 422},
      {"invalid command", base::Error::make(sport::ErrInvalidCommand, "no"), 422},
      {"match over, wrapped", base::Error::make(sport::ErrMatchOver).wrap("store"), 422},
      {"other", base::Error::make(base::ErrIO, "disk full"), 500},
      {"body unreadable", badJSON(), 400},
      {"no token", base::Error::make(ErrUnauthorized), 401},
      {"not this caller", base::Error::make(ErrForbidden, "cross-origin request"), 403},
      {"refused as it stands", invalidRequest("bad team"), 422},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response f;
    fail(f, c.err);
    EXPECT_EQ(f.status(), c.status);
    // The client sees the full message, including any text added by wrap, so error messages must
    // be fit to be read there.
    EXPECT_EQ(f.body(), c.err.message() + "\n");
    EXPECT_EQ(f.header().get("Content-Type"), "text/plain; charset=utf-8");
  }
  Response r;
  respond(r, 201, base::Result<base::Json>(base::Json::array()));
  EXPECT_EQ(r.status(), 201);
  EXPECT_EQ(r.body(), "[]\n");
  Response text;
  // The last argument is an encoder that turns the value into body text. The lambda returns no
  // newline, yet the body has one, so respond adds it. The list before it holds the route's own
  // refusals and is empty here.
  respond(text, 200, base::Result<int>(7), {}, [](int v) { return "{\"n\":" + std::to_string(v) + "}"; });
  EXPECT_EQ(text.body(), "{\"n\":7}\n");
}

// A route's own refusals: the first that names the error's kind, or the
// catch-all, answers; an error none names keeps the common mapping.
TEST(Replies, ARoutesOwnRefusalsComeBeforeTheCommonMapping) {
  constexpr base::Kind upload{"invalid upload"};
  // The third field replaces the error's message. Left out, as for upload, the error's own text is
  // sent with the chosen status.
  constexpr Refusal own[] = {{ErrBodyTooLarge, 422, "too big"}, {upload, 422}, {base::ErrNotFound, 410}};
  // The list is read in order and the first match wins. An I/O error therefore meets the catch-all
  // and gets 503, never reaching the entry with 500 behind it; specific kinds have to stand before
  // kAnyKind.
  constexpr Refusal rest[] = {{base::ErrInvalid, 400}, {kAnyKind, 503, "later"}, {base::ErrIO, 500}};
  struct Case {
    std::string name;
    // A span does not own its entries, so the arrays it views must live as long as the table.
    std::span<const Refusal> list;
    base::Error err;
    int status;
    std::string body;
  };
  std::vector<Case> cases = {
      {"text replaced", own, base::Error::make(ErrBodyTooLarge), 422, "too big\n"},
      {"own kind, own text", own, base::Error::make(upload, "empty"), 422, "invalid upload: empty\n"},
      {"common kind, own status", own, base::Error::make(base::ErrNotFound, "x"), 410, "not found: x\n"},
      {"unnamed kind", own, base::Error::make(base::ErrConflict, "busy"), 409, "conflict: busy\n"},
      {"named before the catch-all", rest, base::Error::make(base::ErrInvalid, "no"), 400, "invalid: no\n"},
      {"caught by the catch-all", rest, base::Error::make(base::ErrIO, "disk"), 503, "later\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response w;
    // The success status passed here is 200, and none of the rows may end with it: an error in the
    // result overrides it.
    respond(w, 200, base::Result<base::Json>(c.err), c.list);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.body);
    EXPECT_EQ(w.header().get("Content-Type"), "text/plain; charset=utf-8");
  }
}

// The choice does not depend on the order of registration: the catch-all is added first and still
// loses to every closer pattern.
TEST(RouteTable, MoreSpecificPatternWins) {
  Routes mux;
  auto tag = [](std::string t) {
    // The text is captured by value because the handler is stored in the table and runs long after
    // tag has returned.
    return [t](Request&, Response& w) { w.write(t); };
  };
  mux.handle("/", tag("web"));
  mux.handle("GET /api/state", tag("state"));
  mux.handle("/api/state", tag("state-any"));
  mux.handle("GET /s/{token}", tag("short"));
  mux.handle("GET /s/special", tag("special"));
  mux.handle("GET /assets/logo/{file}", tag("logo"));
  // A pattern ending in a slash covers everything below it but not the bare name, so /files falls
  // through to the catch-all.
  mux.handle("/files/", tag("files"));
  mux.handle("GET /rest/{path...}", tag("rest"));
  // The same method and path twice is an error at registration. The pattern for the same path
  // without a method is allowed, since the one naming GET is more specific.
  EXPECT_THROW(mux.handle("GET /api/state", tag("again")), std::invalid_argument);
  struct Case {
    std::string method, target, want, value;
  };
  // HEAD is answered by the GET route, and other methods fall back to a pattern without a method.
  // The path is cleaned before matching and escapes are decoded after splitting:
  // /assets/logo/../../token becomes /token, while ..%2F..%2Ftoken stays one segment and reaches
  // the handler as ../../token. Handlers must check such values themselves.
  std::vector<Case> cases = {
      {"GET", "/api/state", "state", ""},
      {"HEAD", "/api/state", "state", ""},
      {"POST", "/api/state", "state-any", ""},
      {"GET", "/api/state/", "web", ""},
      {"GET", "/s/abc", "short", "abc"},
      {"GET", "/s/special", "special", ""},
      {"POST", "/s/abc", "web", ""},
      {"GET", "/s/abc/def", "web", ""},
      {"GET", "/assets/logo/a%2Fb.png", "logo", "a/b.png"},
      {"GET", "/assets/logo/..%2F..%2Ftoken", "logo", "../../token"},
      {"GET", "/assets/logo/../../token", "web", ""},
      {"GET", "/files/a/b", "files", ""},
      {"GET", "/files", "web", ""},
      {"GET", "/rest/a/b/c", "rest", "a/b/c"},
      {"GET", "//api//state", "state", ""},
      {"GET", "/x/../api/state", "state", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Request r = Request::make(c.method, c.target);
    auto t = mux.match(r);
    ASSERT_TRUE(t);
    Response w;
    t->handler(r, w);
    EXPECT_EQ(w.body(), c.want);
    if (!c.value.empty()) {
      // Each pattern here captures at most one of these names and the others read as empty, so
      // joining them gives the captured value without knowing which route matched.
      std::string v = r.pathValue("token") + r.pathValue("file") + r.pathValue("path");
      EXPECT_EQ(v, c.value);
    }
  }
}

struct AssetFixture : ::testing::Test {
  TempDir dir;
  Routes mux;
  AssetFixture() {
    // A folder whose name looks like a picture passes the name check, so the refusal has to come
    // from looking at what is on disk.
    fs::create_directories(dir.path() / "sub.png");
    write("0123456789abcdef.png", "PNGDATA0123456789");
    write("0123456789abcdef.txt", "<p>hi</p>");
    // This refuses only empty names and names with two dots in a row. The rows for a folder, a
    // missing file and an escaped slash get past it and depend on serveAsset.
    auto nameOK = [](std::string_view n) { return !n.empty() && n.find("..") == std::string_view::npos; };
    auto type = [](std::string_view n) { return contentTypeByExtension(n); };
    mux.handle("GET /assets/{file}", [this, nameOK, type](Request& r, Response& w) {
      // Set before the call so that it stays on a 404. Once a file is found, serveAsset replaces
      // it with no-cache, which lets a browser keep a copy but makes it ask again before use.
      w.header().set("Cache-Control", "no-store");
      serveAsset(w, r, dir.path(), nameOK, type);
    });
  }
  void write(const std::string& name, const std::string& data) {
    ASSERT_TRUE(base::writeFileAtomic(dir.path() / name, data).ok());
    // A fixed time, so conditional requests have a known date.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, (dir.path() / name).c_str(), times, 0);
  }
  // Requests go through the table instead of straight to serveAsset, because the file name comes
  // from the matched path. The target must match the route, as the result is used without a check.
  Response get(std::string target, Fields headers = {}, std::string method = "GET") {
    Request r = Request::make(method, target);
    for (auto& [k, v] : headers) r.headers.set(k, v);
    auto t = mux.match(r);
    Response w;
    t->handler(r, w);
    return w;
  }
};

TEST_F(AssetFixture, NamesFoldersTypesRangesAndDates) {
  // This is the file time 1700000000 written as an HTTP date; the two have to be changed together.
  const std::string date = "Tue, 14 Nov 2023 22:13:20 GMT";
  struct Case {
    std::string name, target;
    Fields headers;
    int status;
    std::string body, csp, cache;
  };
  // The picture holds 17 bytes, PNGDATA followed by ten digits: bytes=7- starts at the first
  // digit, bytes=-3 gives the last three, and a start of 100 lies past the end and gives 416.
  // If-Range with an older date drops the range and sends the whole file, so a client never joins
  // parts of two versions.
  std::vector<Case> cases = {
      {"picture", "/assets/0123456789abcdef.png", {}, 200, "PNGDATA0123456789", "", "no-cache"},
      {"non-media gets the sandbox", "/assets/0123456789abcdef.txt", {}, 200, "<p>hi</p>",
       "default-src 'none'; sandbox", "no-cache"},
      {"dot-dot", "/assets/..%2Ftoken", {}, 404, "404 page not found\n", "", "no-store"},
      {"escaped slash", "/assets/a%2F0123456789abcdef.png", {}, 404, "404 page not found\n", "", "no-store"},
      {"a folder", "/assets/sub.png", {}, 404, "404 page not found\n", "", "no-store"},
      {"missing", "/assets/ffffffffffffffff.png", {}, 404, "404 page not found\n", "", "no-store"},
      {"range", "/assets/0123456789abcdef.png", {{"Range", "bytes=0-2"}}, 206, "PNG", "", "no-cache"},
      {"open range", "/assets/0123456789abcdef.png", {{"Range", "bytes=7-"}}, 206, "0123456789", "", "no-cache"},
      {"suffix range", "/assets/0123456789abcdef.png", {{"Range", "bytes=-3"}}, 206, "789", "", "no-cache"},
      {"range past the end", "/assets/0123456789abcdef.png", {{"Range", "bytes=100-"}}, 416,
       "invalid range: failed to overlap\n", "", "no-cache"},
      {"not modified", "/assets/0123456789abcdef.png", {{"If-Modified-Since", date}}, 304, "", "", "no-cache"},
      {"modified since", "/assets/0123456789abcdef.png", {{"If-Modified-Since", "Mon, 13 Nov 2023 00:00:00 GMT"}},
       200, "PNGDATA0123456789", "", "no-cache"},
      {"if-range stale", "/assets/0123456789abcdef.png",
       {{"Range", "bytes=0-2"}, {"If-Range", "Mon, 13 Nov 2023 00:00:00 GMT"}}, 200, "PNGDATA0123456789", "",
       "no-cache"},
      {"if-range current", "/assets/0123456789abcdef.png", {{"Range", "bytes=0-2"}, {"If-Range", date}}, 206, "PNG",
       "", "no-cache"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response w = get(c.target, c.headers);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.body);
    EXPECT_EQ(w.header().get("Content-Security-Policy"), c.csp);
    EXPECT_EQ(w.header().get("Cache-Control"), c.cache);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(w.header().get("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(w.header().get("Last-Modified"), date);
    }
  }
  Response range = get("/assets/0123456789abcdef.png", {{"Range", "bytes=0-2"}});
  // Both ends of the range are inclusive, so 0-2 is three bytes, and the number after the slash is
  // the full size.
  EXPECT_EQ(range.header().get("Content-Range"), "bytes 0-2/17");
  Response head = get("/assets/0123456789abcdef.png", {}, "HEAD");
  EXPECT_EQ(head.body(), "");
  // HEAD reports the length a GET would send while the body stays empty.
  EXPECT_EQ(head.header().get("Content-Length"), "17");
}

TEST_F(FrameFixture, WebFolderServesBuiltInPages) {
  build();
  Response index = serve(*srv, req("GET", "/"));
  EXPECT_EQ(index.status(), 200);
  EXPECT_EQ(index.header().get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.header().get("Cache-Control"), "no-store");
  Response same = serve(*srv, req("GET", "/index.html"));
  EXPECT_EQ(same.body(), index.body());
  EXPECT_EQ(serve(*srv, req("GET", "/control.html")).status(), 200);
  EXPECT_EQ(serve(*srv, req("GET", "/nope.html")).status(), 404);
  // An escaped zero byte in the name must end as an ordinary 404, as must a path that climbs above
  // the root.
  EXPECT_EQ(serve(*srv, req("GET", "/%00")).status(), 404);
  EXPECT_EQ(serve(*srv, req("GET", "/../../etc/passwd")).status(), 404);
  Response head = serve(*srv, req("HEAD", "/"));
  EXPECT_EQ(head.body(), "");
  EXPECT_EQ(head.header().get("Content-Length"), std::to_string(index.body().size()));
}

TEST(Tokens, FilesAreMadeReusedAndReplaced) {
  struct Case {
    std::string name, file;
    std::string existing;  // "" none
    unsigned mode;
    size_t wantLen;
    bool reused;
  };
  // A control token is kept from 16 characters up, counted after trimming, and otherwise replaced
  // by 32 new ones. A scorer token of 13 characters is replaced although it is longer than the 12
  // that are kept, so there a minimum length is not the rule.
  std::vector<Case> cases = {
      {"control missing", "token", "", 0, 32, false},
      {"control 15 chars", "token", "abcdefghijklmno", 0644, 32, false},
      {"control 16 chars trimmed", "token", "  abcdefghijklmnop\n", 0644, 16, true},
      {"scorer missing", "scorer-token", "", 0, 12, false},
      {"scorer 13 chars", "scorer-token", "abcdefabcdefa", 0644, 12, false},
      {"scorer 12 chars", "scorer-token", "abcdefabcdef\n", 0666, 12, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path p = dir.path() / c.file;
    if (!c.existing.empty()) {
      std::ofstream(p) << c.existing;
      ::chmod(p.c_str(), c.mode);
    }
    auto t = c.file == "token" ? LoadToken(dir.path().string()) : LoadScorerToken(dir.path().string());
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->size(), c.wantLen);
    if (c.reused) {
      // The returned token is trimmed, so a newline left by an editor does not become part of it.
      EXPECT_EQ(*t, std::string(base::trimSpace(c.existing)));
    } else {
      EXPECT_TRUE(base::isLowerHex(*t));
      EXPECT_EQ(*base::readFile(p), *t);
    }
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Checked for reused files as well: one found with mode 0644 or 0666 must be narrowed to its
    // owner even though its token is kept.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Only a missing or too short token leads to a new one. A path that exists but cannot be read is
// an error, so a token already in use is not silently replaced, and what stands at that path is
// left alone.
TEST(Tokens, AnUnreadableFileStopsStartUp) {
  TempDir dir;
  fs::create_directories(dir.path() / "token");  // exists, cannot be read as a file
  fs::create_directories(dir.path() / "scorer-token");
  EXPECT_FALSE(LoadToken(dir.path().string()).ok());
  EXPECT_FALSE(LoadScorerToken(dir.path().string()).ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "token"));
}

TEST(Tokens, RotationWritesFirstAndKeepsTheOldOnFailure) {
  TempDir dir;
  Access s(kToken, kScorer);
  std::string file = (dir.path() / "scorer-token").string();
  s.setScorerTokenFile(file);
  auto t = s.rotateScorerToken();
  ASSERT_TRUE(t.ok());
  EXPECT_NE(*t, kScorer);
  EXPECT_EQ(s.scorerToken(), *t);
  EXPECT_EQ(*base::readFile(file), *t);

  // The parent folder does not exist, so the write must fail. The earlier token stays in force,
  // which holds only because the file is written before the value in memory changes; otherwise a
  // restart would bring back a different token from the one in use.
  s.setScorerTokenFile((dir.path() / "missing" / "scorer-token").string());
  auto bad = s.rotateScorerToken();
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(s.scorerToken(), *t);

  s.setScorerTokenFile("");
  auto quiet = s.rotateScorerToken();
  ASSERT_TRUE(quiet.ok());
  EXPECT_EQ(s.scorerToken(), *quiet);
}

TEST(Discovery, WritesAndRemovesOnlyItsOwnFile) {
  TempDir dir;
  // The folder does not exist yet, so the successful call has to create it.
  std::string d = (dir.path() / "data").string();
  EXPECT_FALSE(WriteDiscovery(d, "87a", "/usr/bin/quarro-live", 42).ok());
  EXPECT_EQ(WriteDiscovery(d, "", "", 42).error().message(), "strconv.Atoi: parsing \"\": invalid syntax");
  ASSERT_TRUE(WriteDiscovery(d, "8787", "/usr/bin/quarro-live", 42).ok());
  EXPECT_EQ(*base::readFile(fs::path(d) / "connection.json"), R"({"port":8787,"pid":42})");
  EXPECT_EQ(*base::readFile(fs::path(d) / "app-path.txt"), "/usr/bin/quarro-live");
  struct stat st {};
  ::stat((fs::path(d) / "connection.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file records pid 42, so a call for pid 7 leaves it alone. A process that ends late thus
  // cannot remove the connection file of the one that took its place.
  RemoveConnection(d, 7);
  EXPECT_TRUE(fs::exists(fs::path(d) / "connection.json"));
  RemoveConnection(d, 42);
  EXPECT_FALSE(fs::exists(fs::path(d) / "connection.json"));
}

// Run with and without a theme manager, because the server must save presets and call back in both
// cases, while the look moves only when it was handed over.
TEST(FollowSport, SavesTheSportLeftAndMovesTheLook) {
  for (bool withLook : {false, true}) {
    SCOPED_TRACE(withLook ? "with a look" : "without a look");
    TempDir dir;
    auto st = store::Store::Open(dir.path());
    ASSERT_TRUE(st.ok());
    auto pr = presets::Store::Open(dir.path());
    ASSERT_TRUE(pr.ok());
    auto look = theme::Manager::Open(dir.path());
    ASSERT_TRUE(look.ok());
    std::string before = (*st)->Snapshot().state.config.sport;
    // The new sport is picked to differ from whatever the store starts with, since only a real
    // change triggers the behaviour under test.
    std::string other = before == "badminton" ? "volleyball" : "badminton";
    // The look starts elsewhere, so following shows.
    (*look)->UseSport(other);
    ServerDeps deps = bareDeps();
    deps.Store = st->get();
    if (withLook) deps.Theme = look->get();
    deps.Presets = pr->get();
    // The server holds raw pointers to the store, the look and the presets. Declared after them,
    // it is destroyed before them.
    auto s = Server::New(std::move(deps));
    int calls = 0;
    s->FollowSport([&] { ++calls; });
    // Following brings the look into line with the current match at once, without waiting for the
    // first change.
    EXPECT_EQ((*look)->Sport(), withLook ? before : other);

    sport::Command cmd;
    cmd.type = "set_config";
    sport::Config cfg;
    cfg.sport = other;
    cmd.config = cfg;
    auto res = (*st)->Apply(cmd);
    ASSERT_TRUE(res.ok()) << res.error().message();
    // Checked straight after Apply with no waiting, so the callback has to run before Apply
    // returns.
    EXPECT_EQ(calls, 1);
    // What gets saved is the configuration of the sport just left, filed under that sport's name,
    // so that it can be found again on return.
    auto saved = (*pr)->Config(before);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sport, before);
    if (withLook) {
      EXPECT_EQ((*look)->Sport(), other);
    }
    // A command that keeps the sport calls nothing.
    cmd.config->sport = other;
    ASSERT_TRUE((*st)->Apply(cmd).ok());
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(FrameFixture, ServerStateCopiesAndDockHub) {
  ScoreDockPage page;
  EXPECT_EQ(page.page(), "match");
  page.setPage("setup");
  EXPECT_EQ(page.page(), "setup");
  // An unknown page name does not keep the previous page; it falls back to match.
  page.setPage("other");
  EXPECT_EQ(page.page(), "match");
  page.setSwap(true);
  EXPECT_TRUE(page.swap());

  dock::GlobalKeys failed;
  EXPECT_TRUE(failed.Failed().empty());
  std::vector<std::string> keys{"Ctrl+F1"};
  failed.SetFailed(keys);
  // The list changes after it was handed over, and the stored one must not follow, so SetFailed
  // has to keep its own copy.
  keys.push_back("Alt+X");
  EXPECT_EQ(failed.Failed(), std::vector<std::string>{"Ctrl+F1"});

  auto& hub = build().hub();
  // Waiters share one signal until bump() fires it; after that next() gives out a new, unfired
  // one. A waiter keeps the signal it took, so it still sees the bump even if it looks later.
  auto first = hub.next();
  EXPECT_EQ(hub.next(), first);
  hub.bump();
  EXPECT_TRUE(first->fired());
  auto second = hub.next();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->fired());

  // Close stops the graphics timer: a panel due to hide stays.
  auto g = graphics::Manager::New();
  // The server built above has no graphics manager, and build() would return it again, so it is
  // dropped before deps changes.
  srv.reset();
  deps.Graphics = g.get();
  build();
  EXPECT_TRUE(g->Snapshot().scoreboard);
  graphics::Panel p;
  p.kind = "standby";
  p.autoHideSec = 1;
  ASSERT_TRUE(g->Show(p).ok());
  srv->Close();
  EXPECT_TRUE(g->Snapshot().visible);
  EXPECT_EQ(unavailableOBS().state, "unavailable");
  EXPECT_EQ(unavailableOBS().message, "Chưa kết nối OBS.");
}

// Parameter names are decoded before they are compared, so to%6Ben is removed as well. Only the
// exact name counts, so tokens=1 stays. The other parameters keep their order, and the question
// mark goes when nothing is left after it.
TEST(Logging, TokensNeverReachALogLine) {
  EXPECT_EQ(redactURL("/control.html?token=abc"), "/control.html");
  EXPECT_EQ(redactURL("/x?a=1&token=abc&b=2"), "/x?a=1&b=2");
  EXPECT_EQ(redactURL("/x?to%6Ben=abc"), "/x");
  EXPECT_EQ(redactURL("/x?tokens=1"), "/x?tokens=1");
}

// The pages' reports reach the log as one line each, with nothing in them
// that a terminal would act on; an empty report writes nothing.
TEST_F(FrameFixture, ClientReportsAreOneHarmlessLogLine) {
  // Built before the log file opens, so anything logged while the server is being made does not
  // add to the lines counted below.
  build();
  testing::TempDir logDir;
  ASSERT_TRUE(base::log::openFile(logDir.path() / "app.log").ok());
  base::log::setStdout(false);
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"msg":"one\r\nforged\u001b[2Jline"})", 204},
      {R"({})", 204},
      {R"({"msg":null})", 204},
      {R"({"msg":5})", 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    Request r = req("POST", "/api/client-log", "127.0.0.1:4000", c.body);
    r.headers.set("Content-Type", "application/json");
    Response w = serve(*srv, std::move(r));
    EXPECT_EQ(w.status(), c.status);
  }
  // Closed before reading, so the file is complete. The log settings are shared by the whole
  // process, so output to stdout is turned back on for the tests that follow.
  base::log::closeFile();
  base::log::setStdout(true);
  auto logged = base::readFile(logDir.path() / "app.log");
  ASSERT_TRUE(logged.ok());
  // Four reports were sent and one newline is expected: the two without a message and the refused
  // one must leave no line, and the break inside the first must not start a second.
  EXPECT_EQ(std::count(logged->begin(), logged->end(), '\n'), 1) << *logged;
  EXPECT_NE(logged->find("window: one | forged\uFFFD[2Jline\n"), std::string::npos) << *logged;
}

}  // namespace
}  // namespace quarro::server
