/*
 * Finds the folders a Linux program keeps its files in and its own executable, and raises its open
 * file limit. The folder lookups read the environment on each call and only build paths; they
 * create nothing. When a lookup fails they fall back or give an empty path, while executablePath
 * returns an error.
 */
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"
#include "platform/platform.h"

namespace quarro::platform {
namespace fs = std::filesystem;

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// XDG says relative values are invalid and must be ignored.
fs::path xdg(const char* var, const char* fallback) {
  fs::path p = env(var);
  if (!p.empty() && p.is_absolute()) return p;
  fs::path h = home();
  // Without a home the result is empty, since the fallback alone would be relative to the working
  // folder.
  if (h.empty()) return {};
  return h / fallback;
}
}  // namespace

fs::path roamingDataDir() { return xdg("XDG_CONFIG_HOME", ".config"); }
fs::path localDataDir() { return xdg("XDG_CACHE_HOME", ".cache"); }

fs::path runtimeDir() {
  fs::path p = env("XDG_RUNTIME_DIR");
  if (!p.empty() && p.is_absolute()) return p;
  return tempDir();
}

fs::path tempDir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

const char* name() { return "linux"; }

base::Result<fs::path> executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::osError("readlink", "/proc/self/exe", ec.value());
  return p;
}

// Lifts the soft limit to the hard one and returns the limit in force: soft 1024 with hard 4096
// gives 4096, or 1024 if the change is refused. -1 means unreadable or unlimited.
long raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit want = lim;
    want.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &want) == 0) lim = want;
  }
  return lim.rlim_cur == RLIM_INFINITY ? -1 : long(lim.rlim_cur);
}

}  // namespace quarro::platform
