// System-wide keys on an X11 desktop: passive grabs on the root window, on a
// thread with its own connection, woken through an eventfd polled beside the
// X connection. Xlib is loaded when the thread starts, so the program itself
// needs no X libraries and runs on a machine without a desktop.
// The project's headers come before Xlib's, whose macros (Status, Bool)
// would otherwise rename their types.
#include "base/log.h"
#include "globalkeys/system.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace quarro::globalkeys::detail {

namespace {

// The Xlib calls the layer makes, looked up once.
struct Xlib {
  void* handle = nullptr;
  decltype(&XOpenDisplay) openDisplay;
  decltype(&XCloseDisplay) closeDisplay;
  decltype(&XDefaultRootWindow) defaultRoot;
  decltype(&XKeysymToKeycode) keysymToKeycode;
  decltype(&XGrabKey) grabKey;
  decltype(&XUngrabKey) ungrabKey;
  decltype(&XSync) sync;
  decltype(&XSetErrorHandler) setErrorHandler;
  decltype(&XPending) pending;
  decltype(&XNextEvent) nextEvent;
  decltype(&XConnectionNumber) connectionNumber;
  decltype(&XGetModifierMapping) getModifierMapping;
  decltype(&XFreeModifiermap) freeModifiermap;
  decltype(&XkbSetDetectableAutoRepeat) detectableAutoRepeat;
  decltype(&XSetIOErrorExitHandler) ioErrorExitHandler;

  static const Xlib* get() {
    static const Xlib* lib = load();
    return lib;
  }

 private:
  template <class F>
  bool sym(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
    return f != nullptr;
  }
  static const Xlib* load() {
    auto* x = new Xlib();
    x->handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x->handle) return nullptr;
    bool ok = x->sym(x->openDisplay, "XOpenDisplay") && x->sym(x->closeDisplay, "XCloseDisplay") &&
              x->sym(x->defaultRoot, "XDefaultRootWindow") && x->sym(x->keysymToKeycode, "XKeysymToKeycode") &&
              x->sym(x->grabKey, "XGrabKey") && x->sym(x->ungrabKey, "XUngrabKey") && x->sym(x->sync, "XSync") &&
              x->sym(x->setErrorHandler, "XSetErrorHandler") && x->sym(x->pending, "XPending") &&
              x->sym(x->nextEvent, "XNextEvent") && x->sym(x->connectionNumber, "XConnectionNumber") &&
              x->sym(x->getModifierMapping, "XGetModifierMapping") &&
              x->sym(x->freeModifiermap, "XFreeModifiermap") &&
              x->sym(x->detectableAutoRepeat, "XkbSetDetectableAutoRepeat");
    // Only in newer Xlib; without it a vanished X server ends the program.
    x->sym(x->ioErrorExitHandler, "XSetIOErrorExitHandler");
    if (!ok) return nullptr;
    return x;
  }
};

// Xlib's error handler is one for the whole process (the desktop window may
// use Xlib too), so it is set only around our own grabs and passes every
// error of another connection on.
std::mutex trapMu;
Display* trapDisplay = nullptr;
int trapError = 0;
XErrorHandler trapPrevious = nullptr;

int trapHandler(Display* d, XErrorEvent* e) {
  if (d == trapDisplay) {
    if (!trapError) trapError = e->error_code;
    return 0;
  }
  return trapPrevious ? trapPrevious(d, e) : 0;
}

struct Trap {
  const Xlib& x;
  std::lock_guard<std::mutex> lk{trapMu};
  Trap(const Xlib& lib, Display* d) : x(lib) {
    trapDisplay = d;
    trapError = 0;
    trapPrevious = x.setErrorHandler(trapHandler);
  }
  ~Trap() {
    x.setErrorHandler(trapPrevious);
    trapDisplay = nullptr;
  }
  // Waits for the server's answer to everything sent; its first error.
  int check(Display* d) {
    x.sync(d, False);
    int e = trapError;
    trapError = 0;
    return e;
  }
};

constexpr unsigned kMods = ShiftMask | ControlMask | Mod1Mask;

class X11Thread final : public Thread {
 public:
  explicit X11Thread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.wait();
  }

  ~X11Thread() override { Quit(); }

  bool Wake() override { return signal(); }

  void Quit() override {
    if (!thread_.joinable()) return;
    quit_ = true;
    if (!signal()) {
      // No way to wake the loop: it still ends at its next X event or wake.
    }
    thread_.join();
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
  }

 private:
  struct Grab {
    unsigned keycode;
    unsigned mods;
  };

  bool signal() {
    if (wake_ < 0) return false;
    uint64_t one = 1;
    return ::write(wake_, &one, sizeof one) == sizeof one;
  }

  void run(std::promise<void>& ready) {
    x_ = Xlib::get();
    if (x_ && wake_ >= 0) dpy_ = x_->openDisplay(nullptr);
    if (dpy_) {
      if (x_->ioErrorExitHandler) x_->ioErrorExitHandler(dpy_, &X11Thread::lostServer, this);
      Bool supported = False;
      // A held key then repeats as presses without releases in between, so
      // it reads as one press.
      x_->detectableAutoRepeat(dpy_, True, &supported);
      numLock_ = numLockMask();
    } else {
      base::log::line("system-wide hotkeys: no X display; keys stay inside OBS");
    }
    ready.set_value();
    loop();
    if (dpy_ && !lost_) {
      ungrabAll();
      x_->closeDisplay(dpy_);
    }
    shared_->finish();
  }

  static void lostServer(Display*, void* self) { static_cast<X11Thread*>(self)->lost_ = true; }

  void loop() {
    while (!quit_) {
      if (usable()) {
        while (usable() && x_->pending(dpy_) > 0) {
          XEvent ev;
          x_->nextEvent(dpy_, &ev);
          onEvent(ev);
        }
      }
      pollfd fds[2] = {{wake_, POLLIN, 0}, {usable() ? x_->connectionNumber(dpy_) : -1, POLLIN, 0}};
      if (wake_ < 0) return;
      int n = ::poll(fds, 2, -1);
      if (n < 0) continue;
      if (fds[0].revents & POLLIN) {
        uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
        if (quit_) return;
        while (auto r = shared_->take()) serve(*r);
      }
    }
  }

  bool usable() const { return dpy_ && !lost_; }

  void onEvent(const XEvent& ev) {
    if (ev.type == KeyRelease) {
      down_.erase(ev.xkey.keycode);
      return;
    }
    if (ev.type != KeyPress) return;
    if (!down_.insert(ev.xkey.keycode).second) return;  // auto-repeat of a held key
    auto it = table_.find({ev.xkey.keycode, ev.xkey.state & kMods});
    if (it != table_.end()) Shared::press(shared_, it->second);
  }

  unsigned numLockMask() {
    unsigned mask = 0;
    XModifierKeymap* map = x_->getModifierMapping(dpy_);
    if (!map) return 0;
    KeyCode num = x_->keysymToKeycode(dpy_, XK_Num_Lock);
    for (int m = 0; m < 8 && num; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
    x_->freeModifiermap(map);
    return mask;
  }

  // The same key also with CapsLock and NumLock on, which X counts as
  // modifiers of their own.
  std::vector<unsigned> variants(unsigned mods) const {
    std::vector<unsigned> out = {mods, mods | LockMask};
    if (numLock_) {
      out.push_back(mods | numLock_);
      out.push_back(mods | numLock_ | LockMask);
    }
    return out;
  }

  static KeySym keysymOf(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk == 32) return XK_space;
    if (vk >= 112 && vk <= 123) return XK_F1 + (vk - 112);
    return NoSymbol;
  }

  static unsigned xMods(unsigned mods) {
    unsigned out = 0;
    if (mods & kModCtrl) out |= ControlMask;
    if (mods & kModShift) out |= ShiftMask;
    if (mods & kModAlt) out |= Mod1Mask;
    return out;
  }

  void ungrab(const Grab& g) {
    Window root = x_->defaultRoot(dpy_);
    for (unsigned m : variants(g.mods)) x_->ungrabKey(dpy_, int(g.keycode), m, root);
  }

  void ungrabAll() {
    if (!usable()) return;
    Trap trap(*x_, dpy_);
    for (auto& [grab, key] : table_) ungrab({grab.first, grab.second});
    trap.check(dpy_);
    table_.clear();
    down_.clear();
  }

  void serve(const Request& r) {
    ungrabAll();
    std::vector<std::string> failed;
    for (const auto& text : r.keys) {
      auto k = Parse(text);
      if (!k || !usable() || !ReservedBy(text).empty()) {
        failed.push_back(text);
        continue;
      }
      KeyCode code = x_->keysymToKeycode(dpy_, keysymOf(k->vk));
      Grab g{code, xMods(k->mods)};
      if (!code || table_.count({g.keycode, g.mods})) {
        failed.push_back(text);
        continue;
      }
      Trap trap(*x_, dpy_);
      Window root = x_->defaultRoot(dpy_);
      for (unsigned m : variants(g.mods)) x_->grabKey(dpy_, int(code), m, root, False, GrabModeAsync, GrabModeAsync);
      if (trap.check(dpy_) != 0) {
        // Another client holds the key (BadAccess): undo the parts we got.
        ungrab(g);
        trap.check(dpy_);
        failed.push_back(text);
        continue;
      }
      table_[{g.keycode, g.mods}] = text;
    }
    shared_->answer(r, std::move(failed));
  }

  std::shared_ptr<Shared> shared_;
  int wake_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  // Owned by the hotkey thread.
  const Xlib* x_ = nullptr;
  Display* dpy_ = nullptr;
  bool lost_ = false;
  unsigned numLock_ = 0;
  std::map<std::pair<unsigned, unsigned>, std::string> table_;
  std::set<unsigned> down_;
};

}  // namespace

std::unique_ptr<Thread> startThread(std::shared_ptr<Shared> shared) {
  return std::make_unique<X11Thread>(std::move(shared));
}

}  // namespace quarro::globalkeys::detail

namespace quarro::globalkeys {

std::string_view ReservedBy(std::string_view text) {
  auto k = Parse(text);
  // With Shift as well the function key reads as itself again: only the exact chord switches.
  if (k && k->mods == (kModCtrl | kModAlt) && k->vk >= 112 && k->vk <= 123) {
    return "X switches to a text console on Ctrl+Alt+F1 to F12";
  }
  return {};
}

}  // namespace quarro::globalkeys
