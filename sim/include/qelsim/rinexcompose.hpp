// Real RINEX observations turned into a 1 Hz recording of 0x0C frames.
//
// One frame per whole GPS second from the first to the last usable observation epoch (flags 0
// and 1; both ends rounded to whole seconds). Each second takes the epoch nearest to it (ties:
// the earlier). When that epoch lies on the second (|offset| < 1 ms) the frame carries its
// values as they are; otherwise each signal is carried from the epoch t0 to the second t with
// its own Doppler D (RINEX sign: positive when the satellite approaches), wavelength lambda:
//   P(t) = P(t0) - lambda D (t - t0),   L(t) = L(t0) - D (t - t0),   D(t) = D(t0);
// a signal without a Doppler is then left out, a blank phase stays 0.
//
// Signal slots by what the code is: GPS C1C -> 0, C2L/C2S/C2X -> 1, C1W/C1P -> 2, C2W/C2P -> 3;
// GLONASS C1C -> 0, C2C -> 1, C1P -> 2, C2P -> 3; of two codes for one slot the first listed in
// the header is taken. A satellite without a C1C pseudorange is left out. Signals 1 and 3 carry
// their pseudorange as the difference to signal 0 / 2; a signal 3 without signal 2 (GPS C2W
// without C1W, as most geodetic files have it) gets its full pseudorange in sub-block 7, which
// the receiver's reader takes over the difference. C/N0 (S) becomes the amplitude
// 10^(C/N0 / 20), as in the synthetic scenario. GPS blocks carry no sub-block 10 (byte 1 is 0, so
// GPS PRN n and GLONASS slot n on channel 0 differ only in the system bit) unless
// RinexComposeOptions::gpsKeyExtension gives the key byte it carries.
//
// Frame headers carry the meteorological values of the standard atmosphere at the receiver's
// height (atmosphere.hpp meteoAtHeight of 15 C, 1013.25 hPa, 50 %: at 1650 m 4.3 C, 830.1 hPa),
// clamped to what a frame carries, or the option's; the receiver's troposphere model takes
// them as the values at its antenna.
//
// Satellite directions come from the broadcast ephemeris in effect at the second and the
// receiver position (the option, else the header's APPROX POSITION, else, when that is empty,
// a coarse single-point fix of the first epoch from GPS pseudoranges); a satellite below the
// mask or without a usable ephemeris (GPS: toe within 4 h; GLONASS: tb within 30 min) is left
// out, and so is a GLONASS satellite whose frequency channel neither the header's GLONASS
// SLOT / FRQ # nor a navigation record gives.
//
// Navigation data: each block carries what its satellite was sending at the second, on the
// receiver's delivery schedule (navtiming.hpp, glonavha.hpp), encoded from the record the
// satellite was transmitting when the subframe's or string's frame began: GPS, the record of
// the latest transmission time not after that instant (toe - 2 h when the file gives none);
// GLONASS, the record of the latest tb with tb - 15 min not after it. GPS subframes 4 and 5
// carry almanacs made from the ephemerides (Keplerian elements at a toa, health from the
// ephemeris) and the file's ionosphere and UTC parameters; GLONASS strings carry almanacs made
// from the state vectors (osculating elements at tb, secular J2 rates), tau_C and tau_GPS from
// the header when given, N4 and N^A of the first frame's day.
//
// An observer (RinexComposeOptions::observer) is told the composition's layout before the
// first frame and then each frame's observations as its fields give them back, so that a host
// can write them elsewhere (rinexwrite.hpp: a RINEX twin of the recording) without keeping a
// day of them; the recording's bytes are the same with or without one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qelsim/atmosphere.hpp"
#include "qelsim/geometry.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"

namespace qelsim {

// The observations one frame carries, as its fields give them back (after their rounding), for
// a host that writes them out again (rinexwrite.hpp writes them as RINEX).
struct FrameSignal {
  double pseudorange = 0.0;  // m
  double phase = 0.0;        // cycles; 0 when the frame carries none
  double doppler = 0.0;      // Hz, RINEX sign
  double cn0 = 0.0;          // dB-Hz, 20 log10 of the frame's amplitude; 0 when the amplitude is 0
};

struct FrameSatellite {
  char system = 'G';  // 'G' or 'R'
  int number = 0;     // PRN or slot
  int channel = 0;    // GLONASS frequency channel; 0 for GPS
  std::array<std::optional<FrameSignal>, 4> signals;  // by signal slot (frame.hpp kSig*)
};

struct FrameObservations {
  std::int64_t gpsSeconds = 0;             // the frame's instant, continuous GPS seconds
  std::vector<FrameSatellite> satellites;  // in the frame's block order
};

// What a composition is known to hold before its first frame.
struct CompositionLayout {
  std::int64_t firstGps = 0, lastGps = 0;  // instants of the first and last frame
  std::string markerName, receiverType;    // from the observation header
  Vec3 receiverPosition;                   // ComposedRecording::receiverPosition
  int leapSeconds = 18;
  // Per selected system ('G', 'R'), the RINEX pseudorange code of each signal slot ("C1C",
  // "C2W", ...); empty for a slot no satellite can carry.
  std::map<char, std::array<std::string, 4>> codes;
  // Every GLONASS slot a frame can carry, with its frequency channel.
  std::map<int, int> glonassChannels;
  std::optional<double> interval = 1.0;  // s between frames; empty when not regular
};

// Told of each frame's observations while composing (RinexComposeOptions::observer), so that a
// host can write them out as they come rather than keep a whole day of them.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void begin(const CompositionLayout& layout) = 0;  // once, before the first frame
  virtual void frame(const FrameObservations& frame) = 0;   // every frame, in order
};

struct RinexComposeOptions {
  std::string observationFile;
  std::vector<std::string> navigationFiles;   // one or more (RINEX 3/4 mixed, or RINEX 2 .n + .g)
  double elevationMask = 10.0;                // degrees; satellites below are left out
  std::optional<Vec3> position;               // receiver ECEF for the mask; default header
  bool gps = true, glonass = true;
  bool l1Only = false;                        // leave out every L2 signal
  std::optional<int> leapSeconds;             // GPS-UTC; default navigation header, else a table
  // Frame header meteorology; by default the standard atmosphere at the receiver's height (see
  // the top), clamped to what a frame carries. Given values outside it are refused.
  std::optional<SurfaceMeteo> meteo;
  std::optional<std::int64_t> startGps, endGps;  // continuous GPS seconds, inclusive
  std::size_t channels = 24;                  // satellites per frame at most (highest kept)
  std::optional<std::uint8_t> gpsKeyExtension;  // GPS blocks carry sub-block 10 with this key byte
  FrameObserver* observer = nullptr;          // none by default; not owned
};

struct ComposedEpoch {
  std::int64_t gpsSeconds = 0;   // the frame's instant, continuous GPS seconds since 1980-01-06
  bool real = false;             // observations of a real RINEX epoch at this second
  double sourceOffset = 0.0;     // s, frame instant minus the RINEX epoch its observations come from
  std::size_t gps = 0, glonass = 0;  // satellites in the frame
};

struct ComposedRecording {
  RecordingWriter recording;
  std::vector<ComposedEpoch> epochs;  // one per frame, in order
  int leapSeconds = 18;
  Vec3 approximatePosition;      // from the observation header
  Vec3 receiverPosition;         // the one the elevations were computed from
  SurfaceMeteo meteo;            // what every frame's header carries (before its rounding to tenths)
  std::string description;       // one line: station/file, span, systems, counts, meteorology
  // What the readers and the composer tell about the input (rinex.hpp), in the order found;
  // the composer prints nothing itself. Warnings: a selected system observed without any
  // navigation record, or without one within 4 h of the observations.
  std::vector<RinexMessage> messages;
  // Why no frame carries a satellite, when none does (empty otherwise): no C1C pseudorange, no
  // usable ephemeris, or everything below the mask.
  std::string noSatelliteReason;
};

// Throws std::runtime_error with a message naming the file (and line) that could not be used,
// std::invalid_argument for unusable options (no system, mask outside [0, 90), no channel,
// an empty range, meteorology a frame cannot carry).
ComposedRecording composeFromRinex(const RinexComposeOptions& options);

// The meteorological values a frame header carries: signed 16-bit tenths, within what the
// receiver's reader takes as valid (temperature -60..60 C, pressure 600 up to 1100 hPa,
// relative humidity 0..100 %).
inline constexpr double kFrameTemperatureMin = -60.0, kFrameTemperatureMax = 60.0;  // degrees Celsius
inline constexpr double kFramePressureMin = 600.0, kFramePressureMax = 1099.9;      // hPa
inline constexpr double kFrameHumidityMin = 0.0, kFrameHumidityMax = 100.0;         // percent
// Whether a frame carries the values as given (after their rounding to tenths).
bool meteoFitsFrame(const SurfaceMeteo& m);
// The values brought into those ranges.
SurfaceMeteo meteoClampedToFrame(const SurfaceMeteo& m);

// The almanacs a composition whose first frame is at gpsSeconds (continuous GPS seconds) sends,
// with GPS - UTC leap: GPS pages for the first 4096-s mark at or after it (toaTime), made from
// each PRN's record with toe nearest that toa (within 4 h); GLONASS positions of the GLONASS day
// holding the instant, from each slot's record with tb nearest it (within a day), those whose
// strings cannot carry them left out. Records whose values do not fit the broadcast fields are
// not used. A host that needs almanacs from a navigation file alone takes them from here.
struct RinexAlmanacs {
  std::int64_t toaTime = 0;      // continuous GPS seconds of the GPS pages' toa
  std::vector<GpsAlmanac> gps;   // by PRN, ascending
  std::int64_t gloDayStart = 0;  // continuous GLONASS seconds of 00:00 of the almanac's day
  GloDayNumber gloDay;           // N^A and N4 of that day
  std::vector<GloAlmanac> glonass;  // by slot, ascending
};
RinexAlmanacs almanacsFromRinex(const RinexNavigation& nav, std::int64_t gpsSeconds, int leap);

// The frame's signal slot (0..3) of a RINEX pseudorange code such as "C2W" of system 'G' or
// 'R', or -1 for a code the frame has no slot for.
int rinexSignalSlot(char system, const std::string& code);

// Whether the composer uses an observation type of system 'G' or 'R': a pseudorange, phase,
// Doppler or signal strength (C, L, D, S) of a code with a signal slot. The observation file is
// read with this filter: the values of every other type (a receiver's channel number "X1", an
// L5 signal) are read past, with a note.
bool rinexTypeUsed(char system, const std::string& type);

// GPS - UTC in force at a GPS instant (continuous seconds), from the leap seconds since 1999.
int gpsMinusUtcAt(std::int64_t gpsSeconds);

}  // namespace qelsim
