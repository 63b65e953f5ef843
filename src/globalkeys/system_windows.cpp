// System-wide keys on Windows: RegisterHotKey on a thread with a message
// loop of its own; requests arrive as WM_APP, presses as WM_HOTKEY.
#include <windows.h>

#include <future>
#include <map>
#include <thread>

#include "globalkeys/system.h"

namespace quarro::globalkeys::detail {

namespace {

class WinThread final : public Thread {
 public:
  explicit WinThread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    std::promise<DWORD> ready;
    auto tid = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    tid_ = tid.get();
  }
  ~WinThread() override { Quit(); }

  bool Wake() override { return PostThreadMessageW(tid_, WM_APP, 0, 0) != 0; }

  void Quit() override {
    if (!thread_.joinable()) return;
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  void run(std::promise<DWORD>& ready) {
    MSG msg;
    // Gives the thread its message queue before anyone posts to it.
    PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
    ready.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_HOTKEY) {
        auto it = table_.find(UINT_PTR(msg.wParam));
        if (it != table_.end()) Shared::press(shared_, it->second);
      } else if (msg.message == WM_APP) {
        while (auto r = shared_->take()) serve(*r);
      }
    }
    unregisterAll();
    shared_->finish();
  }

  void unregisterAll() {
    for (auto& [id, key] : table_) UnregisterHotKey(nullptr, int(id));
    table_.clear();
  }

  void serve(const Request& r) {
    unregisterAll();
    std::vector<std::string> failed;
    for (const auto& text : r.keys) {
      auto k = Parse(text);
      if (!k) {
        failed.push_back(text);
        continue;
      }
      UINT_PTR id = next_++;
      if (RegisterHotKey(nullptr, int(id), k->mods | MOD_NOREPEAT, k->vk)) {
        table_[id] = text;
      } else {
        failed.push_back(text);
      }
    }
    shared_->answer(r, std::move(failed));
  }

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  DWORD tid_ = 0;
  std::map<UINT_PTR, std::string> table_;
  UINT_PTR next_ = 1;
};

}  // namespace

std::unique_ptr<Thread> startThread(std::shared_ptr<Shared> shared) {
  return std::make_unique<WinThread>(std::move(shared));
}

}  // namespace quarro::globalkeys::detail

namespace quarro::globalkeys {

// Windows hands every chord to the program that registered it.
std::string_view ReservedBy(std::string_view) { return {}; }

}  // namespace quarro::globalkeys
