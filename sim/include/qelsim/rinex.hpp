// A reader of the RINEX files the composer turns into recordings: RINEX 3.0x and 4.0x
// observation files (GPS 'G' and GLONASS 'R' satellites; other systems are read past), RINEX 4
// navigation files (GPS LNAV and GLONASS FDMA ephemerides, GPS LNAV ionosphere, time offsets;
// other records are read past), RINEX 3 navigation files (GPS and GLONASS records) and RINEX 2
// navigation files (GPS '.n', GLONASS '.g').
//
// Time scales, as RINEX defines them: observation epochs are in the file's time system (GPS for
// every file the composer takes: the receiver clock's reading of GPS time); GPS navigation
// records are in GPS time; GLONASS navigation records are in UTC(SU). Instants are kept as
// whole seconds since 1980-01-06 00:00 of their scale plus a fraction (geometry.hpp).
//
// Navigation records are turned into the composer's ephemeris types in the units of the
// library's tables: GLONASS km, km/s, km/s^2 become m, m/s, m/s^2; RINEX stores -tau_n as the
// clock bias, so tauN is its negative; the GPS SV accuracy in metres becomes the URA index
// (IS-GPS-200 20.3.3.3.1.3).
//
// Errors: a file that cannot be opened, or a line that cannot be read as its record says (a
// number that is no number, a missing field, a truncated record, an unknown version), throws
// std::runtime_error with "file:line: what". What a reader reads past without failing (a
// column of a type its caller does not use) it says in the messages it returns: the readers
// print nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qelsim/atmosphere.hpp"
#include "qelsim/geometry.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"

namespace qelsim {

// What a reader, or the composer, tells about its input beside the data: a note is something
// done that the user may want to know (a column read past, a value derived); a warning is input
// that could not be used as given (navigation data of another day, a system without any).
// The text names the file, and the line where one line is meant: "file[:line]: what".
struct RinexMessage {
  enum class Kind { note, warning };
  Kind kind = Kind::note;
  std::string text;
};

// ---------------------------------------------------------------------------------------------
// Observations.

// One satellite of an epoch: its values in the order of the header's observation types of its
// system; an empty value is a blank field. Beside each value its loss-of-lock indicator (bit 0:
// lock lost since the previous epoch, a possible cycle slip; 0 when blank).
struct RinexSatelliteObservations {
  char system = 'G';  // 'G' or 'R'
  int number = 0;     // PRN or slot
  std::vector<std::optional<double>> values;
  std::vector<std::uint8_t> lossOfLock = {};
};

struct RinexEpoch {
  Instant time;   // file time system (GPS), seconds since 1980-01-06
  int flag = 0;   // epoch flag: 0 OK, 1 power failure before, 2-5 events, 6 cycle slips
  std::size_t line = 0;  // of the epoch record in the file, from 1
  std::vector<RinexSatelliteObservations> satellites;  // GPS and GLONASS only, as in the file
};

struct RinexObservations {
  std::string path;
  double version = 0.0;
  std::string markerName;
  std::string receiverType;
  Vec3 approximatePosition;  // APPROX POSITION XYZ, m
  std::map<char, std::vector<std::string>> types;  // SYS / # / OBS TYPES of 'G' and 'R'
  std::map<int, int> glonassChannels;              // GLONASS SLOT / FRQ #: slot -> channel
  std::optional<Instant> firstObservation;         // TIME OF FIRST OBS
  std::string timeSystem = "GPS";                  // of TIME OF FIRST OBS; GPS when blank
  std::optional<double> interval;                  // INTERVAL, s
  std::vector<RinexEpoch> epochs;  // every epoch record, flags 2-6 included (without satellites)
  std::vector<RinexMessage> messages;  // notes: the observation types read past

  // Index of an observation type in a system's list, or -1.
  int typeIndex(char system, const std::string& type) const;
};

// Which observation types of a system ('G', 'R') a caller uses; the values of the others are
// read past (blank in RinexSatelliteObservations::values, whatever the file holds there), with
// one note per type and file.
using RinexTypeFilter = std::function<bool(char system, const std::string& type)>;

// Without a filter every type is read.
RinexObservations readRinexObservations(const std::string& path, const RinexTypeFilter& used = {});

// ---------------------------------------------------------------------------------------------
// Navigation.

struct RinexGpsRecord {
  GpsEphemeris eph;
  std::optional<std::int64_t> transmission;  // continuous GPS seconds; empty when not given
  double accuracy = 0.0;  // SV accuracy, m
  double fitHours = 0.0;  // fit interval, h (0 when not known)
  std::size_t line = 0;
};

struct RinexGloRecord {
  GloEphemeris eph;     // tbTime in continuous GLONASS seconds (UTC + 3 h), tb of that day
  Instant utc;          // the record's epoch, UTC seconds since 1980-01-06
  double frameTime = 0.0;  // message frame time tk as the file gives it, s
  std::size_t line = 0;
};

// GPS to UTC: IS-GPS-200 subframe 4 page 18 (GPUT or DELTA-UTC).
struct RinexGpsUtc {
  double a0 = 0.0, a1 = 0.0;  // s, s/s
  std::uint32_t tot = 0;      // s of week
  int wnt = 0;                // GPS week as the file gives it
};

struct RinexLeapSeconds {
  int deltaTls = 0;
  std::optional<int> deltaTlsf, wnLsf, dn;  // RINEX 3 only, when given
};

// RINEX 4 gives the ionosphere and the time offsets in records of their own through the day
// (where RINEX 2 and 3 have header lines): > ION G.. LNAV, Klobuchar parameters with the epoch
// of their transmission, GPS time.
struct RinexIonosphereRecord {
  Instant epoch;
  KlobucharParameters klobuchar;
  std::size_t line = 0;
};

// > STO: a time offset, code as the file gives it (GPUT GPS-UTC, GLUT GLONASS-UTC tau_C,
// GLGP GLONASS-GPS tau_GPS, ...), its reference epoch t_ot in the satellite's time scale, and
// offset = a0 + a1 (t - t_ot) + a2 (t - t_ot)^2.
struct RinexTimeOffsetRecord {
  std::string code;
  Instant epoch;
  double a0 = 0.0, a1 = 0.0, a2 = 0.0;  // s, s/s, s/s^2
  std::size_t line = 0;
};

struct RinexNavigation {
  std::vector<std::string> paths;
  std::optional<KlobucharParameters> klobuchar;  // GPSA + GPSB, or ION ALPHA + ION BETA
  std::optional<RinexGpsUtc> gpsUtc;             // GPUT, or DELTA-UTC
  std::optional<double> glonassUtc;              // GLUT a0 or CORR TO SYSTEM TIME: tau_C, s
  std::optional<double> glonassGps;              // GLGP a0: tau_GPS, s
  std::optional<RinexLeapSeconds> leapSeconds;
  std::vector<RinexGpsRecord> gps;
  std::vector<RinexGloRecord> glonass;
  std::vector<RinexIonosphereRecord> ionosphere;  // RINEX 4
  std::vector<RinexTimeOffsetRecord> timeOffsets;  // RINEX 4

  // Takes the values the headers did not give (klobuchar, gpsUtc, glonassUtc, glonassGps)
  // from the RINEX 4 records of epoch nearest to an instant (continuous GPS seconds; the
  // GLONASS offsets' epochs compared as they are, hours apart at most); GPS-UTC with tot and
  // the week of its epoch.
  void takeRecordsNear(std::int64_t gpsSeconds);
};

// One file; RINEX 2, 3 or 4 by its version line.
RinexNavigation readRinexNavigation(const std::string& path);
// Several files merged: records appended, header values taken from the first file giving them.
RinexNavigation readRinexNavigation(const std::vector<std::string>& paths);

// URA index of an SV accuracy in metres (IS-GPS-200 20.3.3.3.1.3: the smallest N whose upper
// bound holds it; 15 beyond 6144 m).
int uraIndexFromMetres(double metres);

}  // namespace qelsim
