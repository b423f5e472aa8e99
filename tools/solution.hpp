// One epoch of `qel solve` as the output formats see it: the library's solution tables turned
// into plain values (WGS-84, UTC), and the satellites the receiver tracked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeltool {

// Satellite systems of a solution, as the library's sys field counts them.
enum SolutionSystem : int { kSysGlonass = 0, kSysGps = 1, kSysBoth = 10 };

// A satellite named by its system and number.
struct SatelliteKey {
  int system = kSysGps;      // kSysGps or kSysGlonass
  int number = 0;            // GPS PRN 1..32, GLONASS slot 1..24
};

// What integrity monitoring said of an epoch's solution.
enum class RaimVerdict : int {
  kNotRun = 0,    // no integrity check ran (or there was no solution to check)
  kAccepted = 1,  // the solution passed with every satellite
  kExcluded = 2,  // the solution passed after excluding the satellites of raimExcluded
  kRefused = 3,   // the check failed and no subset passed: the epoch has no fix
};

// Why the host refused an epoch's solution as implausible (fix is false then).
enum class Implausible : int {
  kNone = 0,
  kHeight = 1,    // height outside -500 m .. 100 km of the ellipsoid
  kTime = 2,      // the time tag did not advance
  kSpeed = 3,     // faster than the run's speed limit
  kMoved = 4,     // a static run's solution away from the average: the receiver moved
};

// A satellite of the epoch's coordinate list.
struct TrackedSatellite {
  int system = kSysGps;      // kSysGps or kSysGlonass
  int number = 0;            // GPS PRN 1..32, GLONASS slot 1..24
  double elevation = 0.0;    // degrees, from the solution's position
  double azimuth = 0.0;      // degrees 0..360, from north through east
  double snr = 0.0;          // dB-Hz of the first signal, 0 when unknown
  bool used = false;         // takes part in the position solution
};

struct SolutionEpoch {
  // Time of the epoch: continuous GPS seconds since 1980-01-06 00:00:00 (whole seconds, the
  // receiver's frames are on whole seconds) and GPS - UTC in force.
  std::int64_t gpsSeconds = 0;
  int leapSeconds = 18;

  bool fix = false;          // a position of this epoch; every field below is valid only then
  // The solver gave a position, but it was refused: its PDOP is above the run's limit
  // (Pipeline's maxPdop), integrity monitoring refused it (raim is kRefused) or it is
  // implausible (implausible says why). fix is false, and of the fields below only system,
  // pdop, usedGps and usedGlonass are set, to those of the refused solution, with raim,
  // raimExcluded and implausible, so that an output can say why there is no fix.
  bool refused = false;
  int system = kSysBoth;     // satellites used: kSysGps, kSysGlonass or kSysBoth
  double ecef[3] = {};       // m, WGS-84 (PZ-90 solutions converted)
  double latitude = 0.0;     // degrees, WGS-84, north positive
  double longitude = 0.0;    // degrees, east positive, -180..180
  double height = 0.0;       // m above the ellipsoid
  double clockOffset = 0.0;  // s, receiver clock against the time scale of the satellites used
  double gpsOffset = 0.0;    // s, combined solutions: additional offset of the GPS ranges
  double pdop = 0.0;         // position dilution of precision (0.1 steps)
  int usedGps = 0;
  int usedGlonass = 0;

  double hdop = 0.0;         // horizontal and vertical dilution of precision, from the used
  double vdop = 0.0;         // satellites' geometry at the position (0 when not computed)

  RaimVerdict raim = RaimVerdict::kNotRun;
  std::vector<SatelliteKey> raimExcluded;   // satellites integrity monitoring excluded
  Implausible implausible = Implausible::kNone;

  bool velocity = false;     // the velocity below belongs to this epoch's position
  double velocityEcef[3] = {};  // m/s, Earth-fixed
  double velocityEnu[3] = {};   // m/s, east, north, up at the position
  double clockDrift = 0.0;   // s/s

  std::vector<TrackedSatellite> satellites;  // the epoch's coordinate list, list order
  // GPS satellites of the list that go without the ionospheric correction: all of them while
  // no satellite of the list has delivered subframe 4 page 18 (every 12.5 minutes, from all
  // satellites at once) and the host gave no coefficients of its own; else none.
  int gpsWithoutIonosphere = 0;
  bool ionosphereSeeded = false;  // GPS corrected with the host's coefficients (solve --iono)

  // Error against a known point (solve --ref), when one is given and there is a fix.
  bool hasError = false;
  double errorEnu[3] = {};   // m, east, north, up of the solution minus the reference
};

// What a format's header says about the run.
struct SolutionRunInfo {
  std::string program;       // "qel solve <version>"
  std::string input;         // the recording's name as given
  std::string systems;       // "GPS", "GLONASS" or "GPS+GLONASS"
  std::string corrections;   // e.g. "broadcast ionosphere (GPS), Saastamoinen troposphere, ..."
  bool hasReference = false;
  double reference[3] = {};  // m, WGS-84 ECEF of --ref
  double maxPdop = 30.0;     // solutions with a PDOP above are refused; 0: no limit
  std::string stages;        // the chain's stages that ran, e.g. "converter, coordinates, solver, raim"
  bool raim = false;         // integrity monitoring ran: pos and csv carry its verdict columns
};

}  // namespace qeltool
