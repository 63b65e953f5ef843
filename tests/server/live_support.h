#pragma once
// A real control server on a loopback port with a fresh data folder, and an
// event-stream reader, for the tests of the live routes and the benchmarks.
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/queue.h"
#include "dock/global_keys.h"
#include "graphics/graphics.h"
#include "server/features.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/server.h"
#include "server/test_support.h"
#include "store/store.h"
#include "tournament/manager.h"

namespace quarro::testing {

inline const std::string kLiveToken = "0123456789abcdef0123456789abcdef";
inline const std::string kLiveScorer = "a1b2c3d4e5f6";

// Waits until pred holds, at most limit; the last look decides.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// An OBS link that only reports and counts its subscribers.
class FakeLink : public server::OBSLink {
 public:
  server::OBSStatus status{"connected", "Đã kết nối OBS.", "5.4.2", true, 1700000000000};
  base::Publisher<server::OBSStatus> pub{8};
  int syncs = 0;
  server::OBSStatus Snapshot() override { return status; }
  base::Subscription<server::OBSStatus> Subscribe() override { return pub.subscribe(); }
  void Reload() override {}
  void Sync() override { ++syncs; }
};

struct LiveServer {
  TempDir dir;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<tournament::Manager> tournaments;
  std::unique_ptr<graphics::Manager> graphics;
  dock::GlobalKeys globalKeys;
  // What make() gives the server; a test adds its own before build().
  server::ServerDeps deps;
  std::unique_ptr<server::Server> srv;
  std::unique_ptr<server::HttpServer> http;

  // Makes the managers; start() makes the server from deps.
  void make() {
    store = std::move(store::Store::Open(dir.path()).value());
    int n = 0;
    auto ids = [n]() mutable { return "t" + std::to_string(++n); };
    tournaments = std::move(tournament::Manager::Open(dir.path() / "tournaments", base::wallClock(), ids).value());
    store->SetObserver(tournaments.get());
    graphics = graphics::Manager::New();
    deps.Store = store.get();
    deps.Tournaments = tournaments.get();
    deps.Graphics = graphics.get();
    deps.GlobalKeys = &globalKeys;
    deps.Token = kLiveToken;
    deps.ScorerToken = kLiveScorer;
    deps.ScorerTokenFile = (dir.path() / "scorer-token").string();
    deps.Port = "8787";
  }
  // The server of deps, made once.
  server::Server& build() {
    if (!srv) srv = server::Server::New(deps);
    return *srv;
  }
  void start() {
    build();
    server::HttpOptions o;
    o.address = "127.0.0.1";
    o.port = "0";
    http = std::make_unique<server::HttpServer>(srv->Handler(), o);
    auto st = http->Listen();
    if (!st) abort();
    http->Start();
  }
  int port() const { return http->port(); }
  void stop() {
    if (http) http->Stop();
    http.reset();
    if (srv) srv->Close();
  }
  ~LiveServer() { stop(); }
};

// One event-stream request, read event by event.
class StreamReader {
 public:
  explicit StreamReader(int port) : c_("127.0.0.1", port) {}
  // Sends the request; with small set, the socket's receive buffer is made
  // tiny first (a client that stalls fills it at once).
  base::Status open(const std::string& path, bool small = false) {
    if (auto st = c_.connect(); !st) return st;
    if (small) {
      int sz = 2048;
      setsockopt(c_.fd(), SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    }
    return c_.sendRaw("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  base::Result<Reply> head() { return c_.readHead(); }
  // The next raw frame ("data: ...\n\n" or ": ping\n\n").
  base::Result<std::string> frame(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t end = buf_.find("\n\n");
      if (end != std::string::npos) {
        std::string f = buf_.substr(0, end + 2);
        buf_.erase(0, end + 2);
        return f;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return base::Error::make(base::ErrIO, "no event in time");
      auto chunk = c_.readChunk(left);
      if (!chunk.ok()) return chunk.error();
      if (chunk->empty()) return base::Error::make(base::ErrIO, "stream ended");
      buf_ += *chunk;
    }
  }
  // The next event's JSON (pings skipped).
  base::Result<base::Json> event(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    for (;;) {
      auto f = frame(timeout);
      if (!f.ok()) return f.error();
      if (f->rfind("data: ", 0) != 0) continue;
      return base::parseJSON(std::string_view(*f).substr(6, f->size() - 8));
    }
  }
  // Goes away: closed normally, or reset as by a killed process.
  void close(bool reset = false) {
    if (reset && c_.fd() >= 0) {
      linger l{1, 0};
      setsockopt(c_.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    c_.close();
  }
  HttpClient& client() { return c_; }

 private:
  HttpClient c_;
  std::string buf_;
};

}  // namespace quarro::testing
