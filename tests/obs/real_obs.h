#pragma once
// The real OBS Studio under Xvfb, in a fresh temporary HOME (OBS keeps its
// scenes across starts, so a HOME is never reused), with its WebSocket
// server on a free loopback port. Stopped by the process group it was
// started in; its runtime and temporary folders are in the HOME, and
// whatever still runs in that HOME at the end is stopped with it.
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quarro::obs::testkit {

// How long a test waits for OBS to answer one request, or an apply of the
// plan. OBS answers a request that adds to a scene only once its graphics
// thread lets go of the graphics context; on a busy machine that thread
// renders behind its frames and takes the context back at once, for many
// seconds (more than 10 s beside a full CI run). The limit only keeps a
// hung OBS from holding the suite until the test runner gives up.
inline constexpr std::chrono::seconds kAnswerLimit{60};

class RealObs {
 public:
  // Why OBS cannot run here ("" when it can): obs and xvfb-run on PATH.
  static std::string missing();
  static int freePort();

  RealObs();
  ~RealObs();

  std::filesystem::path home;
  std::filesystem::path configDir;   // home/.config/obs-studio
  std::filesystem::path recordings;  // home/rec
  std::filesystem::path profileIni() const { return configDir / "basic" / "profiles" / "Untitled" / "basic.ini"; }

  // global.ini without the first-run wizard, plus the given [OBSWebSocket]
  // lines; basic.ini in Simple mode recording into `recordings`, plus the
  // given [SimpleOutput] lines.
  void seed(const std::string& webSocketLines, const std::string& simpleOutputLines);
  // Copies an OBS module into the per-user plug-in folder, under the
  // module file's own name, for the next start.
  void installModule(const std::filesystem::path& moduleFile);
  // Starts OBS and waits until port accepts connections. False with why.
  // Starting again after quit() keeps the HOME, and so OBS's scenes.
  bool start(int port, std::string& why);
  // Ends OBS as a user would (SIGINT to the obs process: it saves its
  // scenes and closes its connections cleanly) and waits until it is gone.
  void quit();
  void stop();
  // OBS's own process and a variable of its environment (DISPLAY, and the
  // XAUTHORITY that xvfb-run made for it), while it runs.
  pid_t obsPid() const;
  std::string obsEnv(const std::string& name) const;

  // OBS starts hidden in the tray unless this is cleared (its main window and
  // docks then show on the display).
  bool toTray = true;

  // The last 4000 bytes of what OBS wrote, and all of it.
  std::string log() const;
  std::string fullLog() const;

 private:
  // Ends every process still running with this HOME.
  void endProcessesInHome();

  pid_t pid_ = -1;
  int proxyPort_ = 0;
};

// Sets XDG_CONFIG_HOME for this process while a suite runs, so the
// settings lookup finds the suite's OBS folder.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::filesystem::path& dir) {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_ = v;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace quarro::obs::testkit
