#pragma once
// The one queue type behind every subscription. A publisher never waits: when
// a queue is full its oldest value is dropped and the new one queued, so a
// slow reader always ends on the current value.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarro::base {

template <class T>
class Queue {
 public:
  explicit Queue(size_t capacity) : cap_(capacity ? capacity : 1) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Never blocks. Returns false when a value had to be dropped to make room.
  bool push(T v) {
    bool dropped = false;
    std::function<void()> notify;
    {
      std::lock_guard lk(mu_);
      if (closed_) return false;
      if (items_.size() >= cap_) {
        items_.pop_front();
        dropped = true;
      }
      items_.push_back(std::move(v));
      notify = notify_;
    }
    cv_.notify_one();
    if (notify) notify();
    return !dropped;
  }

  std::optional<T> tryPop() {
    std::lock_guard lk(mu_);
    return popLocked();
  }

  // Waits until a value arrives or the queue is closed.
  std::optional<T> pop() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !items_.empty() || closed_; });
    return popLocked();
  }

  template <class Rep, class Period>
  std::optional<T> popFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, d, [&] { return !items_.empty() || closed_; });
    return popLocked();
  }

  // Called after every push, outside the queue's lock; lets an event loop
  // consumer wake without a thread blocked in pop().
  void setNotify(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    notify_ = std::move(fn);
  }

  void close() {
    std::function<void()> notify;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      notify = notify_;
    }
    cv_.notify_all();
    if (notify) notify();
  }
  bool closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }
  size_t size() const {
    std::lock_guard lk(mu_);
    return items_.size();
  }
  size_t capacity() const { return cap_; }

 private:
  std::optional<T> popLocked() {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

  const size_t cap_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
  std::function<void()> notify_;
};

// A subscription: the queue to read and the function that removes it.
template <class T>
struct Subscription {
  std::shared_ptr<Queue<T>> queue;
  std::function<void()> cancel;
};

// A manager's set of subscribers. publish() offers the value to every queue
// without waiting; cancel removes the queue (it is not closed, as readers may
// still be draining it).
template <class T>
class Publisher {
 public:
  explicit Publisher(size_t capacity) : cap_(capacity) {}

  Subscription<T> subscribe() {
    auto q = std::make_shared<Queue<T>>(cap_);
    std::lock_guard lk(state_->mu);
    uint64_t id = ++state_->next;
    state_->subs.emplace_back(id, q);
    std::weak_ptr<Shared> weak = state_;
    return {q, [weak, id] {
              if (auto s = weak.lock()) {
                std::lock_guard lk(s->mu);
                std::erase_if(s->subs, [&](auto& e) { return e.first == id; });
              }
            }};
  }

  void publish(const T& v) {
    std::vector<std::shared_ptr<Queue<T>>> qs;
    {
      std::lock_guard lk(state_->mu);
      qs.reserve(state_->subs.size());
      for (auto& e : state_->subs) qs.push_back(e.second);
    }
    for (auto& q : qs) q->push(v);
  }

  size_t count() const {
    std::lock_guard lk(state_->mu);
    return state_->subs.size();
  }

 private:
  struct Shared {
    std::mutex mu;
    uint64_t next = 0;
    std::vector<std::pair<uint64_t, std::shared_ptr<Queue<T>>>> subs;
  };
  size_t cap_;
  std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
};

}  // namespace quarro::base
