// End to end with a real remote peer: the server and its clients run in a
// network namespace this test makes, where a veth pair gives a
// non-loopback address. Nothing leaves the namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "appsettings/settings.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/reply.h"
#include "server/server.h"
#include "server/test_support.h"

namespace quarro::server {
namespace {

const std::string kRemoteIP = "10.203.77.1";

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Moves the calling thread into the namespace; sockets made meanwhile stay there.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name) {
    orig_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = orig_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
  }
  ~InNamespace() {
    if (orig_ >= 0) {
      ::setns(orig_, CLONE_NEWNET);
      ::close(orig_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int orig_ = -1;
  bool ok_ = false;
};

class Netns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    name_ = "quarro-test-" + std::to_string(::getpid());
    if (run("ip netns add " + name_) != 0) GTEST_SKIP() << "ip netns add is not permitted here";
    made_ = true;
    ASSERT_EQ(run("ip -n " + name_ + " link set lo up"), 0);
    ASSERT_EQ(run("ip -n " + name_ + " link add q0 type veth peer name q1"), 0);
    ASSERT_EQ(run("ip -n " + name_ + " addr add " + kRemoteIP + "/24 dev q0"), 0);
    ASSERT_EQ(run("ip -n " + name_ + " link set q0 up"), 0);
    ASSERT_EQ(run("ip -n " + name_ + " link set q1 up"), 0);
  }
  void TearDown() override {
    if (made_) run("ip netns del " + name_);
  }
  std::string name_;
  bool made_ = false;
};

TEST_F(Netns, GateSeesTheRealPeer) {
  testing::TempDir dir;
  auto settings = appsettings::Store::Open(dir.path());
  ASSERT_TRUE(settings.ok());
  ASSERT_TRUE((*settings)->Update([](appsettings::Settings& s) { s.phoneControl = false; }).status.ok());
  const std::string token = "0123456789abcdef0123456789abcdef";
  auto srv = Server::New(nullptr, nullptr, nullptr, nullptr, token, "", "0");
  AppDeps app;
  app.Settings = settings->get();
  srv->SetApp(app);
  Service frame = srv->Handler();
  Handler guarded = srv->requireControl([](Request& r, Response& w) { writeJSON(w, 200, base::Json::object()); });
  Service svc = [frame, guarded](Request& r) -> Target {
    if (r.path == "/peer") return Target{[](Request& q, Response& w) { w.write(q.remoteAddr); }, Run::Inline};
    if (r.path == "/guarded") return Target{guarded, Run::Worker};
    return frame(r);
  };

  InNamespace ns(name_);
  ASSERT_TRUE(ns.ok());
  HttpOptions opts;  // every interface, dual-stack where IPv6 is there
  opts.port = "0";
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();

  testing::HttpClient remote(kRemoteIP, http.port());
  testing::HttpClient local4("127.0.0.1", http.port());
  auto peer = remote.get("/peer");
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  EXPECT_NE(peer->body.find(kRemoteIP), std::string::npos);
  auto peer4 = local4.get("/peer");
  ASSERT_TRUE(peer4.ok());
  // A dual-stack socket reports an IPv4 client as a mapped address.
  EXPECT_TRUE(peer4->body.rfind("127.0.0.1:", 0) == 0 || peer4->body.rfind("[::ffff:127.0.0.1]:", 0) == 0)
      << peer4->body;

  struct Case {
    std::string name;
    testing::HttpClient* client;
    std::string target;
    testing::Fields headers;
    int status;
  };
  std::vector<Case> off = {
      {"remote page refused", &remote, "/", {}, 403},
      {"remote 404 refused", &remote, "/nothing", {}, 403},
      {"forwarded-for ignored", &remote, "/", {{"X-Forwarded-For", "127.0.0.1"}}, 403},
      {"loopback page", &local4, "/", {}, 200},
  };
  for (auto& c : off) {
    SCOPED_TRACE(c.name);
    auto r = c.client->get(c.target, c.headers);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("Cache-Control"), "no-store");
  }
  testing::HttpClient local6("::1", http.port());
  if (local6.connect().ok()) {
    auto r = local6.get("/");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 200);
  }

  ASSERT_TRUE((*settings)->Update([](appsettings::Settings& s) { s.phoneControl = true; }).status.ok());
  std::vector<Case> on = {
      {"remote page", &remote, "/", {}, 200},
      {"remote 404", &remote, "/nothing", {}, 404},
  };
  for (auto& c : on) {
    SCOPED_TRACE(c.name);
    auto r = c.client->get(c.target, c.headers);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, c.status);
  }
  auto denied = remote.post("/guarded", "{}");
  ASSERT_TRUE(denied.ok());
  EXPECT_EQ(denied->status, 401);
  testing::HttpClient remote2(kRemoteIP, http.port());
  auto allowed = remote2.post("/guarded", "{}", {{"X-ZUMRA-Token", token}});
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(allowed->status, 200);
  http.Stop();
}

// Another machine cannot use up the server's descriptors with connections
// that never send a request: past its share they are closed as they come,
// while loopback clients and that machine's finished requests go on.
TEST_F(Netns, HalfOpenConnectionsOfOnePeerAreCapped) {
  Service svc = [](Request&) -> Target {
    return Target{[](Request&, Response& w) { w.write("ok"); }, Run::Inline};
  };
  InNamespace ns(name_);
  ASSERT_TRUE(ns.ok());
  HttpOptions opts;
  opts.port = "0";
  opts.pendingPerPeer = 16;
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();

  std::vector<std::unique_ptr<testing::HttpClient>> held;
  for (int i = 0; i < 200; ++i) {
    held.push_back(std::make_unique<testing::HttpClient>(kRemoteIP, http.port()));
    ASSERT_TRUE(held.back()->connect().ok());
  }
  int closed = 0;
  testing::HttpClient* open = nullptr;
  for (auto& c : held) {
    if (c->closedWithin(std::chrono::milliseconds(20))) {
      ++closed;
    } else if (!open) {
      open = c.get();
    }
  }
  EXPECT_EQ(closed, 200 - 16);
  for (int i = 0; i < 200; ++i) {
    held.push_back(std::make_unique<testing::HttpClient>("127.0.0.1", http.port()));
    ASSERT_TRUE(held.back()->connect().ok());
    EXPECT_FALSE(held.back()->closedWithin(std::chrono::milliseconds(0)));  // never capped
  }
  testing::HttpClient console("127.0.0.1", http.port());
  auto t0 = std::chrono::steady_clock::now();
  auto r = console.get("/");
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "ok");
  std::printf("loopback request with 16 remote half-open connections and 200 refused: %lld us\n",
              static_cast<long long>(took.count()));

  // A held connection that sends its request is served, and frees its place.
  ASSERT_NE(open, nullptr);
  auto served = open->get("/");
  ASSERT_TRUE(served.ok()) << served.error().message();
  EXPECT_EQ(served->body, "ok");
  testing::HttpClient again(kRemoteIP, http.port());
  ASSERT_TRUE(again.connect().ok());
  EXPECT_FALSE(again.closedWithin(std::chrono::milliseconds(200)));
  auto fresh = again.get("/");
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  held.clear();
  http.Stop();
}

}  // namespace
}  // namespace quarro::server
