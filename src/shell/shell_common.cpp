#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/process.h"
#include "shell/shell.h"

namespace quarro::shell {

namespace {
std::string escapeHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string page(std::string_view title, std::string_view message) {
  return "<!doctype html><meta charset=\"utf-8\"><title>" + escapeHTML(title) +
         "</title><style>html,body{height:100%;margin:0;background:#0e1116;color:#f2f4f7;"
         "font:16px \"Segoe UI\",system-ui,sans-serif}"
         "body{display:flex;flex-direction:column;align-items:center;justify-content:center;gap:14px;"
         "text-align:center;padding:24px;box-sizing:border-box}"
         ".b{color:#f5b700;font-weight:800;letter-spacing:.14em}.m{color:#8b95a5;max-width:520px}</style>"
         "<div class=\"b\">ZUMRA LIVE</div><div class=\"m\">" +
         escapeHTML(message) + "</div>";
}

bool waitReady(const std::atomic<bool>& cancelled, const std::function<bool()>& test, std::chrono::milliseconds tick,
               std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (cancelled) return false;
    if (test()) return true;
    auto next = Clock::now() + tick;
    while (Clock::now() < next && Clock::now() < deadline) {
      if (cancelled) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (cancelled) return false;
    if (Clock::now() >= deadline) return test();
  }
}

SingleInstance::SingleInstance(std::string_view name) {
  auto path = platform::runtimeDir() / (std::string(name) + "-" + std::to_string(::getuid()) + ".lock");
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // As with a mutex that cannot be made: carry on without the rule.
    acquired_ = true;
    return;
  }
  acquired_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status StartDetached(const std::string& programPath) { return platform::spawnDetached({programPath}); }

}  // namespace quarro::shell
