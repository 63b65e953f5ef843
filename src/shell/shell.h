#pragma once
// The desktop window that shows the console from the background server, its
// one-window-per-login rule, the detached start of the server and a message
// box. Windows hosts WebView2; the Linux layer hosts WebKitGTK.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quarro::shell {

inline constexpr base::Kind ErrNoWebView2{"shell: the Microsoft Edge WebView2 runtime is not installed"};

struct Options {
  std::string Title;
  std::string URL;
  std::string DataDir;  // the browser profile folder
  int Width = 0;        // 0 stands for 1280
  int Height = 0;       // 0 stands for 820
  std::function<bool()> Ready;
};

// Shows the window and returns when it closes: {true, ok} after a window was
// shown; {false, ok} when another window of this login was brought to the
// front instead; {false, ErrNoWebView2} when no window can be made (no
// display or no web view).
std::pair<bool, base::Status> Run(const Options& opts);

// Starts the program without arguments, detached and hidden, without waiting.
base::Status StartDetached(const std::string& programPath);

// A message box with one OK button (standard error when no display).
void Notify(const std::string& title, const std::string& text);

// The starting and failure pages.
std::string page(std::string_view title, std::string_view message);
inline constexpr std::string_view StartingMessage = "Đang khởi động…";
inline constexpr std::string_view FailureMessage =
    "Không khởi động được ứng dụng. Hãy mở lại ZUMRA Live từ Start Menu. Nếu vẫn lỗi, gửi tệp app.log trong thư mục "
    "%APPDATA%\\zumra-live cho nhà phát triển.";

// Readiness: true as soon as test() is; checks every tick until the limit,
// then once more; false when cancelled first.
bool waitReady(const std::atomic<bool>& cancelled, const std::function<bool()>& test, std::chrono::milliseconds tick,
               std::chrono::milliseconds limit);

// One window per login: holds a lock file until destroyed.
class SingleInstance {
 public:
  explicit SingleInstance(std::string_view name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another process of this login holds it.
  bool acquired() const { return acquired_; }

 private:
  int fd_ = -1;
  bool acquired_ = false;
};

// Restores and raises the top-level window with this title (X11); false when
// none is found or there is no display.
bool bringToFront(const std::string& title);

}  // namespace quarro::shell
