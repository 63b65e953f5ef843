/*
 * Starts child processes with their output sent to files, waits for them under a time limit, and
 * adds helpers for reading a file, picking a port and spotting a running OBS. A Child goes from
 * start to waitExit, which reaps the process and sets pid to -1. The child makes itself leader of
 * a new process group, so a timeout can kill it together with whatever it started in that group.
 */
#include "proc.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

Child start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outDir) {
  static int n = 0;
  Child c;
  c.outFile = outDir + "/out-" + std::to_string(++n) + ".txt";
  c.errFile = outDir + "/err-" + std::to_string(n) + ".txt";
  c.pid = ::fork();
  if (c.pid == 0) {
    ::setpgid(0, 0);
    for (auto& [k, v] : env) {
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    int out = ::open(c.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The pointers borrow argv's strings, which live until execv replaces the process. execv wants
    // the closing null and does not search PATH, so argv[0] must be a path.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return c;
}

int waitExit(Child& c, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r < 0) {  // not ours any more (already reaped)
      c.pid = -1;
      return -1;
    }
    if (r == c.pid) {
      c.pid = -1;
      // Death by a signal is reported as 128 plus its number: SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
      c.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets bind choose a free port, which getsockname then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool anyOBS() {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (slurp(std::string("/proc/") + e->d_name + "/comm") == "obs\n") found = true;
  }
  ::closedir(d);
  return found;
}
