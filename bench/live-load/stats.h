#pragma once
// Percentiles of latency samples and the lines the benchmark prints.
#include <string>
#include <vector>

namespace quarro::bench {

struct Spread {
  size_t n = 0;
  double p50 = 0, p99 = 0;  // microseconds
};

Spread spread(std::vector<double> us);
double median(std::vector<double> v);

// "123 µs" below a millisecond, "1.23 ms" above.
std::string duration(double us);
// "  <what>  p50 … p99 … (n samples)"
std::string spreadLine(const std::string& what, const Spread& s);
// "  <what>: 3.4x, goal <= 2x: met"
std::string goalLine(const std::string& what, double ratio, double goal);

}  // namespace quarro::bench
