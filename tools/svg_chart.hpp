// Pieces of the host's SVG charts: numbers and text as SVG writes them, tick steps a person
// reads at a glance (1, 2 or 5 times a power of ten; seconds, minutes and hours on a time
// axis), a plot area that maps data values to user units, its axes with their labels and
// units, legends, and polylines that stay small for long recordings.
//
// Every function appends markup to a string; the caller decides where it goes (a standalone
// SVG file, or an <svg> element inline in an HTML page).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qeltool::svg {

// A coordinate in user units, one decimal ("12.3").
std::string num(double v);
// Text content and attribute values: the five characters XML reserves, escaped.
std::string escaped(const std::string& s);

// One labelled tick of an axis.
struct Tick {
  double value = 0.0;
  std::string label;
};

// Ticks at a round step over lo..hi, about `target` of them (at least two); lo and hi are
// widened to the outer ticks, so that the data fill the axis. A span of zero is widened
// around its value first. Labels carry as many decimals as the step needs.
std::vector<Tick> niceTicks(double& lo, double& hi, int target);

// Ticks of a time axis over t0..t1 seconds since `originTag` (a library time tag, so that the
// labels are UTC clock times): a step of whole seconds, minutes or hours, about `target` of
// them; labels "hh:mm", or "hh:mm:ss" when the step is under a minute. t0..t1 stays as given.
std::vector<Tick> timeTicks(double t0, double t1, unsigned originTag, int target);

// The rectangle a chart draws its data in, and the data ranges it shows.
struct PlotArea {
  double left = 0.0, top = 0.0, width = 0.0, height = 0.0;  // user units
  double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;              // data values at the edges
  double x(double v) const { return left + (x1 == x0 ? 0.0 : (v - x0) / (x1 - x0) * width); }
  double y(double v) const { return top + height - (y1 == y0 ? 0.0 : (v - y0) / (y1 - y0) * height); }
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// The frame of a plot area: a light grid at the ticks, the tick labels, the x axis title below
// and the y axis title turned along the left edge (titles say the unit: "east (m)").
void axes(std::string& out, const PlotArea& a, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks,
          const std::string& xTitle, const std::string& yTitle);

// A legend entry: a short line (dot = false) or a dot in the colour, then the text.
struct LegendItem {
  std::string colour;
  std::string text;
  bool dot = false;
  bool dashed = false;
};
// Entries side by side in one row starting at (x, y), y the text's baseline.
void legend(std::string& out, double x, double y, const std::vector<LegendItem>& items);

// Points (x, y in data values, x increasing) as polylines in the plot area: a new polyline
// wherever x jumps by more than maxGap (no data between), and, where more points than a few
// per horizontal user unit fall in one unit column, only the first, lowest, highest and last
// of the column, in their order, so that a day at 1 Hz stays a few thousand points and
// keeps every spike.
void series(std::string& out, const PlotArea& a, const std::vector<std::pair<double, double>>& points,
            double maxGap, const std::string& colour, double strokeWidth = 1.4, bool dashed = false);

}  // namespace qeltool::svg
