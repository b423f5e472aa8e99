// The polar sky plot of `qel sky`: satellite tracks over a span as an SVG 1.1 document.
//
// Azimuth clockwise from north (north up, east right, as a sky seen from below would be drawn
// on a map), elevation as the distance from the rim: the rim is the horizon, the centre the
// zenith, linear in elevation. GPS and GLONASS in two colours; each pass of a satellite is one
// track, opened by a small ring and closed by a dot with the satellite's name (G05, R12).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qeltool {

// One satellite seen at one step.
struct SkyPoint {
  bool gps = true;       // else GLONASS
  int number = 0;        // PRN or slot
  double azimuth = 0.0;  // degrees, clockwise from north
  double elevation = 0.0;  // degrees
  double doppler = 0.0;  // Hz
};

struct SkyStep {
  std::size_t index = 0;  // from 0 at the start
  std::vector<SkyPoint> satellites;
  int gps = 0, glonass = 0;  // counts of satellites
};

struct SkyPlotData {
  std::string title, subtitle;
  double mask = 0.0;        // degrees: a dotted ring when above 0
  double stepSeconds = 0.0;
  std::string startText, endText;  // "10:05": the ends of the count chart's time axis
  bool withPlan = false;    // a chart of the visible counts per step below the sky plot
  std::vector<SkyStep> steps;
  // true: an SVG 1.1 document of its own (XML declaration, namespace); false: an <svg> element
  // with this id for an HTML page, whose parser gives it the SVG namespace.
  bool standalone = true;
  std::string id;
};

// "G05", "R12".
std::string satelliteName(bool gps, int number);

void writeSkyPlot(std::FILE* out, const SkyPlotData& data);

}  // namespace qeltool
