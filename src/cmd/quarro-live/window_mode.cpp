#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "appsettings/settings.h"
#include "launch/http_probe.h"
#include "launch/launch.h"
#include "modes.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "shell/shell.h"

namespace quarro::cli {

std::string userCacheDir() {
  auto local = platform::localDataDir();
  if (local.empty()) local = platform::tempDir();
  return (local / "ZUMRA Live" / "WebView2").string();
}

void quitRunning(const std::string& port) {
  (void)launch::httpRequest("POST", "127.0.0.1", port, "/api/quit", std::chrono::seconds(3), 1 << 16);
}

namespace {
// Why the console opens in the browser instead, in the words of this
// system's own window layer.
void tellNoWindow(const std::string& url) {
#ifdef _WIN32
  (void)url;
  shell::Notify("ZUMRA Live",
                "Máy chưa có Microsoft Edge WebView2 Runtime nên ứng dụng sẽ mở bằng trình duyệt. "
                "Hãy cài WebView2 Runtime của Microsoft để dùng cửa sổ riêng.");
#else
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wl && *wl)) {
    // Started from a terminal without a desktop: a message box has nowhere to go.
    std::fprintf(stderr, "quarro-live: no desktop to open the window on; opening the console in the browser: %s\n",
                 url.c_str());
    return;
  }
  shell::Notify("ZUMRA Live",
                "Không mở được cửa sổ riêng của ứng dụng nên ứng dụng sẽ mở bằng trình duyệt. "
                "Hãy cài gói libwebkit2gtk-4.1-0 để dùng cửa sổ riêng.");
#endif
}
}  // namespace

int runWindow(const Options& opts) {
  const std::string url = "http://localhost:" + opts.port + "/";
  auto exe = platform::executablePath();
  if (!launch::AlreadyRunning(opts.port)) {
    // The background server normally starts without arguments, so that it
    // uses the port and data folder the plug-in expects; only what the user
    // gave here is passed on, else a window on another port could never
    // reach its server.
    std::vector<std::string> argv{exe.ok() ? exe->string() : std::string()};
    if (opts.portGiven) argv.insert(argv.end(), {"-port", opts.port});
    if (opts.dataGiven) argv.insert(argv.end(), {"-data", opts.data});
    base::Status st = exe.ok() ? platform::spawnDetached(argv) : base::Status(exe.error());
    if (!st) {
      shell::Notify("ZUMRA Live", "Không khởi động được ứng dụng: " + st.error().message());
      return 1;
    }
  }

  shell::Options w;
  w.Title = "ZUMRA Live";
  w.URL = url;
  w.DataDir = userCacheDir();
  w.Ready = [port = opts.port] { return launch::AlreadyRunning(port); };
  auto [shown, err] = shell::Run(w);
  if (!err) {
    if (err.error().is(shell::ErrNoWebView2)) {
      tellNoWindow(url);
      (void)launch::OpenBrowser(url);
      return 0;
    }
    return 1;
  }
  if (!shown) return 0;

  auto settings = appsettings::Store::Open(opts.data);
  if (!settings.ok()) return 0;
  if (!(*settings)->Get().closeToTray) quitRunning(opts.port);
  return 0;
}

}  // namespace quarro::cli
