// The plan the program hands the OBS link, for a local OBS and for one on
// another machine (this machine's address given by the test).
#include "cmd/quarro-live/obs_plan.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarro;
using cli::obsPlanFor;

namespace {

// Starts from the defaults, so a case differs from them only in the obs block. The port is the one
// the address lookup is later expected to receive.
appsettings::Settings manualAt(const std::string& host) {
  appsettings::Settings s = appsettings::Defaults();
  s.obs.mode = "manual";
  s.obs.host = host;
  s.obs.port = 4460;
  return s;
}

TEST(ObsPlan, PagesOnLoopbackUnlessOBSIsElsewhere) {
  struct Case {
    const char* name;
    appsettings::Settings settings;
    std::string localIP;  // what the address lookup answers
    std::string base;
    // Whether the sponsor and replay pages are expected to carry the access token.
    bool token;
  };
  // Holds a remote host while the mode is auto: the host must then be ignored and the pages stay
  // on loopback.
  appsettings::Settings autoRemote = manualAt("192.168.1.20");
  autoRemote.obs.mode = "auto";
  const Case cases[] = {
      {"auto", appsettings::Defaults(), "192.168.1.10", "http://127.0.0.1:8787/", false},
      {"auto with a remote host kept from before", autoRemote, "192.168.1.10", "http://127.0.0.1:8787/", false},
      {"manual localhost", manualAt("localhost"), "192.168.1.10", "http://127.0.0.1:8787/", false},
      {"manual loopback literal", manualAt("127.0.0.2"), "192.168.1.10", "http://127.0.0.1:8787/", false},
      {"manual ::1", manualAt("::1"), "192.168.1.10", "http://127.0.0.1:8787/", false},
      {"manual remote", manualAt("192.168.1.20"), "192.168.1.10", "http://192.168.1.10:8787/", true},
      {"manual remote over IPv6", manualAt("fd00::20"), "fd00::10", "http://[fd00::10]:8787/", true},
      {"manual remote, no local address", manualAt("obs-pc"), "", "http://127.0.0.1:8787/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the lookup is called, which is how the local cases show that it was not.
    std::string askedHost;
    int askedPort = 0;
    obs::Plan p = obsPlanFor("8787", "tok123", c.settings, [&](const std::string& host, int port) {
      askedHost = host;
      askedPort = port;
      return c.localIP;
    });
    EXPECT_EQ(p.Scene, "ZUMRA Live");
    EXPECT_TRUE(p.IncludeIn.empty());
    EXPECT_TRUE(p.IncludeAll);
    ASSERT_EQ(p.Sources.size(), 4u);
    // Only the last two sources get this suffix; the scoreboard and graphics addresses stay bare
    // even for a remote OBS.
    std::string q = c.token ? "?token=tok123" : "";
    EXPECT_EQ(p.Sources[0].Name, "ZUMRA Bảng điểm");
    EXPECT_EQ(p.Sources[0].URL, c.base + "overlay.html");
    EXPECT_FALSE(p.Sources[0].RerouteAudio);
    EXPECT_EQ(p.Sources[1].Name, "ZUMRA Đồ họa");
    EXPECT_EQ(p.Sources[1].URL, c.base + "graphics-overlay.html");
    EXPECT_FALSE(p.Sources[1].RerouteAudio);
    EXPECT_EQ(p.Sources[2].Name, "ZUMRA Tài trợ");
    EXPECT_EQ(p.Sources[2].URL, c.base + "sponsor-overlay.html" + q);
    EXPECT_TRUE(p.Sources[2].RerouteAudio);
    EXPECT_EQ(p.Sources[3].Name, "ZUMRA Replay");
    EXPECT_EQ(p.Sources[3].URL, c.base + "replay-overlay.html" + q);
    EXPECT_TRUE(p.Sources[3].RerouteAudio);
    // The lookup is asked toward the OBS machine only.
    if (c.settings.obs.mode == "manual" && !appsettings::IsLocalHost(c.settings.obs.host)) {
      EXPECT_EQ(askedHost, c.settings.obs.host);
      EXPECT_EQ(askedPort, 4460);
    } else {
      EXPECT_EQ(askedHost, "");
    }
  }
}

TEST(ObsPlan, LocalAddressToward) {
  // Toward a loopback host the local end is the same loopback address, for IPv4 and IPv6 alike.
  EXPECT_EQ(cli::localIPFor("127.0.0.1", 4455), "127.0.0.1");
  EXPECT_EQ(cli::localIPFor("::1", 4455), "::1");
  // A label over 63 bytes is refused before any name server is asked.
  EXPECT_EQ(cli::localIPFor(std::string(70, 'a') + ".invalid", 4455), "");
  // No host gives an empty string, the same answer that makes the plan above fall back to
  // loopback.
  EXPECT_EQ(cli::localIPFor("", 4455), "");
}

}  // namespace
