// Event streams: the writer's framing and pings, the envelope queue's order
// and back-pressure, and the multiplexed routes through the real server on
// loopback, with clients that go away or stall.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "graphics/graphics.h"
#include "server/live_support.h"
#include "server/stream.h"
#include "server/topics.h"
#include "sport/json.h"
#include "sport/state.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
using testing::FakeLink;
using testing::LiveServer;
using testing::StreamReader;

// A sink for replies that are only built here: nothing reaches a wire.
struct NoWire : ResponseSink {
  bool sendHead(int, const Headers&) override { return true; }
  bool sendBody(std::string_view) override { return true; }
};

bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return ok();
}

// The JSON an event frame carries.
base::Json frameJSON(const SharedBytes& frame) {
  EXPECT_EQ(frame->substr(0, 6), "data: ");
  EXPECT_EQ(frame->substr(frame->size() - 2), "\n\n");
  return *base::parseJSON(frame->substr(6, frame->size() - 8));
}

TEST(StreamWriter, HeadFirstValueAndTheFeedHandedOver) {
  {
    SCOPED_TRACE("no flushing support");
    Response w;
    streamEvents(w, "{}", nullptr);
    EXPECT_EQ(w.status(), 500);
    EXPECT_EQ(w.body(), "streaming unsupported\n");
  }
  NoWire sink;
  Response w(&sink);
  base::Publisher<int> pub(8);
  auto ch = Channel::Of<int>(
      "", [&] { return pub.subscribe(); }, [] { return 1; },
      [](const int& v) { return "{\"v\":" + std::to_string(v) + ",\"s\":\"<&>\"}"; });
  streamChannel(w, *ch, 60ms);
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.header().get("Content-Type"), "text/event-stream");
  EXPECT_EQ(w.header().get("Connection"), "keep-alive");
  // Nothing went out from the handler's thread: the connection sends it all.
  EXPECT_FALSE(w.streamed());
  EXPECT_EQ(w.body(), "data: {\"v\":1,\"s\":\"\\u003c\\u0026\\u003e\"}\n\n");
  ASSERT_TRUE(w.fed());
  EXPECT_EQ(w.feedEvery(), 60ms);
  EXPECT_EQ(*w.feedIdle(), kPing);
  EXPECT_EQ(kPing.size(), 8u);
  auto feed = w.takeFeed();
  ASSERT_TRUE(feed);
  std::atomic<int> woken{0};
  feed->onArrival([&] { woken++; });
  pub.publish(2);
  EXPECT_EQ(woken.load(), 1);
  auto e = feed->next();
  ASSERT_TRUE(e);
  EXPECT_EQ(**e, "data: {\"v\":2,\"s\":\"\\u003c\\u0026\\u003e\"}\n\n");
  EXPECT_FALSE(feed->next());
  // The subscription goes with the feed.
  EXPECT_EQ(pub.count(), 1u);
  feed.reset();
  EXPECT_EQ(pub.count(), 0u);
}

// The current value is queued before relaying starts: an update published
// while it is read comes after it, so the client ends on the newer one.
TEST(Mux, CurrentValueBeforeNewerUpdates) {
  base::Publisher<int> pub(8);
  auto ch = Channel::Of<int>(
      "n", [&] { return pub.subscribe(); },
      [&] {
        int current = 1;
        pub.publish(2);  // lands while the current value is being read
        return current;
      },
      [](const int& v) { return std::to_string(v); });
  auto m = Mux::New();
  m->join(*ch);
  EXPECT_EQ(**m->next(), "data: {\"k\":\"n\",\"d\":1}\n\n");
  EXPECT_EQ(**m->next(), "data: {\"k\":\"n\",\"d\":2}\n\n");
  EXPECT_FALSE(m->next());
  m->close();
  EXPECT_EQ(pub.count(), 0u);
}

// A full envelope queue holds the relays back instead of dropping; each
// topic stays in order, reaches its last value, and a quiet topic still gets
// through beside a busy one.
TEST(Mux, FullQueueHoldsRelaysInOrder) {
  base::Publisher<int> busy(8), quiet(8);
  auto enc = [](const int& v) { return std::to_string(v); };
  auto a = Channel::Of<int>("a", [&] { return busy.subscribe(); }, [] { return 0; }, enc);
  auto b = Channel::Of<int>("b", [&] { return quiet.subscribe(); }, [] { return 0; }, enc);
  auto m = Mux::New(4);
  m->join(*a);
  m->join(*b);
  for (int i = 1; i <= 100; ++i) busy.publish(i);
  quiet.publish(7);
  std::map<std::string, std::vector<int>> seen;
  while (auto e = m->next()) {
    auto j = frameJSON(*e);
    seen[j["k"]].push_back(j["d"]);
  }
  ASSERT_FALSE(seen["a"].empty());
  EXPECT_TRUE(std::is_sorted(seen["a"].begin(), seen["a"].end()));
  EXPECT_EQ(seen["a"].back(), 100);
  EXPECT_EQ(seen["b"], (std::vector<int>{0, 7}));
  m.reset();  // removes both subscriptions
  EXPECT_EQ(busy.count() + quiet.count(), 0u);
}

// A channel subscribes to its manager once and encodes each value once: every
// stream that joined gets the very same bytes, after its own current value.
TEST(Channel, OneSubscriptionAndOneEncodingForEveryStream) {
  base::Publisher<int> pub(8);
  std::atomic<int> encoded{0};
  int current = 5;
  auto ch = Channel::Of<int>(
      "n", [&] { return pub.subscribe(); }, [&] { return current; },
      [&](const int& v) {
        encoded++;
        return std::to_string(v);
      });
  EXPECT_EQ(pub.count(), 0u);  // nothing until a stream joins
  auto a = Mux::New(), b = Mux::New();
  a->join(*ch);
  b->join(*ch);
  EXPECT_EQ(pub.count(), 1u);
  EXPECT_EQ(ch->streams(), 2u);
  EXPECT_EQ(**a->next(), "data: {\"k\":\"n\",\"d\":5}\n\n");
  EXPECT_EQ(**b->next(), "data: {\"k\":\"n\",\"d\":5}\n\n");
  encoded = 0;
  for (int i = 6; i <= 8; ++i) pub.publish(i);
  EXPECT_EQ(encoded.load(), 3);
  for (int i = 6; i <= 8; ++i) {
    auto x = a->next(), y = b->next();
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->get(), y->get());
    EXPECT_EQ(frameJSON(*x)["d"], i);
  }
  a.reset();
  EXPECT_EQ(ch->streams(), 1u);
  EXPECT_EQ(pub.count(), 1u);
  // The last stream to go takes the manager's subscription with it.
  b->close();
  EXPECT_EQ(ch->streams(), 0u);
  EXPECT_EQ(pub.count(), 0u);
  // A later stream starts it again, from the current value.
  current = 9;
  auto c = Mux::New();
  c->join(*ch);
  EXPECT_EQ(pub.count(), 1u);
  EXPECT_EQ(frameJSON(*c->next())["d"], 9);
  pub.publish(10);
  EXPECT_EQ(frameJSON(*c->next())["d"], 10);
  // And the channel going ends it too.
  ch.reset();
  EXPECT_EQ(pub.count(), 0u);
}

// With a relay, a publisher only encodes: past a few streams, they are given
// the frames on the relay's thread. A few are given them at once. Either way,
// and while the number of streams crosses that line, frames keep the order
// they were published in.
TEST(Channel, ARelayHandsFramesOnInOrderOffThePublishersThread) {
  base::Publisher<int> pub(8);
  auto ch = Channel::Of<int>(
      "n", [&] { return pub.subscribe(); }, [] { return 0; }, [](const int& v) { return std::to_string(v); },
      std::make_shared<Relay>());
  auto m = Mux::New(4096);
  std::mutex mu;
  std::set<std::thread::id> wokenOn;
  m->onArrival([&] {
    std::lock_guard lk(mu);
    wokenOn.insert(std::this_thread::get_id());
  });
  m->join(*ch);
  ASSERT_EQ(frameJSON(*m->next())["d"], 0);
  // Alone, the stream has the frame when the publish returns.
  pub.publish(1);
  auto e = m->next();
  ASSERT_TRUE(e);
  EXPECT_EQ(frameJSON(*e)["d"], 1);

  std::vector<std::shared_ptr<Mux>> others;
  for (int i = 0; i < 10; ++i) {
    others.push_back(Mux::New());
    others.back()->join(*ch);
  }
  {
    std::lock_guard lk(mu);
    wokenOn.clear();
  }
  for (int i = 2; i <= 500; ++i) pub.publish(i);
  std::vector<int> got;
  ASSERT_TRUE(eventually([&] {
    while (auto f = m->next()) got.push_back(frameJSON(*f)["d"]);
    return !got.empty() && got.back() == 500;
  }));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  {
    std::lock_guard lk(mu);
    EXPECT_FALSE(wokenOn.empty());
    EXPECT_EQ(wokenOn.count(std::this_thread::get_id()), 0u);
  }

  // Streams come and go across the line while values are published.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (size_t k = 0; !done; ++k) {
      if (others.size() > 4 && k % 3 != 0) {
        others.pop_back();
      } else if (others.size() < 12) {
        others.push_back(Mux::New());
        others.back()->join(*ch);
      }
    }
  });
  got.clear();
  for (int i = 501; i <= 3000; ++i) pub.publish(i);
  done = true;
  churn.join();
  ASSERT_TRUE(eventually([&] {
    while (auto f = m->next()) got.push_back(frameJSON(*f)["d"]);
    return !got.empty() && got.back() == 3000;
  }));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

TEST(BuildHash, StableAndFromTheFiles) {
  EXPECT_TRUE(std::regex_match(buildHash(), std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(buildHash(), buildHashOf(webfs::files()));
  webfs::File a[] = {{"a.css", "x"}, {"b.js", "y"}};
  webfs::File b[] = {{"a.css", "x"}, {"b.js", "z"}};
  // A folder's files come before a name that merely sorts first byte-wise.
  webfs::File walk[] = {{"a.css", "1"}, {"a/x.js", "2"}};
  EXPECT_NE(buildHashOf(a), buildHashOf(b));
  // The digests of "web/a.cssxweb/b.jsy" and "web/a/x.js2web/a.css1".
  EXPECT_EQ(buildHashOf(a), "750afec72cb9e61f");
  EXPECT_EQ(buildHashOf(walk), "17c54e714953c97c");
}

struct StreamRoutes : ::testing::Test {
  LiveServer live;
  FakeLink link;
  void SetUp() override { live.make(); }
};

TEST_F(StreamRoutes, AppStreamHelloThenTopicsWithoutOBS) {
  live.start();
  StreamReader s(live.port());
  ASSERT_TRUE(s.open("/api/app/events").ok());
  auto head = s.head();
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->header("Cache-Control"), "no-store");
  EXPECT_EQ(head->header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(*s.frame(), "data: {\"k\":\"hello\",\"d\":null}\n\n");
  std::vector<std::string> keys;
  for (int i = 0; i < 4; ++i) {
    auto e = s.event();
    ASSERT_TRUE(e.ok()) << e.error().message();
    keys.push_back((*e)["k"]);
    if ((*e)["k"] == "disk") {
      EXPECT_EQ(base::dumpJSON((*e)["d"]), "{\"writeError\":\"\"}");
    }
    if ((*e)["k"] == "obs") {
      EXPECT_EQ(base::dumpJSON((*e)["d"]),
                "{\"state\":\"unavailable\",\"message\":\"Chưa kết nối OBS.\",\"ready\":false,\"updatedAt\":0}");
    }
    if ((*e)["k"] == "live") {
      EXPECT_EQ((*e)["d"]["version"], live.store->Snapshot().version);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"live", "disk", "graphics", "obs"}));
  // Nothing else is attached: a change of the match is the next event.
  sport::Command c;
  c.type = "set_label";
  c.label = "Chung kết";
  ASSERT_TRUE(live.store->Apply(c).ok());
  auto e = s.event();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ((*e)["k"], "live");
  EXPECT_EQ((*e)["d"]["state"]["label"], "Chung kết");
}

TEST_F(StreamRoutes, OverlayStreamAnnouncesTheBuildAndSportsAndCarriesNoOBS) {
  live.deps.OBS = &link;
  live.start();
  for (int round = 0; round < 2; ++round) {
    StreamReader s(live.port());
    ASSERT_TRUE(s.open("/api/overlay/events").ok());
    ASSERT_TRUE(s.head().ok());
    EXPECT_EQ(*s.frame(), "data: {\"k\":\"hello\",\"d\":{\"build\":\"" + buildHash() + "\",\"sports\":" +
                              base::dumpJSON(sport::infoList()) + "}}\n\n");
    EXPECT_EQ((*s.event())["k"], "live");
    EXPECT_EQ((*s.event())["k"], "graphics");
    live.graphics.get()->Hide();
    link.pub.publish(link.status);  // the overlay stream does not follow OBS
    graphics::Panel p;
    p.kind = "standby";
    ASSERT_TRUE(live.graphics.get()->Show(p).ok());
    auto e = s.event();
    ASSERT_TRUE(e.ok());
    EXPECT_EQ((*e)["k"], "graphics");
    EXPECT_EQ((*e)["d"]["kind"], "standby");
    live.graphics.get()->Hide();
  }
}

TEST_F(StreamRoutes, SubscriptionsGoAwayWithTheirClients) {
  live.deps.OBS = &link;
  live.start();
  std::vector<std::unique_ptr<StreamReader>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<StreamReader>(live.port()));
    ASSERT_TRUE(clients.back()->open(i % 2 ? "/api/app/events" : "/api/app/events?x=1").ok());
    ASSERT_TRUE(clients.back()->head().ok());
    // hello, live, disk, graphics, obs
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(clients.back()->event().ok());
  }
  // One subscription to the link carries every client.
  EXPECT_EQ(link.pub.count(), 1u);
  clients[0]->close();
  clients[1]->close(true);  // reset, as when the process is killed
  clients[2]->close(true);
  EXPECT_TRUE(eventually([&] { return live.http->connections() == 3; })) << live.http->connections();
  EXPECT_EQ(link.pub.count(), 1u);
  // Those that stay still get what is published.
  link.status.message = "khác";
  link.pub.publish(link.status);
  for (int i = 3; i < 6; ++i) {
    auto e = clients[i]->event();
    ASSERT_TRUE(e.ok());
    EXPECT_EQ((*e)["d"]["message"], "khác");
  }
  for (int i = 3; i < 6; ++i) clients[i]->close(i == 5);
  EXPECT_TRUE(eventually([&] { return link.pub.count() == 0; })) << link.pub.count();
  // And the connections are gone too.
  EXPECT_TRUE(eventually([&] { return live.http->connections() == 0; }));
}

// A stream never ends by itself, so the stop ends it at once rather than
// waiting out its grace.
TEST_F(StreamRoutes, GracefulStopEndsStreamsAtOnce) {
  live.deps.OBS = &link;
  live.start();
  StreamReader s(live.port());
  ASSERT_TRUE(s.open("/api/app/events").ok());
  ASSERT_TRUE(s.head().ok());
  ASSERT_TRUE(s.event().ok());
  EXPECT_TRUE(eventually([&] { return link.pub.count() == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  live.http->Shutdown(60s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  // The connection is closed (past what the stream sent before the stop).
  EXPECT_TRUE(s.client().closedWithin(5s));
  // By the time the stop returns the stream's task has ended.
  EXPECT_EQ(link.pub.count(), 0u);
}

// 100 clients follow the match while one more stalls: every client gets
// every change in order, and the stalled one holds nobody up.
TEST_F(StreamRoutes, HundredClientsAndAStalledOne) {
  live.start();
  constexpr int kClients = 100;
  constexpr int kChanges = 120;
  StreamReader stalled(live.port());
  ASSERT_TRUE(stalled.open("/api/app/events", true).ok());

  std::vector<std::unique_ptr<StreamReader>> clients;
  std::vector<std::atomic<int64_t>> seen(kClients);
  // Below every version, so "all at start" means every client holds the
  // current value, i.e. its stream is attached before the first change: a
  // change that lands while a stream attaches may arrive twice (once as the
  // current value, once relayed), which is the price of never arriving stale.
  for (auto& s : seen) s = -1;
  std::atomic<bool> bad{false};
  std::vector<std::string> faults(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<StreamReader>(live.port()));
    ASSERT_TRUE(clients.back()->open("/api/app/events").ok());
  }
  int64_t start = live.store->Snapshot().version;
  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      auto& c = *clients[i];
      if (!c.head().ok()) {
        faults[i] = "no head";
        bad = true;
        return;
      }
      int64_t last = -1;
      while (last < start + kChanges) {
        auto e = c.event(10s);
        if (!e.ok()) {
          faults[i] = e.error().message();
          bad = true;
          return;
        }
        if ((*e)["k"] != "live") continue;
        int64_t v = (*e)["d"]["version"];
        if (v <= last) {
          faults[i] = "out of order";
          bad = true;
        }
        last = v;
        seen[i] = v;
      }
    });
  }
  auto allAt = [&](int64_t v) {
    for (auto& s : seen)
      if (s.load() < v) return false;
    return true;
  };
  ASSERT_TRUE(eventually([&] { return allAt(start); }, 10s));
  for (int n = 1; n <= kChanges && !bad; ++n) {
    sport::Command c;
    c.type = "set_label";
    c.label = "Trận " + std::to_string(n) + std::string(30, 'x');
    auto snap = live.store->Apply(c);
    ASSERT_TRUE(snap.ok()) << snap.error().message();
    // Each change reaches every client before the next is made.
    ASSERT_TRUE(eventually([&] { return allAt(snap->version); }, 10s)) << "change " << n;
  }
  for (auto& t : readers) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(faults[i], "") << "client " << i;
  for (auto& s : seen) EXPECT_EQ(s.load(), live.store->Snapshot().version);
  stalled.close();
}

// A burst of changes as fast as the store takes them, with every client
// reading on its own: none may lose the end. A client that falls behind may
// skip values, but sees them in order and always ends on the last one.
struct BurstFollowers : StreamRoutes, ::testing::WithParamInterface<int> {};

TEST_P(BurstFollowers, EveryClientEndsOnTheLastVersion) {
  // Each client costs this process two descriptors (its own and the server's).
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  live.start();
  const int clients = GetParam();
  constexpr int kChanges = 150;
  StreamReader stalled(live.port());
  ASSERT_TRUE(stalled.open("/api/app/events", true).ok());
  std::vector<std::unique_ptr<StreamReader>> readers;
  for (int i = 0; i < clients; ++i) {
    readers.push_back(std::make_unique<StreamReader>(live.port()));
    ASSERT_TRUE(readers.back()->open("/api/app/events").ok());
  }
  std::vector<std::atomic<int64_t>> seen(clients);
  for (auto& v : seen) v = -1;
  std::vector<std::string> faults(clients);
  std::atomic<int64_t> target{INT64_MAX};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      auto& c = *readers[i];
      if (!c.head().ok()) {
        faults[i] = "no head";
        return;
      }
      auto end = std::chrono::steady_clock::now() + 60s;
      int64_t last = -1;
      while (last < target.load() && std::chrono::steady_clock::now() < end) {
        auto f = c.frame(2s);
        if (!f.ok()) continue;
        if (f->find("{\"k\":\"live\"") == std::string::npos) continue;
        size_t at = f->find("\"version\":");
        if (at == std::string::npos) continue;
        int64_t v = std::strtoll(f->c_str() + at + 10, nullptr, 10);
        if (v <= last) faults[i] = "version " + std::to_string(v) + " after " + std::to_string(last);
        last = v;
        seen[i] = v;
      }
    });
  }
  int64_t start = live.store->Snapshot().version;
  ASSERT_TRUE(eventually(
      [&] {
        for (auto& v : seen)
          if (v.load() < start) return false;
        return true;
      },
      30s));
  int64_t final = start;
  for (int n = 1; n <= kChanges; ++n) {
    sport::Command c;
    c.type = "set_label";
    c.label = "Trận " + std::to_string(n);
    auto snap = live.store->Apply(c);
    ASSERT_TRUE(snap.ok()) << snap.error().message();
    final = snap->version;
  }
  target = final;
  // Wakes a reader that already holds the end before it knew it was the end.
  graphics::Panel p;
  p.kind = "standby";
  ASSERT_TRUE(live.graphics.get()->Show(p).ok());
  for (auto& t : threads) t.join();
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(faults[i], "") << "client " << i;
    EXPECT_EQ(seen[i].load(), final) << "client " << i;
  }
  stalled.close();
}

INSTANTIATE_TEST_SUITE_P(Clients, BurstFollowers, ::testing::Values(100, 500));

}  // namespace
}  // namespace quarro::server
