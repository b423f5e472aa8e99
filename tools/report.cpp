// The HTML report of a run; see report.hpp.
#include "report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "geodesy.hpp"
#include "svg_chart.hpp"
#include "timefmt.hpp"

namespace qeltool {

namespace {

using svg::escaped;
using svg::num;
using Points = std::vector<std::pair<double, double>>;

// More sky steps than this and the collector keeps every other one.
constexpr std::size_t kMaxSkySteps = 2000;

// A series and its legend entry take the same constant, so a change here keeps them in step. GPS,
// east and fix share one blue, but they appear in three different charts.
constexpr const char* kGpsColour = "#1f5fbf";
constexpr const char* kGlonassColour = "#d1342b";
constexpr const char* kTotalColour = "#333333";
constexpr const char* kEastColour = "#1f5fbf";
constexpr const char* kNorthColour = "#2a9d3a";
constexpr const char* kUpColour = "#e08a00";
constexpr const char* kFixColour = "#1f5fbf";

// Layout of the wide charts, user units.
constexpr double kWide = 960.0;
// The plot areas of the time charts get what these margins leave: 960 - 76 - 24 = 860 units.
constexpr double kLeft = 76.0, kRight = 24.0;

// The page's look: system fonts, no file to fetch.
constexpr const char* kStyle =
    "body{font-family:Helvetica,Arial,sans-serif;color:#202020;background:#ffffff;margin:0 auto;"
    "max-width:1000px;padding:16px 20px 40px}"
    "h1{font-size:22px;margin:8px 0 4px}h2{font-size:17px;margin:28px 0 6px;border-bottom:1px solid #d0d0d0}"
    "p.lead{color:#505050;margin:0 0 12px}"
    "table.summary{border-collapse:collapse;font-size:14px}"
    "table.summary th{text-align:left;font-weight:normal;color:#505050;padding:3px 16px 3px 0;vertical-align:top}"
    "table.summary td{padding:3px 0}"
    "figure{margin:0}svg{display:block;max-width:100%;height:auto}"
    "figcaption{font-size:13px;color:#505050;margin:4px 0 0}"
    "p.note{font-size:14px;color:#505050;background:#f4f4f4;padding:8px 12px}"
    ".problem{color:#b00020}"
    "footer{margin-top:32px;font-size:12px;color:#808080}";

// Text longer than 63 characters is cut to fit the buffer, which only a huge value can reach.
// Infinity and NaN come out as words, not digits.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Mean, RMS, 95th percentile (the smallest value that 95 % of them do not exceed) and largest.
struct Spread {
  double mean = 0.0, rms = 0.0, p95 = 0.0, max = 0.0;
};

// Takes its own copy because it sorts the values. An empty input gives all zeros, and returning
// early there keeps the percentile index below from going under zero.
Spread spreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  double sum = 0.0, sq = 0.0;
  for (double x : v) sum += x, sq += x * x;
  const auto n = static_cast<double>(v.size());
  s.mean = sum / n;
  s.rms = std::sqrt(sq / n);
  std::sort(v.begin(), v.end());
  // Nearest rank, with no interpolation. For 30 values 0.95 * 30 = 28.5 rounds up to 29, so index
  // 28 is taken and one value lies above it; for a single value the index is 0.
  s.p95 = v[static_cast<std::size_t>(std::ceil(0.95 * n)) - 1];
  s.max = v.back();
  return s;
}

std::string spreadText(const Spread& s) {
  return "mean " + fixed(s.mean, 2) + " m, RMS " + fixed(s.rms, 2) + " m, 95 % " + fixed(s.p95, 2) + " m, largest " +
         fixed(s.max, 2) + " m";
}

// The sign moves into the hemisphere letter, so -33.5 reads "33.500000 S"; exactly 0 counts as N
// or E. The height keeps its sign.
std::string llhText(const double* ecef) {
  double lat = 0.0, lon = 0.0, h = 0.0;
  ecefToGeodetic(ecef, lat, lon, h);
  return fixed(std::fabs(lat), 6) + (lat < 0 ? " S, " : " N, ") + fixed(std::fabs(lon), 6) + (lon < 0 ? " W, " : " E, ") +
         fixed(h, 1) + " m";
}

// An empty whole gives "-" instead of a division by zero; 1 of 3 gives "33.3 %".
std::string percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? "-" : fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

std::string satelliteList(const std::vector<SatelliteKey>& sats) {
  std::string s;
  for (const SatelliteKey& k : sats) {
    if (!s.empty()) s += ' ';
    s += satelliteName(k.system == kSysGps, k.number);
  }
  return s;
}

// The empty text for kNone is what the event strip takes as "no mark", so a real reason must never
// return it.
const char* implausibleText(Implausible i) {
  switch (i) {
    case Implausible::kHeight: return "height outside -500 m .. 100 km";
    case Implausible::kTime: return "time tag did not advance";
    case Implausible::kSpeed: return "faster than the speed limit";
    case Implausible::kMoved: return "moved away from the static average";
    case Implausible::kNone: break;
  }
  return "";
}

// What the page derives from the epochs once, for the summary and the charts.
struct Derived {
  std::size_t fixes = 0, refused = 0;
  // The summary reads the slots as 0 not checked, 1 accepted, 2 a satellite excluded, 3 refused,
  // so it depends on the numeric values of RaimVerdict.
  std::size_t raim[4] = {};          // by verdict
  // Slots 1 to 4 are height, time, speed and moved in the summary; slot 0 is left out of its
  // total.
  std::size_t implausible[5] = {};   // by reason (Implausible's values)
  bool raimRan = false;
  double centre[3] = {};             // of the track and the errors: the reference or the mean fix
  double centreLat = 0.0, centreLon = 0.0, centreHeight = 0.0;
  // Indexed like the epochs, with zeros where there is no fix, so a reader must test the epoch's
  // fix flag before using an entry.
  std::vector<std::array<double, 3>> enu;  // per epoch, about the centre (valid for fixes)
  Spread horizontal, vertical;       // about the centre (errors with a reference point)
  double meanUsed = 0.0, medianPdop = 0.0;
  unsigned firstTag = 0, lastTag = 0;
  // Stays at this value when no two neighbouring epochs have increasing tags; otherwise it becomes
  // 1.5 times the median step.
  double maxGap = 1.5;               // s: a longer step between epochs breaks the lines
};

// Works in two passes: the first counts and sums, the second measures offsets from the centre.
// They cannot be merged, since the mean position is known only after the last fix has been added.
Derived derive(const ReportData& d) {
  Derived r;
  std::vector<double> pdops, intervals;
  double sum[3] = {};
  double used = 0.0;
  for (std::size_t i = 0; i < d.epochs.size(); ++i) {
    const ReportEpoch& e = d.epochs[i];
    if (i == 0) r.firstTag = e.tag;
    r.lastTag = e.tag;
    // The tags are unsigned, so the difference is formed only when the later one is larger. A
    // repeated or backward tag adds no interval instead of a huge one.
    if (i > 0 && e.tag > d.epochs[i - 1].tag) intervals.push_back(static_cast<double>(e.tag - d.epochs[i - 1].tag));
    r.refused += e.refused ? 1 : 0;
    // The mask keeps the index inside the four slots whatever the enumerator's value.
    r.raim[static_cast<int>(e.raim) & 3]++;
    const auto reason = static_cast<std::size_t>(e.implausible);
    if (reason < std::size(r.implausible)) r.implausible[reason]++;
    r.raimRan = r.raimRan || e.raim != RaimVerdict::kNotRun;
    // Epochs without a fix still count above for tags, verdicts and refusals, but their position
    // and PDOP must not enter the averages.
    if (!e.fix) continue;
    ++r.fixes;
    for (int k = 0; k < 3; ++k) sum[k] += e.ecef[k];
    used += e.usedGps + e.usedGlonass;
    pdops.push_back(e.pdop);
  }
  // A reference point takes precedence over the mean, which turns the same offsets from spread
  // into error. With neither a reference nor a fix the centre stays at zero.
  if (d.info.hasReference) {
    for (int k = 0; k < 3; ++k) r.centre[k] = d.info.reference[k];
  } else if (r.fixes > 0) {
    for (int k = 0; k < 3; ++k) r.centre[k] = sum[k] / static_cast<double>(r.fixes);
  }
  // Must come before the second pass, which uses the centre's latitude and longitude to orient
  // east, north and up. It is skipped when there is no centre, as the zero vector is no place on
  // the Earth's surface.
  if (d.info.hasReference || r.fixes > 0) ecefToGeodetic(r.centre, r.centreLat, r.centreLon, r.centreHeight);
  std::vector<double> h, v;
  r.enu.assign(d.epochs.size(), {0.0, 0.0, 0.0});
  for (std::size_t i = 0; i < d.epochs.size(); ++i) {
    const ReportEpoch& e = d.epochs[i];
    if (!e.fix) continue;
    const double diff[3] = {e.ecef[0] - r.centre[0], e.ecef[1] - r.centre[1], e.ecef[2] - r.centre[2]};
    ecefToEnu(r.centreLat, r.centreLon, diff, r.enu[i].data());
    h.push_back(std::hypot(r.enu[i][0], r.enu[i][1]));
    // The magnitude is taken so that errors of opposite sign do not cancel: +1 m and -1 m give a
    // mean of 1 m, not 0.
    v.push_back(std::fabs(r.enu[i][2]));
  }
  r.horizontal = spreadOf(h);
  r.vertical = spreadOf(v);
  if (r.fixes > 0) r.meanUsed = used / static_cast<double>(r.fixes);
  if (!pdops.empty()) {
    std::sort(pdops.begin(), pdops.end());
    const std::size_t m = pdops.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    r.medianPdop = pdops.size() % 2 == 1 ? pdops[m] : 0.5 * (pdops[m - 1] + pdops[m]);
  }
  if (!intervals.empty()) {
    // Only the middle element is needed, so a partial ordering is enough. An even count takes the
    // upper of the two middle steps.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                     intervals.end());
    // Steps of 1, 1, 1 and 5 s have a median of 1 and give a limit of 1.5 s: the regular steps
    // stay joined and the 5 s step breaks the line.
    r.maxGap = 1.5 * intervals[intervals.size() / 2];
  }
  return r;
}

// Seconds of an epoch from the first, the charts' time axis.
double secondsOf(const ReportEpoch& e, const Derived& r) {
  // Both tags become double before the subtraction, so a tag below the first gives a negative time
  // instead of wrapping round.
  return static_cast<double>(e.tag) - static_cast<double>(r.firstTag);
}

// Starts an SVG element that the caller must end with "</svg>". The title is escaped here, but the
// id goes in as it is and must already be fit for an attribute.
void open(std::string& out, const char* id, double width, double height, const std::string& title) {
  out += "<svg id=\"" + std::string(id) + "\" width=\"" + num(width) + "\" height=\"" + num(height) +
         "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" font-family=\"Helvetica, Arial, sans-serif\" role=\"img\">\n<title>" + escaped(title) + "</title>\n";
  // The background has to come first, since SVG paints later elements over earlier ones.
  out += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" fill=\"#ffffff\"/>\n";
}

// A time axis under a plot area from the first to the last epoch.
svg::PlotArea timeArea(const Derived& r, double top, double height) {
  // Only the position and the time range are filled in; a chart with a vertical scale sets y0 and
  // y1 itself.
  svg::PlotArea a;
  a.left = kLeft;
  a.top = top;
  a.width = kWide - kLeft - kRight;
  a.height = height;
  a.x0 = 0.0;
  // At least one second wide, so that a run with a single epoch, or one whose last tag is not
  // later than its first, still has a range to map.
  a.x1 = std::max(1.0, static_cast<double>(r.lastTag) - static_cast<double>(r.firstTag));
  return a;
}

// "UTC (2024-01-01)", or the two dates of a run across midnight.
std::string timeTitle(const Derived& r) {
  // The first ten characters are the date; the event strip takes the time of day from character 11
  // on.
  const std::string first = utcDate(r.firstTag).substr(0, 10), last = utcDate(r.lastTag).substr(0, 10);
  return "time, UTC (" + first + (last != first ? " .. " + last : std::string()) + ")";
}

// East over north of every fix about the centre, on equal scales.
std::string trackPlot(const ReportData& d, const Derived& r) {
  constexpr double kSide = 520.0, kTop = 56.0, kPlotLeft = 80.0;
  std::string out;
  open(out, "track", kPlotLeft + kSide + 40.0, kTop + kSide + 56.0, "Horizontal track");
  double extent = 0.0;
  for (std::size_t i = 0; i < d.epochs.size(); ++i)
    if (d.epochs[i].fix) extent = std::max({extent, std::fabs(r.enu[i][0]), std::fabs(r.enu[i][1])});
  // The range is at least half a metre either side, so that a single fix, or fixes that all
  // coincide, do not collapse it to nothing.
  double lo = -std::max(extent, 0.5), hi = std::max(extent, 0.5);
  const std::vector<svg::Tick> ticks = svg::niceTicks(lo, hi, 8);
  svg::PlotArea a;
  a.left = kPlotLeft;
  a.top = kTop;
  // A square area with the same range on both axes gives equal scales; the 95 % circle below
  // relies on this to be a true circle.
  a.width = a.height = kSide;
  a.x0 = a.y0 = lo;
  a.x1 = a.y1 = hi;
  const std::string about = d.info.hasReference ? "reference point" : "mean position";
  svg::axes(out, a, ticks, ticks, "east of the " + about + " (m)", "north of the " + about + " (m)");
  // One dot per occupied unit (a dot is four across): a day at 1 Hz stays a few thousand dots.
  out += "<g class=\"series\" fill=\"" + std::string(kFixColour) + "\" fill-opacity=\"0.55\">\n";
  std::set<std::pair<long, long>> drawn;
  for (std::size_t i = 0; i < d.epochs.size(); ++i) {
    if (!d.epochs[i].fix) continue;
    const double x = a.x(r.enu[i][0]), y = a.y(r.enu[i][1]);
    // The first fix in a unit square is drawn at its exact place and later ones there are dropped:
    // x of 100.2 and 100.4 with the same y both round to 100 and give one dot.
    if (!drawn.insert({std::lround(x), std::lround(y)}).second) continue;
    out += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.2\"/>\n";
  }
  out += "</g>\n";
  const double cx = a.x(0.0), cy = a.y(0.0);
  out += "<g class=\"centre\" stroke=\"#000000\" stroke-width=\"1.6\">"
         "<line x1=\"" + num(cx - 8) + "\" y1=\"" + num(cy) + "\" x2=\"" + num(cx + 8) + "\" y2=\"" + num(cy) + "\"/>"
         "<line x1=\"" + num(cx) + "\" y1=\"" + num(cy - 8) + "\" x2=\"" + num(cx) + "\" y2=\"" + num(cy + 8) +
         "\"/></g>\n";
  // Counts all the fixes, including those whose dots were dropped above as duplicates.
  std::vector<svg::LegendItem> items = {{kFixColour, "fix (" + std::to_string(r.fixes) + ")", true},
                                        {"#000000", "+ " + about}};
  if (r.fixes > 0) {
    // Metres become drawing units through the axis range: with an axis from -4 to 4 m, a p95 of 2
    // m gives 2 / 8 * 520 = 130 units.
    const double radius = r.horizontal.p95 / (hi - lo) * kSide;
    out += "<circle class=\"p95\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(radius) +
           "\" fill=\"none\" stroke=\"#e08a00\" stroke-width=\"1.4\" stroke-dasharray=\"5 3\"/>\n";
    items.push_back({"#e08a00", "95 % within " + fixed(r.horizontal.p95, 2) + " m", false, true});
  }
  svg::legend(out, kPlotLeft, 30.0, items);
  out += "</svg>\n";
  return out;
}

// East, north and up errors against the reference point over time.
std::string errorPlot(const ReportData& d, const Derived& r) {
  // The offsets are errors only when the centre is the reference point, so writeReport calls this
  // only when there is one.
  std::string out;
  open(out, "errors", kWide, 340.0, "Errors over time");
  Points east, north, up;
  // Starting both limits at 0 keeps the zero line in the range even when all the errors have one
  // sign.
  double lo = 0.0, hi = 0.0;
  for (std::size_t i = 0; i < d.epochs.size(); ++i) {
    // A skipped epoch leaves a hole in the times. At 1 s steps one missing fix makes a step of 2
    // s, above the 1.5 s limit, and the line breaks there.
    if (!d.epochs[i].fix) continue;
    const double t = secondsOf(d.epochs[i], r);
    east.emplace_back(t, r.enu[i][0]);
    north.emplace_back(t, r.enu[i][1]);
    up.emplace_back(t, r.enu[i][2]);
    lo = std::min({lo, r.enu[i][0], r.enu[i][1], r.enu[i][2]});
    hi = std::max({hi, r.enu[i][0], r.enu[i][1], r.enu[i][2]});
  }
  svg::PlotArea a = timeArea(r, 46.0, 240.0);
  const std::vector<svg::Tick> yTicks = svg::niceTicks(lo, hi, 6);
  a.y0 = lo;
  a.y1 = hi;
  svg::axes(out, a, svg::timeTicks(a.x0, a.x1, r.firstTag, 10), yTicks, timeTitle(r),
            "solution minus reference (m)");
  out += "<g class=\"series\">\n";
  svg::series(out, a, east, r.maxGap, kEastColour);
  svg::series(out, a, north, r.maxGap, kNorthColour);
  svg::series(out, a, up, r.maxGap, kUpColour);
  out += "</g>\n";
  svg::legend(out, kLeft, 28.0, {{kEastColour, "east"}, {kNorthColour, "north"}, {kUpColour, "up"}});
  out += "</svg>\n";
  return out;
}

// Satellites used (GPS, GLONASS, all) above, PDOP below, on one time axis.
std::string satellitePlot(const ReportData& d, const Derived& r) {
  std::string out;
  open(out, "satellites", kWide, 560.0, "Satellites used and PDOP");
  Points gps, glo, all, pdop;
  // Lower bounds for the tops of the two axes: few satellites or a small PDOP do not stretch the
  // scale below 4 satellites or a PDOP of 1.
  double most = 4.0, worst = 1.0;
  for (const ReportEpoch& e : d.epochs) {
    if (!e.fix) continue;
    const double t = secondsOf(e, r);
    gps.emplace_back(t, e.usedGps);
    glo.emplace_back(t, e.usedGlonass);
    all.emplace_back(t, e.usedGps + e.usedGlonass);
    pdop.emplace_back(t, e.pdop);
    most = std::max(most, static_cast<double>(e.usedGps + e.usedGlonass));
    worst = std::max(worst, e.pdop);
  }
  // The temporary area serves only for its x1, which does not depend on the top or height given as
  // 0. Both charts use these ticks, so their time axes line up.
  const std::vector<svg::Tick> xTicks = svg::timeTicks(0.0, timeArea(r, 0, 0).x1, r.firstTag, 10);
  svg::PlotArea top = timeArea(r, 46.0, 200.0);
  double lo = 0.0, hi = most;
  const std::vector<svg::Tick> countTicks = svg::niceTicks(lo, hi, 5);
  top.y0 = lo;
  top.y1 = hi;
  // The time axis has no title here; the lower chart carries it for both.
  svg::axes(out, top, xTicks, countTicks, "", "satellites used");
  out += "<g class=\"series\">\n";
  svg::series(out, top, gps, r.maxGap, kGpsColour);
  svg::series(out, top, glo, r.maxGap, kGlonassColour);
  // Drawn last, so it covers the line of one system wherever the other contributes no satellite
  // and the two counts coincide.
  svg::series(out, top, all, r.maxGap, kTotalColour, 1.8);
  out += "</g>\n";
  svg::legend(out, kLeft, 28.0, {{kGpsColour, "GPS"}, {kGlonassColour, "GLONASS"}, {kTotalColour, "all"}});

  // The upper area ends at 46 + 200 = 246, which leaves 74 units for its tick labels and for this
  // chart's legend at 302.
  svg::PlotArea bottom = timeArea(r, 320.0, 180.0);
  lo = 0.0;
  hi = worst;
  const std::vector<svg::Tick> pdopTicks = svg::niceTicks(lo, hi, 5);
  bottom.y0 = lo;
  bottom.y1 = hi;
  svg::axes(out, bottom, xTicks, pdopTicks, timeTitle(r), "PDOP");
  out += "<g class=\"series\">\n";
  svg::series(out, bottom, pdop, r.maxGap, kTotalColour);
  out += "</g>\n";
  std::string limit = d.info.maxPdop > 0.0 ? "PDOP of each fix (solutions above " + fixed(d.info.maxPdop, 1) +
                                                 " are refused: see the events below)"
                                           : "PDOP of each fix (no limit)";
  svg::legend(out, kLeft, 302.0, {{kTotalColour, limit}});
  out += "</svg>\n";
  return out;
}

// One row of the event strip: runs of consecutive epochs with the same event text.
struct EventRow {
  std::string name, colour;
  // The event of an epoch, "" for none; equal texts of consecutive epochs make one mark.
  std::string (*of)(const ReportEpoch&);
};

std::string raimAccepted(const ReportEpoch& e) { return e.raim == RaimVerdict::kAccepted ? "accepted" : ""; }
std::string raimExcluded(const ReportEpoch& e) {
  // The satellites are part of the text, so a change in the excluded set starts a new mark even
  // without a gap in time.
  return e.raim == RaimVerdict::kExcluded ? satelliteList(e.raimExcluded) + " excluded" : "";
}
std::string raimRefused(const ReportEpoch& e) { return e.raim == RaimVerdict::kRefused ? "refused" : ""; }
std::string implausible(const ReportEpoch& e) { return implausibleText(e.implausible); }
std::string pdopRefused(const ReportEpoch& e) {
  // The rounded PDOP is part of the text: refusals at 7.14 and 7.12 share a mark, while 7.1
  // followed by 7.3 makes two.
  return e.refused ? "PDOP " + fixed(e.pdop, 1) + " above the limit" : "";
}
std::string noFix(const ReportEpoch& e) {
  // Holds only when no other row explains the missing fix, so an epoch refused for its PDOP, by
  // RAIM or as implausible is not shown here as well.
  return !e.fix && !e.refused && e.raim != RaimVerdict::kRefused && e.implausible == Implausible::kNone ? "no solution"
                                                                                                       : "";
}

// Integrity monitoring's verdicts and the host's refusals on the time axis, one row each.
std::string eventPlot(const ReportData& d, const Derived& r) {
  // The order here is the order on the page. The note about a run without integrity checks is
  // placed over the second row and counts on the three RAIM rows coming first.
  static const EventRow kRows[] = {
      {"RAIM accepted", "#2a9d3a", raimAccepted},
      {"RAIM excluded", "#e08a00", raimExcluded},
      {"RAIM refused", "#d1342b", raimRefused},
      {"implausible", "#8e44ad", implausible},
      {"PDOP refused", "#707070", pdopRefused},
      {"no solution", "#b0b0b0", noFix},
  };
  constexpr double kRowHeight = 24.0, kTop = 20.0;
  constexpr double kLabelLeft = 120.0;  // the row names need more room than a y axis
  const double height = kTop + kRowHeight * static_cast<double>(std::size(kRows));
  std::string out;
  open(out, "raim", kWide, height + 56.0, "Integrity events");
  svg::PlotArea a = timeArea(r, kTop, height - kTop);
  // The width must shrink before the left edge moves, since it uses the old edge: 860 - (120 - 76)
  // = 816. The right edge stays at 936, as in the other time charts.
  a.width -= kLabelLeft - a.left;
  a.left = kLabelLeft;
  svg::axes(out, a, svg::timeTicks(a.x0, a.x1, r.firstTag, 10), {}, timeTitle(r), "");
  // Half an epoch step either side of an epoch (maxGap is one and a half steps), and never
  // thinner than two units, so that a lone epoch shows.
  const double half = r.maxGap / 3.0;
  // Counts the marks of all rows together, so that the group is written only when it would hold
  // something.
  std::size_t marks = 0;
  std::string rows;
  for (std::size_t k = 0; k < std::size(kRows); ++k) {
    const EventRow& row = kRows[k];
    const double y = kTop + kRowHeight * static_cast<double>(k);
    out += "<text x=\"" + num(a.left - 8) + "\" y=\"" + num(y + 16) +
           "\" font-size=\"12\" text-anchor=\"end\" fill=\"#202020\">" + escaped(row.name) + "</text>\n";
    std::size_t i = 0;
    // Each turn takes one run: i is its first epoch and j the first one after it. A run ends where
    // the text changes or the time step exceeds maxGap, so equal events on both sides of a gap
    // stay two marks.
    while (i < d.epochs.size()) {
      const std::string what = row.of(d.epochs[i]);
      std::size_t j = i + 1;
      while (j < d.epochs.size() && row.of(d.epochs[j]) == what &&
             static_cast<double>(d.epochs[j].tag) - static_cast<double>(d.epochs[j - 1].tag) <= r.maxGap)
        ++j;
      // Epochs without an event form runs too, with an empty text, and are passed over here.
      if (!what.empty()) {
        const double x0 = a.x(secondsOf(d.epochs[i], r) - half), x1 = a.x(secondsOf(d.epochs[j - 1], r) + half);
        // Clipped to the plot area: the mark of the first epoch would otherwise begin half a step
        // before the axis and run into the row names.
        const double left = std::max(a.left, x0), right = std::min(a.right(), std::max(x1, left + 2.0));
        // A run of one epoch shows a single time, a longer one its first and last.
        const std::string when = utcDate(d.epochs[i].tag).substr(11) +
                                 (j - 1 > i ? " .. " + utcDate(d.epochs[j - 1].tag).substr(11) : std::string());
        rows += "<rect x=\"" + num(left) + "\" y=\"" + num(y + 4) + "\" width=\"" + num(right - left) +
                "\" height=\"" + num(kRowHeight - 8) + "\" fill=\"" + row.colour + "\"><title>" +
                escaped(what + ", " + when + " UTC") + "</title></rect>\n";
        ++marks;
      }
      i = j;
    }
  }
  if (marks > 0) out += "<g class=\"series\">\n" + rows + "</g>\n";
  // Distinguishes a run that was never checked from one that was checked without findings; the
  // text is centred at 20 + 24 * 1.5 = 56, the middle of the second row.
  if (!r.raimRan)
    out += "<text class=\"note\" x=\"" + num(a.left + a.width / 2) + "\" y=\"" + num(kTop + kRowHeight * 1.5 + 4) +
           "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#505050\">No integrity check ran in this run: "
           "the RAIM rows stay empty.</text>\n";
  out += "</svg>\n";
  return out;
}

// Name and value are plain text and are escaped here, so a caller that escapes them first would
// show the entities on the page. The class is written as given.
void row(std::string& out, const std::string& name, const std::string& value, const char* cls = nullptr) {
  out += "<tr" + (cls != nullptr ? " class=\"" + std::string(cls) + "\"" : std::string()) + "><th>" + escaped(name) +
         "</th><td>" + escaped(value) + "</td></tr>\n";
}

std::string summaryTable(const ReportData& d, const Derived& r) {
  std::string out = "<table class=\"summary\" id=\"summary-table\">\n";
  const std::size_t n = d.epochs.size();
  row(out, "Recording", d.info.input);
  // The dates are added only when there are epochs; otherwise both tags are still 0 and would
  // print a meaningless span.
  row(out, "Epochs", std::to_string(n) + " of " + std::to_string(d.frames) + " frames" +
                         (n > 0 ? ", " + utcDate(r.firstTag) + " .. " + utcDate(r.lastTag) + " UTC" : std::string()));
  row(out, "Satellites", d.info.systems);
  row(out, "Corrections", d.info.corrections);
  row(out, "Fixes", std::to_string(r.fixes) + " (" + percent(r.fixes, n) + " of the epochs)");
  if (d.info.maxPdop > 0.0)
    row(out, "Refused for PDOP", std::to_string(r.refused) + " (PDOP above " + fixed(d.info.maxPdop, 1) + ")");
  if (r.raimRan)
    row(out, "Integrity (RAIM)", "accepted " + std::to_string(r.raim[1]) + ", a satellite excluded " +
                                     std::to_string(r.raim[2]) + ", refused " + std::to_string(r.raim[3]) +
                                     ", not checked " + std::to_string(r.raim[0]));
  else
    row(out, "Integrity (RAIM)", "no check ran");
  // Slot 0 is left out because it counts the epochs with no such reason.
  const std::size_t implausible = r.implausible[1] + r.implausible[2] + r.implausible[3] + r.implausible[4];
  if (implausible > 0)
    row(out, "Refused as implausible", std::to_string(implausible) + ": height " + std::to_string(r.implausible[1]) +
                                           ", time " + std::to_string(r.implausible[2]) + ", speed " +
                                           std::to_string(r.implausible[3]) + ", moved " +
                                           std::to_string(r.implausible[4]));
  if (r.fixes > 0)
    row(out, "Satellites used, PDOP", "mean " + fixed(r.meanUsed, 1) + " satellites, median PDOP " + fixed(r.medianPdop, 1));
  // The two branches show the same statistics under different names: error about a given
  // reference, spread about the mean of the fixes themselves.
  if (d.info.hasReference) {
    row(out, "Reference point", fixed(d.info.reference[0], 3) + ", " + fixed(d.info.reference[1], 3) + ", " +
                                    fixed(d.info.reference[2], 3) + " m ECEF (" + llhText(d.info.reference) + ")");
    if (r.fixes > 0) {
      row(out, "Horizontal error", spreadText(r.horizontal));
      row(out, "Vertical error |up|", spreadText(r.vertical));
    }
  } else if (r.fixes > 0) {
    row(out, "Mean position", llhText(r.centre) + " (no reference point: the track is drawn about it)");
    row(out, "Horizontal spread", spreadText(r.horizontal) + " from the mean");
    row(out, "Vertical spread |up|", spreadText(r.vertical) + " from the mean");
  }
  if (!d.problem.empty()) row(out, "Input problem", d.problem + " (the report holds the epochs before it)", "problem");
  out += "</table>\n";
  return out;
}

// The body is finished markup and is not escaped. The "-section" suffix keeps this id apart from
// that of the chart inside, which may use the same word.
void section(std::FILE* f, const char* id, const char* title, const std::string& body) {
  std::fprintf(f, "<section id=\"%s-section\">\n<h2>%s</h2>\n%s</section>\n", id, title, body.c_str());
}

// Only the caption is escaped; the SVG text must reach the page as markup.
std::string figure(const std::string& svgText, const std::string& caption) {
  return "<figure>\n" + svgText + "<figcaption>" + escaped(caption) + "</figcaption>\n</figure>\n";
}

}  // namespace

// Stores every epoch, but satellite directions only for a thinned set of fixes, so that the sky
// plot's data stay bounded in a long run.
void ReportCollector::add(const SolutionEpoch& e, unsigned tag) {
  ReportEpoch r;
  r.tag = tag;
  r.fix = e.fix;
  r.refused = e.refused;
  for (int k = 0; k < 3; ++k) r.ecef[k] = e.ecef[k];
  r.pdop = e.pdop;
  r.usedGps = e.usedGps;
  r.usedGlonass = e.usedGlonass;
  r.raim = e.raim;
  r.raimExcluded = e.raimExcluded;
  r.implausible = e.implausible;
  data_.epochs.push_back(std::move(r));
  // Counted before the early return, so epochs without a fix use up a number too and the stride is
  // measured in epochs, not in fixes.
  const std::size_t ordinal = ordinal_++;
  if (!e.fix || ordinal % data_.skyStride != 0) return;
  SkyStep s;
  s.index = ordinal;
  for (const TrackedSatellite& t : e.satellites) {
    s.satellites.push_back({t.system == kSysGps, t.number, t.azimuth, t.elevation, 0.0});
    (t.system == kSysGps ? s.gps : s.glonass)++;
  }
  data_.sky.push_back(std::move(s));
  // Doubling the stride keeps each stored index a multiple of it. With a stride of 1 and a fix in
  // every epoch, the step with index 2000 is the 2001st; the stride becomes 2, indices 0, 2, ..
  // 2000 remain (1001 steps), and 2002 is the next one stored.
  if (data_.sky.size() > kMaxSkySteps) {
    data_.skyStride *= 2;
    const std::size_t stride = data_.skyStride;
    std::erase_if(data_.sky, [stride](const SkyStep& k) { return k.index % stride != 0; });
  }
}

void writeReport(std::FILE* f, const ReportData& d) {
  const Derived r = derive(d);
  const std::string title = "qel report: " + d.info.input;
  // The style sheet goes in as an argument, not as part of the format, because it contains "%"
  // signs that printf would otherwise interpret.
  std::fprintf(f,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
               "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<h1>%s</h1>\n",
               escaped(title).c_str(), kStyle, escaped(title).c_str());
  std::string lead = d.epochs.empty() ? "No epoch in the recording."
                                      : utcDate(r.firstTag) + " .. " + utcDate(r.lastTag) + " UTC, " +
                                            std::to_string(d.epochs.size()) + " epochs, " + d.info.systems;
  std::fprintf(f, "<p class=\"lead\">%s</p>\n", escaped(lead).c_str());
  section(f, "summary", "Summary", summaryTable(d, r));
  // Without a fix there is no track, error or satellite chart, but the event strip further down is
  // still drawn, as it shows why the epochs gave none.
  if (d.epochs.empty() || r.fixes == 0) {
    std::fprintf(f, "<p class=\"note\">No epoch with a fix: there is nothing to draw.</p>\n");
  } else {
    const std::string about = d.info.hasReference ? "the reference point" : "the mean position";
    section(f, "track", "Horizontal track",
            figure(trackPlot(d, r), "Each fix east and north of " + about +
                                        " (equal scales); the dashed circle holds 95 % of the fixes."));
    if (d.info.hasReference)
      section(f, "errors", "Errors over time",
              figure(errorPlot(d, r), "East, north and up of each fix minus the reference point; lines break "
                                      "where epochs have no fix."));
    else
      section(f, "errors", "Errors over time",
              "<p class=\"note\">No reference point given (--ref X,Y,Z or --ref-llh LAT,LON,H): no errors to "
              "draw.</p>\n");
    section(f, "satellites", "Satellites used and PDOP",
            figure(satellitePlot(d, r), "Satellites in each fix by system, and the fix's position dilution of "
                                        "precision."));
  }
  // Needs epochs, not fixes: with none, the time axis would have no real start.
  if (!d.epochs.empty())
    section(f, "raim", "Integrity events",
            figure(eventPlot(d, r), "Per epoch: integrity monitoring's verdict (accepted, a satellite excluded, "
                                    "refused), solutions the host refused as implausible or for their PDOP, and "
                                    "epochs without a solution. Hover over a mark for its times."));
  if (!d.sky.empty()) {
    SkyPlotData plot;
    plot.title = "Tracked satellites";
    plot.subtitle = utcDate(r.firstTag) + " .. " + utcDate(r.lastTag) + " UTC" +
                    (d.skyStride > 1 ? ", one epoch in " + std::to_string(d.skyStride) : std::string());
    plot.standalone = false;
    plot.id = "sky";
    // A copy, because the indices are rewritten below and the report data are const.
    plot.steps = d.sky;
    // Turns epoch numbers into step numbers. At a stride of 4 the indices 0, 4, 12 become 0, 1, 3,
    // so neighbours differ by one and the missing step stays visible as a jump.
    for (SkyStep& s : plot.steps) s.index /= d.skyStride;
    // The tags are written by hand here because writeSkyPlot prints straight to the file, while
    // figure() and section() need the chart as a string.
    std::fprintf(f, "<section id=\"sky-section\">\n<h2>Sky plot</h2>\n<figure>\n");
    writeSkyPlot(f, plot);
    std::fprintf(f, "<figcaption>%s</figcaption>\n</figure>\n</section>\n",
                 escaped("Directions of the tracked satellites seen from each fix: north up, east right, the rim "
                         "the horizon, the centre the zenith.")
                     .c_str());
  }
  std::fprintf(f, "<footer>%s</footer>\n</body>\n</html>\n", escaped(d.info.program).c_str());
}

}  // namespace qeltool
