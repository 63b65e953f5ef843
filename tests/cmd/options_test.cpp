/*
 * Checks how the command line becomes settings and how settings become a command line again.
 * parse() takes the words and a default data folder and yields the options, an exit code and a
 * message; -1 means carry on, while 0 and 2 mean stop after help or a mistake. loginArgs() goes
 * the other way, keeping only what differs from the defaults, and its result is parsed again to
 * prove that it describes the same server. The usage text, the default data folder and the
 * loopback test for bind addresses are checked on their own.
 */
#include "cmd/quarro-live/options.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quarro::cli;

TEST(CommandLine, FormsAndValues) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    // Null in the rows that stop the program, where only the exit code and the message matter.
    std::function<void(const Options&)> check;
  } cases[] = {
      {"defaults", {}, -1, [](const Options& o) {
         EXPECT_EQ(o.port, "8787");
         EXPECT_EQ(o.bind, "0.0.0.0");
         EXPECT_EQ(o.data, "/def");
         EXPECT_TRUE(o.obs);
         // Tells a port left at its default from one written out, which the value alone could not.
         EXPECT_FALSE(o.portGiven);
       }},
      {"space and equals, one and two dashes", {"-port", "9000", "--bind=127.0.0.1", "--data", "/d"}, -1,
       [](const Options& o) {
         EXPECT_EQ(o.port, "9000");
         EXPECT_EQ(o.bind, "127.0.0.1");
         EXPECT_EQ(o.data, "/d");
         EXPECT_TRUE(o.portGiven);
         EXPECT_TRUE(o.dataGiven);
       }},
      {"bool alone is on, =false off", {"-open", "-obs=false"}, -1, [](const Options& o) {
         EXPECT_TRUE(o.open);
         EXPECT_FALSE(o.obs);
       }},
      {"bool does not eat the next word", {"-prepare-obs", "-port", "1"}, -1, [](const Options& o) {
         // Had the switch taken the next word as its value, -port would be lost and the port would
         // not be 1.
         EXPECT_TRUE(o.prepareOBS);
         EXPECT_EQ(o.port, "1");
       }},
      {"help", {"-h"}, 0, nullptr},
      {"long help", {"--help"}, 0, nullptr},
      {"undeclared", {"-nope"}, 2, nullptr},
      {"bad bool", {"-obs=maybe"}, 2, nullptr},
      {"missing value", {"-port"}, 2, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.args, "/def");
    EXPECT_EQ(p.exitCode, c.exit);
    if (c.check) c.check(p.opts);
    // Help and mistakes alike have to show the usage text.
    if (c.exit >= 0) {
      EXPECT_NE(p.message.find("Usage: quarro-live [options]\n"), std::string::npos);
    }
  }
  struct Mistake {
    std::vector<std::string> args;
    const char* first;  // the message's first line
  } mistakes[] = {
      {{"-nope"}, "quarro-live: there is no option -nope; the options are listed below\n"},
      {{"-obs=maybe"}, "quarro-live: -obs is on or off: write -obs=true or -obs=false, not \"maybe\"\n"},
      {{"-port"}, "quarro-live: -port needs a value after it\n"},
      {{"---port=1"}, "quarro-live: cannot read the option \"---port=1\"\n"},
  };
  for (auto& m : mistakes) {
    SCOPED_TRACE(m.first);
    std::string msg = parse(m.args, "/def").message;
    // The + 1 keeps the line break, which the expected texts include. A message without one would
    // give an empty string and fail, since npos + 1 wraps to 0.
    EXPECT_EQ(msg.substr(0, msg.find('\n') + 1), m.first);
    // This searches the whole message, usage included, so an option's help text containing these
    // three letters would fail here as well.
    EXPECT_EQ(msg.find("err"), std::string::npos) << msg;
  }
}

TEST(CommandLine, UsageListsEveryOptionWithItsHelp) {
  std::string u = usage("/home/u/.config/zumra-live");
  // Some entries are only the start of an option's text, so the rest of that help can change
  // without touching this test.
  for (const char* want : {"  -port <value>\n      port to listen on (default: 8787)\n",
                           "  -bind <value>\n      address to bind; use 127.0.0.1 to disable phone control (default: 0.0.0.0)\n",
                           "  -data <value>\n      folder for match data and token (default: /home/u/.config/zumra-live)\n",
                           "  -obs\n      find OBS and set up its scene and sources automatically (on unless -obs=false)\n",
                           "  -replay-dir <value>\n", "  -ffmpeg <value>\n", "  -open\n      open the home page",
                           "  -install-dock\n", "  -prepare-obs\n"}) {
    EXPECT_NE(u.find(want), std::string::npos) << want;
  }
}

TEST(CommandLine, DefaultDataFolderFollowsRoamingFolder) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/roam", 1);
  // XDG_CONFIG_HOME wins when it is set; without it the folder falls under .config in HOME.
  EXPECT_EQ(defaultDataDir(), "/tmp/roam/zumra-live");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/tmp/h", 1);
  EXPECT_EQ(defaultDataDir(), "/tmp/h/.config/zumra-live");
}

TEST(CommandLine, LoopbackBindings) {
  // The whole 127.x.x.x range counts, as do the IPv6 form with or without brackets, an IPv4
  // loopback address mapped into IPv6, and localhost in any letter case.
  for (const char* b : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "::ffff:127.0.0.1", "localhost", "LocalHost"}) {
    EXPECT_TRUE(loopbackOnly(b)) << b;
  }
  for (const char* b : {"0.0.0.0", "::", "192.168.1.5", "10.0.0.7", "fe80::1", "128.0.0.1", "", "127.0.0.1.5"}) {
    EXPECT_FALSE(loopbackOnly(b)) << b;
  }
}

TEST(CommandLine, LoginArgsStartTheSameServer) {
  // Relative folders are expected to be resolved against the working directory of the test
  // process.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {"defaults: a bare entry", {}, {}},
      {"the default data folder, given or written otherwise", {"-data", "/def/", "-port", "8787", "-bind", "0.0.0.0"}, {}},
      {"port, address and folder", {"-port", "9000", "-bind", "127.0.0.1", "-data", "/srv/trận đấu"},
       {"-port", "9000", "-bind", "127.0.0.1", "-data", "/srv/trận đấu"}},
      {"a relative folder is made absolute", {"-data", "match"}, {"-data", cwd + "/match"}},
      {"ffmpeg by name stays a name, by path becomes absolute", {"-ffmpeg", "ffmpeg"}, {"-ffmpeg", "ffmpeg"}},
      {"ffmpeg by relative path", {"-ffmpeg", "bin/ffmpeg"}, {"-ffmpeg", cwd + "/bin/ffmpeg"}},
      {"no OBS and a replay folder", {"-obs=false", "-replay-dir", "/r"}, {"-obs=false", "-replay-dir", "/r"}},
      {"one-shot modes are not carried", {"-open", "-install-dock"}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.args, "/def");
    ASSERT_EQ(p.exitCode, -1);
    // Values equal to the defaults are left out: "/def/" names the same folder as "/def", so that
    // row gives an empty list.
    EXPECT_EQ(loginArgs(p.opts, "/def"), c.want);
    // What the entry passes reads back as the same server.
    Parsed again = parse(c.want, "/def");
    EXPECT_EQ(again.opts.port, p.opts.port);
    EXPECT_EQ(again.opts.bind, p.opts.bind);
    // Appending an empty part ends the path with a slash, so "/def" and "/def/" both become
    // "/def/" and compare equal.
    auto folder = [](const std::string& d) { return (std::filesystem::absolute(d) / "").lexically_normal(); };
    EXPECT_EQ(folder(again.opts.data), folder(p.opts.data));
  }
}
