// A deterministic synthetic scenario: a static receiver tracking the GPS and GLONASS
// constellations of orbit_gps.hpp and orbit_glo.hpp, turned into observations and 0x0C frames.
//
// Time scales. The receiver's clock keeps GPS time plus its offset dtr; epoch k is the instant
// its clock reads T_k = start + k s (GPS time). The receiver samples at the true GPS time
// T_k - dtr. GLONASS time is taken as UTC + 3 h exactly, i.e. GPS time - (GPS - UTC) + 10800 s
// (the broadcast GPS-GLONASS offset tauGPS and tauC are 0), so one receiver clock serves both
// systems. The frame's receiver time is T_k in GLONASS time (time.hpp).
//
// Observation model, per satellite and signal of frequency f (wavelength lambda):
//   geometric range rho: the satellite's position at the transmission instant t_r - tau,
//     turned by the Earth's rotation over tau into the frame of reception (Sagnac), minus the
//     receiver position; tau = rho / c solved by iteration (light time);
//   pseudorange  P = rho + c (dtr - dts_f) + T + I_f + noise
//   phase        L = (rho + c (dtr - dts_f) + T - I_f) / lambda + N + noise, cycles; grows with
//                the range, as RINEX phase does
//   Doppler      D = -dL/dt (of the noise-free phase, a central difference over +-0.5 s)
//                + noise, Hz; a satellite coming closer has a positive Doppler
// with dts_f the satellite clock offset of that signal (GPS: the broadcast clock with the
// relativistic term, minus tgd on L1 and gamma * tgd on L2; GLONASS: -tauN + gammaN (t - tb)),
// T the Saastamoinen troposphere (atmosphere.hpp), I_f the Klobuchar L1 delay scaled by
// (1575.42 MHz / f)^2, N an integer fixed per satellite and signal, and Gaussian noise drawn
// from noise.hpp by (seed, epoch, satellite, signal, kind), rounded to 1 mm, 0.001 cycle and
// 0.001 Hz. Satellite positions and clocks are those of the broadcast ephemeris in effect at
// T_k (orbit_gps.hpp, orbit_glo.hpp), for the whole epoch including the Doppler's difference.
//
// Frames: one block per satellite above the elevation mask, at most `channels` of them (the
// highest when more are in view), GPS by PRN, then GLONASS by slot; signal 0 (L1 C/A) and
// signal 1 (L2, P code for GPS, C/A for GLONASS) with pseudorange, Doppler, phase and an
// amplitude 10^(C/N0 / 20) of C/N0 = 35 + 15 sin(elevation) dB-Hz on L1 and 3 dB less on L2;
// elevation in tenths of a degree, azimuth as whole degrees 0..359 in the unscaled azimuth
// field; the header carries the meteorology at the antenna (the sea-level values carried to its
// height, meteoAtHeight) and GPS - UTC. The navigation payloads
// are left to a PayloadProvider.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qelsim/atmosphere.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/geometry.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"
#include "qelsim/time.hpp"

namespace qelsim {

struct SatelliteId {
  System system = System::Gps;
  int number = 0;  // GPS PRN or GLONASS slot
  auto operator<=>(const SatelliteId&) const = default;
};

struct ScenarioConfig {
  CalendarTime startUtc{2023, 6, 14, 10, 5, 0};  // first epoch, UTC
  std::int64_t durationSeconds = 900;            // epochs at 1 Hz
  int gpsMinusUtc = 18;                          // s, leap seconds in force
  Geodetic receiver{48.0, 11.0, 550.0};          // static antenna, WGS-84
  double clockBias = 300e-9;    // receiver clock offset at the first epoch, s
  double clockDrift = 1e-8;     // its rate, s/s
  double elevationMask = 10.0;  // degrees, >= 0
  std::size_t channels = 24;    // satellites per frame at most
  bool gps = true;
  bool glonass = true;
  bool ionosphere = true;
  bool troposphere = true;
  double pseudorangeSigma = 0.4;  // m; 0 for no noise
  double phaseSigma = 0.005;      // cycles
  double dopplerSigma = 0.02;     // Hz
  std::uint64_t seed = 20230614;  // noise and phase ambiguities
  SurfaceMeteo meteo;             // sea level, for the troposphere and the frame header
};

// One signal of one satellite at one epoch.
struct SignalObservation {
  double frequency = 0.0;    // Hz
  double pseudorange = 0.0;  // m
  double doppler = 0.0;      // Hz
  double phase = 0.0;        // cycles
  double satelliteClock = 0.0;  // s, dts_f of this signal (group delay included)
  double ionosphere = 0.0;   // m, group delay on this frequency
  double ambiguity = 0.0;    // cycles, the integer N
  double cn0 = 0.0;          // dB-Hz
  std::uint16_t amplitude = 0;
};

// One satellite at one epoch, with the truth behind its observations.
struct SatelliteObservation {
  SatelliteId id;
  int channel = 0;            // GLONASS frequency channel, 0 for GPS
  double elevation = 0.0;     // degrees
  double azimuth = 0.0;       // degrees
  Instant transmitTime;       // in the satellite's system time (GPS or GLONASS)
  SatelliteState state;       // at transmission, ECEF of the transmission instant
  double range = 0.0;         // m, geometric, Earth rotation over the light time included
  double troposphere = 0.0;   // m
  std::array<SignalObservation, 2> signals;
};

struct Epoch {
  std::int64_t index = 0;
  std::int64_t gpsSeconds = 0;     // T_k: the receiver clock's reading, continuous GPS seconds
  std::uint32_t receiverTime = 0;  // the frame's receiver time
  double clockBias = 0.0;          // dtr, s
  double clockDrift = 0.0;         // s/s
  std::size_t aboveMask = 0;       // satellites above the mask before the channel limit
  std::vector<SatelliteObservation> satellites;  // as in the frame
};

// Broadcast parameters that are the same for every satellite.
struct GpsUtcParameters {  // subframe 4 page 18, units of tblTimePrmGps_t
  double a0 = 0.0;          // s
  double a1 = 0.0;          // s/s
  std::uint32_t tot = 0;    // s of week
  int wnt = 0;              // full week of tot
  int dtLs = 18;            // s
  int wnLsf = 1929;         // full week of the last leap second (end of 2016-12-31)
  int dn = 7;               // its day of the week, 1 = Sunday
  int dtLsf = 18;           // s
};
struct GloTimeParameters {  // string 5 and the almanac's time data, units of tblTmPrmGlo_t
  double tauC = 0.0;        // s, GLONASS time to UTC(SU) correction
  double tauGps = 0.0;      // s, fractional GPS - GLONASS difference
  int na = 0;               // day of the almanac within the four-year interval
  int n4 = 0;
  double b1 = 0.0, b2 = 0.0;
  int kp = 0;
};

class Scenario;

// What a payload provider is asked for: the navigation data of one block.
struct PayloadRequest {
  const Scenario& scenario;
  const SatelliteObservation& satellite;
  std::int64_t epochIndex;
  std::uint32_t receiverTime;   // of the frame
  std::uint32_t timeTag;        // the library's time tag of the frame
  std::int64_t gpsSeconds;      // T_k, continuous GPS seconds
  const GpsEphemeris* gps;      // ephemeris in effect for a GPS satellite, else null
  const GloEphemeris* glonass;  // ephemeris in effect for a GLONASS satellite, else null
};

// Fills a block's navigation payload (gpsSubframe / glonassString, parityStatus, status
// bytes...) after the scenario has written its observations. Called once per block, in block
// order, for every frame() call.
using PayloadProvider = std::function<void(const PayloadRequest&, Block&)>;

class Scenario {
 public:
  // Throws std::invalid_argument for an unusable configuration (no system, negative mask,
  // non-positive duration, no channel).
  explicit Scenario(const ScenarioConfig& config);

  const ScenarioConfig& config() const { return config_; }
  std::int64_t epochCount() const { return config_.durationSeconds; }

  // Broadcast data: every GPS set and GLONASS ephemeris in effect at some epoch, by time, then
  // satellite; almanacs for the start.
  const std::vector<GpsEphemeris>& gps() const { return gpsEphemerides_; }
  const std::vector<GloEphemeris>& glonass() const { return gloEphemerides_; }
  const std::vector<GpsAlmanac>& gpsAlmanac() const { return gpsAlmanac_; }
  const std::vector<GloAlmanac>& glonassAlmanac() const { return gloAlmanac_; }
  const KlobucharParameters& klobuchar() const { return klobuchar_; }
  const GpsUtcParameters& gpsUtc() const { return gpsUtc_; }
  const GloTimeParameters& glonassTime() const { return gloTime_; }
  // The set in effect at an instant (continuous GPS / GLONASS seconds); throws std::out_of_range
  // outside the scenario's span.
  const GpsEphemeris& gpsEphemerisAt(int prn, std::int64_t gpsSeconds) const;
  const GloEphemeris& glonassEphemerisAt(int slot, std::int64_t glonassSeconds) const;

  // Truth.
  const Vec3& receiverEcef() const { return receiverEcef_; }
  const Geodetic& receiverGeodetic() const { return config_.receiver; }
  std::int64_t gpsSecondsOfEpoch(std::int64_t index) const { return startGps_ + index; }
  double receiverClockBias(std::int64_t index) const;
  // A satellite's state from its ephemeris in effect at T (continuous GPS seconds of the
  // receiver's epoch), at an instant given in GPS time (converted to GLONASS time for GLONASS).
  SatelliteState satelliteState(const SatelliteId& id, std::int64_t epochGpsSeconds,
                                const Instant& gpsTime) const;

  // Epoch index in 0 .. epochCount() - 1, else std::out_of_range.
  Epoch observe(std::int64_t index) const;
  Frame frame(std::int64_t index) const;
  Frame frame(const Epoch& epoch) const;

  void setPayloadProvider(PayloadProvider provider) { payload_ = std::move(provider); }

  // One line: location, start, duration, constellations.
  std::string describe() const;

 private:
  struct Source;
  Source sourceOf(const SatelliteId& id, std::int64_t epochGpsSeconds) const;
  bool solve(const Source& src, std::int64_t epochGpsSeconds, double offset,
             SatelliteObservation& out) const;

  ScenarioConfig config_;
  Vec3 receiverEcef_;
  std::int64_t startGps_ = 0;
  GpsConstellation gpsConstellation_;
  GloConstellation gloConstellation_;
  std::vector<GpsEphemeris> gpsEphemerides_;
  std::vector<GloEphemeris> gloEphemerides_;
  std::vector<GpsAlmanac> gpsAlmanac_;
  std::vector<GloAlmanac> gloAlmanac_;
  KlobucharParameters klobuchar_;
  GpsUtcParameters gpsUtc_;
  GloTimeParameters gloTime_;
  PayloadProvider payload_;
};

}  // namespace qelsim
