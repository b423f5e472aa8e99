// The chart helpers of the host's pages: round tick steps, clock ticks, and polylines that
// thin long series without losing their extremes or bridging their gaps.
//
// Truth values: the tick rows are worked by hand (a step of 1, 2 or 5 times a power of ten
// nearest above span/target; clock steps from the list of whole seconds, minutes and hours);
// the series cases count points from the layout each builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "svg_chart.hpp"

namespace {

using qeltool::svg::Tick;

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> v;
  for (const Tick& t : ticks) v.push_back(t.label);
  return v;
}

struct TickCase {
  std::string name;
  double lo, hi;
  int target;
  double wantLo, wantHi;
  std::vector<std::string> want;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class NiceTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(NiceTicks, RoundStepCoveringTheData) {
  const TickCase& c = GetParam();
  double lo = c.lo, hi = c.hi;
  const std::vector<Tick> t = qeltool::svg::niceTicks(lo, hi, c.target);
  EXPECT_EQ(labels(t), c.want);
  EXPECT_DOUBLE_EQ(lo, c.wantLo);
  EXPECT_DOUBLE_EQ(hi, c.wantHi);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, NiceTicks,
    ::testing::Values(
        TickCase{"SatelliteCounts", 0.0, 17.8, 5, 0.0, 20.0, {"0", "5", "10", "15", "20"}},
        TickCase{"SymmetricMetres", -2.15, 2.15, 8, -3.0, 3.0, {"-3", "-2", "-1", "0", "1", "2", "3"}},
        TickCase{"HalfMetres", -1.9, 1.9, 8, -2.0, 2.0,
                 {"-2.0", "-1.5", "-1.0", "-0.5", "0.0", "0.5", "1.0", "1.5", "2.0"}},
        TickCase{"NoNegativeZero", -0.04, 0.06, 5, -0.04, 0.06, {"-0.04", "-0.02", "0.00", "0.02", "0.04", "0.06"}},
        TickCase{"Kilometres", -3987000.0, 120.0, 4, -4000000.0, 1000000.0,
                 {"-4000000", "-3000000", "-2000000", "-1000000", "0", "1000000"}},
        TickCase{"SingleValueWidened", 1.2, 1.2, 4, 1.0, 1.4, {"1.0", "1.1", "1.2", "1.3", "1.4"}},
        TickCase{"SingleZeroWidened", 0.0, 0.0, 4, -1.0, 1.0, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}}),
    e2e::CaseName());

// 2024-01-01 12:00:00 UTC as a library time tag (GLONASS time, three hours ahead).
constexpr unsigned kNoonTag = 8766u * 86400u + 12u * 3600u + 10800u;

struct TimeCase {
  std::string name;
  double t0, t1;
  unsigned originOffset;  // seconds after noon of the axis' origin
  std::vector<std::string> want;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeTicks : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTicks, OnRoundClockTimes) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(labels(qeltool::svg::timeTicks(c.t0, c.t1, kNoonTag + c.originOffset, 10)), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, TimeTicks,
    ::testing::Values(
        // 15 minutes from 12:05:00: 899 s / 10 -> 2-minute steps, from 12:06.
        TimeCase{"QuarterHour", 0, 899, 300, {"12:06", "12:08", "12:10", "12:12", "12:14", "12:16", "12:18"}},
        // A minute from 12:00:07: 10-second steps with seconds in the labels.
        TimeCase{"Minute", 0, 60, 7, {"12:00:10", "12:00:20", "12:00:30", "12:00:40", "12:00:50", "12:01:00"}},
        // A day from noon: 3-hour steps across midnight.
        TimeCase{"Day", 0, 86399, 0, {"12:00", "15:00", "18:00", "21:00", "00:00", "03:00", "06:00", "09:00"}}),
    e2e::CaseName());

// The points of a chart's polylines ("x,y x,y ...") and dots.
std::vector<std::vector<std::pair<double, double>>> shapes(const std::string& svg) {
  std::vector<std::vector<std::pair<double, double>>> out;
  static const std::regex poly(R"re(<polyline [^>]*points="([^"]*)")re");
  static const std::regex dot(R"re(<circle cx="([-0-9.]+)" cy="([-0-9.]+)")re");
  static const std::regex pair(R"(([-0-9.]+),([-0-9.]+))");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), poly); it != std::sregex_iterator(); ++it) {
    const std::string pts = (*it)[1];
    out.emplace_back();
    for (auto p = std::sregex_iterator(pts.begin(), pts.end(), pair); p != std::sregex_iterator(); ++p)
      out.back().emplace_back(std::atof((*p)[1].str().c_str()), std::atof((*p)[2].str().c_str()));
  }
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), dot); it != std::sregex_iterator(); ++it)
    out.push_back({{std::atof((*it)[1].str().c_str()), std::atof((*it)[2].str().c_str())}});
  return out;
}

qeltool::svg::PlotArea area(double width, double x1) {
  qeltool::svg::PlotArea a;
  a.left = 0.0;
  a.top = 0.0;
  a.width = width;
  a.height = 100.0;
  a.x0 = 0.0;
  a.x1 = x1;
  a.y0 = -100.0;
  a.y1 = 100.0;
  return a;
}

// A day at 1 Hz on a 100-unit axis: at most four points per column, and the one spike kept.
TEST(ChartSeries, ThinsPerColumnAndKeepsTheExtremes) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 86400; ++k) points.emplace_back(k, (k % 7) - 3.0 + (k == 50000 ? 95.0 : 0.0));
  std::string svg;
  const qeltool::svg::PlotArea a = area(100.0, 86399.0);
  qeltool::svg::series(svg, a, points, 1.5, "#000000");
  const auto s = shapes(svg);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_LE(s[0].size(), 4u * 101u);
  EXPECT_GE(s[0].size(), 100u);
  double top = 1e9;
  for (const auto& p : s[0]) top = std::min(top, p.second);
  EXPECT_NEAR(top, a.y(95.0 + (50000 % 7) - 3.0), 0.05);  // the spike, y grows downwards
  // Columns in order: x never goes back.
  for (std::size_t i = 1; i < s[0].size(); ++i) EXPECT_GE(s[0][i].first, s[0][i - 1].first);
}

// Epochs without a fix break the line: no segment bridges a gap, and a lone point is a dot.
TEST(ChartSeries, BreaksAtGaps) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 10; ++k) points.emplace_back(k, 1.0);
  points.emplace_back(20, 2.0);  // alone between two gaps
  for (int k = 30; k < 40; ++k) points.emplace_back(k, 3.0);
  std::string svg;
  qeltool::svg::series(svg, area(400.0, 40.0), points, 1.5, "#000000");
  const auto s = shapes(svg);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].size(), 10u);
  EXPECT_EQ(s[1].size(), 10u);
  EXPECT_EQ(s[2].size(), 1u);  // the dot, listed after the polylines
  EXPECT_DOUBLE_EQ(s[2][0].first, 200.0);
}

}  // namespace
