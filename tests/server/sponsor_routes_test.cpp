// The sponsor routes through the real HTTP server on a loopback port: every
// success and refusal as a client sees it, uploads streamed to the assets
// folder, the stored files served with ranges and conditions, and the
// sponsor stream. Remote peers are given through the in-process seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "server/content.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/live_support.h"
#include "server/server.h"
#include "server/test_support.h"
#include "sponsor/manager.h"
#include "store/store.h"

namespace quarro::server {
namespace {

namespace fs = std::filesystem;
using testing::Fields;
using testing::HttpClient;
using testing::StreamReader;
using testing::Reply;
using testing::TempDir;

// Each test gets a fixture with its own temporary folder, store, sponsor manager, server and
// listening HTTP server, so no state passes from one test to the next. Requests take one of two
// paths into the same handler: over a socket through the client, which makes them local, or
// straight into the handler with a made-up peer address. Replies are checked against the JSON
// snapshot, whose version number shows whether a request changed anything, and against the files
// in the assets folder. The managers are opened before the server that holds plain pointers to
// them, and they must outlive it.
const std::string kToken = "0123456789abcdef0123456789abcdef";
// The PNG signature followed by filler, 208 bytes in all. It is no decodable picture, yet the
// upload route accepts it as a logo and the stored file is served as image/png.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p');
// The four bytes that open a WebM (EBML) file, then filler, 304 bytes in all. The tests use it
// both as a valid clip and as a file of the wrong kind for a logo.
const std::string kWebM = std::string("\x1a\x45\xdf\xa3", 4) + std::string(300, 'w');

// Gives a body of exactly n bytes that still starts with the PNG signature, for tests at a size
// limit. n must be at least 8, or the resize cuts into the signature.
std::string pngOf(size_t n) {
  std::string s = kPNG;
  s.resize(n, 'p');
  return s;
}

// A body that does not parse yields a default Json instead of an error, so the checks that follow
// have to notice it. Tests therefore look at the status first wherever the body would explain a
// failure.
base::Json parse(const Reply& r) {
  auto j = base::parseJSON(r.body);
  return j.ok() ? *j : base::Json();
}

// Members are destroyed in reverse order: client, HTTP server, server, managers, then the folder.
// Keep the declaration order, since the server points into store and sponsors, and both were
// opened inside dir.
struct SponsorRoutes : ::testing::Test {
  TempDir dir;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<sponsor::Manager> sponsors;
  std::unique_ptr<Server> srv;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<HttpClient> c;

  void SetUp() override {
    auto st = store::Store::Open(dir.path());
    ASSERT_TRUE(st.ok()) << st.error().message();
    store = std::move(*st);
    auto sp = sponsor::Manager::Open(dir.path() / "sponsors");
    ASSERT_TRUE(sp.ok()) << sp.error().message();
    sponsors = std::move(*sp);
    ServerDeps d = testing::serverDeps(kToken);
    // The server only borrows these two; the fixture keeps ownership through its unique_ptrs.
    d.Store = store.get();
    d.Sponsors = sponsors.get();
    srv = Server::New(std::move(d));
    HttpOptions o;
    o.address = "127.0.0.1";
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The real
    // number is known once Listen has succeeded, which is why the client is built last, from
    // http->port().
    o.port = "0";
    http = std::make_unique<HttpServer>(srv->Handler(), o);
    ASSERT_TRUE(http->Listen().ok());
    http->Start();
    c = std::make_unique<HttpClient>("127.0.0.1", http->port());
  }
  void TearDown() override {
    // The client's connection goes first, then the HTTP server stops taking requests, and after
    // that the server behind the handler closes. Closing it earlier could leave requests running
    // against a closed server.
    c.reset();
    if (http) http->Stop();
    srv->Close();
  }

  // One request over the shared client. The failure check is an EXPECT because an ASSERT cannot be
  // used in a function that returns a value; a transport error is recorded and the caller gets an
  // empty Reply, whose status then fails the caller's own check.
  Reply call(std::string_view method, std::string_view target, std::string_view body = {},
             const Fields& headers = {}) {
    auto r = c->request(method, target, body, headers);
    EXPECT_TRUE(r.ok()) << method << " " << target << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : Reply{};
  }
  // Adds a sponsor through the API and returns its id, which the reply carries beside the snapshot
  // fields. It raises the library's version, so tests that compare versions take their starting
  // value after calling it.
  std::string create(std::string_view name) {
    Reply r = call("POST", "/api/sponsors", base::dumpJSON(base::Json{{"name", name}}));
    EXPECT_EQ(r.status, 201) << r.body;
    return parse(r).value("id", "");
  }
  // A remote peer without a token, handed to the finished handler.
  Response remote(std::string method, std::string target, std::string body = {}, std::string token = {}) {
    // A client on loopback cannot appear as another machine, so the peer address is set on the
    // request itself. The handler then runs synchronously on this thread and the reply is read
    // from w, with no socket involved. A non-empty token goes into the header; an empty one leaves
    // the header out.
    Request r = Request::make(std::move(method), std::move(target), std::move(body), "192.168.1.20:50000");
    r.headers.set("Host", "192.168.1.2:8787");
    if (!token.empty()) r.headers.set("X-ZUMRA-Token", token);
    Response w;
    srv->Handler()(r).handler(r, w);
    return w;
  }
  // Lists every entry in the folder, including subfolders and files that the tests put there
  // themselves. Directory order is unspecified, so callers should rely on the count and not on
  // positions.
  std::vector<std::string> assetFiles() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(sponsors->AssetsDir())) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(SponsorRoutes, LibraryChangesAnswerTheSnapshot) {
  Reply created = call("POST", "/api/sponsors", R"({"name":"  Nhà tài trợ A  "})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.header("Content-Type"), "application/json");
  EXPECT_EQ(created.header("Cache-Control"), "no-store");
  base::Json j = parse(created);
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> keys;
  // The names are collected in the order they come and compared as a sequence, so a field that
  // moves fails the test just as a missing or extra one does.
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "serverNow", "settings", "sponsors", "player",
                                            "bannerPlaylist", "videoPlaylist", "current"}));
  std::string a = j["id"];
  // The name was sent with two spaces on each side and comes back trimmed, with its inner spaces
  // kept.
  EXPECT_EQ(j["sponsors"][0]["name"], "Nhà tài trợ A");
  std::string b = create("B");

  Reply list = call("GET", "/api/sponsors");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(parse(list)["sponsors"].size(), 2u);

  // Only the rotation time changes; the other seven settings stay.
  Reply set = call("PUT", "/api/sponsors/settings", R"({"position":"top-left"})");
  ASSERT_EQ(set.status, 200) << set.body;
  set = call("PUT", "/api/sponsors/settings", R"({"bannerSeconds":30})");
  ASSERT_EQ(set.status, 200) << set.body;
  base::Json s = parse(set)["settings"];
  EXPECT_EQ(s["bannerSeconds"], 30);
  // Set by the previous request and absent from this one, so it shows that a partial change keeps
  // earlier changes. The two values checked below were set by neither request.
  EXPECT_EQ(s["position"], "top-left");
  EXPECT_EQ(s["scalePct"], 20);
  EXPECT_EQ(s["transition"], "fade");

  // An empty change succeeds and raises the version.
  int64_t before = parse(call("GET", "/api/sponsors"))["version"];
  Reply same = call("PUT", "/api/sponsors/" + a, "{}");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(parse(same)["version"], before + 1);
  // A null name counts as a name not given: the old one stays while enabled changes in the same
  // request. Sponsor A is off from here on, which decides the playlist further down.
  Reply off = call("PUT", "/api/sponsors/" + a, R"({"name":null,"enabled":false})");
  EXPECT_EQ(parse(off)["sponsors"][0]["enabled"], false);
  EXPECT_EQ(parse(off)["sponsors"][0]["name"], "Nhà tài trợ A");

  Reply order = call("PUT", "/api/sponsors/order", base::dumpJSON(base::Json{{"ids", {b, a}}}));
  ASSERT_EQ(order.status, 200) << order.body;
  EXPECT_EQ(parse(order)["sponsors"][0]["id"], b);

  Reply play = call("POST", "/api/sponsors/play", R"({"action":"banner_start"})");
  ASSERT_EQ(play.status, 200) << play.body;
  EXPECT_EQ(parse(play)["player"]["mode"], "banner");
  // The library holds two sponsors, but A was switched off above, so the playlist has B alone.
  // Neither has a logo, and the banner still starts.
  EXPECT_EQ(parse(play)["player"]["playlist"], base::Json::array({b}));

  // A report about no clip on air changes nothing: the version stays.
  int64_t v = parse(play)["version"];
  Reply rep = call("POST", "/api/sponsors/report", R"({"type":"video_ended","generation":99,"sponsor":"s1"})");
  ASSERT_EQ(rep.status, 200) << rep.body;
  EXPECT_EQ(parse(rep)["version"], v);

  Reply del = call("DELETE", "/api/sponsors/" + b);
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(parse(del)["sponsors"].size(), 1u);
  // A is still in the library but disabled, so nothing is left to show and the player goes off.
  EXPECT_EQ(parse(del)["player"]["mode"], "off") << "the sponsor on air was deleted";
}

TEST_F(SponsorRoutes, RefusalsAndTheirTexts) {
  // The table counts on exactly one sponsor being present: the order case names that number in its
  // text, and the upload cases need an id that exists.
  std::string id = create("A");
  struct Case {
    std::string name, method, target, body;
    int status;
    std::string text;
  };
  // A body that is not the expected JSON gets 400, a well-formed value that breaks a rule gets
  // 422, and an unknown id or route gets 404. The oversized body is 9 + 16384 + 2 = 16395 bytes.
  // Its name is also far over 80 characters, so answering 400 and not 422 shows that the body
  // limit comes before the name check.
  std::vector<Case> cases = {
      {"blank name", "POST", "/api/sponsors", R"({"name":"   "})", 422,
       "invalid: tên nhà tài trợ không được để trống"},
      {"name too long", "POST", "/api/sponsors", base::dumpJSON(base::Json{{"name", std::string(81, 'x')}}), 422,
       "invalid: tên quá dài (tối đa 80 ký tự)"},
      {"not json", "POST", "/api/sponsors", "{name", 400, "bad json"},
      {"name of the wrong type", "POST", "/api/sponsors", R"({"name":5})", 400, "bad json"},
      {"not an object", "POST", "/api/sponsors", "[1]", 400, "bad json"},
      {"body over 16384", "POST", "/api/sponsors",
       R"({"name":")" + std::string(16384, 'x') + "\"}", 400, "bad json"},
      {"unknown id", "PUT", "/api/sponsors/sffff", "{}", 404, "not found: sponsor \"sffff\""},
      {"unknown id deleted", "DELETE", "/api/sponsors/s0", "", 404, "not found: sponsor \"s0\""},
      {"enabled of the wrong type", "PUT", "/api/sponsors/" + id, R"({"enabled":"yes"})", 400, "bad json"},
      {"settings out of range", "PUT", "/api/sponsors/settings", R"({"scalePct":3})", 422,
       "invalid: kích thước phải từ 5 đến 100%"},
      {"settings of the wrong type", "PUT", "/api/sponsors/settings", R"({"bannerAuto":1})", 400, "bad json"},
      {"order with a wrong count", "PUT", "/api/sponsors/order", R"({"ids":[]})", 422,
       "invalid: danh sách thứ tự phải gồm đúng 1 nhà tài trợ"},
      {"order with a number", "PUT", "/api/sponsors/order", R"({"ids":[1]})", 400, "bad json"},
      {"unknown action", "POST", "/api/sponsors/play", R"({"action":"dance"})", 422,
       "invalid: lệnh \"dance\" không hợp lệ"},
      {"video start without clips", "POST", "/api/sponsors/play", R"({"action":"video_start"})", 422,
       "invalid: chưa có nhà tài trợ nào đang bật và có video"},
      {"unknown report type", "POST", "/api/sponsors/report", R"({"type":"x","generation":1,"sponsor":"s1"})",
       422, "invalid: loại báo cáo \"x\" không hợp lệ"},
      {"report generation as text", "POST", "/api/sponsors/report", R"({"type":"video_ended","generation":"1"})",
       400, "bad json"},
      {"clip as a logo", "PUT", "/api/sponsors/" + id + "/logo", kWebM, 422,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"picture as a clip", "PUT", "/api/sponsors/" + id + "/video", kPNG, 422,
       "invalid: video: định dạng tệp không được hỗ trợ"},
      {"empty upload", "PUT", "/api/sponsors/" + id + "/logo", "", 422, "invalid: tệp rỗng"},
      {"upload for an unknown id", "PUT", "/api/sponsors/s0/logo", kPNG, 404, "not found: sponsor \"s0\""},
      {"remove for an unknown id", "DELETE", "/api/sponsors/s0/video", "", 404, "not found: sponsor \"s0\""},
      {"asset kind that is no route", "PUT", "/api/sponsors/" + id + "/sound", kPNG, 404, "404 page not found"},
  };
  // Read after the sponsor was created, so that any later difference must come from one of the
  // refused requests.
  int64_t version = parse(call("GET", "/api/sponsors"))["version"];
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Reply r = call(k.method, k.target, k.body);
    EXPECT_EQ(r.status, k.status) << r.body;
    EXPECT_EQ(r.body, k.text + "\n");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(parse(call("GET", "/api/sponsors"))["version"], version) << "a refused request changes nothing";
  // Refused uploads must leave nothing on disk either, not even a partly written file.
  EXPECT_TRUE(assetFiles().empty());
}

TEST_F(SponsorRoutes, UploadsAreStoredServedAndRemoved) {
  std::string id = create("A");
  // A clip larger than any single read, to see it stream through whole.
  std::string clip = kWebM;
  // Grows the clip to 3145745 bytes. The letters repeat every 26 bytes, and a block of a
  // power-of-two size is no multiple of 26, so blocks that are lost or out of place show up in the
  // comparison with the served body.
  for (size_t i = 0; clip.size() < 3 * 1024 * 1024 + 17; ++i) clip += char('a' + i % 26);
  Reply up = call("PUT", "/api/sponsors/" + id + "/video", clip, {{"Content-Type", "video/webm"}});
  ASSERT_EQ(up.status, 200) << up.body;
  std::string url = parse(up)["sponsors"][0]["videoUrl"];
  ASSERT_TRUE(base::startsWith(url, "/assets/sponsors/")) << url;
  std::string name = url.substr(std::string("/assets/sponsors/").size());
  EXPECT_TRUE(base::endsWith(name, ".webm"));

  Reply got = call("GET", url);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, clip);
  EXPECT_EQ(got.header("Content-Type"), "video/webm");
  EXPECT_EQ(got.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(got.header("Cache-Control"), "no-cache");
  EXPECT_FALSE(got.has("Content-Security-Policy"));

  struct Case {
    std::string name;
    Fields headers;
    int status;
    std::string body;
  };
  struct stat st {};
  // The file's own modification time anchors the conditional cases. A minute either side of it
  // keeps them clear of the one-second precision of HTTP dates and of how long the test has been
  // running.
  ASSERT_EQ(::stat((sponsors->AssetsDir() / name).c_str(), &st), 0);
  // Range ends are inclusive, so 0-3 is four bytes, and -5 means the last five. The start 99999999
  // lies beyond the clip's 3145745 bytes, so no part of the range can be served.
  std::vector<Case> cases = {
      {"first bytes", {{"Range", "bytes=0-3"}}, 206, clip.substr(0, 4)},
      {"the tail", {{"Range", "bytes=-5"}}, 206, clip.substr(clip.size() - 5)},
      {"past the end", {{"Range", "bytes=99999999-"}}, 416, ""},
      {"unchanged since", {{"If-Modified-Since", httpDate(int64_t(st.st_mtim.tv_sec) + 60)}}, 304, ""},
      {"changed since", {{"If-Modified-Since", httpDate(int64_t(st.st_mtim.tv_sec) - 60)}}, 200, clip},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Reply r = call("GET", url, {}, k.headers);
    EXPECT_EQ(r.status, k.status);
    // The text of a 416 is left open; the empty body in that row is only a filler.
    if (k.status != 416) {
      EXPECT_EQ(r.body, k.body);
    }
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(call("GET", url, {}, {{"Range", "bytes=0-3"}}).header("Content-Range"),
            "bytes 0-3/" + std::to_string(clip.size()));

  // Only stored names, whole, and only from the assets folder.
  std::string upper = base::toUpper(name.substr(0, 16)) + name.substr(16);
  // Each of these three exists on disk, so a 404 cannot come from a missing file: a folder under a
  // name that fits a picture, a clip outside the assets folder, and a file with an extension that
  // is not served.
  fs::create_directories(sponsors->AssetsDir() / "0123456789abcdef.png");
  std::ofstream(dir.path() / "sponsors" / "0123456789abcdef.webm") << "outside";
  std::ofstream(sponsors->AssetsDir() / "0123456789abcdef.txt") << "text";
  // The %2F and %2E forms decode to a slash and a dot, so they test whether a name can climb out
  // of the folder after decoding. The others vary a real name by letter case or by one extra
  // character at either end, and the last gives no name at all.
  for (std::string bad : std::vector<std::string>{"/assets/sponsors/" + upper, "/assets/sponsors/0123456789abcdef.txt",
                          "/assets/sponsors/..%2F0123456789abcdef.webm", "/assets/sponsors/%2E%2E%2Flibrary.json",
                          "/assets/sponsors/0123456789abcdef.png", "/assets/sponsors/" + name + "x",
                          "/assets/sponsors/x" + name, "/assets/sponsors/"}) {
    SCOPED_TRACE(bad);
    Reply r = call("GET", bad);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
  }

  // Replacing and removing free the old files.
  Reply logo = call("PUT", "/api/sponsors/" + id + "/logo", kPNG);
  ASSERT_EQ(logo.status, 200) << logo.body;
  EXPECT_EQ(call("GET", std::string(parse(logo)["sponsors"][0]["logoUrl"])).header("Content-Type"), "image/png");
  Reply gone = call("DELETE", "/api/sponsors/" + id + "/video");
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(parse(gone)["sponsors"][0]["videoUrl"], "");
  // The address served the clip earlier in this test, so the 404 now comes from the removal.
  EXPECT_EQ(call("GET", url).status, 404);
  EXPECT_EQ(assetFiles().size(), 3u) << "the logo, the folder and the text file the test made";
}

// What a real client sees when an upload is refused while it is still
// sending, or before it sends.
TEST_F(SponsorRoutes, OverLimitUploadsAre413AndTheConnectionEndsCleanly) {
  std::string id = create("A");
  // Ends after the Host line, without the blank line that closes a header block. Each use must add
  // its own length or encoding header and then the empty line.
  const std::string head = "PUT /api/sponsors/" + id + "/logo HTTP/1.1\r\nHost: 127.0.0.1\r\n";

  {
    SCOPED_TRACE("9 MiB declared, with Expect: no 100 Continue, 413, close");
    // 9437184 is 9 MiB, one more than the 8388608 bytes a logo may have. No body byte is sent, so
    // the refusal has to rest on the declared length alone.
    ASSERT_TRUE(c->sendRaw(head + "Content-Length: 9437184\r\nExpect: 100-continue\r\n\r\n").ok());
    auto r = c->readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "tệp quá lớn\n");
    // An interim reply would have invited the client to send a body that is going to be refused.
    EXPECT_TRUE(r->interim.empty());
    EXPECT_EQ(base::toLower(r->header("Connection")), "close");
    EXPECT_TRUE(c->closedWithin(std::chrono::seconds(5)));
    // Ends this connection so that the next block starts on a fresh one, with no leftover bytes
    // from this exchange.
    c->close();
  }
  {
    SCOPED_TRACE("9 MiB declared, the client already sending: it still reads the 413");
    // Sends 196608 bytes of the promised 9 MiB. A server that closes a socket with unread input
    // can cause a TCP reset, which may destroy the reply before the client reads it; this block
    // requires the 413 to arrive all the same.
    ASSERT_TRUE(c->sendRaw(head + "Content-Length: 9437184\r\n\r\n" + pngOf(192 * 1024)).ok());
    auto r = c->readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "tệp quá lớn\n");
    EXPECT_EQ(base::toLower(r->header("Connection")), "close");
    c->close();
  }
  {
    SCOPED_TRACE("an unknown id with Expect: 404 before any byte is asked for");
    ASSERT_TRUE(c->sendRaw("PUT /api/sponsors/s0/video HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n"
                           "Expect: 100-continue\r\n\r\n")
                    .ok());
    auto r = c->readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(r->interim.empty());
    c->close();
  }
  {
    SCOPED_TRACE("a fitting upload with Expect: 100 Continue, then the body is read and stored");
    ASSERT_TRUE(c->sendRaw(head + "Content-Length: " + std::to_string(kPNG.size()) +
                           "\r\nExpect: 100-continue\r\n\r\n")
                    .ok());
    // Reads what has arrived before any body byte is sent. The exact match shows that the interim
    // reply came alone, with no final status behind it.
    auto interim = c->readAvailable(std::chrono::seconds(5));
    ASSERT_TRUE(interim.ok());
    EXPECT_EQ(*interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c->sendRaw(kPNG).ok());
    auto r = c->readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 200) << r->body;
    c->close();
  }
  {
    SCOPED_TRACE("a length within the request's limit but over the kind's: the saver refuses it");
    Reply r = call("PUT", "/api/sponsors/" + id + "/logo", pngOf(8388608 + 1));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "tệp quá lớn\n");
    Reply ok = call("PUT", "/api/sponsors/" + id + "/logo", pngOf(8388608));
    EXPECT_EQ(ok.status, 200) << "exactly the limit is stored";
  }
  // Sends a body without a declared length, in pieces of 65536 bytes, each written as its size in
  // hex, a line break, the data and a line break, with a zero-size piece to end. 100000 bytes
  // become pieces of 10000 and 86a0 in hex. The whole request is written before the reply is read,
  // and the connection is closed afterwards.
  auto chunked = [&](const std::string& body) {
    std::string req = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t off = 0; off < body.size(); off += 65536) {
      std::string part = body.substr(off, 65536);
      char size[32];
      snprintf(size, sizeof size, "%zx\r\n", part.size());
      req += size + part + "\r\n";
    }
    req += "0\r\n\r\n";
    EXPECT_TRUE(c->sendRaw(req).ok());
    auto r = c->readReply(std::chrono::seconds(10));
    c->close();
    return r.ok() ? *r : Reply{};
  };
  {
    SCOPED_TRACE("chunked uploads are counted the same way");
    Reply small = chunked(pngOf(100000));
    EXPECT_EQ(small.status, 200) << small.body;
    // 8393728 bytes. With no length in the headers, the excess can be found only by counting what
    // arrives.
    Reply big = chunked(pngOf(8388608 + 4096 + 1024));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body, "tệp quá lớn\n");
  }
  // Three uploads succeeded above, of 208, 8388608 and 100000 bytes, all for the same logo. Each
  // replaced the one before, and the refused ones left nothing.
  std::vector<std::string> files = assetFiles();
  EXPECT_EQ(files.size(), 1u) << "only the last stored logo; no temporary file is left";
}

TEST_F(SponsorRoutes, ControlRoutesRefuseARemotePeerWithoutTheToken) {
  // The loopback client gives no token here and is still allowed, unlike the remote peer below.
  std::string id = create("A");
  struct Case {
    std::string method, target, body;
  };
  // Each row is a request that would be understood if it were allowed, so the 401 stems from the
  // peer and not from the content. Deleting the sponsor comes last because the rows before it use
  // its id.
  std::vector<Case> control = {
      {"POST", "/api/sponsors", R"({"name":"B"})"},
      {"PUT", "/api/sponsors/settings", R"({"scalePct":30})"},
      {"PUT", "/api/sponsors/order", base::dumpJSON(base::Json{{"ids", {id}}})},
      {"POST", "/api/sponsors/play", R"({"action":"banner_start"})"},
      {"POST", "/api/sponsors/report", R"({"type":"video_ended","generation":1,"sponsor":"s1"})"},
      {"PUT", "/api/sponsors/" + id, R"({"name":"C"})"},
      {"PUT", "/api/sponsors/" + id + "/logo", kPNG},
      {"PUT", "/api/sponsors/" + id + "/video", kWebM},
      {"DELETE", "/api/sponsors/" + id + "/logo", ""},
      {"DELETE", "/api/sponsors/" + id + "/video", ""},
      {"DELETE", "/api/sponsors/" + id, ""},
  };
  int64_t version = sponsors->Snapshot().version;
  for (const auto& k : control) {
    SCOPED_TRACE(k.method + " " + k.target);
    Response w = remote(k.method, k.target, k.body);
    EXPECT_EQ(w.status(), 401);
    EXPECT_EQ(w.body(), "unauthorized\n");
    EXPECT_EQ(remote(k.method, k.target, k.body, "a1b2c3d4e5f6").status(), 401) << "the scorer token is no control";
  }
  // Checked before the play request at the end, which is allowed and does act on the player.
  EXPECT_EQ(sponsors->Snapshot().version, version);
  // The open routes and the control token.
  EXPECT_EQ(remote("GET", "/api/sponsors").status(), 200);
  EXPECT_EQ(remote("POST", "/api/sponsors/play", R"({"action":"banner_start"})", kToken).status(), 200);
}

TEST_F(SponsorRoutes, TheStreamStartsWithTheSnapshotAndCarriesEachChange) {
  StreamReader s(http->port());
  ASSERT_TRUE(s.open("/api/sponsors/events").ok());
  auto head = s.head();
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
  auto event = [&] {
    auto e = s.event();
    EXPECT_TRUE(e.ok()) << e.error().message();
    return e.ok() ? *e : base::Json();
  };
  // Waiting for the first event makes sure the stream is attached before the sponsor is created.
  // Otherwise the change could already be part of the opening snapshot, and version 0 would not be
  // seen.
  base::Json first = event();
  EXPECT_EQ(first["version"], 0);
  EXPECT_TRUE(first["sponsors"].empty());
  create("A");
  base::Json second = event();
  EXPECT_EQ(second["version"], 1);
  EXPECT_EQ(second["sponsors"][0]["name"], "A");
}

}  // namespace
}  // namespace quarro::server
