// The connection file that lets the OBS plug-in find the program and start it.
#include <charconv>
#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "server/server.h"

namespace quarro::server {

namespace {
inline constexpr base::Kind ErrSyntax{"invalid syntax"};
}

// The port is checked before the disk is touched, so a bad one leaves existing files alone.
// from_chars stops at the first character that does not fit, hence the test of end: "80a" parses
// as 80 but is refused.
base::Status WriteDiscovery(const std::string& dataDir, std::string_view port, const std::string& appPath,
                            int64_t pid) {
  int64_t portNum = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNum);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size())
    return base::Error::plain(ErrSyntax, "strconv.Atoi: parsing " + base::quote(port) + ": invalid syntax");
  if (auto st = base::makeDirs(dataDir); !st) return st;
  base::Json j = base::Json::object();
  j["port"] = portNum;
  j["pid"] = pid;
  std::filesystem::path dir(dataDir);
  if (auto st = base::writeFileAtomic(dir / "connection.json", base::dumpJSON(j), 0600); !st) return st;
  // An empty appPath leaves an earlier app-path.txt in place. If this write fails, connection.json
  // has already been replaced.
  if (!appPath.empty()) {
    if (auto st = base::writeFileAtomic(dir / "app-path.txt", appPath, 0600); !st) return st;
  }
  return {};
}

// Best effort: a file that cannot be read, is not a JSON object or has no integer pid is left
// where it is, and a failed removal is not reported.
void RemoveConnection(const std::string& dataDir, int64_t pid) {
  auto path = std::filesystem::path(dataDir) / "connection.json";
  auto data = base::readFile(path);
  if (!data.ok()) return;
  auto j = base::parseJSON(*data);
  if (!j.ok() || !j->is_object()) return;
  auto it = j->find("pid");
  if (it == j->end()) return;
  auto v = base::asInt(*it);
  // Another instance may have written it since: only our own goes.
  if (!v || *v != pid) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace quarro::server
