#include "obs/real_obs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace quarro::obs::testkit {

namespace fs = std::filesystem;

namespace {

bool onPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool portOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Whether a process has ended: gone, or a zombie its parent has not reaped.
bool ended(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return true;
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// The processes that run with this HOME (their environment as they were
// started), other than this one.
std::vector<pid_t> processesIn(const fs::path& home) {
  const std::string want = "HOME=" + home.string();
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = pid_t(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream f(e.path() / "environ", std::ios::binary);
    for (std::string kv; std::getline(f, kv, '\0');) {
      if (kv == want) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::string RealObs::missing() {
  if (!onPath("obs")) return "OBS Studio (obs) is not installed";
  if (!onPath("xvfb-run")) return "xvfb-run is not installed";
  return "";
}

int RealObs::freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

RealObs::RealObs() {
  std::string tmpl = (fs::temp_directory_path() / "quarro-real-obs-XXXXXX").string();
  home = ::mkdtemp(tmpl.data());
  configDir = home / ".config" / "obs-studio";
  recordings = home / "rec";
  fs::create_directories(recordings);
  // OBS's own runtime and temporary folders, so that what it and the
  // programs it starts leave there (the sound server's client folder, X's
  // authority file) goes with the HOME instead of piling up in /tmp.
  fs::create_directories(home / "tmp");
  fs::create_directory(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // OBS reaches out to the internet at start; a loopback port that nobody
  // listens on keeps it here.
  proxyPort_ = freePort();
}

void RealObs::installModule(const fs::path& moduleFile) {
  std::string name = moduleFile.stem().string();
  fs::path dir = configDir / "plugins" / name;
  fs::create_directories(dir / "bin" / "64bit");
  fs::create_directories(dir / "data");
  fs::copy_file(moduleFile, dir / "bin" / "64bit" / moduleFile.filename(), fs::copy_options::overwrite_existing);
}

RealObs::~RealObs() {
  stop();
  endProcessesInHome();
  // Kept on request, to read OBS's own logs after a failure.
  if (std::getenv("QUARRO_KEEP_OBS_HOME")) return;
  std::error_code ec;
  fs::remove_all(home, ec);
}

void RealObs::seed(const std::string& webSocketLines, const std::string& simpleOutputLines) {
  // FirstRun=true: the first start's set-up wizard has been seen.
  write(configDir / "global.ini",
        "[General]\nFirstRun=true\nLastVersion=486539266\nEnableAutoUpdates=false\n\n"
        "[Basic]\nProfile=Untitled\nProfileDir=Untitled\nSceneCollection=Untitled\nSceneCollectionFile=Untitled\n\n"
        "[OBSWebSocket]\n" + webSocketLines);
  write(profileIni(), "[General]\nName=Untitled\n\n[Output]\nMode=Simple\n\n[SimpleOutput]\nFilePath=" +
                          recordings.string() + "\nRecFormat=mkv\n" + simpleOutputLines +
                          "\n[Video]\nBaseCX=1920\nBaseCY=1080\nOutputCX=640\nOutputCY=360\nFPSCommon=30\n");
}

bool RealObs::start(int port, std::string& why) {
  // xvfb-run -a picks a display by looking for lock files; two starts at the
  // same moment (another test tree) may pick the same one and one of them
  // fails at once. Such a start is tried again.
  // Orphans of xvfb-run come to this process, which reaps them, so the
  // group is really gone when stop() returns.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (int attempt = 0; attempt < 3; attempt++) {
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
      std::string_view kv(*e);
      if (kv.starts_with("HOME=") || kv.starts_with("XDG_CONFIG_HOME=") || kv.starts_with("XDG_RUNTIME_DIR=") ||
          kv.starts_with("TMPDIR=") || kv.starts_with("DISPLAY=")) {
        continue;
      }
      std::string lower;
      for (char ch : kv.substr(0, kv.find('='))) lower += char(std::tolower(static_cast<unsigned char>(ch)));
      if (lower == "http_proxy" || lower == "https_proxy" || lower == "all_proxy" || lower == "no_proxy") continue;
      env.emplace_back(kv);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    // Without a runtime folder the sound server's client makes one in /tmp
    // for every new HOME, and Qt makes /tmp/runtime-<user>.
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("TMPDIR=" + (home / "tmp").string());
    std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort_);
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
      env.push_back(std::string(var) + "=" + proxy);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string logPath = (home / "obs.log").string();
    std::string dir = home.string();
    // An authority file of our own: else xvfb-run makes a folder in /tmp for
    // it, which only its exit trap removes, and the shell it runs in skips
    // that trap when stop() ends it with a signal.
    std::string authFile = (home / "Xauthority").string();
    const char* argv[] = {"xvfb-run", "-a", "-f", authFile.c_str(), "-s", "-screen 0 1920x1080x24", "obs",
                          "--disable-shutdown-check", "--multi", toTray ? "--minimize-to-tray" : nullptr, nullptr};
    pid_t pid = ::fork();
    if (pid < 0) {
      why = "fork failed";
      return false;
    }
    if (pid == 0) {
      ::setpgid(0, 0);
      int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execvpe("xvfb-run", const_cast<char* const*>(argv), envp.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    pid_ = pid;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (std::chrono::steady_clock::now() < until) {
      if (portOpen(port)) return true;
      siginfo_t info{};
      if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        exited = true;
        stop();  // reaps it and whatever it left in its group
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) {
      stop();
      why = "OBS did not open its WebSocket port within 60 s; its log:\n" + log();
      return false;
    }
  }
  why = "OBS stopped at start three times; its log:\n" + log();
  return false;
}

void RealObs::quit() {
  if (pid_ <= 0) return;
  // OBS itself runs under xvfb-run, in the group this fixture started.
  if (pid_t obs = obsPid(); obs > 0) ::kill(obs, SIGINT);
  // xvfb-run ends its display and itself once OBS has exited.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    while (::waitpid(-pid_, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-pid_, 0) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
}

void RealObs::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool reaped = false, gone = false;
  while (std::chrono::steady_clock::now() < until) {
    // This process is the subreaper of the group: reap OBS and Xvfb too.
    for (pid_t p; (p = ::waitpid(-pid_, nullptr, WNOHANG)) > 0;) {
      if (p == pid_) reaped = true;
    }
    // The group is gone once OBS and Xvfb (children of xvfb-run) ended too.
    if (reaped && ::kill(-pid_, 0) != 0) {
      gone = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!gone) ::kill(-pid_, SIGKILL);
  if (!reaped) ::waitpid(pid_, nullptr, 0);
  while (::waitpid(-pid_, nullptr, WNOHANG) > 0) {
  }
  pid_ = -1;
}

void RealObs::endProcessesInHome() {
  // What outlived OBS in its HOME: the program the dock plug-in started
  // (detached, in a session of its own, so not in OBS's group), or one a
  // test started and did not stop because an assertion ended the test early.
  std::vector<pid_t> left = processesIn(home);
  if (left.empty()) return;
  for (pid_t p : left) ::kill(p, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool all = true;
    for (pid_t p : left) {
      ::waitpid(p, nullptr, WNOHANG);  // an orphan comes to this process, the subreaper
      all = all && ended(p);
    }
    if (all) return;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t p : left) {
    if (!ended(p)) ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, WNOHANG);
  }
}

pid_t RealObs::obsPid() const {
  if (pid_ <= 0) return -1;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string line;
    std::getline(f, line);
    // pid (comm) state ppid pgrp ...
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (comm == "obs" && pgrp == pid_) return pid_t(std::stol(name));
  }
  return -1;
}

std::string RealObs::obsEnv(const std::string& name) const {
  pid_t p = obsPid();
  if (p <= 0) return "";
  std::ifstream f("/proc/" + std::to_string(p) + "/environ", std::ios::binary);
  std::string kv;
  while (std::getline(f, kv, '\0')) {
    if (kv.size() > name.size() && kv.starts_with(name) && kv[name.size()] == '=') return kv.substr(name.size() + 1);
  }
  return "";
}

std::string RealObs::log() const {
  std::string s = fullLog();
  return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
}

std::string RealObs::fullLog() const {
  std::ifstream f(home / "obs.log", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace quarro::obs::testkit
