// The program's side of the window: one window per login, the profile
// folder, and the window host module, loaded only here.
#include <dlfcn.h>

#include <cstdio>

#include "base/files.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/window_module.h"

namespace quarro::shell {

namespace {
struct Module {
  quarro_window_run_fn run = nullptr;
  quarro_window_notify_fn notify = nullptr;
  quarro_window_front_fn front = nullptr;
};

// The host sits next to the program; without it (or without the toolkit it
// needs) there is no window, as on a PC without the web view runtime.
const Module& module() {
  static Module m = [] {
    Module out;
    auto exe = platform::executablePath();
    if (!exe.ok()) return out;
    auto path = exe->parent_path() / "quarro-window.so";
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return out;
    out.run = reinterpret_cast<quarro_window_run_fn>(::dlsym(h, "quarro_window_run"));
    out.notify = reinterpret_cast<quarro_window_notify_fn>(::dlsym(h, "quarro_window_notify"));
    out.front = reinterpret_cast<quarro_window_front_fn>(::dlsym(h, "quarro_window_front"));
    return out;
  }();
  return m;
}

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

int waitReadyTrampoline(void* ctx, const void* cancelled) {
  auto* test = static_cast<const std::function<bool()>*>(ctx);
  return waitReady(*static_cast<const std::atomic<bool>*>(cancelled), *test, std::chrono::milliseconds(250),
                   std::chrono::seconds(40))
             ? 1
             : 0;
}
}  // namespace

bool bringToFront(const std::string& title) {
  const Module& m = module();
  return m.front && m.front(title.c_str()) != 0;
}

std::pair<bool, base::Status> Run(const Options& opts) {
  SingleInstance single("zumra-live-window");
  if (!single.acquired()) {
    bringToFront(opts.Title);
    return {false, {}};
  }
  if (!opts.DataDir.empty()) (void)base::makeDirs(opts.DataDir);
  const Module& m = module();
  auto missing = base::Error::plain(ErrNoWebView2, std::string(ErrNoWebView2.text));
  if (!m.run || !haveDisplay()) return {false, missing};

  std::string starting = page(opts.Title, StartingMessage), failure = page(opts.Title, FailureMessage);
  std::function<bool()> ready = opts.Ready ? opts.Ready : [] { return true; };
  quarro_window_args a{opts.Title.c_str(), opts.URL.c_str(), opts.DataDir.c_str(), opts.Width ? opts.Width : 1280,
                       opts.Height ? opts.Height : 820, starting.c_str(), failure.c_str(), waitReadyTrampoline, &ready};
  if (m.run(&a) != 0) return {false, missing};
  return {true, {}};
}

void Notify(const std::string& title, const std::string& text) {
  const Module& m = module();
  if (m.notify && haveDisplay()) {
    m.notify(title.c_str(), text.c_str());
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace quarro::shell
