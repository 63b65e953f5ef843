#pragma once
// A request's life span: an optional deadline and cancellation, handed down
// from the caller so that dialling OBS, waiting for a reply or a long save
// all stop when the one who asked gives up. Children end when their parent
// ends; ending a child never touches the parent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.h"

namespace quarro::base {

inline constexpr Kind ErrCanceled{"context canceled"};
inline constexpr Kind ErrDeadlineExceeded{"context deadline exceeded"};

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // A context that never ends (the default).
  Context();
  static Context background() { return Context(); }

  // A child that also ends at the deadline (the earlier of its own and its parent's).
  Context withDeadline(TimePoint deadline) const;
  Context withTimeout(std::chrono::milliseconds d) const { return withDeadline(Clock::now() + d); }
  // A child and the function that ends it (safe to call more than once, from any thread).
  std::pair<Context, std::function<void()>> withCancel() const;
  // A context of its own that never ends by itself, and the function that
  // ends it: what a connection hands each request.
  static std::pair<Context, std::function<void()>> cancellable();

  std::optional<TimePoint> deadline() const;
  // Ok while running; ErrCanceled or ErrDeadlineExceeded once ended.
  Status err() const;
  bool done() const { return !err().ok(); }

  // Runs fn once when the context is cancelled (at once when it already is).
  // Deadlines do not run it: waiters wait until deadline() themselves. The
  // watch is removed when the returned handle is destroyed.
  class Watch {
   public:
    Watch() = default;
    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&&) noexcept = default;
    ~Watch() { reset(); }
    void reset();

   private:
    friend class Context;
    std::function<void()> remove_;
  };
  [[nodiscard]] Watch onCancel(std::function<void()> fn) const;

  // Waits on cv (lk held) until pred() holds or the context ends. Returns
  // true when pred() holds.
  bool wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const std::function<bool()>& pred) const;
  // Waits until the context ends or d has passed; true when it ended.
  bool waitFor(std::chrono::milliseconds d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace quarro::base
