// The report of `qel report`: one run of the host's chain over a recording as a single HTML
// page a person opens in any browser, offline: no script, no style sheet or image to fetch,
// every chart an inline SVG element.
//
// The page holds the run's summary (what was used, epochs, fixes, satellites, PDOP, integrity
// verdicts and, with a reference point, the error statistics); the horizontal track (east and
// north of each fix about the reference point, or about the mean position without one); the
// east, north and up errors over time (with a reference point); the satellites used and the
// PDOP over time; the integrity events on the same time axis; and the sky plot of the tracked
// satellites as the solutions saw them.
//
// The markup is also well-formed XML (every element closed, attributes quoted, only the XML
// entities and numeric references), so that a test can parse it with any XML parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sky_plot.hpp"
#include "solution.hpp"

namespace qeltool {

// What the report keeps of one epoch.
struct ReportEpoch {
  unsigned tag = 0;           // library time tag (GLONASS time, s since 2000): the time axis
  bool fix = false;
  bool refused = false;       // refused for its PDOP (pdop, usedGps, usedGlonass set)
  double ecef[3] = {};        // m, WGS-84, when fix
  double pdop = 0.0;
  int usedGps = 0, usedGlonass = 0;
  RaimVerdict raim = RaimVerdict::kNotRun;
  std::vector<SatelliteKey> raimExcluded;
  Implausible implausible = Implausible::kNone;
};

struct ReportData {
  SolutionRunInfo info;               // program, input, systems, corrections, reference, PDOP limit
  std::size_t frames = 0;             // frames read
  std::size_t fixes = 0;  // epochs with a fix
  std::string problem;                // why the recording was not read to its end; "" when it was
  std::vector<ReportEpoch> epochs;    // in recording order
  // The sky plot's steps: the tracked satellites of every skyStride-th epoch with a fix (their
  // directions from its position), SkyStep::index the epoch's ordinal divided by skyStride.
  std::vector<SkyStep> sky;
  std::size_t skyStride = 1;
};

// Gathers a run epoch by epoch, keeping the sky plot's steps to at most a few thousand
// whatever the recording's length (every second epoch, then every fourth, ...).
class ReportCollector {
 public:
  explicit ReportCollector(ReportData& data) : data_(data) {}
  void add(const SolutionEpoch& e, unsigned tag);

 private:
  ReportData& data_;
  std::size_t ordinal_ = 0;
};

// Writes the whole page.
void writeReport(std::FILE* out, const ReportData& data);

}  // namespace qeltool
