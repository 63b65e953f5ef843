#pragma once
// A virtual X display of a test's own and a second X client on it that
// injects key presses through XTEST and can hold a grab of its own.
// Included last: Xlib's macros (Status, Bool, None) clash with other headers.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarro::globalkeys::testing {

using namespace std::chrono_literals;

inline bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A virtual display of the test's own, ended gently so it leaves no lock or
// socket behind.
class VirtualDisplay {
 public:
  // Xvfb picks a free display number itself and writes it to the pipe once
  // it accepts clients, so tests running side by side never share one.
  explicit VirtualDisplay(const char* screen = "640x480x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::close(fds[0]);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string got;
    char buf[16];
    for (ssize_t n; got.find('\n') == std::string::npos && (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(fds[0]);
    while (!got.empty() && (got.back() == '\n' || got.back() == ' ')) got.pop_back();
    if (!got.empty()) {
      name_ = ":" + got;
    } else {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// A second X client: injects key presses and can hold a grab of its own.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  explicit operator bool() const { return d_ != nullptr; }
  KeyCode code(KeySym s) { return XKeysymToKeycode(d_, s); }
  void key(KeySym s, bool down) {
    XTestFakeKeyEvent(d_, code(s), down, 0);
    XSync(d_, False);
  }
  // Presses the modifiers, taps the key (held for `downs` presses without a
  // release, as a held key's auto-repeat comes), releases everything.
  void chord(std::vector<KeySym> mods, KeySym k, int downs = 1) {
    for (auto m : mods) key(m, true);
    for (int i = 0; i < downs; ++i) key(k, true);
    key(k, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) key(*it, false);
  }
  void grab(KeySym k, unsigned mods) {
    XGrabKey(d_, code(k), mods, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
  }
  void ungrab(KeySym k, unsigned mods) {
    XUngrabKey(d_, code(k), mods, DefaultRootWindow(d_));
    XSync(d_, False);
  }

 private:
  Display* d_;
};

}  // namespace quarro::globalkeys::testing
