#pragma once
// Small helpers shared by the server's tests.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/server.h"

namespace quarro::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarro-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test server's tokens and port; the test adds the managers it serves.
inline server::ServerDeps serverDeps(std::string token, std::string scorer = "a1b2c3d4e5f6") {
  server::ServerDeps d;
  d.Token = std::move(token);
  d.ScorerToken = std::move(scorer);
  d.Port = "8787";
  return d;
}

}  // namespace quarro::testing
