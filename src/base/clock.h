#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

namespace quarro::base {

// Unix milliseconds, the time unit everywhere.
int64_t nowMs();
// The wall clock as a value, so rules and managers can be tested with a fixed clock.
using ClockFn = std::function<int64_t()>;
inline ClockFn wallClock() { return nowMs; }

// Saturating arithmetic for clocks and counters that come from clients and files.
inline int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
inline int64_t satSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
inline int64_t satMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

}  // namespace quarro::base
