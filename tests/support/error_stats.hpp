// Error statistics of the real-data tests: count, mean, RMS, 95th percentile
// (the nearest-rank value) and maximum of a set of errors, and the 3D distance
// between two ECEF points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qeltest {

struct Score {
  std::size_t n = 0;
  double mean = 0.0, rms = 0.0, p95 = 0.0, max = 0.0;
};

inline Score scoreOf(std::vector<double> v) {
  Score s;
  s.n = v.size();
  if (v.empty()) return s;
  double sum = 0.0, sq = 0.0;
  for (double e : v) sum += e, sq += e * e;
  s.mean = sum / static_cast<double>(s.n);
  s.rms = std::sqrt(sq / static_cast<double>(s.n));
  std::sort(v.begin(), v.end());
  s.p95 = v[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(s.n))) - 1];
  s.max = v.back();
  return s;
}

inline double distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace qeltest
