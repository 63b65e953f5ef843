// Against the real OBS Studio: each suite starts one OBS in a fresh HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "obs/client.h"
#include "obs/config.h"
#include "obs/ini.h"
#include "obs/real_obs.h"
#include "obs/ws.h"

namespace quarro::obs {
namespace {

namespace fs = std::filesystem;
using testkit::RealObs;
using testkit::ScopedConfigHome;
using Json = base::Json;

// Each call makes a new context, so the 60 s count from that one request and not from the start of
// the test.
base::Context soon() { return base::Context::background().withTimeout(testkit::kAnswerLimit); }

void logLine(const std::string& s) { std::printf("[obs session] %s\n", s.c_str()); }

// Handshake and Hello by hand, for what the client does not show.
struct RawSession {
  std::unique_ptr<WsConn> ws;
  // The whole message as OBS sent it, envelope included: its fields are under hello["d"].
  Json hello;
  // Dials, does the WebSocket handshake and reads one message, since in this protocol the server
  // speaks first. Nothing has been sent after the handshake when this returns, so the caller
  // decides what Identify to send. On failure the result is empty and why holds the message of the
  // step that failed.
  static std::optional<RawSession> open(int port, std::string& why) {
    auto conn = dialTCP(soon(), "127.0.0.1", port);
    if (!conn) {
      why = conn.error().message();
      return std::nullopt;
    }
    (*conn)->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // The connection is moved into the WebSocket here, so its deadline has to be set before this
    // line.
    auto ws = WsConn::clientHandshake(std::move(*conn), hostPort("127.0.0.1", port), "obswebsocket.json");
    if (!ws) {
      why = ws.error().message();
      return std::nullopt;
    }
    RawSession s;
    s.ws = std::move(*ws);
    auto msg = s.ws->readMessage();
    if (!msg) {
      why = msg.error().message();
      return std::nullopt;
    }
    s.hello = base::parseJSON(*msg).value();
    return s;
  }
  // Only builds the Identify message; the caller sends it, and so can log it or send a wrong one
  // on purpose. Subscribing to no events (0) keeps them from arriving between a request and its
  // reply.
  Json identify(const std::string& password, int rpcVersion) {
    Json d = {{"rpcVersion", rpcVersion}, {"eventSubscriptions", 0}};
    // OBS puts an authentication object in Hello only when it wants a password. The answer is
    // computed from the salt and challenge of this very Hello, so it is of no use in another
    // session.
    if (hello["d"].contains("authentication")) {
      d["authentication"] = authString(password, hello["d"]["authentication"].value("salt", ""),
                                       hello["d"]["authentication"].value("challenge", ""));
    }
    return {{"op", 1}, {"d", d}};
  }
};

// One OBS serves all tests of the suite, and what a test adds to its scenes is still there for the
// next one. The suite starts from settings with the server off and takes port and password from
// Discover, so each test that connects also depends on what Prepare wrote.
class PreparedObs : public ::testing::Test {
 protected:
  // The order matters: the seeded files must exist before Prepare changes them, Discover must read
  // the result, and OBS starts last so that it loads the changed settings. A missing program or a
  // failed step is only recorded here; SetUp reports it for each test.
  static void SetUpTestSuite() {
    if (std::string why = RealObs::missing(); !why.empty()) {
      skip_ = why;
      return;
    }
    obs_ = new RealObs();
    port_ = RealObs::freePort();
    // What OBS 29 writes at its first start, with the server off and no
    // password; the profile has no replay buffer yet.
    obs_->seed("FirstLoad=false\nServerEnabled=false\nServerPort=" + std::to_string(port_) +
                   "\nAlertsEnabled=false\nAuthRequired=false\nServerPassword=\n",
               "");
    // Prepare and Discover are given no path; this variable leads them to the seeded folder. OBS
    // does not depend on it, because start() gives its child an XDG_CONFIG_HOME of its own with
    // the same value.
    home_ = new ScopedConfigHome(obs_->home / ".config");
    prepareLine_ = PrepareLine(Prepare(30));
    std::printf("[obs session] quarro-live -prepare-obs printed: %s", prepareLine_.c_str());
    auto s = Discover();
    if (!s) {
      setupError_ = "Discover after prepare: " + s.error().message();
      return;
    }
    settings_ = *s;
    std::string why;
    if (!obs_->start(port_, why)) setupError_ = why;
  }
  // Also runs after a skip or a failed set-up, when one or both pointers may still be null;
  // deleting null does nothing. Deleting obs_ stops OBS and removes its HOME.
  static void TearDownTestSuite() {
    delete obs_;
    obs_ = nullptr;
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
  }
  static Config config() {
    // Starts from the discovered port and password. The Scenes group has to stay in the mask:
    // ClientRoundTripAndEvents waits for a SceneCreated event.
    Config c = settings_.Config();
    c.Events = kEventScenes | kEventSceneItems;
    return c;
  }

  // Static because GoogleTest makes a new fixture object for each test, while OBS has to live as
  // long as the suite.
  static inline RealObs* obs_ = nullptr;
  static inline ScopedConfigHome* home_ = nullptr;
  static inline int port_ = 0;
  static inline std::string skip_, setupError_, prepareLine_;
  static inline Settings settings_;
};

TEST_F(PreparedObs, PrepareSwitchedTheServerOnWithAuthentication) {
  EXPECT_EQ(prepareLine_, "prepare-obs: OBS's WebSocket server (with a password) and its replay buffer are switched on; each file "
            "changed keeps its old content beside it, ending in .zumra-backup.\n");
  EXPECT_TRUE(settings_.Enabled);
  EXPECT_TRUE(settings_.AuthRequired);
  // The port is the one that was seeded: preparing switches the server on but must not move it.
  EXPECT_EQ(settings_.Port, port_);
  // The seed left ServerPassword empty, so a password of 32 characters can only have come from the
  // prepare step.
  EXPECT_EQ(settings_.Password.size(), 32u);
  std::string why;
  auto s = RawSession::open(port_, why);
  ASSERT_TRUE(s) << why;
  // OBS itself asks for the password now.
  EXPECT_TRUE(s->hello["d"].contains("authentication")) << base::dumpJSON(s->hello);
}

// Walks through one session message by message and prints it: Hello, Identify (op 1), Identified
// (op 2), Request (op 6), RequestResponse (op 7).
TEST_F(PreparedObs, SessionLog) {
  std::string why;
  auto s = RawSession::open(port_, why);
  ASSERT_TRUE(s) << why;
  logLine("<- Hello " + base::dumpJSON(s->hello));
  Json id = s->identify(settings_.Password, 1);
  Json shown = id;
  // Changes the copy for the log only; id, with the real answer, is what gets sent. A SHA-256
  // digest has 32 bytes, which base64 writes as 44 characters, so 44 is the length to expect in
  // the log.
  shown["d"]["authentication"] = "<base64 of SHA-256, " + std::to_string(id["d"].value("authentication", "").size()) + " chars>";
  logLine("-> Identify " + base::dumpJSON(shown));
  ASSERT_TRUE(s->ws->writeText(base::dumpJSON(id)));
  auto identified = s->ws->readMessage();
  ASSERT_TRUE(identified.ok()) << identified.error().message();
  logLine("<- Identified " + *identified);
  // A message without an op gives -1 and fails the check.
  EXPECT_EQ(base::parseJSON(*identified)->value("op", -1), 2);
  Json req = {{"op", 6}, {"d", {{"requestType", "GetVersion"}, {"requestId", "r1"}}}};
  logLine("-> Request " + base::dumpJSON(req));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s->ws->writeText(base::dumpJSON(req)));
  std::string reply;
  for (;;) {
    auto msg = s->ws->readMessage();
    ASSERT_TRUE(msg.ok()) << msg.error().message();
    // Messages with another op are passed over; a failed read ends the loop through the assertion
    // above.
    if (base::parseJSON(*msg)->value("op", -1) == 7) {
      reply = *msg;
      break;
    }
  }
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  logLine("<- RequestResponse (" + std::to_string(us) + " us) " + reply);
  Json r = base::parseJSON(reply).value();
  EXPECT_EQ(r["d"].value("requestId", ""), "r1");
  EXPECT_TRUE(r["d"]["requestStatus"].value("result", false));
  EXPECT_FALSE(r["d"]["responseData"].value("obsWebSocketVersion", "").empty());
  EXPECT_TRUE(s->ws->close());
}

// OBS logs how each client left; a client that ends the connection says so
// with a normal close rather than leaving OBS to find the socket gone.
TEST_F(PreparedObs, ClosingTheClientIsANormalClose) {
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // Earlier clients of the suite are gone first, so only these are counted.
  for (int i = 0; i < 30; i++) {
    // Each client leaves one line when it connects and one when it goes, so equal counts mean
    // nobody is left. The wait lasts about 3 s at most (30 times 100 ms).
    std::string all = obs_->fullLog();
    if (count(all, "has disconnected with code") >= count(all, "New WebSocket client has connected")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // OBS's output is appended to its log, so this size marks where the new lines begin. It needs
  // fullLog(): log() returns only the last 4000 bytes, and an offset into that would shift as the
  // log grows.
  const size_t from = obs_->fullLog().size();
  for (int i = 0; i < 3; i++) {
    auto c = Client::Dial(soon(), config());
    ASSERT_TRUE(c.ok()) << c.error().message();
    Client::Json v;
    ASSERT_TRUE((*c)->Call(soon(), "GetVersion", nullptr, &v));
    // Events waiting unread when the client closes.
    Client::Json scene = {{"sceneName", "quarro-close-" + std::to_string(i)}};
    // The scenes stay in OBS, so each needs its own name; a name already taken is refused with
    // 601.
    ASSERT_TRUE((*c)->Call(soon(), "CreateScene", &scene));
    EXPECT_TRUE((*c)->Close());
  }
  std::string log;
  for (int i = 0; i < 50; i++) {
    log = obs_->fullLog().substr(from);
    // Counts departures with any code, so a client that left with a wrong one ends the wait too
    // and shows up in the checks below.
    if (count(log, "has disconnected with code") >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // 1000 is the normal closure of the WebSocket standard; 1006 stands for a connection that ended
  // without a close frame.
  EXPECT_EQ(count(log, "has disconnected with code `1000`"), 3u) << log;
  EXPECT_EQ(count(log, "has disconnected with code `1006`"), 0u) << log;
}

TEST_F(PreparedObs, ClientRoundTripAndEvents) {
  auto c = Client::Dial(soon(), config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ((*c)->Info().WebSocketVersion.substr(0, 2), "5.");
  Client::Json v;
  ASSERT_TRUE((*c)->Call(soon(), "GetVersion", nullptr, &v));
  EXPECT_EQ(v.value("rpcVersion", 0), 1);
  // Ties the suite to OBS 29: another major version fails here.
  EXPECT_EQ(v.value("obsVersion", "").substr(0, 3), "29.");
  // A scene change is an event of the Scenes group that was subscribed.
  Client::Json scene = {{"sceneName", "quarro-event-scene"}};
  ASSERT_TRUE((*c)->Call(soon(), "CreateScene", &scene));
  bool seen = false;
  for (int i = 0; i < 50 && !seen; i++) {
    // Other events are taken from the queue and dropped. With 50 tries of up to 100 ms each, the
    // wait ends after about 5 s.
    auto e = (*c)->Events()->popFor(std::chrono::milliseconds(100));
    if (e && e->Type == "SceneCreated") {
      seen = true;
      EXPECT_NE(e->Data.find("quarro-event-scene"), std::string::npos);
    }
  }
  EXPECT_TRUE(seen);
  ASSERT_TRUE((*c)->Call(soon(), "RemoveScene", &scene));
}

TEST_F(PreparedObs, ErrorRepliesOfRealObs) {
  auto c = Client::Dial(soon(), config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  struct Case {
    const char* name;
    const char* type;
    Client::Json data;
    int code;
  };
  // The cases count on a scene named "Scene" in the fresh HOME. They share one connection, so they
  // also show that a refused request does not end the session.
  std::vector<Case> cases = {
      {"unsupported input kind", "CreateInput",
       {{"sceneName", "Scene"}, {"inputName", "quarro-input"}, {"inputKind", "quarro_no_such_kind"}}, 605},
      {"a name taken", "CreateScene", {{"sceneName", "Scene"}}, 601},
      {"an unknown source", "GetInputSettings", {{"inputName", "quarro-no-such-source"}}, 600},
      {"an unknown request type", "QuarroNoSuchRequest", Client::Json::object(), 204},
  };
  std::printf("[obs session] | case | request | code | OBS's comment |\n");
  for (auto& c2 : cases) {
    SCOPED_TRACE(c2.name);
    auto st = (*c)->Call(soon(), c2.type, &c2.data);
    ASSERT_FALSE(st.ok());
    // Tells a refusal by OBS, which carries a code, from other errors such as a lost connection.
    auto re = AsRequestError(st.error());
    ASSERT_TRUE(re) << st.error().message();
    EXPECT_EQ(re->Code, c2.code) << st.error().message();
    EXPECT_EQ(re->Type, c2.type);
    std::printf("[obs session] | %s | %s | %d | %s |\n", c2.name, c2.type, re->Code, re->Comment.c_str());
  }
}

// Checks the refusal twice: through Client, which has to report ErrPasswordRejected, and by hand,
// where the close code itself can be seen.
TEST_F(PreparedObs, WrongPasswordAndUnsupportedRpcVersion) {
  Config bad = config();
  bad.Password = "not-the-password";
  auto c = Client::Dial(soon(), bad);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is(ErrPasswordRejected)) << c.error().message();

  struct Case {
    const char* name;
    std::string password;
    int rpc;
    // The second case sends the right password, so only the version 99 can be the reason for its
    // 4010.
    int closeCode;
  } cases[] = {{"wrong password", "nope", 1, 4009}, {"unsupported rpc version", settings_.Password, 99, 4010}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::string why;
    auto s = RawSession::open(port_, why);
    ASSERT_TRUE(s) << why;
    ASSERT_TRUE(s->ws->writeText(base::dumpJSON(s->identify(cs.password, cs.rpc))));
    // OBS answers a bad Identify by closing, not with a message, so the read has to fail with
    // ErrEOF; the close code is looked at after that.
    auto msg = s->ws->readMessage();
    ASSERT_FALSE(msg.ok());
    EXPECT_TRUE(msg.error().is(ErrEOF)) << msg.error().message();
    EXPECT_EQ(s->ws->closeCode(), cs.closeCode);
    logLine(std::string(cs.name) + ": OBS closed with " + std::to_string(s->ws->closeCode()));
  }
}

TEST_F(PreparedObs, ReplayBufferOnAtStartSavesARealFile) {
  auto c = Client::Dial(soon(), config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  // OBS asks "no sources, start anyway?" in a dialog before it starts an
  // output for an empty scene; a picture source keeps that dialog away.
  Client::Json color = {{"sceneName", "Scene"},
                        {"inputName", "quarro-colour"},
                        {"inputKind", "color_source_v3"},
                        {"inputSettings", {{"color", 4278190335u}, {"width", 640}, {"height", 360}}}};
  auto made = (*c)->Call(soon(), "CreateInput", &color);
  ASSERT_TRUE(made.ok()) << made.error().message();
  // Must be empty before the save: the loop further down takes the first path that is not empty
  // for the new file.
  auto before = (*c)->LastReplay(soon());
  ASSERT_TRUE(before.ok()) << before.error().message();
  EXPECT_EQ(*before, "");
  auto active = (*c)->ReplayBufferActive(soon());
  ASSERT_TRUE(active.ok()) << active.error().message();
  if (!*active) {
    auto st = (*c)->StartReplayBuffer(soon());
    ASSERT_TRUE(st.ok()) << st.error().message();
  }
  bool running = false;
  // A start request may be answered before the output runs, so the state is polled, for about 10 s
  // at most.
  for (int i = 0; i < 100 && !running; i++) {
    auto a = (*c)->ReplayBufferActive(soon());
    ASSERT_TRUE(a.ok());
    running = *a;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(running) << obs_->log();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // some seconds of picture in the buffer
  auto saved = (*c)->SaveReplayBuffer(soon());
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  std::string path;
  // The reply to the save request does not carry the path; it is asked for until OBS has one, for
  // about 15 s at most.
  for (int i = 0; i < 150 && path.empty(); i++) {
    auto p = (*c)->LastReplay(soon());
    ASSERT_TRUE(p.ok()) << p.error().message();
    path = *p;
    if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(path.empty());
  logLine("replay buffer saved " + path);
  // The folder comes from the FilePath line that seed() put in the profile.
  EXPECT_EQ(fs::path(path).parent_path(), obs_->recordings);
  std::error_code ec;
  for (int i = 0; i < 50 && fs::file_size(path, ec) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(fs::file_size(path, ec), 0u);
  (void)(*c)->Call(soon(), "StopReplayBuffer");
}

// The server is on and has its password from the seed, so neither Prepare nor Discover takes part
// and config() uses the seeded values directly. RecRB=false leaves the replay buffer off.
class ObsWithoutReplayBuffer : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "quarro-test-password";
  static void SetUpTestSuite() {
    if (std::string why = RealObs::missing(); !why.empty()) {
      skip_ = why;
      return;
    }
    obs_ = new RealObs();
    port_ = RealObs::freePort();
    obs_->seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port_) +
                   "\nAlertsEnabled=false\nAuthRequired=true\nServerPassword=" + kPassword + "\n",
               "RecRB=false\n");
    std::string why;
    if (!obs_->start(port_, why)) setupError_ = why;
  }
  static void TearDownTestSuite() {
    delete obs_;
    obs_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
  }
  static Config config() {
    Config c;
    c.Port = port_;
    c.Password = kPassword;
    return c;
  }
  static inline RealObs* obs_ = nullptr;
  static inline int port_ = 0;
  static inline std::string skip_, setupError_;
};

TEST_F(ObsWithoutReplayBuffer, EveryReplayRequestAnswers604) {
  auto c = Client::Dial(soon(), config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto active = (*c)->ReplayBufferActive(soon());
  // With the buffer switched off, asking whether it is active is an error, not a plain false.
  ASSERT_FALSE(active.ok());
  EXPECT_TRUE(HasCode(active.error(), 604)) << active.error().message();
  auto st = (*c)->StartReplayBuffer(soon());
  // The ok() test comes first so that error() is read only when there is one.
  EXPECT_TRUE(!st.ok() && HasCode(st.error(), 604)) << (st.ok() ? "ok" : st.error().message());
  st = (*c)->SaveReplayBuffer(soon());
  EXPECT_TRUE(!st.ok() && HasCode(st.error(), 604)) << (st.ok() ? "ok" : st.error().message());
  // Unlike the calls above, this one succeeds, with an empty path. A caller cannot tell from it
  // whether nothing was saved yet or there is no buffer.
  auto last = (*c)->LastReplay(soon());
  ASSERT_TRUE(last.ok()) << last.error().message();
  EXPECT_EQ(*last, "");
  std::printf("[obs session] buffer off: %s\n", active.error().message().c_str());
}

// Leaves RecRB=true in the profile the suite shares, so a test that counts on the seeded false
// belongs before this one.
TEST_F(ObsWithoutReplayBuffer, EnableReplayBufferThroughRequests) {
  auto c = Client::Dial(soon(), config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  // A key OBS does not hold comes back as null.
  Client::Json q = {{"parameterCategory", "QuarroNothing"}, {"parameterName", "Nothing"}}, out;
  ASSERT_TRUE((*c)->Call(soon(), "GetProfileParameter", &q, &out));
  EXPECT_TRUE(out["parameterValue"].is_null()) << base::dumpJSON(out);

  ASSERT_TRUE((*c)->EnableReplayBuffer(soon(), 30));
  // Profile parameters come back as text, so the 30 given above is compared as "30".
  for (auto [name, want] : {std::pair{"RecRB", "true"}, std::pair{"RecRBTime", "30"}}) {
    Client::Json p = {{"parameterCategory", "SimpleOutput"}, {"parameterName", name}}, v;
    ASSERT_TRUE((*c)->Call(soon(), "GetProfileParameter", &p, &v));
    EXPECT_EQ(v.value("parameterValue", ""), want) << name;
  }
}

// A run of the kit leaves nothing behind in the temporary folder or among
// the processes: not xvfb-run's folder (its shell skips the exit trap that
// removes it when the kit ends it with a signal), not the sound server's
// client folder (made for each new HOME without a runtime folder), not a
// program started in OBS's HOME that nobody stopped.
TEST(RealObsKit, LeavesNothingBehind) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  std::string tmpl = (fs::temp_directory_path() / "quarro-kit-tmp-XXXXXX").string();
  const fs::path tmp = ::mkdtemp(tmpl.data());
  // Stays empty when TMPDIR was not set, so that it can be unset again afterwards instead of being
  // set to "".
  std::optional<std::string> outer;
  if (const char* v = std::getenv("TMPDIR")) outer = v;
  ::setenv("TMPDIR", tmp.c_str(), 1);
  pid_t left = -1;
  {
    // The constructor makes its HOME under the TMPDIR set above, and the destructor at the end of
    // this block does the clean-up that is being tested.
    RealObs obs;
    const int port = RealObs::freePort();
    obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port) +
                 "\nAlertsEnabled=false\nAuthRequired=false\n",
             "");
    std::string why;
    ASSERT_TRUE(obs.start(port, why)) << why;
    // In a session of its own, as the dock plug-in starts the program.
    std::string home = "HOME=" + obs.home.string();
    // HOME is the one variable the kit looks for in /proc to find such a process. The array is
    // made before fork, so the child has only system calls left to do.
    char* envp[] = {home.data(), nullptr};
    left = ::fork();
    if (left == 0) {
      ::setsid();
      ::execle("/bin/sleep", "sleep", "600", nullptr, envp);
      ::_exit(127);
    }
    ASSERT_GT(left, 0);
    // Until exec the child still shows this test's own environment, in which the kit would not
    // find its HOME. The name "sleep" shows that exec has happened; the wait is about 2 s at most.
    for (int i = 0; i < 100; i++) {
      std::ifstream comm("/proc/" + std::to_string(left) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (outer) {
    ::setenv("TMPDIR", outer->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // The kit reaps it: it is this process's child.
  const bool gone = ::kill(left, 0) != 0;
  // Signal 0 still succeeds on a zombie, so this holds only when the process has been reaped as
  // well as ended.
  EXPECT_TRUE(gone) << "the program in OBS's HOME still runs";
  if (!gone) {
    ::kill(left, SIGKILL);
    ::waitpid(left, nullptr, 0);
  }
  std::string entries;
  // Collects the names so that a failure shows what was left. The kit's HOME was made in here too,
  // so with QUARRO_KEEP_OBS_HOME set it stays and the check fails.
  for (const auto& e : fs::directory_iterator(tmp)) entries += " " + e.path().filename().string();
  EXPECT_EQ(entries, "") << "left in the temporary folder";
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

}  // namespace
}  // namespace quarro::obs
