// The program as a whole, run as a child process: each test has its own
// HOME and XDG folders (start-up writes the start-at-login entry by default),
// binds 127.0.0.1 on a free port and uses a temporary data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "launch/http_probe.h"
#include "proc.h"

// Last: it brings Xlib, whose macros (Status, None) clash with the code above.
#include "globalkeys/virtual_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarro::launch::httpRequest;

namespace {
// Needs QUARRO_BINARY_DIR in the tests' own environment; the path of the program is built from it.
std::string binary() { return std::string(std::getenv("QUARRO_BINARY_DIR")) + "/src/cmd/quarro-live/quarro-live"; }

// A path that stat cannot reach leaves st zeroed and gives 0, which matches none of the modes
// expected below. The mask drops the file type bits.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The temporary stream closes at the end of its statement, so the text is in the file before a
// test starts the program. Missing parent folders are made first, which is how several tests
// create the data folder ahead of the program.
void writeText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
}  // namespace

// Prepares the folders, port and environment, and cleans up after the test. Tests start the
// program through run or serve, poll it with waitServing, talk to it over HTTP and end it with
// stopWith. Whatever still runs when a test leaves early is killed in TearDown, by way of children
// or the connection file.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side apart; anything left under
    // the same name is cleared first.
    root = fs::temp_directory_path() / ("quarro-startup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    // Only the path is set. The folder stays absent until a test or the program makes it, so its
    // existence and its mode say something about the program.
    data = root / "data";
    port = std::to_string(freePort());
    // start removes variables with an empty value, so the program sees neither DISPLAY nor
    // WAYLAND_DISPLAY unless a test sets them again. Changes a test makes to env reach only the
    // processes it starts afterwards.
    env = {{"HOME", (root / "home").string()},
           {"XDG_CONFIG_HOME", (root / "home/.config").string()},
           {"XDG_CACHE_HOME", (root / "home/.cache").string()},
           {"XDG_DATA_HOME", (root / "home/.local/share").string()},
           {"XDG_RUNTIME_DIR", (root / "run").string()},
           {"DISPLAY", ""},
           {"WAYLAND_DISPLAY", ""}};
  }
  void TearDown() override {
    // A server the window mode started detached is not our child.
    std::string conn = slurp((data / "connection.json").string());
    // The key with its quotes and colon is 6 characters long, and stoi stops at the first
    // character after the digits. A server that ended cleanly has removed the file; slurp then
    // gives an empty string and nothing is killed.
    if (auto at = conn.find("\"pid\":"); at != std::string::npos) ::kill(std::stoi(conn.substr(at + 6)), SIGKILL);
    for (auto& c : children) {
      // The sign matters: with pid -1, from a failed fork, -c.pid would be 1 and the signal would
      // be aimed at process 1.
      if (c.pid > 0) {
        ::kill(-c.pid, SIGKILL);
        waitExit(c, 5s);
      }
    }
    fs::remove_all(root);
  }

  // The test gets a copy and children keeps another. When waitExit clears the pid in the test's
  // copy, the stored one keeps its value, so TearDown still signals that group and its own
  // waitExit returns at once because the child is already reaped.
  Child run(std::vector<std::string> args) {
    args.insert(args.begin(), binary());
    children.push_back(start(args, env, root.string()));
    return children.back();
  }
  // Takes port and data as they are at the call, so a test may change them first. The extra
  // arguments follow the standard ones.
  Child serve(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"-bind", "127.0.0.1", "-port", port, "-data", data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  bool answers() {
    auto r = httpRequest("GET", "127.0.0.1", port, "/api/sports", 1s);
    return r.ok() && r->status == 200;
  }
  // Tries up to 300 times with 20 ms between tries, about 6 seconds plus the time of the requests.
  // A program that ended is noticed at once instead of using up the wait; the status printed is
  // the raw one from waitpid, so exit code 1 shows as 256.
  bool waitServing(Child& c) {
    for (int i = 0; i < 300; ++i) {
      if (answers()) return true;
      int status;
      if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
        ADD_FAILURE() << "the program ended with status " << status;
        // The child has just been reaped here, so the caller's copy must not be waited for or
        // signalled again.
        c.pid = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A failed request comes back as text starting with ERR, which then shows up in the message of
  // the failing check. status is left untouched in that case.
  std::string get(const std::string& path, int* status = nullptr) {
    auto r = httpRequest("GET", "127.0.0.1", port, path, 5s, 64 << 20);
    if (!r.ok()) return "ERR " + r.error().message();
    if (status) *status = r->status;
    return r->body;
  }
  // Expecting 0 proves that the program handles the signal: dying from SIGTERM would give 143, and
  // running past 15 seconds gives -1. The ASSERT leaves only this method, not the test that called
  // it.
  void stopWith(Child& c, int sig) {
    ASSERT_EQ(::kill(c.pid, sig), 0);
    EXPECT_EQ(waitExit(c, 15s), 0);
  }

  fs::path root, data;
  std::string port;
  std::map<std::string, std::string> env;
  std::vector<Child> children;
};

TEST_F(Startup, UsageAndExitCodes) {
  auto h = run({"-h"});
  EXPECT_EQ(waitExit(h, 10s), 0);
  EXPECT_NE(slurp(h.outFile).find("Usage: quarro-live [options]\n"), std::string::npos);
  auto bad = run({"-nope"});
  EXPECT_EQ(waitExit(bad, 10s), 2);
  // rfind with position 0 can only match at the very start, so this asks whether the text begins
  // with the message. The same form is used throughout these tests.
  EXPECT_EQ(slurp(bad.errFile).rfind("quarro-live: there is no option -nope", 0), 0u) << slurp(bad.errFile);
  // A known option with a value it does not take ends with 2, like an unknown option.
  auto badValue = run({"-obs=perhaps"});
  EXPECT_EQ(waitExit(badValue, 10s), 2);
}

TEST_F(Startup, OneShotModesComeFirstInTheirOrder) {
  // prepare-obs wins over everything and always exits 0.
  auto p = run({"-prepare-obs", "-install-dock", "-open", "-data", data.string()});
  EXPECT_EQ(waitExit(p, 30s), 0);
  EXPECT_EQ(slurp(p.outFile).rfind("prepare-obs: OBS's WebSocket server (with a password) and its replay buffer are "
                                   "switched on",
                                   0),
            0u)
      << slurp(p.outFile) << slurp(p.errFile);
  // install-dock before the window: it installs into the test's own OBS
  // folder when this build carries the plug-in, else it fails.
  const bool carried = QUARRO_CARRIES_DOCK;
  // OBS is looked for before the run and again after it, so one that ended or started in the
  // meantime is still noticed.
  const bool obsBefore = anyOBS();
  auto d = run({"-install-dock", "-open", "-data", data.string()});
  int code = waitExit(d, 30s);
  // Success is silent; a failure says why.
  EXPECT_EQ(slurp(d.outFile), "");
  if (code == 0) {
    EXPECT_EQ(slurp(d.errFile), "");
  } else {
    EXPECT_EQ(slurp(d.errFile).rfind("quarro-live: ", 0), 0u) << slurp(d.errFile);
  }
  // Another test's OBS makes the install refuse, as it must.
  if (!(carried && code == 1 && (obsBefore || anyOBS()))) {
    // Reached unless the plug-in is carried, the code is 1 and an OBS was seen. With the plug-in
    // the install must give 0 and leave the file in place; without it, 1 and no file.
    EXPECT_EQ(code, carried ? 0 : 1);
    EXPECT_EQ(fs::exists(root / "home/.config/obs-studio/plugins/zumra-live-dock/bin/64bit/zumra-live-dock.so"), carried);
  }
  // The runs above were given this data folder and SetUp does not create it, so finding it would
  // mean that a server had started.
  EXPECT_FALSE(fs::exists(data)) << "no mode may reach server mode";
}

TEST_F(Startup, ServesWithBannerFilesAndStopsCleanly) {
  // An ffmpeg named but missing: replay is unavailable, and the banner says why.
  auto c = serve({"-ffmpeg=" + (data / "no-ffmpeg").string()});
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  std::string home = "http://localhost:" + port + "/";
  // The banner is compared as one piece, which fixes the order and spacing of its lines; other
  // output may stand before or after it. The Replay line says that ffmpeg was not found and should
  // be put beside the app or named with -ffmpeg.
  std::string banner = "ZUMRA Live 0.14.0\n  Control : " + home + "control.html\n  Overlay : " + home +
                       "overlay.html  (OBS Browser Source 1920x1080)\n  Data    : " + data.string() +
                       "\n  Replay  : unavailable (không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg))\n";
  EXPECT_NE(slurp(c.outFile).find(banner), std::string::npos) << slurp(c.outFile);

  EXPECT_EQ(modeOf(data), 0700u);
  for (const char* f : {"token", "scorer-token", "connection.json", "app-path.txt", "app.log"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(modeOf(data / f), 0600u);
  }
  // TearDown and the detached server test depend on this pid to find a server that is not their
  // child.
  EXPECT_NE(slurp(data / "connection.json").find("\"pid\":" + std::to_string(c.pid)), std::string::npos);
  EXPECT_EQ(slurp(data / "app-path.txt"), fs::canonical(binary()).string());
  EXPECT_TRUE(fs::exists(root / "home/.config/autostart/zumra-live.desktop"));
  EXPECT_EQ(modeOf(data / "replay" / "clips"), 0700u);

  // A second start leaves at once, silently, without touching the log.
  auto logSize = fs::file_size(data / "app.log");
  // Same port and data folder as the server already running, which is how the second start can
  // tell that there is nothing left to do.
  auto second = serve();
  EXPECT_EQ(waitExit(second, 10s), 0);
  EXPECT_EQ(slurp(second.outFile), "");
  EXPECT_EQ(fs::file_size(data / "app.log"), logSize);

  stopWith(c, SIGTERM);
  EXPECT_FALSE(fs::exists(data / "connection.json"));
}

TEST_F(Startup, InterruptEndsServingWithZero) {
  // Without -ffmpeg the program searches for one itself, so this test needs ffmpeg installed. The
  // slash in the expected banner shows that the full path was found.
  auto c = serve();
  ASSERT_TRUE(waitServing(c));
  // ffmpeg from PATH.
  EXPECT_NE(slurp(c.outFile).find("\n  Replay  : ffmpeg /"), std::string::npos) << slurp(c.outFile);
  stopWith(c, SIGINT);
}

// An ffmpeg that takes its time to say what it is: the program answers
// before it has, its replay state says it is checking, and the answer
// arrives by itself, without any render asking for it.
TEST_F(Startup, ServesWhileFfmpegIsAskedWhatItOffers) {
  fs::create_directories(root / "bin");
  const fs::path slow = root / "bin" / "ffmpeg";
  // Stands in for ffmpeg: -version answers after 3 seconds, -encoders lists libx264 and aac, and
  // other calls fail. The stream is closed by the end of the statement, as a file still open for
  // writing cannot be executed.
  std::ofstream(slow) << "#!/bin/sh\n"
                         "case \"$*\" in *-version*) sleep 3; echo 'ffmpeg version slow'; exit 0;;\n"
                         "*-encoders*) printf ' V..... libx264 x\\n A..... aac x\\n'; exit 0;; esac\nexit 1\n";
  ::chmod(slow.c_str(), 0755);
  auto c = serve({"-ffmpeg", slow.string()});
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  // The path is in the banner although the version is not known yet.
  EXPECT_NE(slurp(c.outFile).find("\n  Replay  : ffmpeg " + slow.string() + "\n"), std::string::npos) << slurp(c.outFile);
  // Must be asked within the script's 3 seconds of sleep, or the check would already be over.
  auto first = quarro::base::parseJSON(get("/api/replay"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)["ffmpeg"]["checking"], true) << (*first)["ffmpeg"];
  EXPECT_EQ((*first)["ffmpeg"]["available"], false);
  bool done = false;
  // 200 rounds of 50 ms allow at least 10 seconds, well beyond the 3 the script takes. The wait
  // ends only when the checking key is gone altogether, not merely false.
  for (int i = 0; i < 200 && !done; ++i) {
    auto s = quarro::base::parseJSON(get("/api/replay"));
    done = s.ok() && !(*s)["ffmpeg"].contains("checking") && (*s)["ffmpeg"]["available"] == true &&
           (*s)["ffmpeg"]["version"] == "ffmpeg version slow";
    if (!done) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(done) << get("/api/replay");
  stopWith(c, SIGTERM);
}

TEST_F(Startup, BusyPortThatDoesNotAnswer) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(std::stoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing ever calls accept. The system still completes connections up to the backlog, so the
  // program can connect but gets no answer, unlike on a port where its own server runs.
  ASSERT_EQ(::listen(fd, 8), 0);
  auto c = serve();
  // The limit leaves the program time to give up on the silent listener before it reports the port
  // and ends with 1.
  EXPECT_EQ(waitExit(c, 20s), 1);
  EXPECT_NE(slurp(c.outFile).find("port " + port + " is not available: "), std::string::npos) << slurp(c.outFile);
  ::close(fd);
}

TEST_F(Startup, CorruptSponsorLibraryStops) {
  // Not JSON at all. Contrast this with presets and rosters, whose failures are only logged while
  // the program serves.
  writeText(data / "sponsors/library.json", "{not json");
  auto c = serve();
  EXPECT_EQ(waitExit(c, 20s), 1);
  EXPECT_NE(slurp(c.outFile).find("sponsor library is corrupt: "), std::string::npos) << slurp(c.outFile);
}

TEST_F(Startup, TheLookStopsTheStartWithoutItsPictureFolder) {
  // A plain file in the folder's place makes creating the folder fail for root too, which taking
  // away permissions would not.
  writeText(data / "theme-assets", "a file where the folder belongs");
  auto c = serve();
  EXPECT_EQ(waitExit(c, 20s), 1);
  EXPECT_NE(slurp(c.outFile).find("theme-assets"), std::string::npos) << slurp(c.outFile);
}

TEST_F(Startup, TheLookInForceIsTheSavedMatchsSport) {
  auto c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  // The lambda returns nothing because ASSERT needs a void function; a failure leaves the lambda,
  // and the test goes on to its later checks.
  auto send = [&](const std::string& method, const std::string& path, const std::string& body) {
    auto r = httpRequest(method, "127.0.0.1", port, path, 5s, 1 << 20, body);
    ASSERT_TRUE(r.ok() && r->status == 200) << path << ": " << (r.ok() ? r->body : r.error().message());
  };
  send("POST", "/api/command", R"({"type":"set_config","config":{"sport":"football"}})");
  std::string look = get("/api/theme");
  // The default look for football has this goal style. The searched text is 17 characters long,
  // the length replaced below; the rest of the look is sent back unchanged.
  auto at = look.find("\"goalStyle\":\"epl\"");
  ASSERT_NE(at, std::string::npos) << look;
  send("PUT", "/api/theme", look.replace(at, 17, "\"goalStyle\":\"neon\""));
  stopWith(c, SIGTERM);

  // The second run gets only the port and the folder, so the football look with its neon style
  // must come from what was saved there. c now names the new process and its own output files.
  c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  look = get("/api/theme");
  EXPECT_NE(look.find("\"goalStyle\":\"neon\""), std::string::npos) << look;
  stopWith(c, SIGTERM);
}

TEST_F(Startup, CorruptReplayLibraryStops) {
  // This is valid JSON, but seconds is a fraction (10.5). It shows that a wrong kind of number
  // counts as corrupt, not only text that cannot be parsed.
  writeText(data / "replay/library.json", R"({"settings": {"seconds": 10.5}})");
  auto c = serve();
  EXPECT_EQ(waitExit(c, 20s), 1);
  EXPECT_NE(slurp(c.outFile).find("replay library is corrupt: "), std::string::npos) << slurp(c.outFile);
}

TEST_F(Startup, SoftFailuresAreLoggedWhileServing) {
  // Files that exist but cannot be read as files.
  fs::create_directories(data / "presets.json");
  // A folder under a file's name exists but gives no content when read, for root as well. That is
  // a different case from a missing file.
  fs::create_directories(data / "rosters.json");
  // Files where the picture libraries' folders belong.
  writeText(data / "avatars", "x");
  writeText(data / "logos", "x");
  auto c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  std::string log = slurp(data / "app.log");
  EXPECT_NE(log.find("presets: "), std::string::npos) << log;
  EXPECT_NE(log.find("rosters: "), std::string::npos) << log;
  EXPECT_NE(log.find("avatars: mkdir " + (data / "avatars").string()), std::string::npos) << log;
  EXPECT_NE(log.find("logos: mkdir " + (data / "logos").string()), std::string::npos) << log;
  int status = 0;
  // Without its library the avatar route answers as if it did not exist, while /api/state below
  // still works.
  EXPECT_EQ(get("/api/avatars/lookup?name=a", &status), "404 page not found\n");
  EXPECT_EQ(status, 404);
  get("/api/state", &status);
  EXPECT_EQ(status, 200) << "the program goes on without them";
  stopWith(c, SIGTERM);
}

TEST_F(Startup, StartAtLoginEntryFollowsTheSetting) {
  writeText(data / "settings.json", R"({"startWithWindows":false})");
  // The entry is put there beforehand so that the check proves a removal. Without it, a program
  // that merely wrote no entry would pass too.
  writeText(root / "home/.config/autostart/zumra-live.desktop", "[Desktop Entry]\n");
  auto c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  EXPECT_FALSE(fs::exists(root / "home/.config/autostart/zumra-live.desktop"));
  stopWith(c, SIGTERM);
}

// The start-at-login entry, run by the desktop's own entry launcher, starts
// the same server again: its port, its address and its data folder, even
// one whose name holds blanks, quotes and shell characters.
TEST_F(Startup, StartAtLoginStartsTheSameServer) {
  const fs::path gio = "/usr/bin/gio";
  if (!fs::exists(gio)) GTEST_SKIP() << "no " << gio << " (libglib2.0-bin) to launch the entry";
  // Within a quoted argument of a desktop entry the dollar sign, backquote, double quote and
  // backslash need escaping, and a percent sign starts a field code. data is changed before the
  // run so that TearDown looks for the connection file here.
  data = root / "match data $HOME `id` \"q\" 100% it's\\here";
  auto c = run({"-bind", "127.0.0.1", "-port", port, "-data", data.string(), "-obs=false"});
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  const fs::path entry = root / "home/.config/autostart/zumra-live.desktop";
  ASSERT_TRUE(fs::exists(entry));
  stopWith(c, SIGTERM);
  // The first server must be gone, or its answers would be taken for those of the launched one.
  ASSERT_FALSE(answers());

  // Uses start directly because run would put the program's own path in front. The launcher's
  // server is not a child of the test, so it is found by polling the port.
  auto launcher = start({gio.string(), "launch", entry.string()}, env, root.string());
  ASSERT_EQ(waitExit(launcher, 20s), 0) << slurp(launcher.errFile) << slurp(entry);
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    up = answers();
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up) << "nothing answers on port " << port << " after the launch of\n" << slurp(entry);
  // The answers show which arguments survived the entry: the folder from -data, loopback from
  // -bind, and the missing OBS link from -obs=false. The port is proven by the answer itself.
  auto app = nlohmann::json::parse(get("/api/settings"), nullptr, false)["app"];
  EXPECT_EQ(app["dataDir"], data.string()) << slurp(entry);
  EXPECT_EQ(app["loopbackOnly"], true);
  EXPECT_EQ(nlohmann::json::parse(get("/api/obs"), nullptr, false)["state"], "unavailable")
      << "started without the OBS link, as the first one was";
  // TearDown ends it through the connection file in its data folder.
}

TEST_F(Startup, DefaultSportIsAppliedAtStart) {
  // There is no saved match in the new folder, so the sport can only come from this setting. The
  // team name checked below is Vietnamese for team A.
  writeText(data / "settings.json", R"({"defaultSport":"badminton"})");
  auto c = serve();
  ASSERT_TRUE(waitServing(c)) << slurp(c.outFile);
  std::string state = get("/api/state");
  EXPECT_NE(state.find("\"sport\":\"badminton\""), std::string::npos) << state;
  EXPECT_NE(state.find("ĐỘI A"), std::string::npos) << state;
  stopWith(c, SIGTERM);
}

TEST_F(Startup, WindowWithoutDisplayFallsBackToBrowser) {
  // A fake xdg-open first on PATH records the address it was given.
  fs::path bin = root / "bin";
  writeText(bin / "xdg-open", "#!/bin/sh\necho \"$@\" > \"" + (root / "opened").string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The real PATH stays behind the fake folder, so the script can still find the ordinary tools.
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  auto c = serve();
  ASSERT_TRUE(waitServing(c));
  auto w = run({"-open", "-port", port, "-data", data.string()});
  EXPECT_EQ(waitExit(w, 20s), 0);
  // The opener may still be working after the window process has ended, so the file is waited for,
  // up to about 2 seconds.
  for (int i = 0; i < 100 && !fs::exists(root / "opened"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slurp(root / "opened"), "http://localhost:" + port + "/\n");
  EXPECT_EQ(slurp(w.errFile), "quarro-live: no desktop to open the window on; opening the console in the browser: "
                              "http://localhost:" + port + "/\n");
  stopWith(c, SIGTERM);
}

TEST_F(Startup, WindowStartsTheServerWithTheGivenPortAndData) {
  fs::path bin = root / "bin";
  // Does nothing, so that no real browser opens; the test is about the server the window process
  // starts.
  writeText(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  auto w = run({"-open", "-port", port, "-data", data.string()});
  EXPECT_EQ(waitExit(w, 20s), 0);
  // The detached server listens on the window's port with the window's data folder.
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = answers();
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up);
  std::string conn = slurp(data / "connection.json");
  auto at = conn.find("\"pid\":");
  ASSERT_NE(at, std::string::npos) << conn;
  // The server is detached, so waitpid cannot be used on it. The pid comes from the file instead,
  // and kill with signal 0, which sends nothing, tells further down whether the process still
  // exists.
  pid_t pid = std::stoi(conn.substr(at + 6));
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300 && answers(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(answers());
  // It stops answering before its last files are removed: the data folder
  // goes only once the process is gone.
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
}

TEST_F(Startup, QuitRouteEndsServing) {
  auto c = serve();
  ASSERT_TRUE(waitServing(c));
  auto r = httpRequest("POST", "127.0.0.1", port, "/api/quit", 5s);
  // The reply has to arrive before the program ends, so the route must answer first and stop
  // afterwards.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(waitExit(c, 15s), 0);
  EXPECT_FALSE(fs::exists(data / "connection.json"));
}

namespace {
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW);
// destroying it from outside would only make the toolkit abort.
bool closePolitely(const std::string& display, const std::string& title) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned int n = 0;
  bool sent = false;
  // Looks only at the direct children of the root window. That is enough where no window manager
  // runs, since none has put the windows into frames of its own.
  if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !sent; ++i) {
      char* name = nullptr;
      if (XFetchName(d, kids[i], &name) && name) {
        if (title == name) {
          XEvent ev{};
          ev.xclient.type = ClientMessage;
          ev.xclient.window = kids[i];
          ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
          ev.xclient.format = 32;
          // The message carries the protocol's atom first and a time second, as the protocol asks.
          // With no event mask it goes to the client that created the window.
          ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
          ev.xclient.data.l[1] = CurrentTime;
          // True means that the event was sent, not that the window closed; the caller learns that
          // from the exit of the window process.
          sent = XSendEvent(d, kids[i], False, NoEventMask, &ev) != 0;
        }
        XFree(name);
      }
    }
    if (kids) XFree(kids);
  }
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

bool have(const char* program) {
  return ::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Share of the screen's pixels that differ from the starting page's
// background: the starting page is one colour but for two short lines.
double busyShare(const std::string& display, const fs::path& raw) {
  // Grabs one frame as raw RGB, 3 bytes a pixel: 1400 x 900 x 3 makes 3780000 bytes. The size must
  // fit the display the test creates. A failed grab gives -1, which counts as nothing shown yet in
  // the caller's loop.
  std::string cmd = "ffmpeg -loglevel error -y -f x11grab -video_size 1400x900 -i " + display +
                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
  if (::system(cmd.c_str()) != 0) return -1;
  std::string px = slurp(raw.string());
  size_t busy = 0, n = px.size() / 3;
  for (size_t i = 0; i + 2 < px.size(); i += 3) {
    auto r = uint8_t(px[i]), g = uint8_t(px[i + 1]), b = uint8_t(px[i + 2]);
    // Black is treated as background too, so areas where nothing has been drawn do not count as
    // busy.
    bool background = (r == 0x0e && g == 0x11 && b == 0x16) || (r == 0 && g == 0 && b == 0);
    if (!background) ++busy;
  }
  return n ? double(busy) / double(n) : -1;
}
}  // namespace

// The desktop window under a virtual display: it opens on the starting page,
// shows the console once the server answers, a second window process only
// brings it to the front, and closing it with closeToTray off stops the server.
TEST_F(Startup, WindowUnderVirtualDisplay) {
  if (!have("Xvfb") || !have("xdotool") || !have("ffmpeg")) GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
  quarro::globalkeys::testing::VirtualDisplay xvfb("1400x900x24");
  const std::string display = xvfb.name();
  ASSERT_FALSE(display.empty()) << "no virtual display could be started";
  env["DISPLAY"] = display;
  // The display has a name before it necessarily takes connections, so it is tried for up to about
  // 10 seconds.
  bool xReady = false;
  for (int i = 0; i < 200 && !xReady; ++i) {
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      xReady = true;
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(xReady) << "the virtual display " << display << " does not answer";
  // The toolkit keeps caches for the life of the process: not our leaks.
  env["ASAN_OPTIONS"] = "detect_leaks=0";

  // Written before the server starts. It is what makes closing the window end both processes at
  // the end of the test.
  writeText(data / "settings.json", R"({"closeToTray":false})");
  auto server = serve();
  ASSERT_TRUE(waitServing(server));
  auto window = run({"-open", "-port", port, "-data", data.string()});
  // The anchors ask for the exact title, and the exit status alone tells whether such a window
  // exists.
  std::string find = "DISPLAY=" + display + " xdotool search --name '^ZUMRA Live$' >/dev/null 2>&1";
  bool shown = false;
  for (int i = 0; i < 750 && !shown; ++i) {
    shown = ::system(find.c_str()) == 0;
    if (!shown) std::this_thread::sleep_for(40ms);
  }
  ASSERT_TRUE(shown) << slurp(window.errFile);
  // The console replaces the starting page.
  double share = 0;
  // 0.05 of 1260000 pixels is 63000, more than the two short lines of the starting page fill. The
  // loop allows at least 10 seconds for the console to be drawn.
  for (int i = 0; i < 100 && share < 0.05; ++i) {
    std::this_thread::sleep_for(100ms);
    share = busyShare(display, root / "shot.raw");
  }
  EXPECT_GE(share, 0.05) << "the window still shows the starting page";

  auto second = run({"-open", "-port", port, "-data", data.string()});
  EXPECT_EQ(waitExit(second, 20s), 0);
  EXPECT_EQ(::system(find.c_str()), 0) << "the first window is still open";

  EXPECT_TRUE(closePolitely(display, "ZUMRA Live"));
  EXPECT_EQ(waitExit(window, 20s), 0);
  // closeToTray off: the window asked the server to quit.
  EXPECT_EQ(waitExit(server, 20s), 0);
}

TEST_F(Startup, LogIsMovedAsideOnlyWhenOverItsLimit) {
  // The limit is 524288 bytes, 512 x 1024. Only a log larger than that is moved, so the two cases
  // stand on either side of the comparison.
  struct Case { const char* name; size_t size; bool moved; } cases[] = {
      {"one byte over", 524289, true},
      {"exactly the limit", 524288, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs an empty folder, or the app.log.1 of the first case would still be there in
    // the second. The previous server has stopped by then, so the port is free again.
    fs::remove_all(data);
    writeText(data / "app.log", std::string(c.size, 'x'));
    auto s = serve();
    ASSERT_TRUE(waitServing(s));
    stopWith(s, SIGTERM);
    EXPECT_EQ(fs::exists(data / "app.log.1"), c.moved);
    // A moved log keeps its full size under the new name and a short one is started. Otherwise the
    // new lines are added to the old log, which makes it larger.
    if (c.moved) {
      EXPECT_EQ(fs::file_size(data / "app.log.1"), c.size);
      EXPECT_LT(fs::file_size(data / "app.log"), c.size);
    } else {
      EXPECT_GT(fs::file_size(data / "app.log"), c.size);
    }
  }
}

TEST_F(Startup, ListensOnIPv6LoopbackWhenAsked) {
  auto c = run({"-bind", "::1", "-port", port, "-data", data.string()});
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    auto r = httpRequest("GET", "::1", port, "/api/sports", 1s);
    up = r.ok() && r->status == 200;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(up);
  // Nothing answers on IPv4 for this address.
  EXPECT_FALSE(answers());
  stopWith(c, SIGTERM);
}
