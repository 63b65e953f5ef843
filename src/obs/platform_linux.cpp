#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "obs/platform.h"
#include "platform/platform.h"

extern char** environ;

namespace quarro::obs::platform {

namespace fs = std::filesystem;

fs::path settingsDir() {
  fs::path roaming = quarro::platform::roamingDataDir();
  if (roaming.empty()) return {};
  return roaming / "obs-studio";
}

std::vector<int> obsProcessIds() {
  std::vector<int> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || !end || *end != '\0') continue;
    auto comm = base::readFile(fs::path("/proc") / e->d_name / "comm");
    if (!comm) continue;  // gone meanwhile, or not ours to read
    std::string name = *comm;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name == "obs") out.push_back(int(pid));
  }
  ::closedir(d);
  return out;
}

namespace {
// A process that has ended and waits only to be reaped writes nothing, nor
// does one that has begun to exit (the kernel's PF_EXITING flag).
bool ended(int pid) {
  auto stat = base::readFile(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!stat) return true;  // gone meanwhile
  // "pid (comm) S ppid pgrp session tty tpgid flags ...": the state follows
  // the last parenthesis, the flags six fields later.
  size_t at = stat->rfind(')');
  if (at == std::string::npos || at + 2 >= stat->size()) return false;
  char state = (*stat)[at + 2];
  if (state == 'Z' || state == 'X') return true;
  constexpr unsigned long kExiting = 0x4;
  std::istringstream rest(stat->substr(at + 2));
  std::string field;
  for (int i = 0; i < 6 && rest >> field; i++) {
  }
  unsigned long flags = 0;
  return rest >> flags && (flags & kExiting) != 0;
}

// Whether an OBS process can write into that settings folder: it runs and
// uses it, as its environment says. An environment that cannot be read
// (another user's process) counts, to be safe.
//
// An OBS shows an empty environment for a moment at both ends of its life:
// while it is started (exec has named it but not yet laid out its
// environment) and while it exits (its memory let go before it becomes a
// zombie). Such a process is looked at again, for up to 2 s on a busy
// machine, before it counts.
bool usesSettingsDir(int pid, const fs::path& mine) {
  const fs::path path = "/proc/" + std::to_string(pid) + "/environ";
  std::string env;
  for (int look = 0;; look++) {
    if (ended(pid)) return false;
    auto read = base::readFile(path);
    // Gone counts as not running. One we may not read (another user's) counts
    // as running: we cannot tell it leaves our folder alone, and a file
    // written under a running OBS is lost when it closes.
    if (!read) return !read.error().is(base::ErrNotExist);
    env = std::move(*read);
    if (!env.empty()) break;
    if (look == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string home, xdg;
  std::string_view rest(env);
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    std::string_view kv = rest.substr(0, end);
    if (kv.starts_with("HOME=")) home = kv.substr(5);
    if (kv.starts_with("XDG_CONFIG_HOME=")) xdg = kv.substr(16);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  fs::path base = (!xdg.empty() && fs::path(xdg).is_absolute()) ? fs::path(xdg) : fs::path(home) / ".config";
  if (mine.empty() || !base.is_absolute()) return true;
  return (base / "obs-studio").lexically_normal() == mine.lexically_normal();
}
}  // namespace

// Only an OBS that uses our settings folder can rewrite our files, so an OBS
// of another user or another HOME does not count.
bool obsRunning() {
  fs::path mine = settingsDir();
  for (int pid : obsProcessIds()) {
    if (usesSettingsDir(pid, mine)) return true;
  }
  return false;
}

int parseVersionMajor(std::string_view line) {
  // "OBS Studio - 29.0.2.1-1+b1 (linux)": the first number followed by a dot.
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] < '0' || line[i] > '9') continue;
    size_t j = i;
    int v = 0;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9' && v < 100000) v = v * 10 + (line[j++] - '0');
    if (j < line.size() && line[j] == '.') return v;
    i = j;
  }
  return 0;
}

namespace {

// Runs `obs --version` without a shell and reads what it prints, giving up
// after a few seconds (OBS never needs a display for it).
std::string obsVersionLine() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char arg0[] = "obs";
  char arg1[] = "--version";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "obs", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out.size() > 4096) break;
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fds[0]);
  ::kill(-pid, SIGKILL);  // no-op when it has ended; its own group only
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace

int installedMajorVersion() {
  static std::once_flag once;
  static int major = 0;
  std::call_once(once, [] { major = parseVersionMajor(obsVersionLine()); });
  return major;
}

}  // namespace quarro::obs::platform
