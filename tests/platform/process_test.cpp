#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/platform.h"

using namespace quarro;
namespace fs = std::filesystem;

TEST(SpawnDetached, RunsProgramWithoutShellAndReportsMissingOne) {
  fs::path dir = fs::temp_directory_path() / ("quarro-spawn-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A name with shell syntax stays one literal argument.
  fs::path target = dir / "a b;$(x)";
  ASSERT_TRUE(platform::spawnDetached({"touch", target.string()}));
  for (int i = 0; i < 200 && !fs::exists(target); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(target));
  auto st = platform::spawnDetached({"/nonexistent/program"});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("No such file"), std::string::npos) << st.error().message();
  fs::remove_all(dir);
}

TEST(Platform, XdgFoldersFollowEnvironment) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-x", 1);
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/tmp/home-x", 1);
  EXPECT_EQ(platform::roamingDataDir(), fs::path("/tmp/cfg-x"));
  EXPECT_EQ(platform::localDataDir(), fs::path("/tmp/home-x/.cache"));
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe->filename(), "platform_tests");
}

namespace {

struct Captured {
  std::string out, err;
  base::Status st;
  std::chrono::milliseconds took{0};
};

Captured run(const base::Context& ctx, const std::vector<std::string>& argv) {
  Captured c;
  platform::ProcessSinks sinks;
  sinks.out = [&](std::string_view s) { c.out.append(s); };
  sinks.err = [&](std::string_view s) { c.err.append(s); };
  auto t0 = std::chrono::steady_clock::now();
  c.st = platform::runProcess(ctx, argv, sinks);
  c.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  return c;
}

}  // namespace

TEST(RunProcess, DrainsBothStreamsAndNamesTheExit) {
  struct Case {
    const char* name;
    std::string script;
    std::string status;  // "" for success
    size_t outBytes, errBytes;
  };
  // Both streams well past a pipe's 64 KiB, written in turns: a runner that
  // read one stream to its end first would block the child for good.
  std::string both = "i=0; while [ $i -lt 200 ]; do head -c 4096 /dev/zero; head -c 4096 /dev/zero >&2; i=$((i+1)); done";
  std::vector<Case> cases = {
      {"success", both, "", 200 * 4096, 200 * 4096},
      {"exit code", "echo out; echo err >&2; exit 3", "exit status 3", 4, 4},
      {"signal", "kill -TERM $$", "signal: terminated", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(base::Context(), {"/bin/sh", "-c", c.script});
    if (c.status.empty()) {
      EXPECT_TRUE(r.st.ok()) << r.st.error().message();
    } else {
      ASSERT_FALSE(r.st.ok());
      EXPECT_EQ(r.st.error().message(), c.status);
    }
    EXPECT_EQ(r.out.size(), c.outBytes);
    EXPECT_EQ(r.err.size(), c.errBytes);
  }
  auto missing = run(base::Context(), {"/nonexistent/ffmpeg", "-version"});
  ASSERT_FALSE(missing.st.ok());
  EXPECT_EQ(missing.st.error().message(), "exec /nonexistent/ffmpeg: No such file or directory");
  // No shell: an argument with shell syntax reaches the program as it is.
  auto literal = run(base::Context(), {"echo", "a;$(id)|b"});
  EXPECT_EQ(literal.out, "a;$(id)|b\n");
}

TEST(RunProcess, ChildHoldsNothingOfOurs) {
  // A descriptor the server opened without close-on-exec (a listening socket
  // would do the same) must not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto fds = run(base::Context(), {"ls", "/proc/self/fd"});
  ::close(leaked);
  ASSERT_TRUE(fds.st.ok());
  std::vector<std::string> names;
  std::istringstream in(fds.out);
  for (std::string n; in >> n;) names.push_back(n);
  // 0-2 and the folder ls itself opened to list.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3"})) << fds.out;

  auto stdinOf = run(base::Context(), {"readlink", "/proc/self/fd/0"});
  EXPECT_EQ(stdinOf.out, "/dev/null\n");

  // Its own process group: /proc/self/stat's pid and pgrp agree.
  auto stat = run(base::Context(), {"cat", "/proc/self/stat"});
  std::istringstream s(stat.out.substr(stat.out.rfind(')') + 2));
  std::string state, ppid, pgrp;
  s >> state >> ppid >> pgrp;
  EXPECT_EQ(stat.out.substr(0, stat.out.find(' ')), pgrp);
}

TEST(RunProcess, CancelAndDeadlineKillTheWholeGroup) {
  // The background sleep holds the output pipe: only a kill of the group
  // lets the call return before the grace runs out.
  const std::vector<std::string> argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
  {
    auto [ctx, cancel] = base::Context().withCancel();
    std::thread t([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel();
    });
    auto r = run(ctx, argv);
    t.join();
    ASSERT_FALSE(r.st.ok());
    EXPECT_TRUE(r.st.error().is(base::ErrCanceled)) << r.st.error().message();
    EXPECT_LT(r.took, std::chrono::milliseconds(2000));
  }
  {
    auto ctx = base::Context().withTimeout(std::chrono::milliseconds(200));
    auto r = run(ctx, argv);
    ASSERT_FALSE(r.st.ok());
    EXPECT_TRUE(r.st.error().is(base::ErrDeadlineExceeded)) << r.st.error().message();
    EXPECT_LT(r.took, std::chrono::milliseconds(2000));
  }
  auto [ended, cancel] = base::Context().withCancel();
  cancel();
  auto r = run(ended, {"echo", "never"});
  EXPECT_TRUE(r.st.error().is(base::ErrCanceled));
  EXPECT_EQ(r.out, "");
}

TEST(RunProcess, OutputHeldOpenAfterExitIsGivenUpAfterTheGrace) {
  // A grandchild in a session of its own escapes the group kill and keeps
  // standard output open; the call still returns with the child's status.
  auto r = run(base::Context(), {"/bin/sh", "-c", "echo started; setsid sleep 20 & exit 0"});
  EXPECT_TRUE(r.st.ok()) << r.st.error().message();
  EXPECT_EQ(r.out, "started\n");
  EXPECT_GE(r.took, platform::kPipeGrace - std::chrono::milliseconds(100));
  EXPECT_LT(r.took, platform::kPipeGrace + std::chrono::milliseconds(1500));
}
