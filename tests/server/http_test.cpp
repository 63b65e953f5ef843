// The HTTP server over real loopback sockets: keep-alive, body limits read
// only when a route asks, 100-continue, replies that close, header limits,
// idle time-outs, and handlers that stream or block without holding up
// other connections.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/reply.h"
#include "server/routes.h"
#include "server/server.h"
#include "server/stream.h"
#include "server/test_support.h"
#include "server/webfolder.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;

const std::string kToken = "0123456789abcdef0123456789abcdef";

// A one-shot gate a test opens when it is ready.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, d, [&] { return open; });
  }
};

// A feed the test fills by hand; notes when the connection lets it go.
struct HandFeed : Feed {
  std::mutex mu;
  std::deque<std::string> items;
  std::function<void()> wake;
  // Points at a counter in the fixture, which must outlive the feed because the destructor still
  // adds to it.
  std::atomic<int>* released;
  explicit HandFeed(std::atomic<int>* r) : released(r) {}
  ~HandFeed() override { released->fetch_add(1); }
  // An empty queue gives nullopt, which means nothing to send for now and not the end of the
  // stream. The string is moved into a shared buffer, so an item is handed out once and its bytes
  // live as long as someone holds that buffer.
  std::optional<SharedBytes> next() override {
    std::lock_guard lk(mu);
    if (items.empty()) return std::nullopt;
    auto b = std::make_shared<const std::string>(std::move(items.front()));
    items.pop_front();
    return b;
  }
  void onArrival(std::function<void()> fn) override {
    std::lock_guard lk(mu);
    wake = std::move(fn);
  }
  // The item is queued before the callback runs, so a next() made from the callback finds it. A
  // push before onArrival() has no callback to run and just leaves its item in the queue.
  void push(std::string s) {
    std::function<void()> fn;
    {
      std::lock_guard lk(mu);
      items.push_back(std::move(s));
      // The callback is copied under the lock but called after it is dropped. It may call next()
      // on this same thread, and next() locks the same non-recursive mutex, so calling it with the
      // lock held could deadlock.
      fn = wake;
    }
    if (fn) fn();
  }
};

// On Linux /proc/self/task has one directory for each thread of the process, the test's own
// included, so counting the directories counts the threads. Only differences between two calls
// mean anything to a test.
size_t threadCount() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

// Each test gets its own server on a free loopback port, with the routes that start() registers.
// The handlers capture this and report through the gates, flags and lists here, which the test
// thread reads meanwhile, hence the atomics and mutexes. Because of that capture the server has to
// be stopped before these members go, which TearDown() does.
struct HttpFixture : ::testing::Test {
  Access access{kToken, ""};
  std::shared_ptr<Routes> mux = std::make_shared<Routes>();
  std::unique_ptr<HttpServer> http;
  Latch slowGate;
  Latch pollGate;
  std::atomic<bool> pollGone{false};
  std::atomic<bool> streamGone{false};
  std::atomic<bool> streamStarted{false};
  std::mutex feedsMu;
  // Weak pointers let a test reach a feed without keeping it alive. With strong ones feedsReleased
  // would not rise when a connection lets its feed go.
  std::vector<std::weak_ptr<HandFeed>> feeds;
  std::atomic<int> feedsReleased{0};
  std::mutex slurpMu;
  std::string slurpOutcome;  // "n bytes" or the read's error
  std::atomic<bool> slurpDone{false};

  void SetUp() override { start({}); }

  void start(HttpOptions opts) {
    mux->handle("/", serveWebFolder, Run::Inline);
    // The limit travels in the path, so one route serves every limit case. When decode() returns
    // false the handler writes nothing more. The size reported is that of the JSON written out
    // again, so the compact body {"n":1} gives {"size":7}.
    mux->handle("POST /decode/{limit}", [](Request& r, Response& w) {
      base::Json j;
      if (!decode(w, r, std::stoll(r.pathValue("limit")), j)) return;
      writeJSON(w, 200, base::Json{{"size", base::dumpJSON(j).size()}});
    });
    mux->handle("POST /guarded", access.requireControl([](Request& r, Response& w) {
      base::Json j;
      if (!decode(w, r, 1024, j)) return;
      writeJSON(w, 200, j);
    }));
    mux->handle("POST /ignore", [](Request&, Response& w) { writeJSON(w, 200, base::Json::object()); });
    // The flush sends the headers and the first event out before streamStarted is set, so a test
    // that sees the flag knows the handler has got past its first write. streamGone takes the
    // result of the wait: true when the request's context ended, false when 30 seconds passed
    // without that.
    mux->handle("GET /stream", [this](Request& r, Response& w) {
      w.header().set("Content-Type", "text/event-stream");
      w.write("data: hello\n\n");
      if (!w.flush()) return;
      streamStarted = true;
      streamGone = r.context().waitFor(30s);
    });
    // This handler watches only the gate and not the request's context, so a client that leaves
    // does not wake it. It stands for plain blocking work.
    mux->handle("GET /slow", [this](Request&, Response& w) {
      slowGate.wait(30s);
      w.write("slow done");
    });
    // A reply that ends only when the test says so, like a long poll.
    mux->handle("GET /poll", [this](Request& r, Response& w) {
      w.endsOnlyWhenStopped();
      // Each round waits at most 10 ms for the gate and then looks at the context, so either event
      // is noticed within about that time. The gate is tried first, so pollGone is set only when
      // the context ended while the gate was still shut.
      while (!pollGate.wait(10ms))
        if (r.context().done()) {
          pollGone = true;
          return;
        }
      w.write("polled");
    });
    // Any failed read of the body is the route's own 500, as upload routes do.
    mux->handle("POST /upload", [](Request& r, Response& w) {
      auto body = r.readBody(1 << 20);
      if (!body) return writeError(w, 500, body.error().message());
      w.write(std::to_string(body->size()));
    });
    mux->handle("GET /throws", [](Request&, Response&) { throw std::runtime_error("boom"); });
    mux->handle("POST /slurp", [this](Request& r, Response& w) {
      std::vector<char> buf(1 << 20);
      int64_t total = 0;
      std::string outcome;
      for (;;) {
        // A read gives some bytes, 0 at the end of the body, or an error. The total is kept in 64
        // bits, and the cap of 1 GiB is far above the bodies sent here, so the cap never decides
        // the outcome.
        auto n = r.readSome(buf.data(), buf.size(), int64_t(1) << 30);
        if (!n) {
          outcome = n.error().message();
          break;
        }
        if (*n == 0) {
          outcome = std::to_string(total) + " bytes";
          break;
        }
        total += int64_t(*n);
      }
      {
        // The outcome is stored for the test as well as written as the reply, because in some
        // cases the client is gone and nobody can read the reply. slurpDone is set after the text,
        // so a test that sees the flag finds the finished text.
        std::lock_guard lk(slurpMu);
        slurpOutcome = outcome;
      }
      slurpDone = true;
      w.write(outcome);
    });
    mux->handle("GET /events", [](Request&, Response& w) { streamEvents(w, "{}", nullptr); });
    mux->handle("GET /feed", [this](Request&, Response& w) {
      // The weak entry is recorded before the stream starts, so a test that has read the reply's
      // head finds its feed in the list. Once the handler's own pointer is gone, only the stream's
      // side keeps the feed alive.
      auto f = std::make_shared<HandFeed>(&feedsReleased);
      {
        std::lock_guard lk(feedsMu);
        feeds.push_back(f);
      }
      streamEvents(w, "{}", f, 100ms);
    });
    opts.address = "127.0.0.1";
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real number
    // comes from http->port(), which is why client() can be used only after start().
    opts.port = "0";
    // The test compares with the default value, so a caller that asks for exactly the default
    // number of threads also gets one. Any other number is kept.
    if (opts.ioThreads == HttpOptions{}.ioThreads) opts.ioThreads = 1;  // one connection thread: nothing may block it
    // The router holds its own reference to the route table, so the table lives as long as the
    // server may look up routes, whatever happens to the fixture's pointer.
    auto m = mux;
    http = std::make_unique<HttpServer>(
        [m](Request& r) -> Target {
          // What no route does, but code under the connection might.
          if (r.path == "/routing-throws") throw 42;
          auto t = m->match(r);
          return t ? *t : Target{[](Request&, Response& w) { notFound(w); }, Run::Inline};
        },
        opts);
    // A failed ASSERT returns from start(), so Start() runs only on a server that is listening.
    ASSERT_TRUE(http->Listen().ok());
    http->Start();
  }
  // The old server is stopped and destroyed before its successor is made. start() registers every
  // route again, so it gets an empty table. The new server has a new port, so clients made earlier
  // do not reach it, and the gates and flags keep their state.
  void restart(HttpOptions opts) {
    http->Stop();
    http.reset();
    mux = std::make_shared<Routes>();
    start(opts);
  }
  void TearDown() override {
    // The gates open before the stop, because a handler still waiting in /slow looks at nothing
    // else and could sit there for up to 30 seconds. Some tests have already stopped the server
    // themselves, so Stop() is called a second time here.
    slowGate.release();
    pollGate.release();
    http->Stop();
  }
  HttpClient client() { return HttpClient("127.0.0.1", http->port()); }
};

TEST_F(HttpFixture, KeepAliveServesManyRequestsOnOneConnection) {
  HttpClient c = client();
  int fd = -1;
  for (int i = 0; i < 20; ++i) {
    auto r = c.get(i % 2 ? "/" : "/missing");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, i % 2 ? 200 : 404);
    // The client connects on its first request, so the descriptor is known only after the first
    // reply; before that fd() is -1.
    if (fd < 0) fd = c.fd();
    EXPECT_EQ(c.fd(), fd);
  }
  auto head = c.request("HEAD", "/");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->body, "");
  // A missing header reads as "", which would pass this check, but the comparison with the size of
  // the GET body below would then fail.
  EXPECT_NE(head->header("Content-Length"), "0");
  auto page = c.get("/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(std::to_string(page->body.size()), head->header("Content-Length"));
}

TEST_F(HttpFixture, PipelinedRequestsAnswerInTurn) {
  HttpClient c = client();
  std::string one = "GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string two = "POST /decode/1024 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
  // All three requests go out in one write. The middle reply has a different status from its
  // neighbours, so 404, 200, 404 shows the order. The two body bytes {} are followed directly by
  // the next request line, so reading one byte too many would spoil the third request.
  ASSERT_TRUE(c.sendRaw(one + two + one).ok());
  auto a = c.readReply();
  auto b = c.readReply();
  auto d = c.readReply();
  ASSERT_TRUE(a.ok() && b.ok() && d.ok());
  EXPECT_EQ(a->status, 404);
  EXPECT_EQ(b->status, 200);
  EXPECT_EQ(d->status, 404);
}

TEST_F(HttpFixture, BodyLimitsWithLengthAndChunks) {
  struct Case {
    std::string name;
    int64_t limit;
    int64_t size;
    bool chunked;
    int status;
  };
  std::vector<Case> cases = {
      {"1024 exact", 1024, 1024, false, 200},         {"1024 one over", 1024, 1025, false, 400},
      {"1024 chunked exact", 1024, 1024, true, 200},  {"1024 chunked one over", 1024, 1025, true, 400},
      {"65536 exact", 65536, 65536, false, 200},      {"65536 one over", 65536, 65537, false, 400},
      {"65536 chunked exact", 65536, 65536, true, 200}, {"65536 chunked one over", 65536, 65537, true, 400},
      {"262144 one over chunked", 262144, 262145, true, 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is one JSON string whose two quotes count towards the size. For size 1025 that is
    // 1023 letters plus 2 quotes, one byte over the limit of 1024.
    std::string body = "\"" + std::string(size_t(c.size) - 2, 'x') + "\"";
    std::string req = "POST /decode/" + std::to_string(c.limit) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.chunked) {
      req += "Transfer-Encoding: chunked\r\n\r\n";
      // Several chunks, so the limit is counted across them.
      for (size_t off = 0; off < body.size(); off += 1000) {
        std::string part = body.substr(off, 1000);
        char size[16];
        snprintf(size, sizeof size, "%zx", part.size());
        req += std::string(size) + "\r\n" + part + "\r\n";
      }
      req += "0\r\n\r\n";
    } else {
      req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    HttpClient cl = client();
    ASSERT_TRUE(cl.sendRaw(req).ok());
    auto r = cl.readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(r->body, "bad json\n");
      EXPECT_EQ(r->header("Connection"), "close");
      EXPECT_TRUE(cl.closedWithin(5s));
    } else {
      // The connection stays open for the next request.
      auto again = cl.get("/missing");
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again->status, 404);
    }
  }
}

// A body of known length is read by the handler's own thread: it takes no
// byte of the next request, ends at once when its client goes, and a stop
// ends a read that waits for bytes that never come.
TEST_F(HttpFixture, BodyReadsStopAtTheirEndTheirClientOrTheStop) {
  // Waits up to 5 seconds for /slurp to finish, then clears the flag so that the next section
  // waits for its own request instead of seeing the last one's end.
  auto outcome = [&] {
    for (int i = 0; i < 500 && !slurpDone.load(); ++i) std::this_thread::sleep_for(10ms);
    slurpDone = false;
    std::lock_guard lk(slurpMu);
    return slurpOutcome;
  };
  {
    SCOPED_TRACE("pipelined: the body, then the next request in the same write");
    // 3 MiB is three times the handler's buffer, so the body takes at least three reads, and the
    // last one must stop exactly where the GET begins.
    std::string body(3 << 20, 'b');
    HttpClient c = client();
    ASSERT_TRUE(c.sendRaw("POST /slurp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body + "GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    .ok());
    auto first = c.readReply();
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first->body, std::to_string(body.size()) + " bytes");
    auto second = c.readReply();
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(second->status, 404);
    // The text was already checked through the reply. This call is only for clearing slurpDone
    // before the next section.
    outcome();
  }
  {
    SCOPED_TRACE("the client goes away halfway");
    HttpClient c = client();
    ASSERT_TRUE(c.sendRaw("POST /slurp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n" +
                          std::string(5000, 'x'))
                    .ok());
    // The pause gives the handler time to take the 5000 bytes and wait for the rest, so that the
    // close meets a read in progress.
    std::this_thread::sleep_for(50ms);
    c.close();
    EXPECT_EQ(outcome(), "io: reading the request body: the client closed the connection");
    auto after = client().get("/missing");
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->status, 404);
  }
  {
    SCOPED_TRACE("the stop, while the read waits");
    HttpClient c = client();
    ASSERT_TRUE(c.sendRaw("POST /slurp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nxyz").ok());
    std::this_thread::sleep_for(50ms);
    auto t0 = std::chrono::steady_clock::now();
    http->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // Only the start of the error is compared, so the reason given after it may vary. The client
    // has sent 3 of 1000000 bytes and stays connected, so neither the body's end nor a lost client
    // can end this read.
    EXPECT_NE(outcome().find("reading the request body: "), std::string::npos);
    EXPECT_TRUE(c.closedWithin(5s));
  }
}

TEST_F(HttpFixture, AHugeDeclaredLengthIsAnsweredWithoutWaiting) {
  HttpClient c = client();
  // The length of 10000000000 does not fit in 32 bits, and no body byte follows it. The refusal
  // therefore has to come from comparing the declared length with the limit of 1024.
  ASSERT_TRUE(c.sendRaw("POST /decode/1024 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000000000\r\n\r\n").ok());
  auto r = c.readReply(5s);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "bad json\n");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(c.closedWithin(5s));
}

// A client that half-closes after its request still reads the answer: the
// end of its input is no reason to drop the request. The connection closes
// once the answer is out.
TEST_F(HttpFixture, AHalfClosedClientIsAnswered) {
  struct Case {
    std::string name;
    std::string request;
    std::vector<std::string> bodies;  // the replies, in turn
    Latch* gate;                      // opened a while after the half-close
  };
  std::string decode = "POST /decode/1024 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\n{\"n\":1}";
  std::vector<Case> cases = {
      {"a body read whole", decode, {"{\"size\":7}\n"}, nullptr},
      {"a chunked body", "POST /decode/1024 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       {"{\"size\":2}\n"}, nullptr},
      {"two pipelined requests", "GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + decode,
       {"404 page not found\n", "{\"size\":7}\n"}, nullptr},
      {"a handler that takes its time", "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {"slow done"}, &slowGate},
      {"a reply that ends only when told", "GET /poll HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {"polled"}, &pollGate},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient cl = client();
    ASSERT_TRUE(cl.sendRaw(c.request).ok());
    // SHUT_WR ends only the sending side. The server sees the end of its input while the client
    // can still read, which a full close would not allow.
    ASSERT_EQ(::shutdown(cl.fd(), SHUT_WR), 0);
    if (c.gate) {
      // The server has 200 ms in which to see the end of input while the handler still waits. In
      // /poll that is about twenty looks at the context, and one that had ended would set
      // pollGone. A gate stays open once released, so each serves a single case.
      std::this_thread::sleep_for(200ms);
      c.gate->release();
    }
    for (auto& want : c.bodies) {
      auto r = cl.readReply();
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->body, want);
    }
    EXPECT_TRUE(cl.closedWithin(5s));
  }
  EXPECT_FALSE(pollGone.load());

  {
    SCOPED_TRACE("an event stream goes on after a half-close");
    HttpClient s = client();
    ASSERT_TRUE(s.sendRaw("GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
    ASSERT_TRUE(s.readHead().ok());
    ASSERT_TRUE(s.readChunk().ok());
    ASSERT_EQ(::shutdown(s.fd(), SHUT_WR), 0);
    std::this_thread::sleep_for(100ms);
    std::shared_ptr<HandFeed> f;
    {
      std::lock_guard lk(feedsMu);
      ASSERT_EQ(feeds.size(), 1u);
      f = feeds[0].lock();
    }
    ASSERT_TRUE(f);
    f->push("data: later\n\n");
    std::string got;
    // Pings go out every 100 ms and may come before the event, so several chunks are read and
    // joined until the text shows up.
    for (int i = 0; i < 20 && got.find("data: later") == std::string::npos; ++i) {
      auto c = s.readChunk();
      ASSERT_TRUE(c.ok()) << c.error().message();
      got += *c;
    }
    EXPECT_NE(got.find("data: later\n\n"), std::string::npos);
    EXPECT_EQ(feedsReleased.load(), 0);
  }
}

// A client that closes for good (not only its sending half) while a reply
// that never ends by itself waits is noticed, and the handler let go.
TEST_F(HttpFixture, AClosedClientEndsAWaitingReply) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    // The gate stays shut for this whole test, so the handler can leave its loop only when its
    // context ends. The flag is cleared so that the second round does not pass on the first one's
    // result.
    pollGone = false;
    HttpClient c = client();
    ASSERT_TRUE(c.sendRaw("GET /poll HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
    std::this_thread::sleep_for(100ms);
    if (reset) {
      // Lingering for zero seconds makes close() send a reset. Without it the client sends a FIN,
      // which at first looks to the server just like the half-close of the test above, so both
      // ways of leaving are tried.
      linger l{1, 0};
      ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    c.close();
    for (int i = 0; i < 500 && !pollGone.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pollGone.load());
  }
}

// A body that stops arriving is the client's fault on every route, whatever
// the route makes of the failed read (a decoder's 400, an upload's 500, a
// route that reports the read).
TEST_F(HttpFixture, ABodyThatStopsArrivingIs408) {
  HttpOptions o;
  // The time is short so that nine cases run quickly, and far below the 10 seconds each reply is
  // waited for.
  o.bodyTimeout = 300ms;
  restart(o);
  struct Case {
    std::string name;
    std::string request;
  };
  std::vector<Case> cases;
  for (std::string path : {"/decode/1024", "/upload", "/slurp"}) {
    // Five of the promised 100 bytes are sent. The chunked case sends one whole chunk of five but
    // no closing 0 chunk, and the third case sends no body at all.
    cases.push_back({path + " with a length",
                     "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"a\":"});
    cases.push_back({path + " chunked", "POST " + path +
                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            "5\r\n{\"a\":\r\n"});
    cases.push_back({path + " waiting for 100 Continue",
                     "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 100\r\n\r\n"});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient cl = client();
    ASSERT_TRUE(cl.sendRaw(c.request).ok());
    // For the cases with Expect, a 100 Continue may come first; readReply() puts it into interim
    // and goes on to the final status.
    auto r = cl.readReply(10s);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 408);
    EXPECT_EQ(r->body, "request timeout\n");
    EXPECT_EQ(r->header("Connection"), "close");
    EXPECT_TRUE(cl.closedWithin(5s));
  }
  // A whole body in time is served as ever.
  auto fine = client().post("/upload", "abc");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->body, "3");
}

TEST_F(HttpFixture, ContinueOnlyWhenTheBodyWillBeRead) {
  HttpClient c = client();
  ASSERT_TRUE(c.sendRaw("POST /decode/1024 HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                        "Content-Length: 2\r\n\r\n")
                  .ok());
  // Read as raw bytes and compared whole, so this also shows that no final reply was sent along
  // with the 100 before the body arrived.
  auto interim = c.readAvailable();
  ASSERT_TRUE(interim.ok());
  EXPECT_EQ(*interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.sendRaw("{}").ok());
  auto r = c.readReply();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 200);

  // Refused before the body: no 100, the reply at once, then the close.
  HttpClient d = client();
  ASSERT_TRUE(d.sendRaw("POST /guarded HTTP/1.1\r\nHost: rebound.example\r\nExpect: 100-continue\r\n"
                        "Content-Length: 5000000\r\n\r\n")
                  .ok());
  auto refused = d.readReply();
  ASSERT_TRUE(refused.ok()) << refused.error().message();
  // readReply() would skip a 100 without a word, so the list of interim statuses is what shows
  // that none was sent.
  EXPECT_TRUE(refused->interim.empty());
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, "unauthorized\n");
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_TRUE(d.closedWithin(5s));
}

TEST_F(HttpFixture, AnUnreadBodyGetsTheReplyThenAClose) {
  HttpClient c = client();
  std::string body(200000, 'x');
  // Closing a socket that still holds unread input can reset the connection, and the client may
  // then lose a reply already sent. The test asks for both: the reply arrives whole although the
  // route read nothing, and the close follows.
  ASSERT_TRUE(c.sendRaw("POST /ignore HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body)
                  .ok());
  auto r = c.readReply();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{}\n");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(c.closedWithin(5s));
}

TEST_F(HttpFixture, MalformedAndOversizedHeadersAre400) {
  struct Case {
    std::string name, raw;
  };
  std::vector<Case> cases = {
      {"huge header", "GET / HTTP/1.1\r\nHost: x\r\nCookie: " + std::string(20000, 'a') + "\r\n\r\n"},
      {"garbage", "NOT HTTP AT ALL\r\n\r\n"},
      {"bad length", "POST /decode/10 HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n"},
      {"last coding not chunked", "POST /decode/10 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n{}"},
      {"chunked then another coding",
       "POST /decode/10 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient cl = client();
    ASSERT_TRUE(cl.sendRaw(c.raw).ok());
    auto r = cl.readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->header("Connection"), "close");
  }
}

// A chunked body's trailer is bounded, and can never make the parser throw
// on an I/O thread (which ended the program).
TEST_F(HttpFixture, TrailersAreBounded) {
  // Stops after the 0 chunk's size line, so each case adds its own trailer and the blank line that
  // ends it. The JSON before it is complete and within the limit, so a 400 can only come from the
  // trailer.
  const std::string start = "POST /decode/1024 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n{\"a\":1}\r\n0\r\n";
  // Each line is 8 bytes, so 25600 of them make 200 KiB. No field is large by itself, which makes
  // this a check on the trailer as a whole, while the 70000-byte case checks a single field.
  std::string smallFields;
  while (smallFields.size() < 200 * 1024) smallFields += "X-A: b\r\n";
  struct Case {
    std::string name, trailer;
    int status;
  } cases[] = {
      {"a small trailer", "X-Check: 1\r\n\r\n", 200},
      {"one field over 64 KiB", "X-Big: " + std::string(70000, 'a') + "\r\n\r\n", 400},
      {"200 KiB of small fields", smallFields + "\r\n", 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient cl = client();
    // The server may close before the whole trailer is sent.
    (void)cl.sendRaw(start + c.trailer);
    auto r = cl.readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(r->header("Connection"), "close");
      EXPECT_TRUE(cl.closedWithin(5s));
    }
    HttpClient next = client();
    auto page = next.get("/");
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(page->status, 200);
  }
}

// An exception that leaves a connection's own code ends that connection, is
// logged, and the server goes on serving everyone else.
TEST_F(HttpFixture, AnExceptionUnderAConnectionEndsOnlyThatConnection) {
  testing::TempDir logDir;
  ASSERT_TRUE(base::log::openFile(logDir.path() / "app.log").ok());
  base::log::setStdout(false);
  // This connection is opened before the failures. The fixture runs one connection thread, so it
  // shares that thread with the connections that end on the exception.
  HttpClient other = client();
  ASSERT_TRUE(other.get("/").ok());
  for (int i = 0; i < 3; ++i) {
    HttpClient c = client();
    ASSERT_TRUE(c.sendRaw("GET /routing-throws HTTP/1.1\r\nHost: x\r\n\r\n").ok());
    EXPECT_TRUE(c.closedWithin(5s));
  }
  auto again = other.get("/");
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->status, 200);
  // The log is closed before it is read back. The router throws the int 42, so there is no what()
  // to log and the line can only say that it was not a std::exception.
  base::log::closeFile();
  base::log::setStdout(true);
  auto logged = base::readFile(logDir.path() / "app.log");
  ASSERT_TRUE(logged.ok());
  EXPECT_NE(logged->find("http: a connection ended on an exception that is not a std::exception"), std::string::npos)
      << *logged;
}

TEST_F(HttpFixture, IdleConnectionsAreClosedButStreamsStay) {
  HttpOptions o;
  o.idleTimeout = 300ms;
  restart(o);
  HttpClient idle = client();
  // The client normally connects with its first request, so the connection is opened by hand here
  // to have one that never sends a byte.
  ASSERT_TRUE(idle.connect().ok());
  EXPECT_TRUE(idle.closedWithin(10s));

  HttpClient s = client();
  // The stream also sends nothing after its first event. It is watched for 900 ms, three times the
  // idle limit of 300 ms.
  ASSERT_TRUE(s.sendRaw("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
  auto head = s.readHead();
  ASSERT_TRUE(head.ok());
  auto first = s.readChunk();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "data: hello\n\n");
  // Well past the idle time the stream is still open.
  EXPECT_FALSE(s.closedWithin(900ms));
  EXPECT_FALSE(streamGone.load());
}

TEST_F(HttpFixture, StreamsAndBlockingHandlersHoldUpNobody) {
  HttpClient stream = client();
  ASSERT_TRUE(stream.sendRaw("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
  auto head = stream.readHead();
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
  auto first = stream.readChunk();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "data: hello\n\n");

  // The request blocks its caller until the gate opens, so it runs on a thread of its own while
  // the test goes on sending others.
  auto slow = std::async(std::launch::async, [&] {
    HttpClient c = client();
    return c.get("/slow");
  });
  // While the stream and the slow handler run, other requests are answered.
  for (int i = 0; i < 5; ++i) {
    HttpClient c = client();
    auto r = c.post("/decode/1024", "{\"n\":1}");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    auto page = c.get("/");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->status, 200);
  }
  slowGate.release();
  auto s = slow.get();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->body, "slow done");

  // The client going away ends the stream's wait at once.
  EXPECT_FALSE(streamGone.load());
  stream.close();
  // The wait of 5 seconds is well below the handler's own 30, and running out of that time would
  // store false, so true can only come from the context ending.
  for (int i = 0; i < 500 && !streamGone.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(streamGone.load());
}

TEST_F(HttpFixture, AThrowingHandlerIs500AndTheServerGoesOn) {
  testing::TempDir logDir;
  ASSERT_TRUE(base::log::openFile(logDir.path() / "app.log").ok());
  base::log::setStdout(false);
  HttpClient c = client();
  // The query carries a token and the exception a text. The text belongs in the log but not in the
  // reply, and the token in neither.
  auto r = c.get("/throws?token=secret");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "internal server error\n");
  EXPECT_EQ(r->header("Cache-Control"), "no-store");
  auto again = c.get("/");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, 200);
  base::log::closeFile();
  base::log::setStdout(true);
  // The line names the request, never its token.
  auto logged = base::readFile(logDir.path() / "app.log");
  ASSERT_TRUE(logged.ok());
  EXPECT_NE(logged->find("http: panic serving /throws: boom"), std::string::npos) << *logged;
  EXPECT_EQ(logged->find("secret"), std::string::npos);
}

TEST_F(HttpFixture, StopEndsOpenStreams) {
  HttpClient s = client();
  ASSERT_TRUE(s.sendRaw("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
  ASSERT_TRUE(s.readHead().ok());
  for (int i = 0; i < 500 && !streamStarted.load(); ++i) std::this_thread::sleep_for(10ms);
  http->Stop();
  // Checked without polling, so Stop() must not return before the handler has come back from its
  // wait.
  EXPECT_TRUE(streamGone.load());
  EXPECT_TRUE(s.closedWithin(5s));
}

// Event streams never end by themselves: a graceful stop ends them at once
// instead of waiting its whole grace for them, while an ordinary reply in
// progress keeps its grace (the test below).
TEST_F(HttpFixture, GracefulShutdownEndsEventStreamsAtOnce) {
  std::vector<std::unique_ptr<HttpClient>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<HttpClient>("127.0.0.1", http->port()));
    ASSERT_TRUE(streams.back()->sendRaw("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
    ASSERT_TRUE(streams.back()->readHead().ok());
  }
  auto t0 = std::chrono::steady_clock::now();
  http->Shutdown(60s);
  // Half the grace of 60 seconds: waiting the grace out would fail, while a slow machine still has
  // plenty of room.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  for (auto& s : streams) EXPECT_TRUE(s->closedWithin(5s));
}

// A fed stream is written by the connection itself: what arrives goes out in
// order (several pieces may share a chunk), pings keep their beat, an open
// stream holds no thread, and the feed is let go the moment its client goes.
TEST_F(HttpFixture, FedStreamsHoldNoThreadAndEndWithTheirClient) {
  HttpClient s = client();
  ASSERT_TRUE(s.sendRaw("GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
  auto head = s.readHead();
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
  auto first = s.readChunk();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "data: {}\n\n");
  std::shared_ptr<HandFeed> f;
  {
    std::lock_guard lk(feedsMu);
    ASSERT_EQ(feeds.size(), 1u);
    f = feeds[0].lock();
  }
  ASSERT_TRUE(f);
  std::string want;
  // All 200 events are pushed before the client reads again, so the feed has to keep their order
  // while they queue up.
  for (int i = 0; i < 200; ++i) {
    f->push("data: " + std::to_string(i) + "\n\n");
    want += "data: " + std::to_string(i) + "\n\n";
  }
  std::string got;
  // Chunk borders need not match events, so the loop counts bytes and the joined text is compared
  // once at the end.
  while (got.size() < want.size()) {
    auto c = s.readChunk();
    ASSERT_TRUE(c.ok()) << c.error().message();
    // Pings may fall between pieces, never inside one.
    std::string piece = *c;
    for (size_t at; (at = piece.find(std::string(kPing))) != std::string::npos;) piece.erase(at, kPing.size());
    got += piece;
  }
  EXPECT_EQ(got, want);
  // Quiet now: only pings, on their beat.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    auto c = s.readChunk(2s);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, std::string(kPing));
  }
  // On a beat of 100 ms the second and third pings come about 200 ms after the first, which itself
  // may come at any moment. The bound of 150 ms leaves room for a ping that was read late.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  // This pointer would keep the feed alive after its client has gone, and the count of released
  // feeds below would never reach 1.
  f.reset();

  // Many open streams cost no thread each.
  size_t before = threadCount();
  std::vector<std::unique_ptr<HttpClient>> more;
  for (int i = 0; i < 100; ++i) {
    more.push_back(std::make_unique<HttpClient>("127.0.0.1", http->port()));
    ASSERT_TRUE(more.back()->sendRaw("GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
    ASSERT_TRUE(more.back()->readHead().ok());
  }
  // One thread for each stream would add 100. The margin of 10 allows for threads that come and go
  // for other reasons.
  EXPECT_LT(threadCount(), before + 10);

  s.close();
  for (int i = 0; i < 500 && feedsReleased.load() < 1; ++i) std::this_thread::sleep_for(10ms);
  // Exactly one: the other hundred clients are still connected, so their feeds must not have been
  // released. Once they close too, the count is 1 + 100 = 101.
  EXPECT_EQ(feedsReleased.load(), 1);
  for (auto& c : more) c->close();
  for (int i = 0; i < 500 && feedsReleased.load() < 101; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(feedsReleased.load(), 101);
  for (int i = 0; i < 500 && http->connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(http->connections(), 0u);
}

TEST_F(HttpFixture, GracefulShutdownClosesIdleConnectionsAndLetsStreamsRun) {
  HttpClient idle = client();
  ASSERT_TRUE(idle.get("/").ok());
  HttpClient s = client();
  ASSERT_TRUE(s.sendRaw("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
  ASSERT_TRUE(s.readHead().ok());
  for (int i = 0; i < 500 && !streamStarted.load(); ++i) std::this_thread::sleep_for(10ms);
  // Shutdown() blocks for up to its grace, so it runs on another thread and the test can watch
  // what happens meanwhile: the idle connection closes first, and the stream is ended by the time
  // the call returns.
  auto done = std::async(std::launch::async, [&] { http->Shutdown(3s); });
  EXPECT_TRUE(idle.closedWithin(5s));
  // The stream is not cut by the graceful part of the stop.
  EXPECT_FALSE(streamGone.load());
  done.get();
  EXPECT_TRUE(streamGone.load());
  EXPECT_TRUE(s.closedWithin(5s));
}

TEST(HttpListen, ABusyPortIsReported) {
  HttpOptions o;
  o.address = "127.0.0.1";
  o.port = "0";
  HttpServer first([](Request&) { return Target{}; }, o);
  ASSERT_TRUE(first.Listen().ok());
  // The first server only listens and is never started, which is enough to hold the port. Neither
  // router is ever called.
  o.port = std::to_string(first.port());
  HttpServer second([](Request&) { return Target{}; }, o);
  auto st = second.Listen();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "listen tcp 127.0.0.1:" + o.port + ": bind: Address already in use");
  // A lenient number parser would read 80 and stop at the letter, so this checks that the whole
  // text has to be a number.
  o.port = "80a";
  EXPECT_EQ(HttpServer([](Request&) { return Target{}; }, o).Listen().error().message(),
            "listen tcp 127.0.0.1:80a: invalid port");
}

// The stream tests read events with short waits while a busy machine can
// deliver a chunk in pieces seconds apart: a wait that ends halfway must
// leave the chunk whole for the next read.
TEST(TestClient, AChunkCutByAWaitIsReadWholeByTheNext) {
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks one, and getsockname() then writes it back into
  // the same struct for the client to use.
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lfd, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string event = "data: {\"k\":\"live\",\"d\":{\"version\":7}}\n\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", event.size());
  // The event is 38 bytes, so the size line is 26 in hex and the whole chunk is 4 + 38 + 2 = 44
  // bytes.
  const std::string chunk = size + event + "\r\n";
  Latch first, second;
  std::thread peer([&] {
    int fd = ::accept(lfd, nullptr, nullptr);
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a client that has already gone into an error instead of a
    // SIGPIPE that would end the test program.
    auto send = [&](std::string_view b) { (void)!::send(fd, b.data(), b.size(), MSG_NOSIGNAL); };
    send(head);
    // Two cuts: inside the size line and inside the data.
    send(chunk.substr(0, 1));
    first.wait(5s);
    // These 20 bytes are the 6, the line end and the first 17 bytes of the event. The last piece
    // holds the other 21 and the closing line end.
    send(chunk.substr(1, 20));
    second.wait(5s);
    send(chunk.substr(21));
    send("0\r\n\r\n");
    ::close(fd);
  });
  HttpClient c("127.0.0.1", ntohs(a.sin_port));
  ASSERT_TRUE(c.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").ok());
  ASSERT_TRUE(c.readHead().ok());
  // The peer sends no more until first is released, so this wait is bound to end halfway through
  // the size line. The gate is opened only afterwards, which keeps the cut where the test wants
  // it.
  EXPECT_FALSE(c.readChunk(50ms).ok());
  first.release();
  // Half the data in, the rest held back until this wait has ended.
  EXPECT_FALSE(c.readChunk(200ms).ok());
  second.release();
  auto got = c.readChunk(5s);
  // When the read failed there is nothing sensible to read next, so its error is carried over and
  // the cleanup below still runs.
  auto end = got.ok() ? c.readChunk(5s) : got;
  c.close();
  // The thread is joined before these last checks, because a failed ASSERT returns at once and
  // destroying a thread that is still joinable ends the program.
  peer.join();
  ::close(lfd);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, event);
  ASSERT_TRUE(end.ok()) << end.error().message();
  EXPECT_EQ(*end, "");
}

}  // namespace
}  // namespace quarro::server
