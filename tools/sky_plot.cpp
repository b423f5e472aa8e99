// The polar sky plot; see sky_plot.hpp.
#include "sky_plot.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "svg_chart.hpp"

namespace qeltool {

namespace {

using svg::escaped;
using svg::num;

constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;
constexpr const char* kGpsColour = "#1f5fbf";      // blue
constexpr const char* kGlonassColour = "#d1342b";  // red
constexpr const char* kBothColour = "#333333";

// Layout, SVG user units.
constexpr double kWidth = 720.0;
// The centre of the polar plot. SVG y grows downwards, so north of the centre means a smaller y.
constexpr double kCx = 360.0, kCy = 400.0;  // zenith
constexpr double kRadius = 280.0;           // horizon
// The band below the sky plot that holds the chart of counts; used only with withPlan.
constexpr double kPlanTop = 740.0, kPlanHeight = 150.0, kPlanLeft = 70.0, kPlanRight = 680.0;

// Plot position of a direction.
std::pair<double, double> at(double azimuth, double elevation) {
  // The radius is linear in the distance from the zenith: elevation 90 lies at the centre, 30 at
  // 280 * 60 / 90 = 186.7 and 0 on the rim. The clamp keeps directions below the horizon on the
  // rim.
  const double r = kRadius * (90.0 - std::clamp(elevation, 0.0, 90.0)) / 90.0;
  // Azimuth runs clockwise from north: 0 on the horizon gives (360, 120) at the top, 90 gives
  // (640, 400) at the right.
  return {kCx + r * std::sin(azimuth * kRadPerDeg), kCy - r * std::cos(azimuth * kRadPerDeg)};
}

// "x,y" onto a polyline's points.
void appendPoint(std::string& points, double x, double y) {
  // The blank goes in front of every pair but the first, so the list has no stray separator at
  // either end.
  if (!points.empty()) points += ' ';
  points += num(x);
  points += ',';
  points += num(y);
}

}  // namespace

// Pads the number to two digits, as in G05 or R12, so the labels have equal length; longer numbers
// are printed in full.
std::string satelliteName(bool gps, int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d", gps ? 'G' : 'R', number);
  return buf;
}

// Draws in painter's order: background, grid, tracks, legend, then the chart, so later elements
// cover earlier ones. Write errors are not reported from here; the caller has to test the stream.
void writeSkyPlot(std::FILE* f, const SkyPlotData& d) {
  // With the chart the page is 740 + 150 + 50 = 940 units high, the last 50 leaving room for the
  // time labels.
  const double height = d.withPlan ? kPlanTop + kPlanHeight + 50.0 : 720.0;
  // A file of its own needs the XML declaration and the namespace; inside another page the element
  // gets an id instead. Both branches leave the svg tag open for the size attributes that follow.
  if (d.standalone)
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" ");
  else
    std::fprintf(f, "<svg id=\"%s\" ", escaped(d.id).c_str());
  std::fprintf(f, "width=\"%s\" height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"Helvetica, Arial, sans-serif\">\n",
               num(kWidth).c_str(), num(height).c_str(), num(kWidth).c_str(), num(height).c_str());
  std::fprintf(f, "<title>%s</title>\n", escaped(d.title).c_str());
  std::fprintf(f, "<rect x=\"0\" y=\"0\" width=\"%s\" height=\"%s\" fill=\"#ffffff\"/>\n", num(kWidth).c_str(),
               num(height).c_str());
  std::fprintf(f, "<text x=\"%s\" y=\"30\" font-size=\"18\" font-weight=\"bold\" text-anchor=\"middle\">%s</text>\n",
               num(kWidth / 2).c_str(), escaped(d.title).c_str());
  std::fprintf(f, "<text x=\"%s\" y=\"52\" font-size=\"13\" text-anchor=\"middle\" fill=\"#444444\">%s</text>\n",
               num(kWidth / 2).c_str(), escaped(d.subtitle).c_str());

  // The grid: spokes every 30 degrees of azimuth, rings at 0, 30 and 60 degrees of elevation.
  std::fprintf(f, "<g class=\"grid\" fill=\"none\" stroke=\"#b0b0b0\" stroke-width=\"0.8\">\n");
  for (int az = 0; az < 360; az += 30) {
    const auto [x, y] = at(az, 0.0);
    std::fprintf(f, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", num(kCx).c_str(), num(kCy).c_str(),
                 num(x).c_str(), num(y).c_str());
  }
  for (int el : {0, 30, 60}) {
    const double r = kRadius * (90.0 - el) / 90.0;
    std::fprintf(f, "<circle class=\"ring\" id=\"ring-%d\" cx=\"%s\" cy=\"%s\" r=\"%s\"%s/>\n", el,
                 num(kCx).c_str(), num(kCy).c_str(), num(r).c_str(),
                 el == 0 ? " stroke=\"#606060\" stroke-width=\"1.5\"" : " stroke-dasharray=\"4 3\"");
  }
  // A mask of 0 would fall on the horizon ring and is not drawn. A mask of 10 degrees gives a
  // radius of 280 * 80 / 90 = 248.9, and 90 shrinks it to a point.
  if (d.mask > 0.0) {
    const double r = kRadius * (90.0 - std::min(d.mask, 90.0)) / 90.0;
    std::fprintf(f,
                 "<circle class=\"mask\" cx=\"%s\" cy=\"%s\" r=\"%s\" stroke=\"#e08a00\" stroke-dasharray=\"1 3\" "
                 "stroke-width=\"1.2\"/>\n",
                 num(kCx).c_str(), num(kCy).c_str(), num(r).c_str());
  }
  std::fprintf(f, "</g>\n");
  // Ring labels just east of north, azimuth ticks and the cardinal points outside the rim.
  std::fprintf(f, "<g font-size=\"11\" fill=\"#606060\">\n");
  for (int el : {0, 30, 60}) {
    const double r = kRadius * (90.0 - el) / 90.0;
    std::fprintf(f, "<text class=\"ring-label\" x=\"%s\" y=\"%s\">%d&#176;</text>\n", num(kCx + 4).c_str(),
                 num(kCy - r + 12).c_str(), el);
  }
  std::fprintf(f, "</g>\n<g stroke=\"#606060\" stroke-width=\"1\">\n");
  for (int az = 0; az < 360; az += 10) {
    // Ticks at the labelled multiples of 30 degrees are twice as long as those between.
    const double len = az % 30 == 0 ? 10.0 : 5.0;
    const double s = std::sin(az * kRadPerDeg), c = std::cos(az * kRadPerDeg);
    std::fprintf(f, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", num(kCx + kRadius * s).c_str(),
                 num(kCy - kRadius * c).c_str(), num(kCx + (kRadius + len) * s).c_str(),
                 num(kCy - (kRadius + len) * c).c_str());
  }
  std::fprintf(f, "</g>\n<g font-size=\"11\" fill=\"#606060\" text-anchor=\"middle\">\n");
  for (int az = 30; az < 360; az += 30) {
    // The quarter points are left to the cardinal letters below.
    if (az % 90 == 0) continue;
    const double r = kRadius + 22.0;
    std::fprintf(f, "<text x=\"%s\" y=\"%s\">%d&#176;</text>\n", num(kCx + r * std::sin(az * kRadPerDeg)).c_str(),
                 num(kCy - r * std::cos(az * kRadPerDeg) + 4).c_str(), az);
  }
  std::fprintf(f, "</g>\n<g class=\"cardinal\" font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\">\n");
  const char* cardinal[4] = {"N", "E", "S", "W"};
  for (int k = 0; k < 4; ++k) {
    const double az = 90.0 * k, r = kRadius + 24.0;
    std::fprintf(f, "<text x=\"%s\" y=\"%s\">%s</text>\n", num(kCx + r * std::sin(az * kRadPerDeg)).c_str(),
                 num(kCy - r * std::cos(az * kRadPerDeg) + 6).c_str(), cardinal[k]);
  }
  std::fprintf(f, "</g>\n");

  // Tracks: one per pass, a pass being consecutive steps with the satellite visible.
  struct Pass {
    std::vector<SkyPoint> points;
  };
  // The ordered map makes the output repeatable: tracks come out sorted by number within each
  // system.
  std::map<std::pair<int, int>, std::vector<Pass>> passes;  // (GLONASS 1 / GPS 0, number)
  // The step index at which each satellite last appeared, used to recognise a gap.
  std::map<std::pair<int, int>, std::size_t> lastSeen;
  for (const SkyStep& s : d.steps) {
    for (const SkyPoint& p : s.satellites) {
      const std::pair<int, int> key{p.gps ? 0 : 1, p.number};
      auto& list = passes[key];
      const auto seen = lastSeen.find(key);
      // A gap starts a new pass, so that no line is drawn across the time below the mask. A
      // satellite seen at steps 3, 4 and 7 gives one pass of two points and one of a single point.
      // This relies on the steps coming in rising index order.
      if (list.empty() || seen == lastSeen.end() || seen->second + 1 != s.index) list.emplace_back();
      list.back().points.push_back(p);
      lastSeen[key] = s.index;
    }
  }
  for (int system = 0; system < 2; ++system) {
    const char* colour = system == 0 ? kGpsColour : kGlonassColour;
    std::fprintf(f, "<g class=\"tracks %s\" stroke=\"%s\" fill=\"%s\">\n", system == 0 ? "gps" : "glonass", colour,
                 colour);
    for (const auto& [key, list] : passes) {
      // Goes through the whole map once per system, so all tracks of one colour share a group that
      // sets stroke and fill.
      if (key.first != system) continue;
      const std::string name = satelliteName(system == 0, key.second);
      for (const Pass& pass : list) {
        std::string points;
        for (const SkyPoint& p : pass.points) {
          const auto [x, y] = at(p.azimuth, p.elevation);
          appendPoint(points, x, y);
        }
        // A pass gets its first point as soon as it is created, so front and back are valid here.
        const auto [x0, y0] = at(pass.points.front().azimuth, pass.points.front().elevation);
        const auto [x1, y1] = at(pass.points.back().azimuth, pass.points.back().elevation);
        std::fprintf(f, "<g class=\"track\">\n");
        // A pass of one step has no line to draw. It appears as the end dot alone, whose larger
        // radius covers the start ring at the same place.
        if (pass.points.size() > 1)
          std::fprintf(f, "<polyline points=\"%s\" fill=\"none\" stroke-width=\"1.6\" stroke-opacity=\"0.85\"/>\n",
                       points.c_str());
        std::fprintf(f, "<circle cx=\"%s\" cy=\"%s\" r=\"2.5\" fill=\"#ffffff\" stroke-width=\"1\"/>\n",
                     num(x0).c_str(), num(y0).c_str());
        std::fprintf(f, "<circle cx=\"%s\" cy=\"%s\" r=\"3.2\" stroke=\"none\"/>\n", num(x1).c_str(), num(y1).c_str());
        // The label beside the end, pushed outwards from the zenith so that it leaves the track.
        const double dx = x1 - kCx, dy = y1 - kCy, len = std::hypot(dx, dy);
        // Within one unit of the zenith the outward direction is undefined, and dividing by len
        // could fail; the label then goes straight up.
        const double ux = len > 1.0 ? dx / len : 0.0, uy = len > 1.0 ? dy / len : -1.0;
        // The anchor follows the side of the plot: left of centre the text ends at the point,
        // right of it the text begins there, so it runs away from the track. Between -0.3 and 0.3
        // it is centred.
        std::fprintf(f,
                     "<text class=\"label\" x=\"%s\" y=\"%s\" font-size=\"11\" stroke=\"none\" "
                     "text-anchor=\"%s\">%s</text>\n",
                     num(x1 + 7.0 * ux).c_str(), num(y1 + 7.0 * uy + 4.0).c_str(),
                     ux < -0.3 ? "end" : (ux > 0.3 ? "start" : "middle"), name.c_str());
        std::fprintf(f, "</g>\n");
      }
    }
    std::fprintf(f, "</g>\n");
  }

  // Legend, top left.
  std::fprintf(f, "<g class=\"legend\" font-size=\"12\">\n");
  const std::pair<const char*, const char*> legend[2] = {{kGpsColour, "GPS"}, {kGlonassColour, "GLONASS"}};
  // Rows are 18 units apart, at 80 and 98. The fixed entries below carry on the same spacing at
  // 116, 134 and 152.
  for (int k = 0; k < 2; ++k) {
    const double y = 80.0 + 18.0 * k;
    std::fprintf(f,
                 "<line x1=\"20\" y1=\"%s\" x2=\"44\" y2=\"%s\" stroke=\"%s\" stroke-width=\"2\"/>"
                 "<text x=\"50\" y=\"%s\">%s</text>\n",
                 num(y).c_str(), num(y).c_str(), legend[k].first, num(y + 4).c_str(), legend[k].second);
  }
  std::fprintf(f,
               "<circle cx=\"32\" cy=\"116\" r=\"2.5\" fill=\"#ffffff\" stroke=\"#333333\"/>"
               "<text x=\"50\" y=\"120\">track start</text>\n"
               "<circle cx=\"32\" cy=\"134\" r=\"3.2\" fill=\"#333333\"/><text x=\"50\" y=\"138\">track end</text>\n");
  // Shown under the same condition as the mask circle, so the legend does not explain a ring that
  // is absent.
  if (d.mask > 0.0)
    std::fprintf(f,
                 "<line x1=\"20\" y1=\"152\" x2=\"44\" y2=\"152\" stroke=\"#e08a00\" stroke-dasharray=\"1 3\" "
                 "stroke-width=\"1.2\"/><text x=\"50\" y=\"156\">mask %s&#176;</text>\n",
                 num(d.mask).c_str());
  std::fprintf(f, "</g>\n");

  if (d.withPlan && !d.steps.empty()) {
    // Starts at 1 so that a span without any visible satellite still has a scale and yOf does not
    // divide by zero.
    int top = 1;
    for (const SkyStep& s : d.steps) top = std::max(top, s.gps + s.glonass);
    // Integer division rounds up to a multiple of five: 23 becomes 27 / 5 * 5 = 25, and 25 stays
    // 25. The grid loop below then ends exactly on the top line.
    top = (top + 4) / 5 * 5;
    const double bottom = kPlanTop + kPlanHeight;
    // Spreads the steps evenly from the left edge to the right one. A single step is placed at the
    // left, which also avoids dividing by zero.
    const auto xOf = [&](std::size_t i) {
      return d.steps.size() < 2 ? kPlanLeft
                                : kPlanLeft + (kPlanRight - kPlanLeft) * static_cast<double>(i) /
                                                  static_cast<double>(d.steps.size() - 1);
    };
    // The product is a double before the division, so no fraction is lost: with top 25, a count of
    // 10 lies at 890 - 150 * 10 / 25 = 830.
    const auto yOf = [&](int n) { return bottom - kPlanHeight * n / top; };
    std::fprintf(f, "<g class=\"plan\" font-size=\"11\">\n");
    std::fprintf(f, "<text x=\"%s\" y=\"%s\" font-size=\"13\" text-anchor=\"middle\">Visible satellites</text>\n",
                 num(kWidth / 2).c_str(), num(kPlanTop - 12).c_str());
    for (int n = 0; n <= top; n += 5) {
      std::fprintf(f,
                   "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#d0d0d0\"/>"
                   "<text x=\"%s\" y=\"%s\" text-anchor=\"end\" fill=\"#606060\">%d</text>\n",
                   num(kPlanLeft).c_str(), num(yOf(n)).c_str(), num(kPlanRight).c_str(), num(yOf(n)).c_str(),
                   num(kPlanLeft - 6).c_str(), num(yOf(n) + 4).c_str(), n);
    }
    std::fprintf(f,
                 "<text x=\"%s\" y=\"%s\" fill=\"#606060\">%s</text>"
                 "<text x=\"%s\" y=\"%s\" text-anchor=\"end\" fill=\"#606060\">%s UTC</text>\n",
                 num(kPlanLeft).c_str(), num(bottom + 16).c_str(), escaped(d.startText).c_str(),
                 num(kPlanRight).c_str(), num(bottom + 16).c_str(), escaped(d.endText).c_str());
    // The second value selects the count plotted: GPS, GLONASS or their sum. The order must match
    // names below, because the chart's legend takes its colours from here by position.
    const std::pair<const char*, int> series[3] = {{kGpsColour, 0}, {kGlonassColour, 1}, {kBothColour, 2}};
    for (const auto& [colour, which] : series) {
      std::string points;
      for (std::size_t i = 0; i < d.steps.size(); ++i) {
        const SkyStep& s = d.steps[i];
        const int n = which == 0 ? s.gps : which == 1 ? s.glonass : s.gps + s.glonass;
        appendPoint(points, xOf(i), yOf(n));
      }
      std::fprintf(f, "<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"/>\n", points.c_str(),
                   colour);
    }
    const char* names[3] = {"GPS", "GLONASS", "both"};
    for (int k = 0; k < 3; ++k) {
      // Three entries 80 units apart, starting at x = 450, right-hand above the chart and clear of
      // its centred title.
      const double x = kPlanRight - 230 + 80.0 * k;
      std::fprintf(f,
                   "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"2\"/>"
                   "<text x=\"%s\" y=\"%s\">%s</text>\n",
                   num(x).c_str(), num(kPlanTop - 2).c_str(), num(x + 18).c_str(), num(kPlanTop - 2).c_str(),
                   series[k].first, num(x + 22).c_str(), num(kPlanTop + 2).c_str(), names[k]);
    }
    std::fprintf(f, "</g>\n");
  }
  std::fprintf(f, "</svg>\n");
}

}  // namespace qeltool
