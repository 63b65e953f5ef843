/*
 * Starts programs in two ways: detached through a double fork, or supervised through posix_spawnp
 * and a poll loop. spawnDetached learns of a failed exec from a close-on-exec pipe. runProcess
 * waits on both output pipes, the child's pidfd and an eventfd that cancellation writes to. Its
 * loop drains output, reaps the child and keeps one give-up time that only ever moves earlier. The
 * loop ends when both pipes are closed and the child is reaped, when that time passes, or when
 * poll fails.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/process.h"

namespace quarro::platform {

namespace {
void closeFrom(int lowest) {
  long max = ::sysconf(_SC_OPEN_MAX);
  // An unknown or very large limit is cut to 65536, which bounds the number of close calls.
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = lowest; fd < max; ++fd) ::close(fd);
}
}  // namespace

base::Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return base::Error::make(base::ErrIO, "spawn: no program");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A successful exec closes the write end, so the parent reads 0 bytes; a failed one sends its
  // errno as one int.
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return base::Error::make(base::ErrIO, std::string("pipe: ") + std::strerror(errno));
  pid_t child = ::fork();
  if (child < 0) {
    // Saved first, because close may change errno.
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
    // The exit status tells the parent whether the second fork worked, which the pipe alone would
    // not show.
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
      // dup3 sets close-on-exec again, as a duplicate does not inherit it; without it the parent's
      // read would last as long as the program.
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
  // The intermediate child exits right after its fork, so this wait is short.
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

namespace {

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

base::Error exitError(int status) {
  if (WIFSIGNALED(status)) return base::Error::plain(base::ErrIO, "signal: " + lowerFirst(::strsignal(WTERMSIG(status))));
  return base::Error::plain(base::ErrIO, "exit status " + std::to_string(WEXITSTATUS(status)));
}

// Gives a descriptor that polls readable when the process exits, or a negative value, on which
// runProcess checks every 20 ms instead.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Closes a descriptor once, whatever way the run ends.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second reset harmless and tells the loop in runProcess that this stream has
    // ended.
    fd = -1;
  }
};

}  // namespace

base::Status runProcess(const base::Context& ctx, const std::vector<std::string>& argv, const ProcessSinks& sinks) {
  using Clock = std::chrono::steady_clock;
  if (argv.empty() || argv[0].empty()) return base::Error::make(base::ErrIO, "exec: no program");
  // A context that has already ended starts no process.
  if (auto st = ctx.err(); !st) return st;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return base::Error::make(base::ErrIO, std::string("pipe: ") + std::strerror(errno));
  Fd outR(outPipe[0]), outW(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return base::Error::make(base::ErrIO, std::string("pipe: ") + std::strerror(errno));
  Fd errR(errPipe[0]), errW(errPipe[1]);
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.fd < 0) return base::Error::make(base::ErrIO, std::string("eventfd: ") + std::strerror(errno));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outW.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, errW.fd, 2);
  // Runs after the two dup2 actions, which still need the pipe descriptors. Actions are carried
  // out in the order they were added.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The server blocks its stop signals in every thread and ignores SIGPIPE;
  // the child starts with neither.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child leader of a new group whose id is its pid, which is why kill(-pid)
  // below reaches its descendants in that group too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so errno is not read here.
  if (rc != 0) return base::Error::plain(base::ErrIO, "exec " + argv[0] + ": " + std::strerror(rc));
  // The parent has to drop its write ends, or the reads would never see the end of the stream.
  outW.reset();
  errW.reset();
  // Only the parent's read ends become non-blocking, so drain can stop when a pipe is empty.
  for (int fd : {outR.fd, errR.fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  Fd pidfd(openPidfd(pid));
  int wakeFd = wake.fd;
  auto watch = ctx.onCancel([wakeFd] {
    uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  });

  bool exited = false, killed = false;
  int status = 0;
  std::optional<Clock::time_point> giveUpAt;
  base::Status ctxErr;
  char buf[65536];
  // Reads until the pipe is empty for now. A short read counts as empty; if more has come
  // meanwhile, the next poll reports it.
  auto drain = [&](Fd& fd, const std::function<void(std::string_view)>& sink) {
    for (;;) {
      ssize_t n = ::read(fd.fd, buf, sizeof buf);
      if (n > 0) {
        if (sink) sink(std::string_view(buf, size_t(n)));
        if (size_t(n) < sizeof buf) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();  // end of the stream, or a broken one
      return;
    }
  };
  // Collects the child without blocking, at most once, and starts the grace period for pipes that
  // are still open.
  auto reap = [&] {
    if (exited) return;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      exited = true;
      auto limit = Clock::now() + kPipeGrace;
      if (!giveUpAt || limit < *giveUpAt) giveUpAt = limit;
    }
  };

  while (outR.fd >= 0 || errR.fd >= 0 || !exited) {
    auto now = Clock::now();
    // Entered at most once: either killed is set, or the child has already exited and the limit of
    // now ends the loop just below.
    if (!killed && ctx.done()) {
      ctxErr = ctx.err();
      if (!exited) {
        ::kill(-pid, SIGKILL);
        killed = true;
      }
      auto limit = now + kPipeGrace;
      if (exited) limit = now;  // the child is done: nothing left worth waiting for
      if (!giveUpAt || limit < *giveUpAt) giveUpAt = limit;
    }
    if (giveUpAt && now >= *giveUpAt) break;
    int timeout = -1;
    auto until = [&](Clock::time_point t) {
      // Rounded up so that poll does not wake early and spin: 0.4 ms left becomes 1, not 0.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
      ms = std::max<int64_t>(ms, 0);
      if (timeout < 0 || ms < timeout) timeout = int(std::min<int64_t>(ms, 1 << 30));
    };
    if (giveUpAt) until(*giveUpAt);
    // After the kill the context's deadline may lie in the past, and would turn every poll into a
    // timeout of 0.
    if (!killed) {
      if (auto d = ctx.deadline()) until(*d);
    }
    if (pidfd.fd < 0 && !exited) until(now + std::chrono::milliseconds(20));

    pollfd fds[4];
    int n = 0;
    // -1 marks a descriptor left out of this round. The eventfd is added last, so it is found at n
    // - 1.
    int iOut = -1, iErr = -1, iPid = -1;
    if (outR.fd >= 0) { iOut = n; fds[n++] = {outR.fd, POLLIN, 0}; }
    if (errR.fd >= 0) { iErr = n; fds[n++] = {errR.fd, POLLIN, 0}; }
    if (pidfd.fd >= 0 && !exited) { iPid = n; fds[n++] = {pidfd.fd, POLLIN, 0}; }
    fds[n++] = {wake.fd, POLLIN, 0};
    int pr = ::poll(fds, nfds_t(n), timeout);
    if (pr < 0 && errno != EINTR) break;
    if (pr > 0) {
      // Any event counts, not just POLLIN: a hang-up has to be read as well to notice the end of
      // the stream.
      if (iOut >= 0 && fds[iOut].revents) drain(outR, sinks.out);
      if (iErr >= 0 && fds[iErr].revents) drain(errR, sinks.err);
      if (fds[n - 1].revents) {
        // Reading sets the counter back to zero; otherwise poll would return at once from then on.
        uint64_t v;
        (void)!::read(wake.fd, &v, sizeof v);
      }
    }
    if (iPid < 0 || (pr > 0 && fds[iPid].revents)) reap();
  }
  // The callback writes to wake's descriptor, so the watch is dropped while that is still open.
  watch.reset();
  if (!exited) {
    // Given up on the pipes, or poll broke: the child must not outlive the call.
    if (!killed) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The context's error is returned only if it caused the kill; a child that had already exited
  // reports its own status.
  if (killed) return ctxErr;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return exitError(status);
}

}  // namespace quarro::platform
