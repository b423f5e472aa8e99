// The smartLoc car's reference trajectory (its truth file: GPS week, time of week, latitude,
// longitude, height, X, Y, Z per row), and the horizontal distance of a solution from a point
// of it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geodesy.hpp"

namespace qeltest {

// The reference trajectory: GPS second -> ECEF, interpolated linearly between its rows.
class Trajectory {
 public:
  explicit Trajectory(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      std::string f[8];
      for (auto& x : f) std::getline(ss, x, ',');
      const double t = std::stod(f[0]) * 604800.0 + std::stod(f[1]);
      rows_.push_back({t, {std::stod(f[5]), std::stod(f[6]), std::stod(f[7])}});
    }
  }
  std::size_t size() const { return rows_.size(); }
  std::optional<std::array<double, 3>> at(double t) const {
    if (rows_.empty() || t < rows_.front().first || t > rows_.back().first) return std::nullopt;
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), t,
                                     [](const auto& r, double x) { return r.first < x; });
    if (it == rows_.begin()) return it->second;
    const auto& b = *it;
    const auto& a = *(it - 1);
    const double u = (t - a.first) / (b.first - a.first);
    std::array<double, 3> p{};
    for (int k = 0; k < 3; ++k) p[k] = a.second[k] + u * (b.second[k] - a.second[k]);
    return p;
  }

 private:
  std::vector<std::pair<double, std::array<double, 3>>> rows_;
};

// Horizontal distance of p from the truth q, in q's local level.
inline double horizontal(const double* p, const double* q) {
  double lat = 0.0, lon = 0.0, h = 0.0;
  qeltool::ecefToGeodetic(q, lat, lon, h);
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  double enu[3];
  qeltool::ecefToEnu(lat, lon, d, enu);
  return std::hypot(enu[0], enu[1]);
}

}  // namespace qeltest
