/*
 * Reduces latency samples to percentiles and formats them as aligned report lines, with duration
 * choosing the unit for each figure.
 */
#include "live-load/stats.h"

#include <algorithm>
#include <cstdio>

namespace quarro::bench {

Spread spread(std::vector<double> us) {
  Spread s;
  s.n = us.size();
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  // For an even count this is the upper middle sample: index 2 of 4.
  s.p50 = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string duration(double us) {
  char buf[32];
  // The unit follows the unrounded value: 1500 gives "1.50 ms", 150000 gives "150 ms".
  if (us < 1000)
    std::snprintf(buf, sizeof buf, "%.0f µs", us);
  else if (us < 100000)
    std::snprintf(buf, sizeof buf, "%.2f ms", us / 1000);
  else
    std::snprintf(buf, sizeof buf, "%.0f ms", us / 1000);
  return buf;
}

std::string spreadLine(const std::string& what, const Spread& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "  %-44s p50 %10s   p99 %10s   (%zu samples)", what.c_str(), duration(s.p50).c_str(),
                duration(s.p99).c_str(), s.n);
  return buf;
}

std::string goalLine(const std::string& what, double ratio, double goal) {
  char buf[200];
  // The unrounded ratio decides: 2.004 against 2 prints "2.00x" yet "not met".
  std::snprintf(buf, sizeof buf, "  %-44s %.2fx   goal <= %gx: %s", what.c_str(), ratio, goal,
                ratio <= goal ? "met" : "not met");
  return buf;
}

}  // namespace quarro::bench
