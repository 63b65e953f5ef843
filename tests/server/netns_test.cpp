// End to end with a real remote peer: the server and its clients run in a
// network namespace this test makes, where a veth pair gives a
// non-loopback address. Nothing leaves the namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "appsettings/settings.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/reply.h"
#include "server/server.h"
#include "server/stream.h"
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

using namespace std::chrono_literals;

// What the tests' own process may open: both ends of every connection live
// here.
void raiseDescriptorLimit(rlim_t want) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rl.rlim_cur = std::min(std::max(rl.rlim_cur, want), rl.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &rl);
}

size_t threadCount() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

// A connection from a given source address, with bytes sent and nothing read.
int connectFrom(const std::string& from, const std::string& to, int port, std::string_view send) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(uint16_t(port));
  ::inet_pton(AF_INET, to.c_str(), &dst.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 ||
      ::send(fd, send.data(), send.size(), MSG_NOSIGNAL) != ssize_t(send.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What came back within the time: the first bytes of an answer, "closed"
// when the connection was closed without one, "" when nothing came yet.
std::string firstBytes(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, int(within.count())) <= 0) return {};
  char buf[64];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n > 0 ? std::string(buf, size_t(n)) : std::string("closed");
}

// What the console gets from loopback while another machine does its worst:
// the time of one worker-served request.
std::chrono::microseconds timeLoopback(int port, const std::string& target, base::Result<testing::Reply>* out) {
  testing::HttpClient console("127.0.0.1", port);
  auto t0 = std::chrono::steady_clock::now();
  *out = console.get(target);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// A loopback answer must not wait for the remote load. The goal (a few
// milliseconds) is the benchmark's; this bound only tells "answered at once"
// from "starved until a timeout", which is what happened before, on a
// machine shared with other builds and tests.
constexpr auto kNotStarved = 1s;

TEST_F(Netns, GateSeesTheRealPeer) {
  testing::TempDir dir;
  auto settings = appsettings::Store::Open(dir.path());
  ASSERT_TRUE(settings.ok());
  ASSERT_TRUE((*settings)->Update([](appsettings::Settings& s) { s.phoneControl = false; }).status.ok());
  const std::string token = "0123456789abcdef0123456789abcdef";
  ServerDeps deps;
  deps.App.Settings = settings->get();
  deps.Token = token;
  deps.Port = "0";
  auto srv = Server::New(std::move(deps));
  Service frame = srv->Handler();
  Access access(token, "");
  Handler guarded = access.requireControl([](Request& r, Response& w) { writeJSON(w, 200, base::Json::object()); });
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

// One machine cannot take the program's connections from everybody else:
// it holds its share of event streams or of keep-alive connections, the
// rest are closed as they come, and the console still gets in at once.
TEST_F(Netns, OnePeerHoldsItsShareOfConnections) {
  raiseDescriptorLimit(16384);
  Service svc = [](Request& r) -> Target {
    if (r.path == "/api/events")
      return Target{[](Request&, Response& w) { streamEvents(w, "{}", nullptr); }, Run::Worker};
    if (r.path == "/api/command") return Target{[](Request&, Response& w) { w.write("{}"); }, Run::Worker};
    return Target{[](Request&, Response& w) { w.write("ok"); }, Run::Inline};
  };
  InNamespace ns(name_);
  ASSERT_TRUE(ns.ok());
  HttpOptions opts;
  opts.port = "0";
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();

  struct Case {
    std::string name;
    std::string request;
    std::string served;  // how an answer the peer got begins
  };
  std::vector<Case> cases = {
      {"event streams", "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
      {"keep-alive connections after one GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> fds;
    for (int i = 0; i < 3000; ++i) {
      int fd = connectFrom(kRemoteIP, kRemoteIP, http.port(), c.request);
      if (fd >= 0) fds.push_back(fd);
    }
    int served = 0;
    for (int fd : fds)
      if (firstBytes(fd, 2s).rfind(c.served, 0) == 0) ++served;
    EXPECT_EQ(served, opts.connectionsPerPeer);

    base::Result<testing::Reply> r = base::Error::make(base::ErrIO, "not asked");
    auto took = timeLoopback(http.port(), "/api/command", &r);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->body, "{}");
    EXPECT_LT(took, kNotStarved);
    std::printf("%s: %d of 3000 served, a loopback command took %lld us\n", c.name.c_str(), served,
                static_cast<long long>(took.count()));
    for (int fd : fds) ::close(fd);
    for (int i = 0; i < 500 && http.connections() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(http.connections(), 0u);
  }
  http.Stop();
}

// Bodies that dribble in hold handler threads. One machine holds at most its
// share of them; many machines together hold at most the pool's ceiling,
// the rest waiting in turn, so the process never runs out of threads and a
// loopback request never waits behind them.
TEST_F(Netns, DribbledBodiesHoldBoundedThreads) {
  raiseDescriptorLimit(16384);
  constexpr int kPeers = 80;
  for (int i = 0; i < kPeers; ++i)
    ASSERT_EQ(run("ip -n " + name_ + " addr add 10.203.77." + std::to_string(10 + i) + "/24 dev q0"), 0);
  Service svc = [](Request& r) -> Target {
    if (r.path == "/upload")
      return Target{[](Request& q, Response& w) {
                      auto b = q.readBody(1 << 20);
                      w.write(b ? std::string("read") : b.error().message());
                    },
                    Run::Worker};
    return Target{[](Request&, Response& w) { w.write("{}"); }, Run::Worker};
  };
  InNamespace ns(name_);
  ASSERT_TRUE(ns.ok());
  HttpOptions opts;
  opts.port = "0";
  opts.bodyTimeout = 30s;
  opts.handlerCeiling = 32;
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();
  // The limit a phone met before: every dribbled body had a thread of its own.
  constexpr size_t kProcessLimit = 400;
  size_t before = threadCount();
  const std::string upload = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nxx";

  {
    SCOPED_TRACE("one peer");
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) fds.push_back(connectFrom(kRemoteIP, kRemoteIP, http.port(), upload));
    int waiting = 0, refused = 0;
    for (int fd : fds) {
      ASSERT_GE(fd, 0);
      std::string got = firstBytes(fd, 300ms);
      if (got.empty()) {
        ++waiting;
      } else {
        ++refused;
        EXPECT_TRUE(got == "closed" || got.rfind("HTTP/1.1 503", 0) == 0) << got;
      }
    }
    EXPECT_EQ(waiting, opts.bodiesPerPeer);
    EXPECT_EQ(refused, 40 - opts.bodiesPerPeer);
    for (int fd : fds) ::close(fd);
    for (int i = 0; i < 500 && http.connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  }

  std::vector<int> fds;
  for (int i = 0; i < 1000; ++i) {
    std::string from = "10.203.77." + std::to_string(10 + i % kPeers);
    int fd = connectFrom(from, kRemoteIP, http.port(), upload);
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  for (int i = 0; i < 100 && http.connections() < 1000; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(http.connections(), 1000u);
  std::this_thread::sleep_for(300ms);
  size_t during = threadCount();
  EXPECT_LE(during, before + opts.handlerCeiling + 4);
  EXPECT_LT(during, kProcessLimit);

  base::Result<testing::Reply> r = base::Error::make(base::ErrIO, "not asked");
  auto took = timeLoopback(http.port(), "/api/state", &r);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "{}");
  EXPECT_LT(took, kNotStarved);
  std::printf("1000 dribbled bodies from %d peers: %zu threads, a loopback GET took %lld us\n", kPeers, during,
              static_cast<long long>(took.count()));
  for (int fd : fds) ::close(fd);
  http.Stop();
}

// Remote peers together may not take the descriptors loopback needs: past
// the reserve their connections are closed, a loopback one still gets in.
TEST_F(Netns, LoopbackKeepsItsDescriptors) {
  Service svc = [](Request&) -> Target {
    return Target{[](Request&, Response& w) { w.write("ok"); }, Run::Inline};
  };
  InNamespace ns(name_);
  ASSERT_TRUE(ns.ok());
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(run("ip -n " + name_ + " addr add 10.203.77." + std::to_string(10 + i) + "/24 dev q0"), 0);
  HttpOptions opts;
  opts.port = "0";
  // A small table, as though the process were near its limit; both ends of
  // each connection take a descriptor of this process.
  int open = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  opts.descriptorLimit = open + 400;
  HttpServer http(svc, opts);
  ASSERT_TRUE(http.Listen().ok());
  http.Start();
  std::vector<int> fds;
  int served = 0;
  for (int i = 0; i < 400; ++i) {
    int fd = connectFrom("10.203.77." + std::to_string(10 + i % 4), kRemoteIP, http.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    if (fd < 0) continue;
    fds.push_back(fd);
    if (firstBytes(fd, 2s).rfind("HTTP/1.1 200", 0) == 0) ++served;
  }
  EXPECT_GT(served, 0);
  EXPECT_LT(served, 400);
  std::vector<std::unique_ptr<testing::HttpClient>> locals;
  for (int i = 0; i < 20; ++i) {
    locals.push_back(std::make_unique<testing::HttpClient>("127.0.0.1", http.port()));
    auto r = locals.back()->get("/");
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().message();
    EXPECT_EQ(r->body, "ok");
  }
  std::printf("remote connections served with a table of %d: %d of 400\n", opts.descriptorLimit, served);
  for (int fd : fds) ::close(fd);
  http.Stop();
}

}  // namespace
}  // namespace quarro::server
