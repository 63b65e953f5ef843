// The real program with the real OBS Studio under Xvfb sharing one HOME: the
// link's statuses as the status stream carries them, from the first start
// with OBS's server off through OBS opening, closing and opening again, the
// self-test's OBS rows, and manual mode saved in the settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "launch/http_probe.h"
#include "obs/real_obs.h"
#include "proc.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarro::launch::httpRequest;
using quarro::obs::testkit::RealObs;

namespace {

std::string binary() { return std::string(std::getenv("QUARRO_BINARY_DIR")) + "/src/cmd/quarro-live/quarro-live"; }

// The payloads of an event stream, read on a thread of its own.
class EventStream {
 public:
  EventStream(int port, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return;
    reader_ = std::thread([this] { read(); });
  }
  ~EventStream() {
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  // Waits for a payload, after those already taken, that pred accepts.
  bool waitFor(const std::function<bool(const quarro::base::Json&)>& pred, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] {
      for (; next_ < seen_.size(); next_++) {
        if (pred(seen_[next_])) {
          next_++;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<quarro::base::Json> seen() {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  void read() {
    std::string buf;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, size_t(n));
      // Chunked framing aside, each payload is one "data: " line.
      for (size_t at; (at = buf.find("data: ")) != std::string::npos;) {
        size_t end = buf.find('\n', at);
        if (end == std::string::npos) break;
        auto j = quarro::base::parseJSON(std::string_view(buf).substr(at + 6, end - at - 6));
        buf.erase(0, end + 1);
        if (!j.ok()) continue;
        std::printf("[obs session] GET /api/obs/events: %s\n", quarro::base::dumpJSON(*j).c_str());
        std::lock_guard lk(mu_);
        seen_.push_back(*j);
        cv_.notify_all();
      }
    }
  }
  int fd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<quarro::base::Json> seen_;
  size_t next_ = 0;
};

// The program in OBS's HOME, with no display of its own and its web
// requests sent to a closed loopback port.
std::map<std::string, std::string> programEnv(const RealObs& obs) {
  const std::string closedProxy = "http://127.0.0.1:" + std::to_string(freePort());
  return {{"HOME", obs.home.string()},
          {"XDG_CONFIG_HOME", (obs.home / ".config").string()},
          {"XDG_DATA_HOME", (obs.home / ".local/share").string()},
          {"XDG_CACHE_HOME", (obs.home / ".cache").string()},
          {"http_proxy", closedProxy},
          {"https_proxy", closedProxy},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

auto message(const std::string& m) {
  return [m](const quarro::base::Json& j) { return j.value("message", "") == m; };
}

}  // namespace

TEST(ProgramWithRealObs, StatusFromServerOffToReadyThroughARestartAndTheSelfTest) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
#ifndef QUARRO_BROWSER_STAND_IN
  GTEST_SKIP() << "the browser-source stand-in module was not built (no libobs)";
#else
  RealObs obs;
  obs.installModule(QUARRO_BROWSER_STAND_IN);
  const int obsPort = RealObs::freePort();
  obs.seed("FirstLoad=false\nServerEnabled=false\nServerPort=" + std::to_string(obsPort) + "\nAlertsEnabled=false\n",
           "");
  const fs::path ini = obs.configDir / "global.ini";
  const std::string before = slurp(ini);

  const fs::path data = obs.home / "data";
  const std::string port = std::to_string(freePort());
  const auto env = programEnv(obs);
  Child prog = start({binary(), "-bind", "127.0.0.1", "-port", port, "-data", data.string()}, env, obs.home.string());
  bool up = false;
  for (int i = 0; i < 300 && !up; i++) {
    auto r = httpRequest("GET", "127.0.0.1", port, "/api/obs", 1s);
    up = r.ok() && r->status == 200;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up) << slurp(prog.outFile);

  {
    EventStream events(std::stoi(port), "/api/obs/events");
    ASSERT_TRUE(events.waitFor(message("Đã thiết lập xong. Hãy mở OBS để tiếp tục."), 10s));
    EXPECT_EQ(slurp(fs::path(ini) += ".zumra-backup"), before);

    std::string why;
    ASSERT_TRUE(obs.start(obsPort, why)) << why;
    ASSERT_TRUE(events.waitFor(message("OBS đã sẵn sàng."), 30s)) << obs.log();
    auto r = httpRequest("GET", "127.0.0.1", port, "/api/obs", 5s);
    ASSERT_TRUE(r.ok());
    auto st = quarro::base::parseJSON(r->body);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ((*st)["state"], "connected");
    EXPECT_EQ((*st)["obsVersion"], "5.1.0");
    EXPECT_EQ((*st)["ready"], true);

    // The self-test reads the same link and finds the plan in OBS. It also
    // renders a test clip with every usable encoder, under a minute's limit
    // of its own, which a busy machine can come close to: the wait is longer.
    auto d = httpRequest("GET", "127.0.0.1", port, "/api/diagnose", 90s, 1 << 20);
    ASSERT_TRUE(d.ok()) << d.error().message();
    auto report = quarro::base::parseJSON(d->body);
    ASSERT_TRUE(report.ok()) << d->body;
    int found = 0;
    for (auto& c : (*report)["checks"]) {
      if (c["id"] == "obs_setup") {
        found++;
        EXPECT_EQ(c["status"], "ok") << quarro::base::dumpJSON(c);
      }
      // Connected; Debian's obs-websocket 5.1 offers every request the
      // one-touch replay uses, so nothing is to be updated.
      if (c["id"] == "obs") {
        found++;
        EXPECT_EQ(c["status"], "ok") << quarro::base::dumpJSON(c);
        EXPECT_FALSE(c.contains("hint")) << quarro::base::dumpJSON(c);
        EXPECT_EQ(c["detail"], "đã kết nối (obs-websocket 5.1.0)");
      }
    }
    EXPECT_EQ(found, 2) << d->body;

    obs.quit();
    ASSERT_TRUE(events.waitFor(message("OBS đã đóng. Đang chờ OBS mở lại…"), 15s));
    ASSERT_TRUE(obs.start(obsPort, why)) << why;
    // The waits after a close are 2, 4, 8 s: connected well within them.
    ASSERT_TRUE(events.waitFor(message("OBS đã sẵn sàng."), 20s)) << obs.log();

    // Manual mode through the settings: each saved change of the obs block
    // reconnects at once, to the address and password saved.
    std::string ini = slurp(obs.configDir / "global.ini");
    size_t at = ini.find("ServerPassword=");
    ASSERT_NE(at, std::string::npos);
    std::string password = ini.substr(at + 15, ini.find('\n', at) - at - 15);
    auto save = [&](int p, const std::string& pw) {
      std::string body = "{\"obs\":{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(p) +
                         ",\"password\":\"" + pw + "\"}}";
      auto r = httpRequest("PUT", "127.0.0.1", port, "/api/settings", 5s, 1 << 20, body);
      ASSERT_TRUE(r.ok());
      ASSERT_EQ(r->status, 200) << r->body;
    };
    const std::string address = "127.0.0.1:" + std::to_string(obsPort);
    save(obsPort, "not-the-password");
    ASSERT_TRUE(events.waitFor(message("Đang kết nối lại…"), 5s));
    ASSERT_TRUE(events.waitFor(message("Đang kết nối tới OBS tại " + address + "…"), 5s));
    ASSERT_TRUE(events.waitFor(message("OBS từ chối mật khẩu. Hãy kiểm tra lại trong Cài đặt."), 10s));
    save(obsPort, password);
    ASSERT_TRUE(events.waitFor(message("OBS đã sẵn sàng."), 10s));
    const int closed = freePort();
    const std::string closedAddress = "127.0.0.1:" + std::to_string(closed);
    save(closed, password);
    ASSERT_TRUE(events.waitFor(message("Chưa kết nối được tới OBS tại " + closedAddress +
                                       ". Hãy kiểm tra OBS đang mở và đã bật điều khiển từ xa (Tools > WebSocket "
                                       "Server Settings)."),
                               10s));
  }

  ASSERT_EQ(::kill(prog.pid, SIGINT), 0);
  EXPECT_EQ(waitExit(prog, 15s), 0) << slurp(prog.outFile);
#endif
}

// Debian's own OBS has no browser source: the program says so, and which OBS
// to install, in its OBS status and in the self-test's set-up row.
TEST(ProgramWithRealObs, AnOBSWithoutTheBrowserSourceIsNamedAsSuch) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  RealObs obs;
  const int obsPort = RealObs::freePort();
  obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(obsPort) +
               "\nAlertsEnabled=false\nAuthRequired=true\nServerPassword=quarro-test-password\n",
           "");
  std::string why;
  ASSERT_TRUE(obs.start(obsPort, why)) << why;
  const fs::path data = obs.home / "data";
  const std::string port = std::to_string(freePort());
  const auto env = programEnv(obs);
  Child prog = start({binary(), "-bind", "127.0.0.1", "-port", port, "-data", data.string()}, env, obs.home.string());
  const std::string wanted =
      "OBS này không có Browser Source nên không tạo được bảng điểm, đồ họa và replay. Hãy cài bản OBS có sẵn Browser "
      "Source: trên Linux là bản Flatpak hoặc PPA của chính OBS, trên Windows hãy cài lại OBS từ trang của OBS.";
  quarro::base::Json status;
  for (int i = 0; i < 300; i++) {
    auto r = httpRequest("GET", "127.0.0.1", port, "/api/obs", 1s);
    if (r.ok() && r->status == 200) {
      if (auto j = quarro::base::parseJSON(r->body); j.ok()) status = *j;
      if (status.value("message", "") == wanted) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status.value("message", ""), wanted) << quarro::base::dumpJSON(status) << "\n" << obs.log();
  EXPECT_EQ(status.value("state", ""), "connected");
  EXPECT_EQ(status.value("ready", true), false);

  auto d = httpRequest("GET", "127.0.0.1", port, "/api/diagnose", 90s, 1 << 20);
  ASSERT_TRUE(d.ok()) << d.error().message();
  auto report = quarro::base::parseJSON(d->body);
  ASSERT_TRUE(report.ok()) << d->body;
  bool found = false;
  for (auto& c : (*report)["checks"]) {
    if (c["id"] != "obs_setup") continue;
    found = true;
    EXPECT_EQ(c["status"], "fail");
    EXPECT_EQ(c["detail"], "OBS này không có Browser Source nên không tạo được cảnh và nguồn");
    EXPECT_EQ(c.value("hint", ""),
              "Hãy cài bản OBS có sẵn Browser Source: trên Linux là bản Flatpak hoặc PPA của chính OBS, trên Windows "
              "hãy cài lại OBS từ trang của OBS.");
  }
  EXPECT_TRUE(found) << d->body;

  ASSERT_EQ(::kill(prog.pid, SIGINT), 0);
  EXPECT_EQ(waitExit(prog, 15s), 0) << slurp(prog.outFile);
}
