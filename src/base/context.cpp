#include "base/context.h"

#include <map>
#include <vector>

namespace quarro::base {

struct Context::State {
  std::mutex mu;
  bool cancelled = false;
  std::optional<TimePoint> deadline;
  std::map<uint64_t, std::function<void()>> watchers;
  uint64_t next = 0;
  // Held while watchers run, so removing a watch waits for a running one and
  // nothing it points to is freed under it. Recursive: a watcher may drop the
  // last hold on a child, whose removal comes back here on the same thread.
  std::recursive_mutex runMu;
  // Kept alive by the child: a child made through a context nobody holds any
  // more (ctx.withTimeout(d).withCancel()) must still hear its grandparent.
  std::shared_ptr<State> parent;
  Watch parentWatch;
};

namespace {

void cancelState(const std::shared_ptr<Context::State>& s) {
  std::map<uint64_t, std::function<void()>> fns;
  std::lock_guard run(s->runMu);
  {
    std::lock_guard lk(s->mu);
    if (s->cancelled) return;
    s->cancelled = true;
    fns.swap(s->watchers);
  }
  for (auto& [id, fn] : fns) fn();
}

}  // namespace

void Context::Watch::reset() {
  if (remove_) {
    auto fn = std::move(remove_);
    remove_ = nullptr;
    fn();
  }
}

Context::Context() : s_(std::make_shared<State>()) {}

Context Context::withDeadline(TimePoint deadline) const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lk(s_->mu);
    child->deadline = s_->deadline && *s_->deadline < deadline ? *s_->deadline : deadline;
  }
  child->parent = s_;
  std::weak_ptr<State> weak = child;
  child->parentWatch = onCancel([weak] {
    if (auto c = weak.lock()) cancelState(c);
  });
  return Context(child);
}

std::pair<Context, std::function<void()>> Context::withCancel() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lk(s_->mu);
    child->deadline = s_->deadline;
  }
  child->parent = s_;
  std::weak_ptr<State> weak = child;
  child->parentWatch = onCancel([weak] {
    if (auto c = weak.lock()) cancelState(c);
  });
  return {Context(child), [weak] {
            if (auto c = weak.lock()) cancelState(c);
          }};
}

std::pair<Context, std::function<void()>> Context::cancellable() {
  auto s = std::make_shared<State>();
  std::weak_ptr<State> weak = s;
  return {Context(s), [weak] {
            if (auto c = weak.lock()) cancelState(c);
          }};
}

std::optional<Context::TimePoint> Context::deadline() const {
  std::lock_guard lk(s_->mu);
  return s_->deadline;
}

Status Context::err() const {
  std::lock_guard lk(s_->mu);
  if (s_->cancelled) return Error::plain(ErrCanceled, "context canceled");
  if (s_->deadline && Clock::now() >= *s_->deadline) return Error::plain(ErrDeadlineExceeded, "context deadline exceeded");
  return Status::Ok();
}

Context::Watch Context::onCancel(std::function<void()> fn) const {
  std::unique_lock lk(s_->mu);
  if (s_->cancelled) {
    lk.unlock();
    fn();
    return Watch();
  }
  uint64_t id = ++s_->next;
  s_->watchers.emplace(id, std::move(fn));
  Watch w;
  std::weak_ptr<State> weak = s_;
  w.remove_ = [weak, id] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard run(s->runMu);
    std::lock_guard lk(s->mu);
    s->watchers.erase(id);
  };
  return w;
}

bool Context::wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const std::function<bool()>& pred) const {
  if (pred()) return true;
  std::mutex* m = lk.mutex();
  bool poked = false;
  lk.unlock();
  Watch watch = onCancel([m, &cv, &poked] {
    {
      std::lock_guard g(*m);
      poked = true;
    }
    cv.notify_all();
  });
  lk.lock();
  auto ended = [&] { return poked || pred(); };
  if (auto d = deadline()) {
    cv.wait_until(lk, *d, ended);
  } else {
    cv.wait(lk, ended);
  }
  // The watch may be running and wants the caller's lock: let go of it first.
  lk.unlock();
  watch.reset();
  lk.lock();
  return pred();
}

bool Context::waitFor(std::chrono::milliseconds d) const {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lk(mu);
  withTimeout(d).wait(lk, cv, [] { return false; });
  return done();
}

}  // namespace quarro::base
