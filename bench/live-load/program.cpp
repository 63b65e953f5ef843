/*
 * Runs a server binary as a forked child in a temporary folder of its own and measures it from
 * outside through /proc. Start picks a port, forks and probes over HTTP until the child answers;
 * the figures are then read by pid_, and Terminate or the destructor ends the child. Above zero,
 * pid_ names a child not yet reaped; Start and Terminate set it to -1 once they have reaped it, so
 * no later signal can hit a reused pid.
 */
#include "live-load/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "server/http_client.h"

namespace quarro::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const base::Kind ErrProgram{"program"};

base::Error failure(const std::string& what) { return base::Error::make(ErrProgram, what); }

}  // namespace

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back; 0 is
// returned on failure.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

base::Result<std::unique_ptr<Program>> Program::Start(const ProgramOptions& opts) {
  std::unique_ptr<Program> p(new Program());
  std::string tmpl = (fs::temp_directory_path() / "quarro-bench-live-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return failure("no temporary folder");
  // Set before any later return, so that the destructor removes the folder when Start fails.
  p->dir_ = tmpl;
  fs::create_directories(p->dir_ / "home");
  p->port_ = freeLoopbackPort();
  if (p->port_ == 0) return failure("no free loopback port");

  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::string port = std::to_string(p->port_), data = (p->dir_ / "data").string();
  std::string home = (p->dir_ / "home").string(), xdg = (p->dir_ / "home" / ".config").string();
  std::string out = (p->dir_ / "output.txt").string();
  std::vector<std::string> args = opts.args;
  if (args.empty()) args = {"-bind", opts.bind, "-port", "{port}", "-data", data, "-obs=false"};
  // Only an argument that is exactly "{port}" is replaced, not one that contains it.
  for (std::string& a : args)
    if (a == "{port}") a = port;
  // These pointers borrow from opts.binary and args, so neither may change before execv.
  std::vector<const char*> argv = {opts.binary.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return failure("fork failed");
  if (pid == 0) {
    // A benchmark that dies must not leave its server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; a changed parent pid shows it
    // went earlier. The signal is tied to the forking thread, which must therefore outlive the
    // child.
    if (::getppid() != parent) ::_exit(127);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // A proxy in the environment must not see the program's own requests.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  // From here on an error return also kills and reaps the child, through the destructor.
  p->pid_ = pid;

  auto until = Clock::now() + opts.startLimit;
  testing::HttpClient probe("127.0.0.1", p->port_);
  for (;;) {
    int status = 0;
    // A failed execv shows up here too: the raw wait status is printed, so exit code 127 reads as
    // 32512.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      p->pid_ = -1;
      return failure(opts.binary + " ended before serving (status " + std::to_string(status) + "): " + p->output());
    }
    auto r = probe.get("/api/version");
    if (r.ok() && r->status == 200) return p;
    probe.close();
    if (Clock::now() > until) return failure(opts.binary + " did not answer within the limit: " + p->output());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Program::~Program() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

long Program::statusField(const char* name) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  size_t n = std::strlen(name);
  // The colon test rejects longer field names with the same start. From "VmRSS:   5120 kB" strtol
  // skips the blanks and stops at the unit, giving 5120.
  while (std::getline(in, line))
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

long Program::residentKiB() const { return statusField("VmRSS"); }
long Program::threads() const { return statusField("Threads"); }

long Program::openFiles() const {
  std::error_code ec;
  long n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

double Program::cpuUs() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields count from after its ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " lands on field 3, so the loop drops fields 3 to 13 and leaves user and system
  // time, 14 and 15, in clock ticks. At 100 ticks a second, 5 ticks are 50000 µs.
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

base::Result<std::chrono::microseconds> Program::Terminate(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return failure("not running");
  // A descriptor for the process wakes the wait the moment it ends, with no
  // polling interval in the figure.
  int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
  auto t0 = Clock::now();
  ::kill(pid_, SIGTERM);
  bool ended = false;
  if (pidfd >= 0) {
    pollfd pf{pidfd, POLLIN, 0};
    // poll only reports the exit; the child remains to be reaped by the waitpid below.
    ended = ::poll(&pf, 1, int(limit.count())) == 1;
    ::close(pidfd);
  } else {
    for (auto until = t0 + limit; !ended && Clock::now() < until;) {
      // This waitpid already reaps the child, so success returns from here instead of reaching the
      // final waitpid.
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (ended) {
        pid_ = -1;
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return failure("still running " + std::to_string(limit.count()) + " ms after SIGTERM (killed)");
  }
  ::waitpid(pid_, nullptr, 0);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  pid_ = -1;
  return took;
}

std::string Program::output() const {
  std::ifstream in(dir_ / "output.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // Keeps the last 600 bytes: of 1000, those from offset 400.
  return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

}  // namespace quarro::bench
