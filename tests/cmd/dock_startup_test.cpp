// The program's dock side as a whole, run as a child process with its own
// HOME and configuration folder: the plug-in's state and install, and the
// system-wide keys under a virtual display of the test's own, pressed
// through XTEST.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/json.h"
#include "launch/http_probe.h"
#include "proc.h"

// Last: Xlib's macros clash with the code above.
#include "globalkeys/virtual_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarro::globalkeys::testing::Keyboard;
using quarro::globalkeys::testing::VirtualDisplay;
using quarro::launch::httpRequest;

namespace {

// QUARRO_BINARY_DIR must be set in the environment: a std::string cannot be built from the null
// pointer getenv returns for an unset name.
std::string binary() { return std::string(std::getenv("QUARRO_BINARY_DIR")) + "/src/cmd/quarro-live/quarro-live"; }
bool carriesPlugin() { return QUARRO_CARRIES_DOCK; }

// Gives each test its own folder, port and environment. A test calls serve(), then waitServing(),
// and only then call() or score(), which talk to the server on the chosen port.
class DockStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep test processes running side by side, and
    // tests within one process, out of each other's folders.
    root = fs::temp_directory_path() / ("quarro-dock-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    data = root / "data";
    port = std::to_string(freePort());
    // An empty DISPLAY means no X server unless a test names one before serve(). The proxy entries
    // send web requests that honour them to loopback instead of out of the machine.
    env = {{"HOME", (root / "home").string()},
           {"XDG_CONFIG_HOME", (root / "home/.config").string()},
           {"XDG_RUNTIME_DIR", (root / "run").string()},
           {"DISPLAY", ""},
           {"WAYLAND_DISPLAY", ""},
           {"http_proxy", "http://127.0.0.1:9"},
           {"https_proxy", "http://127.0.0.1:9"}};
  }
  void TearDown() override {
    for (auto& c : children) {
      // A negated pid signals the process group of that number, reaching the child's own children
      // too. The guard matters: 0 would signal the test's own group, and -1 would turn into
      // process 1.
      if (c.pid > 0) {
        ::kill(-c.pid, SIGKILL);
        waitExit(c, 5s);
      }
    }
    // With an error_code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Words in prefix come before the program's path, so a wrapper command can launch it. The
  // environment is taken as it stands at this call, so changes to env have to come first.
  Child serve(std::vector<std::string> prefix = {}) {
    std::vector<std::string> args = prefix;
    for (std::string a : {binary(), std::string("-bind"), std::string("127.0.0.1"), std::string("-port"), port,
                          std::string("-data"), data.string(), std::string("-obs=false")})
      args.push_back(a);
    children.push_back(start(args, env, root.string()));
    return children.back();
  }
  bool waitServing(Child& c) {
    // The pauses add up to 500 x 20 ms = 10 s; requests that use up their own 1 s limit lengthen
    // the wait.
    for (int i = 0; i < 500; ++i) {
      auto r = httpRequest("GET", "127.0.0.1", port, "/api/sports", 1s);
      if (r.ok() && r->status == 200) return true;
      int status;
      // WNOHANG makes this a mere look: a child that has already exited ends the wait now instead
      // of after all the rounds.
      if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
        c.pid = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A request that gets no reply fails the test but does not stop it: the result is a null value
  // and *status keeps whatever it held before.
  quarro::base::Json call(const std::string& method, const std::string& path, const std::string& body = {},
                          int* status = nullptr) {
    auto r = httpRequest(method, "127.0.0.1", port, path, 10s, 1 << 20, body);
    if (!r.ok()) {
      ADD_FAILURE() << method << " " << path << ": " << r.error().message();
      return {};
    }
    if (status) *status = r->status;
    auto j = quarro::base::parseJSON(r->body);
    // A body that is not JSON comes back as a JSON string, so a failed comparison can still print
    // it.
    return j.ok() ? *j : quarro::base::Json(r->body);
  }
  // Polls until pred holds (the registration runs on a worker of its own).
  bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 250; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One more look after the last pause, about 5 s in, so a change during that pause still
    // counts.
    return pred();
  }
  int64_t score(int side) { return call("GET", "/api/state")["state"]["score"][side].get<int64_t>(); }

  fs::path root, data;
  std::string port;
  std::map<std::string, std::string> env;
  std::vector<Child> children;
};

TEST_F(DockStartup, SystemWideKeysPressTheMatchPageButtons) {
  if (!quarro::globalkeys::testing::have("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  env["DISPLAY"] = display.name();
  Keyboard kb(display.name());
  ASSERT_TRUE(kb);
  // Another program holds Ctrl+Alt+B first.
  kb.grab(XK_b, ControlMask | Mod1Mask);

  auto c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile) << slurp(c.errFile);
  const std::string first = call("GET", "/api/state")["state"]["config"]["sport"];
  std::string other;
  // There is no break, so the last sport in the list that passes both conditions is taken.
  for (auto& s : call("GET", "/api/sports"))
    if (s["id"] != first && s["id"] != "football") other = s["id"];
  ASSERT_FALSE(other.empty());

  int status = 0;
  call("PUT", "/api/settings", R"({"hotkeys":{"point0":"Ctrl+Alt+A","point1":"Ctrl+Alt+B"}})", &status);
  ASSERT_EQ(status, 200);
  // The whole list is compared, so this also shows that Ctrl+Alt+A, which nobody else holds, was
  // not reported as failed.
  ASSERT_TRUE(eventually([&] {
    return call("GET", "/api/settings")["globalFailed"] == quarro::base::Json::array({"Ctrl+Alt+B"});
  })) << call("GET", "/api/settings")["globalFailed"];
  EXPECT_TRUE(eventually([&] {
    return slurp((data / "app.log").string()).find("system-wide hotkeys another program already uses: [Ctrl+Alt+B]") !=
           std::string::npos;
  }));

  // One press, NumLock on: exactly one point.
  kb.chord({}, XK_Num_Lock);
  // X matches a key grab against the exact modifier state, and NumLock is one of the modifiers. A
  // grab for Ctrl+Alt+A alone would miss this press.
  kb.chord({XK_Control_L, XK_Alt_L}, XK_a);
  ASSERT_TRUE(eventually([&] { return score(0) == 1; }));
  // A held key: one press.
  kb.chord({}, XK_Num_Lock);
  kb.chord({XK_Control_L, XK_Alt_L}, XK_a, 6);
  ASSERT_TRUE(eventually([&] { return score(0) == 2; }));
  // The wait above ends as soon as the score reaches 2. The pause gives further points from key
  // repeat time to arrive before the score is read again.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(score(0), 2);
  EXPECT_EQ(score(1), 0);

  // Another sport with a key of its own; back to the first, by the sport
  // change alone, the first sport's keys are the ones registered again.
  call("POST", "/api/home/sport", R"({"sport":")" + other + R"(","force":true})", &status);
  ASSERT_EQ(status, 200);
  call("PUT", "/api/settings", R"({"hotkeys":{"point0":"Ctrl+Alt+C"}})", &status);
  ASSERT_EQ(status, 200);
  // Ctrl+Alt+B belongs to the first sport's keys, so the list of failures empties once this
  // sport's single key is registered.
  ASSERT_TRUE(eventually([&] { return call("GET", "/api/settings")["globalFailed"].empty(); }));
  kb.chord({XK_Control_L, XK_Alt_L}, XK_c);
  // The score is 1 and not 3: the forced change of sport began again from zero.
  ASSERT_TRUE(eventually([&] { return score(0) == 1; }));
  call("POST", "/api/home/sport", R"({"sport":")" + first + R"(","force":true})", &status);
  ASSERT_EQ(status, 200);
  // No settings were saved since the change, so Ctrl+Alt+B failing again shows that the sport
  // change itself registered the first sport's keys.
  ASSERT_TRUE(eventually([&] {
    return call("GET", "/api/settings")["globalFailed"] == quarro::base::Json::array({"Ctrl+Alt+B"});
  }));
  // Read rather than assumed, since the checks below only need the difference from here.
  const int64_t before = score(0);
  // Ctrl+Alt+C goes first and should do nothing. If it still counted, the total would end at
  // before + 2 rather than before + 1.
  kb.chord({XK_Control_L, XK_Alt_L}, XK_c);
  kb.chord({XK_Control_L, XK_Alt_L}, XK_a);
  ASSERT_TRUE(eventually([&] { return score(0) == before + 1; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(score(0), before + 1);

  // A chord X keeps for switching consoles is refused, named apart and
  // logged with the reason; it is never grabbed, so a press does nothing.
  call("PUT", "/api/settings", R"({"hotkeys":{"point1":"Ctrl+Alt+F2"}})", &status);
  ASSERT_EQ(status, 200);
  // A reserved chord appears in both lists. Ctrl+Alt+B has gone from the failures because point1
  // no longer uses it.
  ASSERT_TRUE(eventually([&] {
    auto s = call("GET", "/api/settings");
    return s["globalFailed"] == quarro::base::Json::array({"Ctrl+Alt+F2"}) &&
           s["globalReserved"] == quarro::base::Json::array({"Ctrl+Alt+F2"});
  })) << call("GET", "/api/settings")["globalFailed"];
  EXPECT_TRUE(eventually([&] {
    return slurp((data / "app.log").string())
               .find("system-wide hotkeys the desktop keeps for itself: [Ctrl+Alt+F2] (X switches to a text console on "
                     "Ctrl+Alt+F1 to F12)") != std::string::npos;
  }));
  const int64_t bBefore = score(1);
  kb.chord({XK_Control_L, XK_Alt_L}, XK_F2);
  // This press serves as a marker: X delivers keys in order, so once its point shows, the F2 press
  // before it has had its turn. It also shows that point0 kept its key when only point1 was saved.
  kb.chord({XK_Control_L, XK_Alt_L}, XK_a);
  ASSERT_TRUE(eventually([&] { return score(0) == before + 2; }));
  EXPECT_EQ(score(1), bBefore);

  // The program must also stop in good order with keys still registered: SIGTERM has to lead to
  // exit code 0.
  ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
  EXPECT_EQ(waitExit(c, 15s), 0);
}

TEST_F(DockStartup, WithoutADisplayTheProgramServesAndEveryKeyFails) {
  auto c = serve();
  ASSERT_TRUE(waitServing(c));
  int status = 0;
  call("PUT", "/api/settings", R"({"hotkeys":{"point0":"Ctrl+Alt+A","undo":"F5"}})", &status);
  ASSERT_EQ(status, 200);
  // Without an X server no key can be registered, so both chords are listed, the plain F5 as well
  // as the one with modifiers.
  EXPECT_TRUE(eventually([&] {
    return call("GET", "/api/settings")["globalFailed"] == quarro::base::Json::array({"Ctrl+Alt+A", "F5"});
  })) << call("GET", "/api/settings")["globalFailed"];
  call("PUT", "/api/settings", R"({"hotkeysGlobal":false})", &status);
  EXPECT_TRUE(eventually([&] { return call("GET", "/api/settings")["globalFailed"].empty(); }));
}

TEST_F(DockStartup, ThePlugInsStateAndInstall) {
  const fs::path dir = root / "home/.config/obs-studio/plugins/zumra-live-dock";
  auto c = serve();
  ASSERT_TRUE(waitServing(c));
  // Taken before the install request, which changes the state being checked.
  auto dock = call("GET", "/api/settings")["dock"];
  int status = 0;
  // OBS is looked for both before and after the request, so one that closes or opens around it
  // still explains a 409.
  const bool obsBefore = anyOBS();
  auto reply = call("POST", "/api/dock/install", "{}", &status);
  if (carriesPlugin() && status == 409 && (obsBefore || anyOBS())) GTEST_SKIP() << "another test's OBS is running";
  // A build without the plug-in must answer 422 and leave the plug-in folder uncreated.
  if (!carriesPlugin()) {
    EXPECT_EQ(dock["state"], "unavailable");
    EXPECT_EQ(dock["message"], "Bản app này không kèm Dock.");
    EXPECT_EQ(status, 422);
    EXPECT_EQ(reply["error"], "unavailable");
    EXPECT_FALSE(fs::exists(dir));
    return;
  }
  EXPECT_EQ(dock["state"], "missing");
  EXPECT_EQ(dock["path"], dir.string());
  ASSERT_EQ(status, 200) << reply;
  EXPECT_EQ(reply["dock"]["state"], "current");
  // After an install, the version found on disk has to equal the one the program carries.
  EXPECT_EQ(reply["dock"]["installed"], reply["dock"]["bundled"]);
  EXPECT_EQ(reply["dock"]["bundled"].get<std::string>().size(), 8u);
  for (const char* f : {"bin/64bit/zumra-live-dock.so", "data/locale/en-US.ini", "data/locale/vi-VN.ini"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
}

// As uid 65534 against a configuration folder root owns: 403 needs_admin,
// nothing written.
TEST_F(DockStartup, WithoutTheRightsToWriteTheInstallAsksForAdministrator) {
  // Only root can hand the folders to uid 65534 and start the program under that id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (!carriesPlugin()) GTEST_SKIP() << "this build carries no plug-in to install";
  const std::string setpriv = "/usr/bin/setpriv", unshare = "/usr/bin/unshare";
  if (!fs::exists(setpriv) || !fs::exists(unshare)) GTEST_SKIP() << "needs " << setpriv << " and " << unshare;
  // Made here by root and then given to uid 65534, which could not create it inside the root-owned
  // test folder. Without it the server would have nowhere to keep its data.
  fs::create_directories(data);
  fs::create_directories(root / "home/.config");
  // The mode is set outright because a strict umask could have left these folders closed to the
  // other user, who has to pass through them.
  for (const fs::path& p : {root, root / "home", root / "run"}) ::chmod(p.c_str(), 0755);
  ::chmod((root / "home/.config").c_str(), 0755);  // root-owned: nobody cannot write here
  ::chown(data.c_str(), 65534, 65534);
  ::chown((root / "run").c_str(), 65534, 65534);
  // A process namespace of its own: another test's OBS, unreadable to this
  // user, would otherwise read as this user's own and refuse first.
  auto c = serve({unshare, "--pid", "--fork", "--mount-proc", setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile) << slurp(c.errFile);
  int status = 0;
  auto reply = call("POST", "/api/dock/install", "{}", &status);
  EXPECT_EQ(status, 403) << reply;
  EXPECT_EQ(reply["error"], "needs_admin");
  // Checks the parent of the plug-in folder, so a half-made path would be noticed too.
  EXPECT_FALSE(fs::exists(root / "home/.config/obs-studio"));
}

}  // namespace
