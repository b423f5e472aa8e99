// Pieces of the host's SVG charts; see svg_chart.hpp.
#include "svg_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "timefmt.hpp"

namespace qeltool::svg {

namespace {

// Builds the parts of a chart as SVG text appended to a caller's string, with no state kept
// between calls. A caller first gets ticks, then fills a PlotArea and hands the same area to the
// axes and the data lines, which line up because both map values through its x() and y(). The
// value-axis ticks move the range bounds passed in, so the area must take its range after that
// call. Coordinates go out through one rounding helper, and labels, titles and legend texts
// through one escaping helper.
constexpr const char* kGridColour = "#e2e2e2";
constexpr const char* kFrameColour = "#808080";
constexpr const char* kLabelColour = "#505050";
// Width of one character of the 12-unit legend text, on average, for laying entries out.
constexpr double kLegendCharWidth = 6.6;

// The time steps a clock axis may take, seconds.
constexpr int kTimeSteps[] = {1,   2,   5,    10,   15,   30,   60,    120,   300,   600,
                              900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

}  // namespace

// The decimal separator comes from the C numeric locale, so that locale must use a point for the
// markup to be valid SVG.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// One pass over the input, so the ampersand of an entity just written is not escaped again. Other
// bytes, UTF-8 sequences included, pass through unchanged.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<Tick> niceTicks(double& lo, double& hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0.0, hi = 1.0;
  // A zero span would make the step zero and its logarithm infinite. 50..50 becomes 45..55, and
  // 0..0 becomes -1..1.
  if (!(hi > lo)) {
    const double d = std::fabs(lo) > 0.0 ? std::fabs(lo) * 0.1 : 1.0;
    lo -= d;
    hi += d;
  }
  // The raw step is split into a power of ten and a factor from 1 up to 10, which is rounded up to
  // 1, 2, 5 or 10. For 0.3..9.7 and target 5, raw is 1.88, the step 2 and the axis 0..10, with six
  // ticks.
  const double raw = (hi - lo) / std::max(target, 2);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / mag;
  const double step = (r <= 1.0 ? 1.0 : r <= 2.0 ? 2.0 : r <= 5.0 ? 5.0 : 10.0) * mag;
  // The small offsets keep a bound that already lies on a tick from gaining an extra step when the
  // division lands a hair off a whole number.
  const double first = std::floor(lo / step + 1e-9);
  const double last = std::ceil(hi / step - 1e-9);
  lo = first * step;
  hi = last * step;
  // A step of 0.5 has a logarithm of about -0.3, floored to -1, hence one decimal; steps of 1 and
  // more get none.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  std::vector<Tick> ticks;
  // Each value is computed from the step count rather than by repeated addition, so rounding
  // errors do not build up along the axis.
  for (double k = first; k <= last + 0.5; k += 1.0) {
    double v = k * step;
    if (std::fabs(v) < step * 1e-9) v = 0.0;  // no "-0"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    ticks.push_back({v, buf});
  }
  return ticks;
}

std::vector<Tick> timeTicks(double t0, double t1, unsigned originTag, int target) {
  const double span = std::max(t1 - t0, 1.0);
  // The largest step stands when even it gives more intervals than the target, so very long spans
  // get more ticks than asked for.
  int step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (int s : kTimeSteps) {
    // The steps ascend, so the first fit is the finest one allowed. An hour with target 6 takes
    // 600 s, since 300 s would make 12 intervals.
    if (span / s <= std::max(target, 2)) {
      step = s;
      break;
    }
  }
  // Ticks on round clock times: multiples of the step in UTC seconds of the day (a time tag
  // less three hours counts UTC seconds since 2000-01-01).
  const auto base = static_cast<long long>(originTag) - static_cast<long long>(kGlonassMinusUtc);
  const auto from = static_cast<long long>(std::ceil(t0));
  // Distance up to the next multiple of the step: with base + from = 1000 and step 300, the
  // remainder 100 gives 200, reaching 1200. The outer modulo turns a full step into 0 when the
  // start is already on a multiple, and also folds the negative remainder of a negative sum.
  long long t = from + ((step - (base + from) % step) % step);
  std::vector<Tick> ticks;
  for (; static_cast<double>(t) <= t1 + 1e-9; t += step) {
    const std::string date = utcDate(static_cast<unsigned>(static_cast<long long>(originTag) + t));
    // The clock part is cut from index 11 of the date text, so this depends on the layout utcDate
    // returns. With steps of a minute or more the ticks fall on whole minutes, and the seconds can
    // be dropped.
    ticks.push_back({static_cast<double>(t), date.substr(11, step < 60 ? 8 : 5)});
  }
  return ticks;
}

// SVG paints in document order, so the grid is written first and the frame and labels lie over it.
// Ticks are drawn wherever the area maps them, without clipping, so they should lie within its
// range.
void axes(std::string& out, const PlotArea& a, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks,
          const std::string& xTitle, const std::string& yTitle) {
  out += "<g class=\"axes\" font-size=\"11\" fill=\"" + std::string(kLabelColour) + "\">\n";
  out += "<g stroke=\"" + std::string(kGridColour) + "\" stroke-width=\"1\">\n";
  for (const Tick& t : xTicks) {
    const std::string x = num(a.x(t.value));
    out += "<line x1=\"" + x + "\" y1=\"" + num(a.top) + "\" x2=\"" + x + "\" y2=\"" + num(a.bottom()) + "\"/>\n";
  }
  for (const Tick& t : yTicks) {
    const std::string y = num(a.y(t.value));
    out += "<line x1=\"" + num(a.left) + "\" y1=\"" + y + "\" x2=\"" + num(a.right()) + "\" y2=\"" + y + "\"/>\n";
  }
  out += "</g>\n";
  out += "<rect x=\"" + num(a.left) + "\" y=\"" + num(a.top) + "\" width=\"" + num(a.width) + "\" height=\"" +
         num(a.height) + "\" fill=\"none\" stroke=\"" + kFrameColour + "\"/>\n";
  for (const Tick& t : xTicks)
    out += "<text x=\"" + num(a.x(t.value)) + "\" y=\"" + num(a.bottom() + 15) + "\" text-anchor=\"middle\">" +
           escaped(t.label) + "</text>\n";
  for (const Tick& t : yTicks)
    out += "<text x=\"" + num(a.left - 6) + "\" y=\"" + num(a.y(t.value) + 4) + "\" text-anchor=\"end\">" +
           escaped(t.label) + "</text>\n";
  if (!xTitle.empty())
    out += "<text class=\"axis-title\" x=\"" + num(a.left + a.width / 2) + "\" y=\"" + num(a.bottom() + 33) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#202020\">" + escaped(xTitle) + "</text>\n";
  if (!yTitle.empty()) {
    const std::string x = num(a.left - 46), y = num(a.top + a.height / 2);
    // The rotation is about the text's own anchor point, which keeps the title centred on the
    // plot's height.
    out += "<text class=\"axis-title\" x=\"" + x + "\" y=\"" + y + "\" transform=\"rotate(-90 " + x + " " + y +
           ")\" text-anchor=\"middle\" font-size=\"12\" fill=\"#202020\">" + escaped(yTitle) + "</text>\n";
  }
  out += "</g>\n";
}

void legend(std::string& out, double x, double y, const std::vector<LegendItem>& items) {
  out += "<g class=\"legend\" font-size=\"12\" fill=\"#202020\">\n";
  for (const LegendItem& it : items) {
    if (it.dot) {
      out += "<circle cx=\"" + num(x + 9) + "\" cy=\"" + num(y - 4) + "\" r=\"3.5\" fill=\"" + it.colour + "\"/>";
    } else {
      out += "<line x1=\"" + num(x) + "\" y1=\"" + num(y - 4) + "\" x2=\"" + num(x + 18) + "\" y2=\"" + num(y - 4) +
             "\" stroke=\"" + it.colour + "\" stroke-width=\"2\"" + (it.dashed ? " stroke-dasharray=\"5 3\"" : "") +
             "/>";
    }
    out += "<text x=\"" + num(x + 23) + "\" y=\"" + num(y) + "\">" + escaped(it.text) + "</text>\n";
    // Advances past the mark and its space (23), the estimated text width and a gap of 18: ten
    // characters take 23 + 66 + 18 = 107 units.
    x += 23.0 + kLegendCharWidth * static_cast<double>(it.text.size()) + 18.0;
  }
  out += "</g>\n";
}

void series(std::string& out, const PlotArea& a, const std::vector<std::pair<double, double>>& points,
            double maxGap, const std::string& colour, double strokeWidth, bool dashed) {
  const std::string style = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + num(strokeWidth) + "\"" +
                            (dashed ? " stroke-dasharray=\"5 3\"" : "") + " stroke-linejoin=\"round\"";
  // The kept points of one run without a gap, then written as one polyline (a lone point as
  // a dot, which a polyline of one point would not show).
  std::vector<std::pair<double, double>> run;
  // Clears the run each time, so the next point starts a new line; an empty run writes nothing,
  // which makes a call before any point harmless.
  const auto flush = [&] {
    if (run.size() == 1) {
      out += "<circle cx=\"" + num(run[0].first) + "\" cy=\"" + num(run[0].second) + "\" r=\"1.8\" fill=\"" + colour +
             "\"/>\n";
    } else if (run.size() > 1) {
      out += "<polyline " + style + " points=\"";
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (i > 0) out += ' ';
        out += num(run[i].first) + "," + num(run[i].second);
      }
      out += "\"/>\n";
    }
    run.clear();
  };
  std::size_t i = 0;
  while (i < points.size()) {
    // Compares with the previous input point, not the last kept one, so thinning a column never
    // looks like a gap.
    if (i > 0 && points[i].first - points[i - 1].first > maxGap) flush();
    // The points of this unit column up to the next gap: first, lowest, highest, last.
    const double column = std::floor(a.x(points[i].first));
    // Starting at i + 1 means each pass consumes at least one point. The scan also stops at a gap
    // inside the column, so the next pass breaks the line there.
    std::size_t j = i + 1;
    while (j < points.size() && std::floor(a.x(points[j].first)) == column &&
           points[j].first - points[j - 1].first <= maxGap)
      ++j;
    std::size_t lo = i, hi = i;
    for (std::size_t k = i; k < j; ++k) {
      if (points[k].second < points[lo].second) lo = k;
      if (points[k].second > points[hi].second) hi = k;
    }
    std::vector<std::size_t> keep = {i, lo, hi, j - 1};
    // Sorting the indices restores time order, and removing repeats keeps a point that fills
    // several roles from being drawn twice. Values 3, 9, 1, 4 give indices 0, 2, 1, 3, sorted to
    // 0, 1, 2, 3; a column with one point keeps just that one.
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    for (std::size_t k : keep) run.emplace_back(a.x(points[k].first), a.y(points[k].second));
    i = j;
  }
  // The last run has no gap after it to trigger its output.
  flush();
}

}  // namespace qeltool::svg
