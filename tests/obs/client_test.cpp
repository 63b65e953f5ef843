/*
 * Runs the OBS client against a scripted server in the same process and checks what each side
 * sees. In most tests an ObsScript sets how the server greets, answers and closes, a FakeServer
 * plays it, and Client::Dial connects to that server's port; the dial-failure tests hand the
 * server raw frames instead. Script callbacks run while the test thread waits inside Dial or Call,
 * so data both sides touch is atomic or under a mutex. Objects a callback captures by reference
 * are declared before the server, so that they outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "obs/client.h"
#include "obs/fake_server.h"

namespace quarro::obs {
namespace {

using testkit::failReply;
using testkit::FakeServer;
using testkit::Json;
using testkit::ObsScript;
using testkit::okReply;
using testkit::Peer;
using testkit::playObs;

// The deadline starts counting here, so each use gets a fresh five seconds and a hung call ends as
// a failed test instead of blocking the run.
base::Context soon() { return base::Context::background().withTimeout(std::chrono::seconds(5)); }

// Sets just the port and password; the host and event mask stay at Config's defaults.
Config cfgFor(const FakeServer& srv, std::string password = "") {
  Config c;
  c.Port = srv.port();
  c.Password = std::move(password);
  return c;
}

TEST(ObsClient, IdentifiesWithPasswordAndMatchesRepliesById) {
  // Guards identify and ids, which the script's callbacks write while this thread is busy in the
  // client.
  std::mutex mu;
  Json identify;
  std::vector<std::string> ids;
  ObsScript s;
  s.password = "s3cret";
  s.version = "5.1.0";
  s.onIdentify = [&](const Json& d) {
    std::lock_guard lk(mu);
    identify = d;
  };
  s.handle = [&](const Json& req) {
    std::lock_guard lk(mu);
    ids.push_back(req.value("requestId", ""));
    if (req.value("requestType", "") == "GetVersion") {
      // A null data pointer has to leave the requestData key out altogether, not send it as null.
      EXPECT_FALSE(req.contains("requestData"));
      return okReply(req, {{"obsVersion", "29.0.2"}});
    }
    return okReply(req, req.value("requestData", Json::object()));
  };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  Config cfg = cfgFor(srv, "s3cret");
  // The two flags have to arrive combined as one mask: 4 + 128 = 132, checked below.
  cfg.Events = kEventScenes | kEventSceneItems;
  auto c = Client::Dial(soon(), cfg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ((*c)->Info().WebSocketVersion, "5.1.0");
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(identify.value("rpcVersion", 0), 1);
    EXPECT_EQ(identify.value("eventSubscriptions", 0), 132);
    // base64(sha256(base64(sha256("s3cret" + salt)) + challenge)), worked out independently.
    EXPECT_EQ(identify.value("authentication", ""), authString("s3cret", "c2FsdHNhbHQ=", "Y2hhbGxlbmdl"));
  }
  Client::Json out;
  ASSERT_TRUE((*c)->Call(soon(), "GetVersion", nullptr, &out));
  EXPECT_EQ(out.value("obsVersion", ""), "29.0.2");

  // Many callers at once each get their own reply.
  std::vector<std::thread> ts;
  std::atomic<int> good{0};
  for (int i = 0; i < 16; i++) {
    ts.emplace_back([&, i] {
      // Each thread has its own data and result, so a reply delivered to the wrong caller shows up
      // as a different n. The default of -1 cannot equal an i from 0 to 15, so a reply without n
      // does not count either.
      Client::Json data = {{"n", i}}, res;
      if ((*c)->Call(soon(), "Echo", &data, &res) && res.value("n", -1) == i) good++;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(good.load(), 16);
  std::lock_guard lk(mu);
  // An ASSERT, because ids[0] on the next lines must not be read from an empty vector.
  ASSERT_GE(ids.size(), 2u);
  // GetVersion finished before the threads started, so the first id is predictable; the later ones
  // arrive in whatever order the threads run, hence only uniqueness is checked.
  EXPECT_EQ(ids[0], "r1");
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
}

TEST(ObsClient, RequestDataArrivesAsSent) {
  ObsScript s;
  s.handle = [](const Json& req) { return okReply(req, {{"echo", req.value("requestData", Json())}}); };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  auto c = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(c.ok()) << c.error().message();
  // Values that a careless encoder would spoil. The control characters carry an explicit length of
  // 7, and big is the largest uint64_t, which neither a signed 64-bit integer nor a double can
  // hold exactly.
  Client::Json data = {{"quote\"key", "a \"quoted\" back\\slash"},
                       {"controls", std::string("\n\r\t\b\f\x01\x1f", 7)},
                       {"vietnamese", "ĐỘI A – Sân 1 🏸"},
                       {"nested", {{"list", {1, -2, 3.5, true, false, nullptr, "x"}}, {"empty", Client::Json::object()}}},
                       {"big", uint64_t(18446744073709551615u)}};
  Client::Json out;
  ASSERT_TRUE((*c)->Call(soon(), "Echo", &data, &out));
  EXPECT_EQ(out["echo"], data);
  // Bytes that are not UTF-8 are replaced rather than sent as broken JSON.
  Client::Json bad = {{"k", std::string("ok\xff")}};
  // The byte FF cannot occur in UTF-8. It comes back as EF BF BD, the encoding of the replacement
  // character U+FFFD, and the call itself still succeeds.
  ASSERT_TRUE((*c)->Call(soon(), "Echo", &bad, &out));
  EXPECT_EQ(out["echo"]["k"], "ok\xEF\xBF\xBD");
  // A request type with a quote in it is escaped, not spliced in.
  Client::Json none;
  // Success means the server could parse the message and answer under the same id, which a bare
  // quote in the type would have prevented.
  ASSERT_TRUE((*c)->Call(soon(), "Odd\"Type", nullptr, &none));
}

// A lost stream has two meanings here. After an Identify that carried authentication it counts as
// a rejected password; after one without it stays a plain EOF. An empty password is caught earlier
// still, before Identify goes out.
TEST(ObsClient, AuthenticationFailures) {
  struct Case {
    const char* name;
    std::string serverPassword;
    std::string clientPassword;
    // Makes the server end the stream after Identify instead of answering it.
    bool drop;
    base::Kind kind;
    std::string message;
    // Whether the server should have seen an Identify; false proves that the client gave up on its
    // own after Hello.
    bool identifySent;
  } cases[] = {
      {"empty password when OBS asks for one", "pw", "", false, ErrPasswordNeeded, "obs: OBS asks for a password", false},
      {"wrong password: close 4009", "pw", "nope", false, ErrPasswordRejected, "obs: OBS rejected the password", true},
      {"stream ends after an authenticated Identify", "pw", "pw", true, ErrPasswordRejected,
       "obs: OBS rejected the password", true},
      {"stream ends after Identify without authentication", "", "", true, ErrEOF, "obs: waiting for Identified: EOF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, and atomic because the server's callback sets it while this thread
    // reads it.
    std::atomic<bool> sent{false};
    ObsScript s;
    s.password = c.serverPassword;
    s.dropAfterIdentify = c.drop;
    s.onIdentify = [&](const Json&) { sent = true; };
    FakeServer srv([&](Peer& p) { playObs(p, s); });
    auto cl = Client::Dial(soon(), cfgFor(srv, c.clientPassword));
    ASSERT_FALSE(cl.ok());
    EXPECT_TRUE(cl.error().is(c.kind)) << cl.error().message();
    EXPECT_EQ(cl.error().message(), c.message);
    EXPECT_EQ(sent.load(), c.identifySent);
  }
}

TEST(ObsClient, DialFailures) {
  struct Case {
    const char* name;
    // The steps are chained with &&, so a failed one skips the rest. A closing read keeps the
    // connection open until the client reacts; without it the client might see an EOF instead of
    // the message under test.
    std::function<void(Peer&)> script;
    std::string message;
  } cases[] = {
      {"not OBS", [](Peer& p) { p.accept() && p.sendJSON({{"hello", 1}}) && p.readText(); },
       "obs: unexpected first message (is this OBS?)"},
      {"Hello that is not JSON", [](Peer& p) { p.accept() && p.writeFrame(1, "{oops") && p.readText(); },
       "obs: unexpected first message (is this OBS?)"},
      {"Hello with a bad version type",
       [](Peer& p) { p.accept() && p.sendJSON({{"op", 0}, {"d", {{"obsWebSocketVersion", 5}}}}) && p.readText(); },
       "obs: decoding Hello: obsWebSocketVersion is not text"},
      {"closed before Hello", [](Peer& p) { p.accept(); }, "obs: waiting for Hello: EOF"},
      {"Identify answered with something else",
       [](Peer& p) {
         // Op 5 is an event. Arriving where Identified is due, it has to fail the dial and not be
         // skipped.
         p.accept() && p.sendJSON({{"op", 0}, {"d", {{"obsWebSocketVersion", "5.1.0"}}}}) && p.readText() &&
             p.sendJSON({{"op", 5}, {"d", {{"eventType", "Early"}}}}) && p.readText();
       },
       "obs: identify was not accepted"},
      {"unsupported rpc version: close 4010 without authentication",
       [](Peer& p) {
         // No authentication was asked for, so this close is reported as an EOF and not as a
         // rejected password.
         p.accept() && p.sendJSON({{"op", 0}, {"d", {{"obsWebSocketVersion", "5.1.0"}}}}) && p.readText() &&
             p.sendClose(4010) && p.readFrame();
       },
       "obs: waiting for Identified: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer srv(c.script);
    auto cl = Client::Dial(soon(), cfgFor(srv));
    ASSERT_FALSE(cl.ok());
    EXPECT_EQ(cl.error().message(), c.message);
  }
  // Nothing listens: the TCP failure comes through.
  int port;
  {
    // Borrows a port that was free a moment ago and shuts the server down at the end of the block,
    // so the connection attempt below meets a closed port.
    FakeServer gone([](Peer&) {});
    port = gone.port();
  }
  Config cfg;
  cfg.Port = port;
  auto cl = Client::Dial(soon(), cfg);
  ASSERT_FALSE(cl.ok());
  EXPECT_TRUE(cl.error().is(ErrNet)) << cl.error().message();
  // Out of range ports are refused, never cut to 16 bits.
  cfg.Port = 70000;
  cl = Client::Dial(soon(), cfg);
  ASSERT_FALSE(cl.ok());
  EXPECT_TRUE(cl.error().is(ErrInvalid));
}

TEST(ObsClient, DialEndsWithItsContext) {
  // A server that accepts and then never says Hello.
  FakeServer srv([](Peer& p) {
    p.accept();
    (void)p.readFrame();
  });
  {
    auto t0 = std::chrono::steady_clock::now();
    auto cl = Client::Dial(base::Context::background().withTimeout(std::chrono::milliseconds(200)), cfgFor(srv));
    ASSERT_FALSE(cl.ok());
    EXPECT_TRUE(cl.error().is(ErrTimeout)) << cl.error().message();
    // The bound is far above the 200 ms deadline to allow for a slow machine, yet still proves
    // that Dial did not wait on for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  }
  {
    auto [ctx, cancel] = base::Context::background().withCancel();
    // The thread cancels from outside about 100 ms into the dial, while Dial is waiting for a
    // Hello that does not come.
    std::thread t([c = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c();
    });
    auto cl = Client::Dial(ctx, cfgFor(srv));
    // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    t.join();
    ASSERT_FALSE(cl.ok());
    // rfind with position 0 is a prefix test. The rest of the message depends on how the cancelled
    // read failed, so it is left open.
    EXPECT_EQ(cl.error().message().rfind("obs: waiting for Hello: ", 0), 0u) << cl.error().message();
  }
}

TEST(ObsClient, RequestErrorsAndGivenUpRequests) {
  std::atomic<int> calls{0};
  ObsScript s;
  s.handle = [&](const Json& req) -> Json {
    calls++;
    std::string t = req.value("requestType", "");
    if (t == "GetSceneList") return failReply(req, 600);
    if (t == "CreateScene") return failReply(req, 601, "A source already exists by that scene name.");
    if (t == "Slow") {
      // Six times the 50 ms the caller waits, so the reply is certain to come after the request
      // was given up.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return okReply(req);
    }
    // Answers a made-up request, so the reply carries r999 while the id the client waits for gets
    // no answer.
    if (t == "Stray") return okReply(Json{{"requestType", "Stray"}, {"requestId", "r999"}});
    return okReply(req);
  };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  auto c = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(c.ok()) << c.error().message();

  auto st = (*c)->Call(soon(), "GetSceneList");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(ErrRequest));
  // Without a comment from OBS the message ends after the code; with one, as for CreateScene
  // below, a colon and the comment follow.
  EXPECT_EQ(st.error().message(), "obs: GetSceneList failed (code 600)");
  EXPECT_TRUE(HasCode(st.error(), 600));
  EXPECT_FALSE(HasCode(st.error(), 601));
  st = (*c)->Call(soon(), "CreateScene");
  EXPECT_EQ(st.error().message(), "obs: CreateScene failed (code 601): A source already exists by that scene name.");
  // Wrapping adds context to the error but must leave the type, code and comment retrievable.
  auto re = AsRequestError(st.error().wrap("scene"));
  ASSERT_TRUE(re);
  EXPECT_EQ(re->Type, "CreateScene");
  EXPECT_EQ(re->Code, 601);
  EXPECT_EQ(re->Comment, "A source already exists by that scene name.");
  // An error that is no request error has no code, so the answer is false.
  EXPECT_FALSE(HasCode(base::Error::plain(ErrConnectionClosed, "obs: connection closed"), 600));

  // A request given up at its deadline; its late reply finds nobody and
  // the connection goes on.
  st = (*c)->Call(base::Context::background().withTimeout(std::chrono::milliseconds(50)), "Slow");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(base::ErrDeadlineExceeded));
  // A reply with an id nobody asked for is dropped.
  EXPECT_FALSE((*c)->Call(base::Context::background().withTimeout(std::chrono::milliseconds(100)), "Stray").ok());
  // Five seconds outlast the 300 ms sleep that Slow began on the server, so this call can succeed
  // even if it has to wait for that to end.
  EXPECT_TRUE((*c)->Call(soon(), "GetVersion").ok());
}

TEST(ObsClient, AfterOBSClosesEveryCallFailsAtOnce) {
  std::atomic<int> requests{0};
  std::atomic<bool> hold{true};
  ObsScript s;
  s.handle = [&](const Json& req) -> Json {
    requests++;
    return Json();  // never answered: OBS goes away with it pending
  };
  FakeServer srv([&](Peer& p) {
    s.afterIdentified = [&](Peer& peer) {
      // Waiting for the request before closing makes sure that the call is pending when the
      // connection goes; otherwise it might fail before it was sent.
      auto msg = peer.readText();  // the pending request
      requests++;
      peer.sendClose(1001);
    };
    playObs(p, s);
  });
  auto c = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto st = (*c)->Call(soon(), "Pending");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(ErrConnectionClosed)) << st.error().message();
  // Done is waited for before Err is read, since the reader's final error is settled when it ends.
  EXPECT_EQ((*c)->Done().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE((*c)->Err().is(ErrConnectionClosed));
  EXPECT_TRUE((*c)->Events()->closed());
  // Taken after the connection has ended. An unchanged count shows that the next call failed
  // without its request being counted by the server.
  int before = requests.load();
  st = (*c)->Call(soon(), "After");
  EXPECT_TRUE(st.error().is(ErrConnectionClosed));
  EXPECT_EQ(requests.load(), before);
}

TEST(ObsClient, CloseEndsTheReaderWithTheReadFailure) {
  ObsScript s;
  // Reads on past the client's close frame, so the client's own close ends its reader.
  s.afterIdentified = [](Peer& p) {
    while (p.readFrame()) {
    }
  };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  auto c = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE((*c)->Close());
  ASSERT_EQ((*c)->Done().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Closing from this side leaves ErrNetClosed, whereas a close sent by OBS, in the test above,
  // leaves ErrConnectionClosed.
  EXPECT_TRUE((*c)->Err().is(ErrNetClosed)) << (*c)->Err().message();
}

TEST(ObsClient, EventQueueKeepsTheNewest64) {
  ObsScript s;
  s.afterIdentified = [](Peer& p) {
    // With Last this makes 66 events for a queue of 64, so the two oldest must go.
    for (int i = 1; i <= 65; i++) p.sendJSON({{"op", 5}, {"d", {{"eventType", "E"}, {"eventData", {{"n", i}}}}}});
    p.sendJSON({{"op", 9}, {"d", Json::object()}});  // unknown op: ignored
    p.sendJSON({{"op", 5}, {"d", {{"eventType", "Last"}}}});
  };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  auto c = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(c.ok());
  auto q = (*c)->Events();
  // A reply comes after every event sent before it: once it is here, all
  // 66 events went through the queue.
  ASSERT_TRUE((*c)->Call(soon(), "Sync"));
  // Nothing has been popped yet, so the queue is exactly full: 66 - 2 = 64.
  ASSERT_EQ(q->size(), 64u);
  auto first = q->tryPop();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Type, "E");
  EXPECT_EQ(first->Data, "{\"n\":3}");  // 1 and 2 pushed out by 65 and Last
  // Draining to the end shows that the newest event was kept and still comes out last.
  std::optional<Event> last;
  while (auto e = q->tryPop()) last = e;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Type, "Last");
}

// The replay-buffer helpers against a scripted OBS profile.
struct ProfileObs {
  // Guards the fields below, as handle runs for the server while a test changes or reads them.
  std::mutex mu;
  std::map<std::string, Json> params;  // "Section/Name" -> value (string or null)
  // Each write in order of arrival, so a test sees both the order and the writes that were left
  // out.
  std::vector<std::string> sets;
  // Zero means that the request succeeds with lastReplay; another value is sent back as the
  // failure code.
  int lastReplayCode = 0;
  std::string lastReplay;
  Json handle(const Json& req) {
    std::lock_guard lk(mu);
    std::string t = req.value("requestType", "");
    Json d = req.value("requestData", Json::object());
    if (t == "GetProfileParameter") {
      std::string k = d.value("parameterCategory", "") + "/" + d.value("parameterName", "");
      auto it = params.find(k);
      // An unset parameter is a successful reply holding null, not a failed request, so the client
      // has to cope with a null mode.
      return okReply(req, {{"parameterValue", it == params.end() ? Json() : it->second}, {"defaultParameterValue", nullptr}});
    }
    if (t == "SetProfileParameter") {
      std::string k = d.value("parameterCategory", "") + "/" + d.value("parameterName", "");
      params[k] = d.value("parameterValue", "");
      sets.push_back(k + "=" + d.value("parameterValue", ""));
      return okReply(req);
    }
    if (t == "GetLastReplayBufferReplay") {
      if (lastReplayCode) return failReply(req, lastReplayCode);
      return okReply(req, {{"savedReplayPath", lastReplay}});
    }
    if (t == "GetReplayBufferStatus") return okReply(req, {{"outputActive", true}});
    // Other request types succeed without data.
    return okReply(req);
  }
};

TEST(ObsClient, EnableReplayBufferPicksTheSectionByMode) {
  struct Case {
    const char* name;
    std::map<std::string, Json> params;
    int seconds;
    // Just the writes that are needed. With 45 seconds stored and 30 wanted there are none; with
    // "abc" stored, the length counts as 0, below 30, so the time is written, but RecRB is already
    // true and is not sent again.
    std::vector<std::string> wantSets;
  } cases[] = {
      {"Advanced uses AdvOut", {{"Output/Mode", "Advanced"}}, 30, {"AdvOut/RecRB=true", "AdvOut/RecRBTime=30"}},
      {"advanced in lower case is Simple", {{"Output/Mode", "advanced"}}, 30,
       {"SimpleOutput/RecRB=true", "SimpleOutput/RecRBTime=30"}},
      {"unknown keys answer null", {}, 20, {"SimpleOutput/RecRB=true", "SimpleOutput/RecRBTime=20"}},
      {"a longer buffer is left alone",
       {{"Output/Mode", "Simple"}, {"SimpleOutput/RecRB", "true"}, {"SimpleOutput/RecRBTime", "45"}}, 30, {}},
      {"an unreadable length counts as 0",
       {{"Output/Mode", "Simple"}, {"SimpleOutput/RecRB", "true"}, {"SimpleOutput/RecRBTime", "abc"}}, 30,
       {"SimpleOutput/RecRBTime=30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the server, whose callback refers to it, and new for each case so that sets
    // starts empty.
    ProfileObs obs;
    obs.params = c.params;
    ObsScript s;
    s.handle = [&](const Json& r) { return obs.handle(r); };
    FakeServer srv([&](Peer& p) { playObs(p, s); });
    auto cl = Client::Dial(soon(), cfgFor(srv));
    ASSERT_TRUE(cl.ok());
    EXPECT_TRUE((*cl)->EnableReplayBuffer(soon(), c.seconds));
    std::lock_guard lk(obs.mu);
    EXPECT_EQ(obs.sets, c.wantSets);
  }
}

TEST(ObsClient, LastReplayTreatsNothingSavedAsEmpty) {
  struct Case {
    // Codes 600, 604 and 501 stand for nothing saved and give an empty path; 700 has to stay an
    // error. Zero lets the request succeed.
    int code;
    bool ok;
  } cases[] = {{0, true}, {600, true}, {604, true}, {501, true}, {700, false}};
  ProfileObs obs;
  obs.lastReplay = "/rec/Replay 1.mkv";
  ObsScript s;
  s.handle = [&](const Json& r) { return obs.handle(r); };
  FakeServer srv([&](Peer& p) { playObs(p, s); });
  auto cl = Client::Dial(soon(), cfgFor(srv));
  ASSERT_TRUE(cl.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    {
      std::lock_guard lk(obs.mu);
      // Changed between calls on one live connection, so the loop also shows that a failed request
      // does not end it.
      obs.lastReplayCode = c.code;
    }
    auto r = (*cl)->LastReplay(soon());
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      // A success with a code must give an empty string, not the path that lastReplay still holds.
      EXPECT_EQ(*r, c.code ? "" : "/rec/Replay 1.mkv");
    }
    if (!c.ok) {
      EXPECT_TRUE(HasCode(r.error(), 700));
    }
  }
  auto active = (*cl)->ReplayBufferActive(soon());
  ASSERT_TRUE(active.ok());
  EXPECT_TRUE(*active);
}

}  // namespace
}  // namespace quarro::obs
