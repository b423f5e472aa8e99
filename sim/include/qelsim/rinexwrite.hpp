// A writer of RINEX 3.04 observation files (GPS 'G' and GLONASS 'R' satellites), the inverse of
// the reader in rinex.hpp, and the frame observer that writes frames' observations with it:
// the 1 Hz observations a recording composed by composeFromRinex carries, as a RINEX twin of
// the recording for programs that read RINEX, or those a host read back from any recording.
// Beside it a writer of RINEX 3.04 mixed navigation files (GPS LNAV and GLONASS records), the
// inverse of the navigation reader.
//
// Layout, as RINEX 3.04 sets it out (section 5.1, Tables A1-A3): header lines of 60 columns and
// a 20-column label; epoch records "> yyyy mm dd hh mm ss.sssssss  flag count" in the file's time
// system (GPS); one line per satellite, its values F14.3 each followed by two blank columns (no
// loss-of-lock indicator or signal strength given), a blank field for a value not given, blanks
// at the end of a line left out.
//
// Errors: a file that cannot be created or written throws std::runtime_error naming it; a
// satellite of a system without observation types, a value list of another length than the
// types, or a value that F14.3 cannot hold throws std::invalid_argument naming the epoch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qelsim/geometry.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"

namespace qelsim {

struct RinexObservationHeader {
  std::string program = "qelsim";  // PGM / RUN BY / DATE
  std::string runBy;
  std::string date;                // of the file's creation, "yyyymmdd hhmmss UTC"; may be empty
  std::vector<std::string> comments;
  std::string markerName;
  std::string receiverType;
  Vec3 approximatePosition;        // APPROX POSITION XYZ, m (0 0 0: not known)
  // SYS / # / OBS TYPES of 'G' and 'R' (written in that order); a system without types is
  // left out of the header and may not appear in an epoch.
  std::map<char, std::vector<std::string>> types;
  std::map<int, int> glonassChannels;   // GLONASS SLOT / FRQ #: slot -> channel
  std::int64_t firstGps = 0;            // TIME OF FIRST OBS, continuous GPS seconds
  std::optional<std::int64_t> lastGps;  // TIME OF LAST OBS
  std::optional<double> interval;       // INTERVAL, s
};

class RinexObservationWriter {
 public:
  // Creates (or truncates) the file and writes the header.
  RinexObservationWriter(const std::string& path, const RinexObservationHeader& header);
  ~RinexObservationWriter();  // closes the file if close() was not called, without throwing
  RinexObservationWriter(const RinexObservationWriter&) = delete;
  RinexObservationWriter& operator=(const RinexObservationWriter&) = delete;

  // One epoch record with flag 0 at a whole GPS second, its satellites in the order given.
  // Each satellite's values are in the order of its system's types.
  void epoch(std::int64_t gpsSeconds, const std::vector<RinexSatelliteObservations>& satellites);

  // Flushes and closes the file; throws when something could not be written.
  void close();

  const std::string& path() const { return path_; }

 private:
  void put(const std::string& text);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::map<char, std::size_t> typeCounts_;
  std::string buffer_;
};

// The observer that writes every composed frame as an epoch of a RINEX 3.04 file: for each
// system the composition selects and each signal slot it has a code for, the four types of that
// code (C, L, D, S of its band and attribute: C1C L1C D1C S1C, C2W L2W D2W S2W, ...) in slot
// order; a zero phase, Doppler or C/N0 (not carried by the frame) is written blank. The header
// takes the layout's marker name, receiver type and receiver position (the one the composition
// masked with: the observation header's approximate position unless one was given), the
// GLONASS channels, TIME OF FIRST OBS and TIME OF LAST OBS of the first and last frames and
// the layout's INTERVAL. The file is created by begin(). Every error, a value F14.3 cannot hold
// included, throws std::runtime_error naming the file (and the epoch).
class RinexFrameWriter final : public FrameObserver {
 public:
  // program and date go to PGM / RUN BY / DATE, comments to COMMENT lines.
  RinexFrameWriter(std::string path, std::string program, std::string date, std::vector<std::string> comments = {});
  void begin(const CompositionLayout& layout) override;
  void frame(const FrameObservations& frame) override;
  // Closes the file (after the last frame); throws when something could not be written.
  void close();
  bool opened() const { return writer_.has_value(); }  // begin() created the file
  std::size_t epochs() const { return epochs_; }

 private:
  std::string path_, program_, date_;
  std::vector<std::string> comments_;
  std::optional<RinexObservationWriter> writer_;
  std::map<char, std::array<std::string, 4>> codes_;
  std::size_t epochs_ = 0;
  std::vector<RinexSatelliteObservations> row_;
};

// ---------------------------------------------------------------------------------------------
// Navigation.

struct RinexNavigationHeader {
  std::string program = "qelsim";  // PGM / RUN BY / DATE
  std::string runBy;
  std::string date;                // of the file's creation, "yyyymmdd hhmmss UTC"; may be empty
  std::vector<std::string> comments;
};

// Writes nav as a RINEX 3.04 mixed navigation file ("N: GNSS NAV DATA", "M: Mixed"), creating
// or truncating it. Header: IONOSPHERIC CORR GPSA and GPSB of nav.klobuchar, TIME SYSTEM CORR
// GPUT of nav.gpsUtc (its week as given: RINEX 3.04 wants the continuous week), GLUT of
// nav.glonassUtc (a0 = tau_C) and GLGP of nav.glonassGps (a0 = tau_GPS), LEAP SECONDS of
// nav.leapSeconds; each only when given. Then the GPS records and the GLONASS records in the
// order given, as RINEX 3.04 lays them out (Tables A6, A10), values D19.12:
//   GPS: the epoch toc (GPS time), the week of toe, the SV accuracy in metres as the record
//   gives it, IODC, health, the codes on L2 and the L2 P data flag, the transmission time in
//   seconds of the week of toe (0.9999e9 when not known) and the fit interval in hours;
//   GLONASS: the epoch tb in UTC (eph.tbTime - 3 h; RinexGloRecord::utc is not consulted),
//   -tau_n, gamma_n, the message frame time as the record gives it (seconds of the UTC
//   week), position, velocity and lunisolar acceleration in km, km/s, km/s^2, health Bn, the
//   frequency channel and the age E_n.
// The navigation reader of rinex.hpp reads the file back to the same values (to the 12 digits
// of D19.12). Errors: a file that cannot be created or written throws std::runtime_error
// naming it; a satellite number outside 1..99 or a value D19.12 cannot hold (not finite)
// throws std::invalid_argument naming the record.
void writeRinexNavigation(const std::string& path, const RinexNavigation& nav, const RinexNavigationHeader& header);

}  // namespace qelsim
