// The output formats of `qel solve`: a writer per format turns each SolutionEpoch into text.
//
//   pos   a self-describing table in the manner of RTKLIB's solution files: '%' header lines
//         (program, input, systems, corrections, reference point, PDOP limit, the chain's
//         stages, column names with units), then one fixed-width line per epoch with a fix; a
//         refused solution (its PDOP, integrity monitoring, a plausibility check) has a '%' line
//         in the same columns, its position values '-'; with integrity monitoring three more
//         columns: its verdict, the excluded satellites, the refusal's cause
//   csv   a header row of unit-suffixed names, then one row per epoch with a fix (ISO 8601
//         UTC time; lat_deg/lon_deg so that spreadsheets and QGIS find the coordinates), and
//         one per refused solution with fix 0 and empty position cells; the same three
//         integrity cells with integrity monitoring
//   nmea  NMEA 0183 sentences per epoch: ZDA, RMC, GGA, GSA (one per system), GSV (per
//         system, only with a fix); a refused solution is an epoch without a fix (GGA quality
//         0); GGA and GSA carry HDOP and VDOP, GSA leaves excluded satellites out
//   json  one object per line in the manner of gpsd's reports: a run object, then TPV and SKY
//         per epoch; a refused solution is an epoch without a fix; TPV carries the integrity
//         verdict, the excluded satellites and the refusal's cause, SKY HDOP and VDOP
//
// Times are UTC, from the epoch's GPS seconds less its GPS-UTC leap seconds. No number is
// ever written as nan or inf: an epoch whose position is not finite counts as one without a
// fix, a velocity that is not finite as no velocity, any other value that is not finite as
// unknown.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "solution.hpp"

namespace qeltool {

enum class SolutionFormat { Pos, Csv, Nmea, Json };

// "pos", "csv", "nmea" or "json" (exactly, lower case). Returns false, out unchanged, for any
// other text.
bool parseSolutionFormat(std::string_view text, SolutionFormat& out);

// Writes one run of solutions to a stream. The writer only writes; whether anything was lost
// shows when the stream is flushed or closed (Output::close).
class SolutionWriter {
 public:
  virtual ~SolutionWriter() = default;
  virtual void header(const SolutionRunInfo& info) = 0;  // once, before the first epoch
  virtual void epoch(const SolutionEpoch& e) = 0;        // every epoch, with or without fix
  virtual void footer() {}                               // once at the end
};

// The text printf writes for v under fmt (one conversion of a double, such as "%.4f"); a value
// that rounds to zero has no sign ("0.000", not "-0.000").
std::string format(const char* fmt, double v);

// The writer of format f on out; out stays the caller's and must outlive the writer.
std::unique_ptr<SolutionWriter> makeSolutionWriter(SolutionFormat f, std::FILE* out);

}  // namespace qeltool
