#include "obs/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/random.h"
#include "base/text.h"
#include "obs/ini.h"
#include "obs/platform.h"

namespace quarro::obs {

namespace fs = std::filesystem;
using base::Error;
using base::Status;

namespace {

constexpr std::string_view kWsSection = "OBSWebSocket";
constexpr int kDefaultPort = 4455;

bool isIniForm(const fs::path& path) { return path.filename() == "global.ini"; }

Error invalid(std::string msg) { return Error::plain(ErrInvalidConfig, std::move(msg)); }

// mkdir -p with 0755: OBS's own folders, which OBS (another program of this
// user) must keep reading.
Status makeFolders(const fs::path& dir) {
  if (dir.empty()) return Status::Ok();
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return base::osError("mkdir", dir, ENOTDIR);
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeFolders(dir.parent_path()); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return base::osError("mkdir", dir, errno);
  return Status::Ok();
}

// The one-time copy of a file's bytes before our first change; an existing
// backup is never replaced (it holds what the user had before us).
Status backupOnce(const fs::path& path, std::string_view old) {
  fs::path backup = path;
  backup += ".zumra-backup";
  int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Status::Ok();
    return base::osError("open", backup, errno);
  }
  ::close(fd);
  if (auto st = base::writeFileInPlace(backup, old, 0600); !st) {
    ::unlink(backup.c_str());
    return st;
  }
  return Status::Ok();
}

// Writes path + ".tmp" owner-only, then moves it over path. changed is
// reported once the move was tried: the new bytes are then complete on disk.
Change replaceFile(const fs::path& path, std::string_view data) {
  fs::path tmp = path;
  tmp += ".tmp";
  if (auto st = base::writeFileInPlace(tmp, data, 0600); !st) return {false, st.error()};
  if (::rename(tmp.c_str(), path.c_str()) != 0) return {true, base::osError("rename", tmp, errno)};
  (void)base::syncDir(path.parent_path());
  return {true, std::nullopt};
}

// A value's plain text form: true as "true", numbers shortest, text as written.
std::string textForm(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "<nil>";
  return v.dump();
}

bool iniBool(std::string_view v) {
  // What OBS's own reader takes for true.
  if (base::equalFold(v, "true")) return true;
  auto n = parseDecimal(v);
  return n && *n != 0;
}

base::Result<Settings> readIniSettings(const fs::path& path) {
  auto text = base::readFile(path);
  if (!text) return text.error();
  if (iniLooksBroken(*text)) return invalid(fmt::format("obs: {} is not a valid settings file: it holds NUL bytes", path.string()));
  Settings s;
  s.Path = path;
  s.Enabled = iniBool(iniValue(*text, kWsSection, "ServerEnabled"));
  s.AuthRequired = iniBool(iniValue(*text, kWsSection, "AuthRequired"));
  s.Password = iniValue(*text, kWsSection, "ServerPassword");
  std::string port = iniValue(*text, kWsSection, "ServerPort");
  if (!port.empty()) {
    auto n = parseDecimal(port);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) {
      return invalid(fmt::format("obs: {} is not valid: ServerPort {} is not a number", path.string(), base::quote(port)));
    }
    s.Port = int(*n);
  }
  if (s.Port == 0) s.Port = kDefaultPort;
  return s;
}

base::Result<Settings> readJSONSettings(const fs::path& path) {
  auto text = base::readFile(path);
  if (!text) return text.error();
  auto j = base::parseJSON(*text);
  if (!j) return invalid(fmt::format("obs: {} is not valid JSON: {}", path.string(), j.error().message()));
  if (!j->is_object()) return invalid(fmt::format("obs: {} is not valid JSON: not an object", path.string()));
  Settings s;
  s.Path = path;
  int64_t port = 0;
  if (!base::readBool(*j, "server_enabled", s.Enabled)) {
    return invalid(fmt::format("obs: {} is not valid JSON: server_enabled is not a bool", path.string()));
  }
  if (!base::readBool(*j, "auth_required", s.AuthRequired)) {
    return invalid(fmt::format("obs: {} is not valid JSON: auth_required is not a bool", path.string()));
  }
  if (!base::readString(*j, "server_password", s.Password)) {
    return invalid(fmt::format("obs: {} is not valid JSON: server_password is not text", path.string()));
  }
  if (!base::readInt(*j, "server_port", port) || port < INT32_MIN || port > INT32_MAX) {
    return invalid(fmt::format("obs: {} is not valid JSON: server_port is not an integer", path.string()));
  }
  // A port out of range stays what the file says; dialling refuses it.
  s.Port = port == 0 ? kDefaultPort : int(port);
  return s;
}

// The file's bytes, or nothing when there is no file yet.
base::Result<std::optional<std::string>> readIfThere(const fs::path& path) {
  auto text = base::readFile(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().is(base::ErrNotExist)) return std::optional<std::string>();
  return text.error();
}

Change enableJSON(const fs::path& path) {
  auto read = readIfThere(path);
  if (!read) return {false, read.error()};
  const bool existed = read->has_value();
  const std::string old = read->value_or("");
  nlohmann::json obj = nlohmann::json::object();
  if (existed) {
    try {
      obj = nlohmann::json::parse(old);
    } catch (const std::exception& e) {
      return {false, invalid(fmt::format("obs: {} is not valid JSON, leaving it alone: {}", path.string(), e.what()))};
    }
    if (!obj.is_object()) {
      return {false, invalid(fmt::format("obs: {} is not valid JSON, leaving it alone: not an object", path.string()))};
    }
  }
  bool set = false;
  for (const char* key : {"server_enabled", "auth_required"}) {
    auto it = obj.find(key);
    if (it == obj.end() || textForm(*it) != "true") {
      obj[key] = true;
      set = true;
    }
  }
  {
    auto it = obj.find("server_port");
    bool nonZeroNumber = it != obj.end() && it->is_number() && it->get<double>() != 0;
    if (!nonZeroNumber && (it == obj.end() || textForm(*it) != "4455")) {
      obj["server_port"] = kDefaultPort;
      set = true;
    }
  }
  {
    auto it = obj.find("server_password");
    if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) {
      obj["server_password"] = base::randomHex(16);
      set = true;
    }
  }
  if (!set) return {};
  if (auto st = makeFolders(path.parent_path()); !st) return {false, st.error()};
  if (existed) {
    if (auto st = backupOnce(path, old); !st) return {false, st.error()};
  }
  std::string out;
  try {
    out = obj.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return {false, invalid(fmt::format("obs: encoding {}: {}", path.string(), e.what()))};
  }
  return replaceFile(path, out);
}

Change enableIni(const fs::path& path) {
  auto read = readIfThere(path);
  if (!read) return {false, read.error()};
  const bool existed = read->has_value();
  std::string text = read->value_or("");
  if (iniLooksBroken(text)) {
    return {false, invalid(fmt::format("obs: {} is not a valid settings file, leaving it alone: it holds NUL bytes",
                                       path.string()))};
  }
  const std::string old = text;
  bool set = false;
  for (const char* key : {"ServerEnabled", "AuthRequired"}) {
    if (iniValue(text, kWsSection, key) != "true") set |= iniSet(text, kWsSection, key, "true");
  }
  {
    std::string port = iniValue(text, kWsSection, "ServerPort");
    auto n = parseDecimal(port);
    if (!(n && *n != 0) && port != "4455") set |= iniSet(text, kWsSection, "ServerPort", "4455");
  }
  if (iniValue(text, kWsSection, "ServerPassword").empty()) {
    set |= iniSet(text, kWsSection, "ServerPassword", base::randomHex(16));
  }
  // While FirstLoad is not false, OBS treats the section as never set up.
  if (iniValue(text, kWsSection, "FirstLoad") != "false") set |= iniSet(text, kWsSection, "FirstLoad", "false");
  if (!set) return {};
  if (auto st = makeFolders(path.parent_path()); !st) return {false, st.error()};
  if (existed) {
    if (auto st = backupOnce(path, old); !st) return {false, st.error()};
  }
  return replaceFile(path, text);
}

// A profile folder name from OBS's file must stay one folder inside OBS's
// profiles: "../.." would have us edit files anywhere.
bool plainFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

obs::Config Settings::Config() const {
  obs::Config c;
  c.Host = "127.0.0.1";
  c.Port = Port;
  c.Password = Password;
  return c;
}

fs::path chooseServerConfig(const fs::path& obsDir, int obsMajor) {
  fs::path ini = obsDir / "global.ini";
  fs::path json = obsDir / "plugin_config" / "obs-websocket" / "config.json";
  if (auto text = base::readFile(ini); text && iniHasSection(*text, kWsSection)) return ini;
  std::error_code ec;
  if (!fs::exists(json, ec) && obsMajor > 0 && obsMajor < 30) return ini;
  return json;
}

std::vector<fs::path> ConfigPaths() {
  fs::path dir = platform::settingsDir();
  if (dir.empty()) return {};
  return {chooseServerConfig(dir, platform::installedMajorVersion())};
}

base::Result<Settings> ReadSettings(const fs::path& path) {
  return isIniForm(path) ? readIniSettings(path) : readJSONSettings(path);
}

base::Result<Settings> Discover() {
  for (const fs::path& p : ConfigPaths()) {
    auto s = ReadSettings(p);
    if (s) return s;
    if (s.error().is(base::ErrNotExist)) continue;
    return s.error();
  }
  return Error::plain(ErrNoConfig, std::string(ErrNoConfig.text));
}

Change EnableServer(const fs::path& path) { return isIniForm(path) ? enableIni(path) : enableJSON(path); }

std::string profileDirName(std::string_view globalIni) {
  std::string dir = iniValue(globalIni, "Basic", "ProfileDir");
  return dir.empty() ? "Untitled" : dir;
}

Change enableReplayBufferFiles(const fs::path& obsDir, int seconds) {
  std::string profile = "Untitled";
  if (auto g = base::readFile(obsDir / "global.ini"); g) profile = profileDirName(*g);
  if (!plainFolderName(profile)) {
    return {false, invalid(fmt::format("obs: the profile folder {} is not a plain folder name, leaving it alone",
                                       base::quote(profile)))};
  }
  fs::path ini = obsDir / "basic" / "profiles" / profile / "basic.ini";
  auto text = base::readFile(ini);
  if (!text) {
    if (text.error().is(base::ErrNotExist)) return {};
    return {false, text.error()};
  }
  if (iniLooksBroken(*text)) {
    return {false, invalid(fmt::format("obs: {} is not a valid settings file, leaving it alone: it holds NUL bytes",
                                       ini.string()))};
  }
  const std::string old = *text;
  std::string section = iniValue(*text, "Output", "Mode") == "Advanced" ? "AdvOut" : "SimpleOutput";
  bool set = iniSet(*text, section, "RecRB", "true");
  int64_t have = parseDecimal(iniValue(*text, section, "RecRBTime")).value_or(0);
  if (have < seconds) set |= iniSet(*text, section, "RecRBTime", std::to_string(seconds));
  if (!set) return {};
  if (auto st = backupOnce(ini, old); !st) return {false, st.error()};
  return replaceFile(ini, *text);
}

PrepareResult Prepare(int replaySeconds) {
  auto paths = ConfigPaths();
  if (paths.empty()) return {false, Error::plain(ErrNoConfig, std::string(ErrNoConfig.text))};
  PrepareResult r = EnableServer(paths.front());
  Change profile = enableReplayBufferFiles(platform::settingsDir(), replaySeconds);
  r.changed = r.changed || profile.changed;
  if (!r.err) r.err = profile.err;
  return r;
}

std::string PrepareLine(const PrepareResult& r) {
  if (r.err && r.changed) return "prepare-obs: OBS was prepared only in part: " + r.err->message() + "\n";
  if (r.err) return "prepare-obs: could not prepare OBS: " + r.err->message() + "\n";
  if (r.changed) {
    return "prepare-obs: OBS's WebSocket server (with a password) and its replay buffer are switched on; each file "
           "changed keeps its old content beside it, ending in .zumra-backup.\n";
  }
  return "prepare-obs: nothing to change: OBS's WebSocket server and its replay buffer were already switched on.\n";
}

base::Result<std::string> TestConnection(const base::Context& ctx, const std::optional<obs::Config>& given) {
  obs::Config cfg;
  if (given) {
    cfg = *given;
  } else {
    auto found = Discover();
    if (!found.ok()) return found.error();
    cfg = found->Config();
  }
  auto client = Client::Dial(ctx.withTimeout(std::chrono::seconds(10)), cfg);
  if (!client.ok()) return client.error();
  std::string version = (*client)->Info().WebSocketVersion;
  (void)(*client)->Close();
  return version;
}

}  // namespace quarro::obs
