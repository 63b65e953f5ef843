#pragma once
// A data folder and a key folder of the test's own, so no test touches the
// user's real settings or key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("quarro-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    dataDir = root / "data";
    keyHome = root / "xdg-data";
    ::setenv("XDG_DATA_HOME", keyHome.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path root, dataDir, keyHome;
};
