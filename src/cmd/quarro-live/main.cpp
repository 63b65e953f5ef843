// quarro-live: reads the command line, runs one of the one-shot modes when
// asked (prepare OBS, install the dock, the desktop window), and otherwise
// becomes the background server.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "dock_wiring.h"
#include "modes.h"
#include "obs/config.h"
#include "options.h"

using namespace quarro;

int main(int argc, char** argv) {
  // A client that goes away mid-reply must never end the program.
  std::signal(SIGPIPE, SIG_IGN);

  std::string defaultData = cli::defaultDataDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Parsed p = cli::parse(args, defaultData);
  if (p.exitCode >= 0) {
    // Asked-for help is the answer; a mistake is an error.
    std::fputs(p.message.c_str(), p.exitCode == 0 ? stdout : stderr);
    return p.exitCode;
  }
  const cli::Options& o = p.opts;

  if (o.prepareOBS) {
    auto r = obs::Prepare(30);
    std::fputs(obs::PrepareLine(r).c_str(), r.err ? stderr : stdout);
    return 0;
  }
  if (o.installDock) return cli::runInstallDock();
  if (o.open) return cli::runWindow(o);
  return cli::runServer(o);
}
