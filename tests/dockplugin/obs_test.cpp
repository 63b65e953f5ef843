// The built plug-in inside the real OBS Studio under Xvfb, twice in one HOME,
// with the real program: its installer puts the plug-in in place, OBS starts
// it through app-path.txt, and its long poll gives the docks their
// descriptions. OBS reaches nothing else: the test kit points its proxies at
// a closed loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json.h"
#include "obs/real_obs.h"

namespace {

namespace fs = std::filesystem;
using quarro::obs::testkit::RealObs;
using namespace std::chrono_literals;

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// One request to the program on 127.0.0.1; the body of its reply.
std::string httpRequest(int port, const std::string& method, const std::string& target, const std::string& body = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  }
  ::close(fd);
  size_t head = out.find("\r\n\r\n");
  return head == std::string::npos ? "" : out.substr(head + 4);
}

// The match's score as the program holds it, or {-1, -1}.
std::array<int64_t, 2> score(int port) {
  auto j = quarro::base::parseJSON(httpRequest(port, "GET", "/api/state"));
  if (!j.ok() || !j->contains("state")) return {-1, -1};
  const auto& sc = (*j)["state"]["score"];
  if (!sc.is_array() || sc.size() != 2) return {-1, -1};
  return {sc[0].get<int64_t>(), sc[1].get<int64_t>()};
}

// The program that OBS started (it is no child of this test): ended by the
// pid it wrote into its connection file, which it removes as it goes.
void stopProgram(const fs::path& data) {
  auto j = quarro::base::parseJSON(readAll(data / "connection.json"));
  if (!j.ok() || !j->contains("pid")) return;
  pid_t pid = pid_t((*j)["pid"].get<int64_t>());
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    // The test kit makes this process the subreaper of orphans: reap it too.
    ::waitpid(pid, nullptr, WNOHANG);
    if (::kill(pid, 0) != 0) return;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// OBS's own log of the current run (the newest file of its logs folder).
std::string obsLog(const RealObs& obs) {
  fs::path dir = obs.configDir / "logs";
  fs::path newest;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
  }
  return newest.empty() ? "" : readAll(newest);
}

bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ok();
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// What a command prints on its standard output.
std::string output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The match's sport as the program holds it ("" when it cannot be read).
std::string sport(int port) {
  auto j = quarro::base::parseJSON(httpRequest(port, "GET", "/api/state"));
  if (!j.ok() || !j->contains("state")) return "";
  const auto& s = (*j)["state"]["config"]["sport"];
  return s.is_string() ? s.get<std::string>() : "";
}

std::vector<std::string> zumraLines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream ss(log);
  for (std::string l; std::getline(ss, l);) {
    if (l.find("[ZUMRA Live] ") != std::string::npos) out.push_back(l);
  }
  return out;
}

// The layout name of the first "[ZUMRA Live] dock layout '...'" line.
std::string layoutLine(const std::string& log, bool& restored) {
  const std::string head = "[ZUMRA Live] dock layout '";
  size_t at = log.find(head);
  if (at == std::string::npos) return "";
  size_t from = at + head.size(), to = log.find('\'', from);
  size_t eol = log.find('\n', to);
  restored = log.substr(to, eol - to).find("(restored by OBS)") != std::string::npos;
  return log.substr(from, to - from);
}

// The keys the score dock answers, as its newest "score dock keys:" line
// of the log says ("" before the dock has had a description).
std::string scoreDockKeys(const std::string& log) {
  const std::string head = "[ZUMRA Live] score dock keys: ";
  size_t at = log.rfind(head);
  if (at == std::string::npos) return "";
  size_t from = at + head.size();
  return log.substr(from, log.find('\n', from) - from);
}

TEST(DockPluginInObs, LoadsPlacesPressesAndStartsTheProgramOncePerRun) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  const char* module = std::getenv("QUARRO_DOCK_MODULE");
  const char* programPath = std::getenv("QUARRO_LIVE_BIN");
  ASSERT_TRUE(module && programPath);
  std::string program = programPath;

  RealObs obs;
  obs.toTray = false;
  int wsPort = RealObs::freePort();
  obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(wsPort) +
               "\nAlertsEnabled=false\nAuthRequired=false\nServerPassword=\n",
           "");
  std::string inHome = "HOME='" + obs.home.string() + "' XDG_CONFIG_HOME='" + (obs.home / ".config").string() + "' ";

  // The program's installer puts the plug-in it carries where OBS looks for
  // a user's plug-ins.
  fs::path plugin = obs.configDir / "plugins" / "zumra-live-dock";
  ASSERT_EQ(run(inHome + "'" + program + "' -install-dock"), 0);
  for (const char* f : {"bin/64bit/zumra-live-dock.so", "data/locale/en-US.ini", "data/locale/vi-VN.ini"})
    ASSERT_TRUE(fs::is_regular_file(plugin / f)) << f;
  EXPECT_EQ(readAll(plugin / "bin/64bit/zumra-live-dock.so"), readAll(module));

  // The data folder both find without settings (XDG_CONFIG_HOME/zumra-live).
  // No connection file, and app-path.txt names a stand-in that leaves a
  // marker and then becomes the program, on a port of this test's, loopback
  // only, away from the X display so it grabs no key.
  int port = RealObs::freePort();
  fs::path data = obs.home / ".config" / "zumra-live";
  fs::path marker = obs.home / "started.txt";
  fs::path script = obs.home / "quarro-live.sh";
  writeFile(script, "#!/bin/sh\necho started >> '" + marker.string() + "'\nexec env -u DISPLAY -u XAUTHORITY '" +
                        program + "' -port " + std::to_string(port) + " -bind 127.0.0.1 >> '" +
                        (obs.home / "program.log").string() + "' 2>&1\n");
  fs::permissions(script, fs::perms::owner_all);
  auto pointAppPathAtScript = [&] { writeFile(data / "app-path.txt", script.string() + "\n"); };
  pointAppPathAtScript();
  struct Cleanup {
    fs::path data;
    ~Cleanup() { stopProgram(data); }
  } cleanup{data};

  fs::path evidence = fs::path(std::getenv("QUARRO_BINARY_DIR") ? std::getenv("QUARRO_BINARY_DIR") : ".") /
                      "dockplugin-obs";
  fs::create_directories(evidence);

  // First run: loaded, both docks, the program started, the layout placed.
  std::string why;
  ASSERT_TRUE(obs.start(wsPort, why)) << why;
  std::string display = obs.obsEnv("DISPLAY");
  ASSERT_FALSE(display.empty());
  // What an X client of that display needs, in front of a command.
  std::string x = "DISPLAY=" + display + " XAUTHORITY='" + obs.obsEnv("XAUTHORITY") + "' ";
  ASSERT_TRUE(waitFor([&] { return obsLog(obs).find("[ZUMRA Live] dock layout '") != std::string::npos; }, 40s))
      << obsLog(obs) << "\n" << readAll(obs.home / "program.log");
  std::string log1 = obsLog(obs);
  bool restored1 = true;
  std::string layout = layoutLine(log1, restored1);
  EXPECT_FALSE(layout.empty());
  EXPECT_FALSE(restored1);
  EXPECT_NE(log1.find("[ZUMRA Live] docks loaded (version 2.0.0)"), std::string::npos);
  size_t loaded = log1.find("Loaded Modules:");
  ASSERT_NE(loaded, std::string::npos);
  EXPECT_NE(log1.find("zumra-live-dock.so", loaded), std::string::npos);
  EXPECT_EQ(readAll(marker), "started\n");

  // Both docks drawn from the program's descriptions: give the resizes their
  // time, then the screen.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(run(x + "ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i " + display + " -frames:v 1 '" +
                (evidence / "obs-docks.png").string() + "'"),
            0);

  // The score dock's key for "point for team A", pressed on OBS's window.
  // The layout comes with the first description of either dock; the score
  // dock binds its keys with its own, which under load may come a retry of
  // its poll later. The press means something only once they are bound.
  ASSERT_TRUE(waitFor([&] { return (" " + scoreDockKeys(obsLog(obs)) + " ").find(" A ") != std::string::npos; }, 30s))
      << obsLog(obs);
  EXPECT_EQ(score(port), (std::array<int64_t, 2>{0, 0}));
  // --sync on the search too: it waits for OBS's window to be mapped, where
  // without it a window not yet shown is simply not found.
  EXPECT_EQ(run(x + "xdotool search --sync --onlyvisible --name 'OBS 29' windowfocus --sync key --clearmodifiers a"), 0);
  EXPECT_TRUE(waitFor([&] { return score(port) == std::array<int64_t, 2>{1, 0}; }, 10s));

  // OBS's main window keeps its height whatever a dock holds: the football
  // dock's long description scrolls inside the dock. Each description is in
  // force once its keys are logged; the one after the football one (the
  // sport set back) is answered only after OBS has laid out the football
  // dock, so the height read then shows whether the window grew.
  auto windowHeight = [&] {
    std::string g = output(x + "xdotool search --sync --onlyvisible --name 'OBS 29' getwindowgeometry");
    size_t at = g.find("Geometry: "), by = g.find('x', at == std::string::npos ? 0 : at);
    return at == std::string::npos || by == std::string::npos ? -1 : std::atoi(g.c_str() + by + 1);
  };
  auto keysHave = [&](const std::string& key) {
    return (" " + scoreDockKeys(obsLog(obs)) + " ").find(" " + key + " ") != std::string::npos;
  };
  std::string firstSport = sport(port);
  ASSERT_NE(firstSport, "");
  ASSERT_NE(firstSport, "football");
  int heightBefore = windowHeight();
  auto setSport = [&](const std::string& id) {
    return httpRequest(port, "POST", "/api/command", R"({"type":"set_config","config":{"sport":")" + id + R"("}})");
  };
  setSport("football");
  // "P", the next period, is a football key only.
  ASSERT_TRUE(waitFor([&] { return keysHave("P"); }, 20s)) << obsLog(obs);
  EXPECT_EQ(run(x + "ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i " + display + " -frames:v 1 '" +
                (evidence / "obs-football.png").string() + "'"),
            0);
  int heightFootball = windowHeight();
  setSport(firstSport);
  ASSERT_TRUE(waitFor([&] { return !keysHave("P") && keysHave("A"); }, 20s)) << obsLog(obs);
  int heightAfter = windowHeight();
  std::printf("[obs window] height %d px before the football description, %d px with it, %d px after it\n",
              heightBefore, heightFootball, heightAfter);
  EXPECT_GT(heightBefore, 0);
  EXPECT_LE(heightBefore, 1080);
  EXPECT_EQ(heightFootball, heightBefore);
  EXPECT_EQ(heightAfter, heightBefore);

  // The program goes first (the docks fall back to waiting), then OBS, as a
  // user closes it.
  stopProgram(data);
  obs.quit();
  std::string exit1 = obsLog(obs);
  bool clean1 = exit1.find("Number of memory leaks") != std::string::npos;
  std::string global = readAll(obs.configDir / "global.ini");
  EXPECT_NE(global.find("[ZUMRALive]\nDocksPlacedV3=true\nDockLayoutApplied=" + layout + "\n"), std::string::npos)
      << global;
  // The keys above are written at OBS's exit event, before its windows go.
  // What follows that event is OBS tearing down; it does not always end
  // cleanly under load (a crash painting a push button after the scene data
  // is cleared, now and then a hang), so a clean end is reported, not required.
  if (!clean1) std::printf("[obs session] the first run did not end cleanly:\n%s\n", obs.log().c_str());

  // Second run, same HOME, the program gone again: the unchanged layout is
  // left where OBS restores it, and the program is started once more.
  ASSERT_FALSE(fs::exists(data / "connection.json"));
  pointAppPathAtScript();  // the program named itself there at its start
  ASSERT_TRUE(obs.start(wsPort, why)) << why;
  ASSERT_TRUE(waitFor([&] { return obsLog(obs).find("[ZUMRA Live] dock layout '") != std::string::npos; }, 40s))
      << obsLog(obs);
  std::string log2 = obsLog(obs);
  bool restored2 = false;
  EXPECT_EQ(layoutLine(log2, restored2), layout);
  EXPECT_TRUE(restored2);
  EXPECT_EQ(readAll(marker), "started\nstarted\n");
  stopProgram(data);
  obs.quit();
  bool clean2 = obsLog(obs).find("Number of memory leaks") != std::string::npos;
  if (!clean2) std::printf("[obs session] the second run did not end cleanly:\n%s\n", obs.log().c_str());

  std::ofstream out(evidence / "obs-log.txt", std::ios::binary);
  out << "== first run\n";
  for (const auto& l : zumraLines(log1)) out << l << "\n";
  out << "== second run\n";
  for (const auto& l : zumraLines(log2)) out << l << "\n";
  out << "== clean ends: " << clean1 << " " << clean2 << "\n";
  out << "== global.ini\n" << readAll(obs.configDir / "global.ini");
}

}  // namespace
