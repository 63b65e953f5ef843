#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
