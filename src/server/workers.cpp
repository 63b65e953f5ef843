#include "server/workers.h"

#include <thread>

#include "base/log.h"

namespace quarro::server {

namespace {
// The pool whose thread this is, so that a job that ends its own pool does
// not wait for itself.
thread_local const void* tlsPool = nullptr;
}  // namespace

Workers::Workers(std::chrono::milliseconds linger) : st_(std::make_shared<State>()) { st_->linger = linger; }

Workers::~Workers() {
  std::unique_lock lk(st_->mu);
  st_->stopping = true;
  st_->cv.notify_all();
  size_t self = tlsPool == st_.get() ? 1 : 0;
  st_->doneCv.wait(lk, [&] { return st_->live == self; });
}

void Workers::submit(std::function<void()> job) {
  std::lock_guard lk(st_->mu);
  st_->jobs.push_back(std::move(job));
  if (st_->idle >= st_->jobs.size()) {
    st_->cv.notify_one();
    return;
  }
  ++st_->live;
  try {
    std::thread(loop, st_).detach();
  } catch (const std::exception& e) {
    // Out of threads: the job waits for the next idle thread instead.
    --st_->live;
    base::log::printf("http: cannot start a handler thread: {}", e.what());
  }
}

size_t Workers::threads() const {
  std::lock_guard lk(st_->mu);
  return st_->live;
}

void Workers::loop(std::shared_ptr<State> st) {
  tlsPool = st.get();
  std::unique_lock lk(st->mu);
  for (;;) {
    if (st->jobs.empty()) {
      if (st->stopping) break;
      ++st->idle;
      bool woke = st->cv.wait_for(lk, st->linger, [&] { return !st->jobs.empty() || st->stopping; });
      --st->idle;
      if (!woke) break;
      continue;
    }
    auto job = std::move(st->jobs.front());
    st->jobs.pop_front();
    lk.unlock();
    job();
    job = nullptr;
    lk.lock();
  }
  --st->live;
  st->doneCv.notify_all();
}

}  // namespace quarro::server
