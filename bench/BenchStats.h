#pragma once
// The figures the benchmarks with their own main print: medians of repeated runs, so that
// one run disturbed by the machine's load does not move the result.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A failed run's place in a series: left out of every figure (and said so by the caller).
constexpr double kFailed = -1;

inline std::vector<double> Valid(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v)
    if (x > 0) out.push_back(x);
  return out;
}

// "median (min-max)" of the valid figures of a series, with the given printf format.
inline std::string Spread(const std::vector<double>& all, const char* format = "%.2f") {
  const std::vector<double> v = Valid(all);
  if (v.empty()) return "no run";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char m[32], a[32], b[32], out[112];
  std::snprintf(m, sizeof m, format, Median(v));
  std::snprintf(a, sizeof a, format, *lo);
  std::snprintf(b, sizeof b, format, *hi);
  std::snprintf(out, sizeof out, "%s (%s-%s)", m, a, b);
  return out;
}

// Run by run ratios of two series measured in turn: a/b of each repeat both succeeded in.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] > 0 && b[i] > 0) r.push_back(a[i] / b[i]);
  return r;
}

}  // namespace bench
