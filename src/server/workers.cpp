#include "server/workers.h"

#include <algorithm>
#include <thread>

#include "base/log.h"

namespace quarro::server {

namespace {
// The pool whose thread this is, so that a job that ends its own pool does
// not wait for itself.
thread_local const void* tlsPool = nullptr;
}  // namespace

size_t defaultHandlerCeiling() { return std::max<size_t>(16, size_t(std::thread::hardware_concurrency()) * 4); }

Workers::Workers(std::chrono::milliseconds linger, size_t ceiling) : st_(std::make_shared<State>()) {
  st_->linger = linger;
  st_->ceiling = std::max<size_t>(1, ceiling);
}

Workers::~Workers() {
  std::unique_lock lk(st_->mu);
  st_->stopping = true;
  st_->cv.notify_all();
  size_t self = tlsPool == st_.get() ? 1 : 0;
  st_->doneCv.wait(lk, [&] { return st_->live == self; });
}

// Caller holds st->mu.
void Workers::spawn(const std::shared_ptr<State>& st) {
  ++st->live;
  try {
    std::thread(loop, st).detach();
  } catch (const std::exception& e) {
    // Out of threads: the job waits for the next idle thread instead.
    --st->live;
    base::log::printf("http: cannot start a handler thread: {}", e.what());
  }
}

void Workers::submit(std::function<void()> job, Lane lane) {
  std::lock_guard lk(st_->mu);
  if (lane == Lane::Loopback) {
    st_->loopback.push_back(std::move(job));
    // Idle threads take loopback jobs first; when there are fewer of them
    // than loopback jobs, one more thread starts whatever the ceiling.
    if (st_->idle >= st_->loopback.size()) return st_->cv.notify_one();
    return spawn(st_);
  }
  st_->remote.push_back(std::move(job));
  if (st_->remoteRunning + st_->remote.size() > st_->ceiling) {
    // At the ceiling: the job waits until a remote job ends.
    if (st_->remoteRunning < st_->ceiling && st_->idle > 0) st_->cv.notify_one();
    return;
  }
  if (st_->idle >= st_->loopback.size() + st_->remote.size()) return st_->cv.notify_one();
  spawn(st_);
}

size_t Workers::threads() const {
  std::lock_guard lk(st_->mu);
  return st_->live;
}

size_t Workers::queued() const {
  std::lock_guard lk(st_->mu);
  return st_->remote.size();
}

void Workers::loop(std::shared_ptr<State> st) {
  tlsPool = st.get();
  std::unique_lock lk(st->mu);
  for (;;) {
    auto drained = [&] { return st->stopping && st->loopback.empty() && st->remote.empty(); };
    if (!st->takeable()) {
      if (drained()) break;
      ++st->idle;
      bool woke = st->cv.wait_for(lk, st->linger, [&] { return st->takeable() || drained(); });
      --st->idle;
      if (!woke) break;
      continue;
    }
    bool remote = st->loopback.empty();
    auto& q = remote ? st->remote : st->loopback;
    auto job = std::move(q.front());
    q.pop_front();
    if (remote) ++st->remoteRunning;
    lk.unlock();
    job();
    job = nullptr;
    lk.lock();
    // This thread takes the next waiting job itself, if any.
    if (remote) --st->remoteRunning;
  }
  --st->live;
  st->doneCv.notify_all();
}

}  // namespace quarro::server
