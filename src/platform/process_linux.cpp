#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace quarro::platform {

namespace {
void closeFrom(int lowest) {
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = lowest; fd < max; ++fd) ::close(fd);
}
}  // namespace

base::Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return base::Error::make(base::ErrIO, "spawn: no program");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return base::Error::make(base::ErrIO, std::string("pipe: ") + std::strerror(errno));
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return base::Error::make(base::ErrIO, std::string("fork: ") + std::strerror(e));
  }
  if (child == 0) {
    // Intermediate child: new session, then fork again so the program is
    // re-parented to init and we reap only this short-lived process.
    ::setsid();
    pid_t grand = ::fork();
    if (grand != 0) ::_exit(grand < 0 ? 1 : 0);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    int keep = pipefd[1];
    // Move the error pipe to 3 so every other descriptor can be closed.
    if (keep != 3) {
      ::dup3(keep, 3, O_CLOEXEC);
      keep = 3;
    }
    closeFrom(4);
    ::execvp(args[0], args.data());
    int e = errno;
    (void)!::write(keep, &e, sizeof e);
    ::_exit(127);
  }
  ::close(pipefd[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int execErr = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &execErr, sizeof execErr);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (n == sizeof execErr) {
    return base::Error::make(base::ErrIO, "exec " + argv[0] + ": " + std::strerror(execErr));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::Error::make(base::ErrIO, "fork: failed");
  return {};
}

}  // namespace quarro::platform
