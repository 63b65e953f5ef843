/*
 * Runs a job on one worker thread and folds requests made during a run into a single further run.
 */
#include "globalkeys/refresh.h"

namespace quarro::globalkeys {

Refresher::Refresher(std::function<void()> job) : job_(std::move(job)), worker_([this] { run(); }) {}

Refresher::~Refresher() { Close(); }

void Refresher::Request() {
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    pending_ = true;
  }
  cv_.notify_one();
}

void Refresher::Close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void Refresher::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return pending_ || closed_; });
    if (closed_) return;
    // Cleared before the job starts, so a request during the run sets it again and is not lost.
    pending_ = false;
    lk.unlock();
    job_();
    lk.lock();
  }
}

}  // namespace quarro::globalkeys
