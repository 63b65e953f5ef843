#include "server/dock_hub.h"

namespace quarro::server {

void DockHub::bump() {
  std::shared_ptr<Signal> old;
  {
    std::lock_guard lk(mu_);
    old = std::exchange(wake_, std::make_shared<Signal>());
  }
  // Fired outside the lock: a woken poll may ask for the next signal at once.
  if (old) old->fire();
}

std::shared_ptr<Signal> DockHub::next() {
  std::lock_guard lk(mu_);
  if (!wake_) wake_ = std::make_shared<Signal>();
  return wake_;
}

void DockHub::startOnce(const std::function<void()>& start) {
  std::lock_guard lk(startMu_);
  if (started_ || stopped_) return;
  started_ = true;
  start();
}

void DockHub::addWatcher(std::function<void()> stop) {
  std::lock_guard lk(mu_);
  watchers_.push_back(std::move(stop));
}

void DockHub::stop() {
  {
    std::lock_guard lk(startMu_);
    stopped_ = true;
  }
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lk(mu_);
    watchers.swap(watchers_);
  }
  // Outside the lock: a watcher that ends may bump the hub on its way out.
  for (auto& w : watchers) w();
}

std::string ScoreDockPage::page() const {
  std::shared_lock lk(mu_);
  return page_ == "setup" ? "setup" : "match";
}

bool ScoreDockPage::swap() const {
  std::shared_lock lk(mu_);
  return swap_;
}

void ScoreDockPage::setPage(std::string page) {
  std::unique_lock lk(mu_);
  page_ = std::move(page);
}

void ScoreDockPage::setSwap(bool swap) {
  std::unique_lock lk(mu_);
  swap_ = swap;
}

}  // namespace quarro::server
