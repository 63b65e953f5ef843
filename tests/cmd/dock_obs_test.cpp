// The plug-in install refused while the user's real OBS Studio runs (under
// Xvfb, in the same HOME as the program), and done once OBS has closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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

// QUARRO_BINARY_DIR must be set in the environment, since a string cannot be built from a null
// pointer.
std::string binary() { return std::string(std::getenv("QUARRO_BINARY_DIR")) + "/src/cmd/quarro-live/quarro-live"; }

TEST(DockWithRealObs, TheInstallWaitsForOBSToClose) {
  if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  if (!QUARRO_CARRIES_DOCK) GTEST_SKIP() << "this build carries no plug-in to install";
  RealObs obs;
  const int obsPort = RealObs::freePort();
  // The settings are written before OBS starts, so its server comes up on the chosen port without
  // asking for a password.
  obs.seed("FirstLoad=false\nServerEnabled=true\nAuthRequired=false\nServerPort=" + std::to_string(obsPort) +
               "\nAlertsEnabled=false\n",
           "");
  const fs::path data = obs.home / "data";
  const std::string port = std::to_string(freePort());
  const std::string closedProxy = "http://127.0.0.1:9";
  // Both programs share one HOME, so the install goes to the plug-in folder of the OBS that is
  // running. The proxy variables send requests that honour them to the local machine and not out
  // to the network, and the empty display variables give the program no screen.
  std::map<std::string, std::string> env = {{"HOME", obs.home.string()},
                                            {"XDG_CONFIG_HOME", (obs.home / ".config").string()},
                                            {"http_proxy", closedProxy},
                                            {"https_proxy", closedProxy},
                                            {"DISPLAY", ""},
                                            {"WAYLAND_DISPLAY", ""}};
  std::string why;
  ASSERT_TRUE(obs.start(obsPort, why)) << why;
  Child prog = start({binary(), "-bind", "127.0.0.1", "-port", port, "-data", data.string(), "-obs=false"}, env,
                     obs.home.string());
  bool up = false;
  // Asks until the server answers: at most 300 tries, 20 ms apart, each with up to a second to
  // finish. When it never answers, the assertion below prints the program's output.
  for (int i = 0; i < 300 && !up; i++) {
    auto r = httpRequest("GET", "127.0.0.1", port, "/api/sports", 1s);
    up = r.ok() && r->status == 200;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up) << slurp(prog.outFile);
  const fs::path lib = obs.home / ".config/obs-studio/plugins/zumra-live-dock/bin/64bit/zumra-live-dock.so";

  // With OBS open the install is refused as a conflict, and the checks below make sure that no
  // library file was written.
  auto r = httpRequest("POST", "127.0.0.1", port, "/api/dock/install", 10s, 1 << 20, "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 409) << r->body;
  auto j = quarro::base::parseJSON(r->body);
  ASSERT_TRUE(j.ok());
  EXPECT_EQ((*j)["error"], "obs_running");
  EXPECT_EQ((*j)["message"], "OBS đang mở. Hãy đóng hẳn OBS rồi thử lại.");
  EXPECT_FALSE(fs::exists(lib));
  // The settings must report the same state, so a client can see that OBS is open without trying
  // an install.
  auto s = quarro::base::parseJSON(httpRequest("GET", "127.0.0.1", port, "/api/settings", 5s)->body);
  EXPECT_EQ((*s)["dock"]["obsOpen"], true);

  // The same request to the same running program now succeeds, so the answer cannot be one
  // remembered from the first attempt.
  obs.quit();
  r = httpRequest("POST", "127.0.0.1", port, "/api/dock/install", 10s, 1 << 20, "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(fs::is_regular_file(lib));

  ::kill(prog.pid, SIGTERM);
  // After SIGTERM the program has to finish by itself within 15 seconds and report success.
  EXPECT_EQ(waitExit(prog, 15s), 0);
}

}  // namespace
