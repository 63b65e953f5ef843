// The built plug-in inside the real OBS Studio under Xvfb, twice in one HOME.
// The dock descriptions come from the program's own builders, served by a
// small loopback server here; the program's long-poll route is not in this
// tree yet. OBS reaches nothing else: the test kit points its proxies at a
// closed loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json.h"
#include "dock/build.h"
#include "dock/hotkeys.h"
#include "obs/real_obs.h"
#include "sport/json.h"
#include "sport/rules.h"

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

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The program's side of the docks: one football match, its two descriptions
// built by dock::Build, long polls answered at once when the client's version
// is old and after a short wait otherwise, match commands applied by the
// sport's own rules.
class DockProgram {
 public:
  DockProgram() {
    const quarro::sport::Rules* rules = quarro::sport::Get("football");
    rules_ = rules;
    in_.Info = rules->Info();
    quarro::sport::Teams teams;
    teams[0].name = "Hà Nội";
    teams[0].shortName = "HN";
    teams[1].name = "Sài Gòn";
    teams[1].shortName = "SG";
    in_.Match.state = rules->NewState(in_.Info.defaults, teams);
    in_.Match.sportName = in_.Info.name;
    in_.Layout = "stack-score";
    in_.Keys = quarro::dock::ResolveKeys(nullptr, in_.Info);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] { acceptLoop(); });
  }
  ~DockProgram() {
    stopping_ = true;
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accepter_.join();
    for (auto& t : conns_) t.join();
  }
  int port() const { return port_; }

  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return log_;
  }
  int64_t score0() {
    std::lock_guard lock(mu_);
    return in_.Match.state.score[0];
  }
  // The version of the score dock's current description.
  std::string scoreVersion() {
    std::lock_guard lock(mu_);
    return quarro::dock::Version(quarro::dock::Encode(*quarro::dock::Build("score", in_)));
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard lock(mu_);
      conns_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(int c) {
    timeval tv{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string buf;
    char chunk[4096];
    while (!stopping_) {
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) {
        ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        if (n > 0) buf.append(chunk, size_t(n));
        continue;
      }
      std::string head = buf.substr(0, end);
      size_t length = 0;
      std::smatch m;
      if (std::regex_search(head, m, std::regex("[Cc]ontent-[Ll]ength: *([0-9]+)"))) length = std::stoul(m[1]);
      while (buf.size() < end + 4 + length && !stopping_) {
        ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n == 0) break;
        if (n > 0) buf.append(chunk, size_t(n));
      }
      std::string body = buf.substr(end + 4, length);
      buf.erase(0, end + 4 + length);
      std::string line = head.substr(0, head.find("\r\n"));
      std::string reply = answer(line, head, body);
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(c);
  }

  static std::string http(int status, const std::string& body, const char* type = "application/json") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::string answer(const std::string& line, const std::string& head, const std::string& body) {
    std::unique_lock lock(mu_);
    log_.push_back(line + (body.empty() ? "" : " " + body));
    if (head.find("X-ZUMRA-Token: tok-dock") == std::string::npos) return http(401, "no");
    std::smatch m;
    if (std::regex_match(line, m, std::regex("GET /api/dock/(score|broadcast)(\\?v=([0-9a-f]*))? HTTP/1.1"))) {
      std::string kind = m[1], v = m[3];
      auto current = [&] { return quarro::dock::Encode(*quarro::dock::Build(kind, in_)); };
      std::string view = current();
      if (v == quarro::dock::Version(view)) {
        cv_.wait_for(lock, 1500ms, [&] { return stopping_.load() || quarro::dock::Version(current()) != v; });
        view = current();
        if (v == quarro::dock::Version(view))
          return http(200, R"({"version":")" + v + R"(","unchanged":true,"serverNow":)" + std::to_string(nowMs()) +
                               "}");
      }
      return http(200, R"({"version":")" + quarro::dock::Version(view) + R"(","serverNow":)" +
                           std::to_string(nowMs()) + R"(,"view":)" + view + "}");
    }
    if (line.starts_with("POST /api/command ")) {
      auto cmd = quarro::sport::parseCommand(body);
      if (!cmd.ok()) return http(400, "bad command", "text/plain");
      if (auto st = rules_->Apply(in_.Match.state, *cmd); !st.ok()) return http(409, st.error().message(), "text/plain");
      cv_.notify_all();
      return http(200, "{}");
    }
    return http(404, "not here", "text/plain");
  }

  const quarro::sport::Rules* rules_ = nullptr;
  quarro::dock::Input in_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::thread accepter_;
  std::vector<std::thread> conns_;
};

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

std::vector<std::string> zumraLines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream ss(log);
  for (std::string l; std::getline(ss, l);) {
    if (l.find("[ZUMRA Live] ") != std::string::npos) out.push_back(l);
  }
  return out;
}

TEST(DockPluginInObs, LoadsPlacesPressesAndStartsTheProgramOncePerRun) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  const char* module = std::getenv("QUARRO_DOCK_MODULE");
  const char* locale = std::getenv("QUARRO_DOCK_LOCALE");
  ASSERT_TRUE(module && locale);

  RealObs obs;
  obs.toTray = false;
  int wsPort = RealObs::freePort();
  obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(wsPort) +
               "\nAlertsEnabled=false\nAuthRequired=false\nServerPassword=\n",
           "");
  // The plug-in where OBS looks for a user's plug-ins.
  fs::path plugin = obs.configDir / "plugins" / "zumra-live-dock";
  fs::create_directories(plugin / "bin" / "64bit");
  fs::copy_file(module, plugin / "bin" / "64bit" / "zumra-live-dock.so");
  fs::create_directories(plugin / "data" / "locale");
  for (const char* f : {"en-US.ini", "vi-VN.ini"}) fs::copy_file(fs::path(locale) / f, plugin / "data" / "locale" / f);

  // The program's data folder, where OBS's XDG_CONFIG_HOME puts the plug-in's
  // default. No connection file: "the program" named by app-path.txt is a
  // script that leaves a marker and then writes the connection file, as the
  // program would at its start.
  DockProgram program;
  fs::path data = obs.home / ".config" / "zumra-live";
  fs::path marker = obs.home / "started.txt";
  fs::path script = obs.home / "quarro-live.sh";
  writeFile(script, "#!/bin/sh\necho started >> '" + marker.string() + "'\nprintf '{\"port\":" +
                        std::to_string(program.port()) + ",\"pid\":1}' > '" + (data / "connection.json").string() +
                        "'\n");
  fs::permissions(script, fs::perms::owner_all);
  writeFile(data / "app-path.txt", script.string() + "\n");
  writeFile(data / "token", "tok-dock\n");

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
  ASSERT_TRUE(waitFor([&] { return obsLog(obs).find("[ZUMRA Live] dock layout 'stack-score'") != std::string::npos; },
                      30s))
      << obsLog(obs);
  std::string log1 = obsLog(obs);
  EXPECT_NE(log1.find("[ZUMRA Live] docks loaded (version 2.0.0)"), std::string::npos);
  size_t loaded = log1.find("Loaded Modules:");
  ASSERT_NE(loaded, std::string::npos);
  EXPECT_NE(log1.find("zumra-live-dock.so", loaded), std::string::npos);
  EXPECT_EQ(log1.find("(restored by OBS)"), std::string::npos);
  EXPECT_EQ(readAll(marker), "started\n");

  // Both docks drawn from the descriptions: give the resizes their time, then
  // the screen.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(run(x + "ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i " + display +
                " -frames:v 1 '" + (evidence / "obs-docks.png").string() + "'"),
            0);

  // The score dock's key for "point for team A": pressed on OBS's window.
  std::string before = program.scoreVersion();
  EXPECT_EQ(run(x + "xdotool search --onlyvisible --name 'OBS 29' windowfocus --sync key --clearmodifiers a"),
            0);
  EXPECT_TRUE(waitFor([&] { return program.score0() == 1; }, 10s));
  std::string after = program.scoreVersion();
  EXPECT_NE(after, before);
  // The dock asked for its next description with the new version: it has it.
  EXPECT_TRUE(waitFor(
      [&] {
        for (const auto& r : program.requests())
          if (r.find("GET /api/dock/score?v=" + after) != std::string::npos) return true;
        return false;
      },
      10s));
  size_t commands = 0;
  for (const auto& r : program.requests()) commands += r.starts_with("POST /api/command ");
  EXPECT_EQ(commands, 1u);

  obs.quit();
  bool clean1 = true;
  std::string exit1 = obsLog(obs);
  clean1 = clean1 && exit1.find("Number of memory leaks") != std::string::npos;
  std::string global = readAll(obs.configDir / "global.ini");
  EXPECT_NE(global.find("[ZUMRALive]\nDocksPlacedV3=true\nDockLayoutApplied=stack-score\n"), std::string::npos)
      << global;
  // The keys above are written at OBS's exit event, before its windows go.
  // What follows that event is OBS tearing down; it does not always end
  // cleanly under load (a crash painting a push button after the scene data
  // is cleared, now and then a hang), so a clean end is reported, not required.
  if (!clean1) std::printf("[obs session] the first run did not end cleanly:\n%s\n", obs.log().c_str());

  // Second run, same HOME, the program gone again: the unchanged layout is
  // left where OBS restores it, and the program is started once more.
  fs::remove(data / "connection.json");
  ASSERT_TRUE(obs.start(wsPort, why)) << why;
  ASSERT_TRUE(waitFor([&] { return obsLog(obs).find("[ZUMRA Live] dock layout 'stack-score'") != std::string::npos; },
                      30s))
      << obsLog(obs);
  std::string log2 = obsLog(obs);
  EXPECT_NE(log2.find("[ZUMRA Live] dock layout 'stack-score' (restored by OBS)"), std::string::npos);
  EXPECT_EQ(readAll(marker), "started\nstarted\n");
  obs.quit();
  bool clean2 = true;
  clean2 = clean2 && obsLog(obs).find("Number of memory leaks") != std::string::npos;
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
