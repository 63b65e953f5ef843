#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace quarro::platform {

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments, without a shell, fully detached: its own session, standard
// streams on /dev/null, no inherited descriptors, and never a zombie of
// ours. Returns once the program has been executed (or failed to be).
base::Status spawnDetached(const std::vector<std::string>& argv);

// Where a child's output goes: each piece as it is read, on the calling
// thread. Either may be empty (that stream is read and dropped).
struct ProcessSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// How long the pipes are still read after the child has exited (or was
// killed), for output that a grandchild keeps open.
inline constexpr std::chrono::milliseconds kPipeGrace{3000};

// Runs argv[0] (looked up on PATH when it has no slash) to its end, without
// a shell, and hands its standard output and standard error to the sinks as
// they arrive, both drained together so the child never blocks on a full
// pipe. The child reads /dev/null, inherits no descriptor above 2 and runs
// in a process group of its own, so it never keeps the server's port or its
// clients' connections open. When ctx ends the whole group is killed
// (SIGKILL) at once; the child is always reaped, and the pipes are given up
// at most kPipeGrace after it exited or ctx ended.
//
// Ok for exit status 0. Otherwise "exit status N" or "signal: <name>", or
// ctx's own error (ErrCanceled or ErrDeadlineExceeded) when ctx ended before
// the child did; a program that cannot be started gives "exec <argv0>: ...".
base::Status runProcess(const base::Context& ctx, const std::vector<std::string>& argv, const ProcessSinks& sinks);

}  // namespace quarro::platform
