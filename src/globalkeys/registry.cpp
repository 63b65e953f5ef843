/*
 * Reads key texts and hands key lists from callers to one hotkey thread. Registry::Set queues a
 * request in the Shared state, wakes the thread and waits until answer fills the reply or finish
 * marks the thread as ended. Shared's mutex guards the queue, the replies and the press count, and
 * its condition variable serves both Set and Close. Presses run on threads of their own, and Close
 * waits until they are done.
 */
#include <thread>

#include "globalkeys/globalkeys.h"
#include "globalkeys/system.h"

namespace quarro::globalkeys {

// "Ctrl+Shift+F5" gives mods 2 | 4 = 6 and vk 111 + 5 = 116. "Ctrl+" leaves an empty key name and
// is rejected.
std::optional<Key> Parse(std::string_view text) {
  Key k;
  for (;;) {
    size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    std::string_view mod = text.substr(0, plus);
    // OR, not add: "Ctrl+Ctrl+K" is Ctrl+K, never another modifier.
    if (mod == "Ctrl") {
      k.mods |= kModCtrl;
    } else if (mod == "Shift") {
      k.mods |= kModShift;
    } else if (mod == "Alt") {
      k.mods |= kModAlt;
    } else {
      return std::nullopt;
    }
    text.remove_prefix(plus + 1);
  }
  if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
    k.vk = unsigned(text[0]);
    return k;
  }
  if (text == "Space") {
    k.vk = 32;
    return k;
  }
  if (text.size() >= 2 && text[0] == 'F') {
    unsigned n = 0;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + unsigned(c - '0');
      // Checked after each digit, so n cannot overflow however long the text is.
      if (n > 12) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    k.vk = 111 + n;
    return k;
  }
  return std::nullopt;
}

bool Eligible(std::string_view text) {
  auto k = Parse(text);
  if (!k) return false;
  return (k->mods & (kModCtrl | kModAlt)) != 0 || (k->vk >= 112 && k->vk <= 123);
}

namespace detail {

std::optional<Request> Shared::take() {
  std::lock_guard lk(mu);
  if (reqs.empty()) return std::nullopt;
  Request r = std::move(reqs.front());
  reqs.pop_front();
  return r;
}

void Shared::answer(const Request& r, std::vector<std::string> failed) {
  {
    std::lock_guard lk(mu);
    *r.reply = std::move(failed);
  }
  cv.notify_all();
}

void Shared::press(const std::shared_ptr<Shared>& self, std::string key) {
  if (!self->onPress) return;
  {
    std::lock_guard lk(self->mu);
    // Counted before the thread starts, so Close cannot miss it. onPress must not call Close,
    // which would wait for its own press to end.
    ++self->presses;
  }
  // The copy of self keeps the state alive until the detached thread ends.
  std::thread([self, key = std::move(key)] {
    self->onPress(key);
    {
      std::lock_guard lk(self->mu);
      --self->presses;
    }
    self->cv.notify_all();
  }).detach();
}

void Shared::finish() {
  {
    std::lock_guard lk(mu);
    done = true;
  }
  cv.notify_all();
}

}  // namespace detail

std::unique_ptr<Registry> Registry::Start(PressFn onPress) { return Start(std::move(onPress), detail::startThread); }

std::unique_ptr<Registry> Registry::Start(PressFn onPress, const detail::ThreadFactory& thread) {
  std::unique_ptr<Registry> r(new Registry());
  r->shared_ = std::make_shared<detail::Shared>();
  r->shared_->onPress = std::move(onPress);
  r->thread_ = thread(r->shared_);
  return r;
}

Registry::~Registry() { Close(); }

std::vector<std::string> Registry::Set(const std::vector<std::string>& keys) {
  // Held through the wait for the reply, so calls are answered one after the other.
  std::lock_guard setLock(setMu_);
  {
    std::lock_guard lk(closeMu_);
    if (closed_) return {};
  }
  auto reply = std::make_shared<std::optional<std::vector<std::string>>>();
  {
    std::lock_guard lk(shared_->mu);
    // A thread that ended without Close never drains the queue: waiting for
    // room or for an answer would wait for ever.
    if (shared_->done || shared_->reqs.size() >= detail::kMaxRequests) return keys;
    shared_->reqs.push_back({keys, reply});
  }
  // The request stays queued when the wake fails; the next wake serves it.
  if (!thread_->Wake()) return keys;
  std::unique_lock lk(shared_->mu);
  shared_->cv.wait(lk, [&] { return reply->has_value() || shared_->done; });
  // Looked at before giving up, as the thread may have answered and then ended.
  if (reply->has_value()) return **reply;
  return keys;
}

void Registry::Close() {
  {
    std::lock_guard lk(closeMu_);
    if (closed_) return;
    closed_ = true;
  }
  // Quit comes before the wait, as a hotkey thread still running could add presses.
  if (thread_) thread_->Quit();
  if (!shared_) return;
  std::unique_lock lk(shared_->mu);
  shared_->cv.wait(lk, [&] { return shared_->presses == 0; });
}

}  // namespace quarro::globalkeys
