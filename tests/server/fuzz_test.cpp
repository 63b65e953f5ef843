// Random, truncated and oversized requests over real sockets: afterwards the
// server still answers and no file in its data folder changed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <map>
#include <random>

#include "appsettings/settings.h"
#include "base/files.h"
#include "base/json.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/reply.h"
#include "server/server.h"
#include "server/test_support.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Maps each regular file's path to its bytes and its modification time in nanoseconds. Both are
// compared, so a file rewritten with identical bytes still counts as changed through its time, and
// added or removed files show up as differing keys.
std::map<std::string, std::pair<std::string, int64_t>> snapshotFiles(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[e.path().string()] = {*base::readFile(e.path()), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST(Fuzz, RandomRequestsLeaveTheServerAnsweringAndFilesUntouched) {
  testing::TempDir dir;
  auto token = LoadToken(dir.path().string());
  auto scorer = LoadScorerToken(dir.path().string());
  ASSERT_TRUE(token.ok() && scorer.ok());
  auto settings = appsettings::Store::Open(dir.path());
  ASSERT_TRUE(settings.ok());
  ASSERT_TRUE((*settings)->Update([](appsettings::Settings&) {}).status.ok());
  ServerDeps deps;
  deps.App.Settings = settings->get();
  deps.Token = *token;
  deps.ScorerToken = *scorer;
  deps.ScorerTokenFile = (dir.path() / "scorer-token").string();
  deps.Port = "0";
  auto srv = Server::New(std::move(deps));
  Service frame = srv->Handler();
  Access access(*token, *scorer);
  // When decode returns false this handler writes nothing more; otherwise the parsed JSON is
  // echoed, which lets the end of the test compare a body. The limit passed to decode is 4096
  // bytes.
  Handler decodeRoute = access.requireControl([](Request& r, Response& w) {
    base::Json j;
    if (decode(w, r, 4096, j)) writeJSON(w, 200, j);
  });
  // Catches /decode before the server's own routing, so that request bodies reach the JSON
  // decoder; other paths go on to the real handler.
  Service svc = [frame, decodeRoute](Request& r) -> Target {
    if (r.path == "/decode") return Target{decodeRoute, Run::Worker};
    return frame(r);
  };
  // Taken once the tokens and settings are set up and before the port opens, so differences found
  // later arose while requests were being served. The minimum of three files keeps the final
  // comparison from passing on an empty folder.
  auto before = snapshotFiles(dir.path());
  ASSERT_GE(before.size(), 3u);

  HttpOptions opts;
  opts.address = "127.0.0.1";
  opts.port = "0";
  opts.idleTimeout = 500ms;
  opts.drainTimeout = 300ms;
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();

  // The fixed seed gives the same sequence of numbers on each run, so a failing iteration named by
  // SCOPED_TRACE can be run again.
  std::mt19937 rng(20261231);
  // Yields 0 to n-1, so n must be above zero.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
  };
  const std::vector<std::string> valid = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /index.html?token=x HTTP/1.1\r\nHost: localhost\r\n\r\n",
      "POST /decode HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
      "POST /decode HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
      "PUT /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil\r\nContent-Length: 2\r\n\r\n{}",
      "HEAD /control.html HTTP/1.0\r\n\r\n",
      "GET /assets/../../token HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
  };
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("iteration " + std::to_string(i));
    testing::HttpClient c("127.0.0.1", http.port());
    ASSERT_TRUE(c.connect().ok());
    std::string req;
    // Decides only whether the test half-closes and waits briefly for an answer; no reply is
    // asserted inside the loop.
    bool expectReply = true;
    switch (pick(8)) {
      case 0:
        req = bytes(1 + rng() % 2000);
        break;
      case 1:  // a valid request cut short
        req = valid[size_t(pick(int(valid.size())))];
        // The new length is 0 to size-1, so at least one byte is lost and the request may even be
        // empty.
        req.resize(rng() % req.size());
        expectReply = false;
        break;
      case 2:  // a body shorter than declared
        // Declares 10 to 5009 bytes and sends 0 to 9, so the body is short by at least one.
        req = "POST /decode HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(10 + rng() % 5000) +
              "\r\n\r\n" + bytes(rng() % 10);
        expectReply = false;
        break;
      case 3:
        req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(10000 + rng() % 30000, 'a') + "\r\n\r\n";
        break;
      case 4:
        req = "POST /decode HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999999\r\n\r\n" + bytes(100);
        break;
      case 5:  // chunk sizes out of nowhere
        req = "POST /decode HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + bytes(rng() % 64) +
              "\r\n" + bytes(rng() % 300);
        expectReply = false;
        break;
      case 6: {  // a valid request with a few bytes flipped
        req = valid[size_t(pick(int(valid.size())))];
        // The bound is drawn again on each pass, yet k = 0 always passes and k = 4 never does, so
        // one to four bytes are overwritten. By the same reasoning the default case joins one to
        // five requests.
        for (int k = 0; k < 1 + pick(4); ++k) req[rng() % req.size()] = char(rng());
        break;
      }
      default:  // several requests at once
        for (int k = 0; k < 1 + pick(5); ++k) req += valid[size_t(pick(int(valid.size())))];
        break;
    }
    (void)c.sendRaw(req);
    // Closing just the sending side tells the server that no more input comes while its answer can
    // still be read.
    if (expectReply) {
      ::shutdown(c.fd(), SHUT_WR);
      (void)c.readAvailable(300ms);
    }
    // The cut-short cases get here without a wait, so the server sees the client vanish in the
    // middle of a request.
    c.close();
  }

  testing::HttpClient c("127.0.0.1", http.port());
  auto page = c.get("/");
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->status, 200);
  auto body = c.post("/decode", "{\"ok\":true}");
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->status, 200);
  EXPECT_EQ(body->body, "{\"ok\":true}\n");
  // Stopping comes before the second snapshot, so the folder is compared after serving has ended.
  http.Stop();
  EXPECT_EQ(snapshotFiles(dir.path()), before);
}

}  // namespace
}  // namespace quarro::server
