#pragma once
// The real program as a child process on a loopback port with a fresh data
// folder, so that its resident memory and its exit are measured apart from
// the benchmark's own clients. The child joins the network namespace of the
// thread that starts it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace quarro::bench {

struct ProgramOptions {
  std::string binary;
  std::string bind = "127.0.0.1";
  // When given, the child's arguments in place of the program's own flags,
  // "{port}" standing for the port picked; it must answer GET /api/version.
  std::vector<std::string> args;
  std::chrono::milliseconds startLimit{std::chrono::seconds(15)};
};

class Program {
 public:
  // Starts the program and waits until it answers GET /api/version; a program
  // that ends or stays silent past the limit is an error with its last output.
  static base::Result<std::unique_ptr<Program>> Start(const ProgramOptions& opts);
  ~Program();  // a program still running is killed
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // From /proc/<pid>/status; -1 when it cannot be read.
  long residentKiB() const;
  long threads() const;
  long openFiles() const;
  // User and system CPU time of all its threads so far, in µs (tick-grained).
  double cpuUs() const;

  // Sends SIGTERM and waits for the exit, at most limit (then SIGKILL and an
  // error). The time is from the signal until waitpid returned.
  base::Result<std::chrono::microseconds> Terminate(std::chrono::milliseconds limit);
  // The last of what the program wrote to its stdout and stderr.
  std::string output() const;

 private:
  Program() = default;
  long statusField(const char* name) const;

  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path dir_;
};

// A port that was free on 127.0.0.1 of the calling thread's network a moment ago.
int freeLoopbackPort();

}  // namespace quarro::bench
