// The synthetic scenario; the models are described in qelsim/scenario.hpp.
#include "qelsim/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "qelsim/noise.hpp"

namespace qelsim {

namespace {

constexpr double kC = kSpeedOfLight;
constexpr double kDopplerHalfSpan = 0.5;  // s, half the span of the Doppler's difference
constexpr int kLightTimePasses = 10;
// Light covers about 0.3 micrometres in this time, far below the 1 mm pseudorange noise step.
constexpr double kLightTimeTolerance = 1e-15;  // s
constexpr double kFirstLightTime = 0.075;      // s, a typical GNSS signal travel time
// Noise steps (noise.hpp): the drawn noise is a whole number of these.
constexpr double kPseudorangeStep = 1e-3;  // m
constexpr double kPhaseStep = 1e-3;        // cycles
constexpr double kDopplerStep = 1e-3;      // Hz
// Kinds of draws, part of each draw's key.
enum class Draw : std::uint64_t { Pseudorange = 1, Phase = 2, Doppler = 3, Ambiguity = 4 };
constexpr std::int64_t kAmbiguityRange = 1 << 20;  // cycles, |N| at most
// C/N0 model: 35 dB-Hz at the horizon to 50 dB-Hz at the zenith on L1, L2 3 dB weaker.
constexpr double kCn0Horizon = 35.0, kCn0Rise = 15.0, kCn0L2Loss = 3.0;  // dB-Hz

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 / 7
// gives q = 0 and returns -1. With a positive b, a - floorDivide(a, b) * b therefore lies in
// 0..b-1 even for negative a.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The number fills the low 8 bits and the system the bits above, so keys stay distinct while
// numbers are below 256.
std::uint64_t satelliteKey(const SatelliteId& id) {
  return (static_cast<std::uint64_t>(id.system) << 8) | static_cast<std::uint64_t>(id.number);
}

// Returns its argument so that the checks can run inside config_'s initializer; bad settings leave
// the constructor as an exception.
const ScenarioConfig& validated(const ScenarioConfig& c) {
  if (!c.gps && !c.glonass) throw std::invalid_argument("qelsim: scenario without a system");
  // Written as a negated range so that a NaN mask, which fails every comparison, is rejected too.
  if (!(c.elevationMask >= 0.0 && c.elevationMask < 90.0)) {
    throw std::invalid_argument("qelsim: elevation mask outside [0, 90) degrees");
  }
  if (c.durationSeconds <= 0) throw std::invalid_argument("qelsim: scenario without epochs");
  if (c.channels == 0) throw std::invalid_argument("qelsim: receiver without channels");
  if (c.pseudorangeSigma < 0.0 || c.phaseSigma < 0.0 || c.dopplerSigma < 0.0) {
    throw std::invalid_argument("qelsim: negative noise");
  }
  return c;
}

// The offset is one constant for the whole run, so no leap second can occur inside a scenario.
std::int64_t gpsSecondsOfStart(const ScenarioConfig& c) {
  return secondsSinceGpsEpochDate(c.startUtc) + c.gpsMinusUtc;
}

// GLONASS time of a GPS instant: UTC + 3 h with tauGPS = 0.
std::int64_t glonassFromGps(std::int64_t gpsSeconds, int gpsMinusUtc) {
  return gpsSeconds - gpsMinusUtc + kGlonassMinusUtcSeconds;
}

// Takes dB as an amplitude ratio, 20 dB per factor of ten: 50 dB-Hz gives 316 and 35 dB-Hz gives
// 56.
std::uint16_t amplitudeOf(double cn0) {
  return static_cast<std::uint16_t>(std::llround(std::pow(10.0, cn0 / 20.0)));
}

// Whole degrees 0..359 for the frame's azimuth field.
std::uint16_t azimuthField(double degrees) {
  // Rounding comes before the modulo so that 359.6 becomes 360 and then 0; a negative remainder
  // such as -10 becomes 350.
  const long long a = std::llround(degrees) % 360;
  return static_cast<std::uint16_t>(a < 0 ? a + 360 : a);
}

}  // namespace

// One satellite with the ephemeris that serves it. Exactly one pointer is set, and solve() tells
// the system by it. The pointers do not own: they reach into the scenario's ephemeris tables.
struct Scenario::Source {
  SatelliteId id;
  const GpsEphemeris* gps = nullptr;
  const GloEphemeris* glonass = nullptr;
};

// Fills all ephemeris and almanac tables up front, so the const methods only look things up.
// Members initialize in declaration order, and both constellations read startGps_, so it must be
// declared before them.
Scenario::Scenario(const ScenarioConfig& config)
    : config_(validated(config)),
      receiverEcef_(ecefFromGeodetic(config.receiver)),
      startGps_(gpsSecondsOfStart(config)),
      gpsConstellation_(floorDivide(startGps_, kSecondsPerWeek) * kSecondsPerWeek),
      gloConstellation_(
          floorDivide(glonassFromGps(startGps_, config.gpsMinusUtc), kSecondsPerDay) *
              kSecondsPerDay,
          glonassFromGps(startGps_ + config.durationSeconds - 1, config.gpsMinusUtc)),
      klobuchar_(scenarioKlobuchar()) {
  // The last epoch's second, inclusive: a duration of 1 s ends where it starts.
  const std::int64_t endGps = startGps_ + config_.durationSeconds - 1;
  if (config_.gps) {
    // Covers each toe from the one in effect at the first epoch to the one at the last.
    // gpsEphemerisAt() compares toe exactly, so a step that missed a value of toeInEffect() would
    // make it throw.
    for (std::int64_t toe = GpsConstellation::toeInEffect(startGps_);
         toe <= GpsConstellation::toeInEffect(endGps); toe += 7200) {
      for (const GpsNominalOrbit& o : gpsConstellation_.orbits()) {
        gpsEphemerides_.push_back(gpsConstellation_.ephemeris(o.prn, toe));
      }
    }
  }
  // Almanac and UTC parameters of the first 4096-s mark at or after the start.
  std::int64_t week = floorDivide(startGps_, kSecondsPerWeek);
  // Rounds the second of week up to a multiple of 4096: 5000 gives 8192, and 0 stays 0.
  std::int64_t toa = (startGps_ - week * kSecondsPerWeek + 4095) / 4096 * 4096;
  // The last mark inside a week is 602112; a later start rounds up to 606208, past the 604800 s of
  // the week, and takes second 0 of the next one.
  if (toa >= kSecondsPerWeek) {
    ++week;
    toa = 0;
  }
  // Unlike the ephemerides, both almanacs are filled even when their system is switched off.
  for (const GpsNominalOrbit& o : gpsConstellation_.orbits()) {
    gpsAlmanac_.push_back(gpsConstellation_.almanac(o.prn, week * kSecondsPerWeek + toa));
  }
  gpsUtc_.tot = static_cast<std::uint32_t>(toa);
  gpsUtc_.wnt = static_cast<int>(week);
  gpsUtc_.dtLs = config_.gpsMinusUtc;
  // Equal present and future offsets mean that no leap-second change is announced.
  gpsUtc_.dtLsf = config_.gpsMinusUtc;

  const std::int64_t startGlo = glonassFromGps(startGps_, config_.gpsMinusUtc);
  const std::int64_t endGlo = glonassFromGps(endGps, config_.gpsMinusUtc);
  if (config_.glonass) {
    // The same coverage as for GPS, but counted in GLONASS time and in steps of 1800 s.
    for (std::int64_t tb = GloConstellation::tbInEffect(startGlo);
         tb <= GloConstellation::tbInEffect(endGlo); tb += 1800) {
      for (int slot = 1; slot <= 24; ++slot) {
        gloEphemerides_.push_back(gloConstellation_.ephemeris(slot, tb));
      }
    }
  }
  for (int slot = 1; slot <= 24; ++slot) gloAlmanac_.push_back(gloConstellation_.almanac(slot));
  // The day is taken at the start and stays the same for the run, even across a GLONASS midnight.
  const GloDayNumber day = glonassDayNumber(startGlo);
  gloTime_.na = day.n;
  gloTime_.n4 = day.n4;
}

// Searches the table for the exact toe and returns a reference into it. Throws for a time beyond
// the scenario's toe range, an unknown PRN, or when GPS is switched off.
const GpsEphemeris& Scenario::gpsEphemerisAt(int prn, std::int64_t gpsSeconds) const {
  const std::int64_t toe = GpsConstellation::toeInEffect(gpsSeconds);
  for (const GpsEphemeris& e : gpsEphemerides_) {
    if (e.prn == prn && e.toeTime() == toe) return e;
  }
  throw std::out_of_range("qelsim: no GPS ephemeris of PRN " + std::to_string(prn) +
                          " in effect at GPS second " + std::to_string(gpsSeconds));
}

// Expects GLONASS seconds, so callers convert with glonassFromGps() first.
const GloEphemeris& Scenario::glonassEphemerisAt(int slot, std::int64_t glonassSeconds) const {
  const std::int64_t tb = GloConstellation::tbInEffect(glonassSeconds);
  for (const GloEphemeris& e : gloEphemerides_) {
    if (e.slot == slot && e.tbTime == tb) return e;
  }
  throw std::out_of_range("qelsim: no GLONASS ephemeris of slot " + std::to_string(slot) +
                          " in effect at GLONASS second " + std::to_string(glonassSeconds));
}

// Epochs are 1 s apart, so the index doubles as seconds since the start: a bias of 1e-3 s and a
// drift of 1e-7 give 1.01e-3 s at index 100.
double Scenario::receiverClockBias(std::int64_t index) const {
  return config_.clockBias + config_.clockDrift * static_cast<double>(index);
}

// The ephemeris follows the whole epoch second, not the transmission time. The solutions half a
// second before and after an epoch thus share one ephemeris, and the Doppler sees no jump where
// ephemerides change.
Scenario::Source Scenario::sourceOf(const SatelliteId& id, std::int64_t epochGpsSeconds) const {
  Source s;
  s.id = id;
  if (id.system == System::Gps) {
    s.gps = &gpsEphemerisAt(id.number, epochGpsSeconds);
  } else {
    s.glonass = &glonassEphemerisAt(id.number, glonassFromGps(epochGpsSeconds, config_.gpsMinusUtc));
  }
  return s;
}

SatelliteState Scenario::satelliteState(const SatelliteId& id, std::int64_t epochGpsSeconds,
                                        const Instant& gpsTime) const {
  const Source src = sourceOf(id, epochGpsSeconds);
  if (src.gps != nullptr) return gpsSatelliteState(*src.gps, gpsTime);
  // Only the whole seconds are shifted; the fraction passes through unrounded.
  const Instant glo{glonassFromGps(gpsTime.seconds, config_.gpsMinusUtc), gpsTime.fraction};
  return glonassSatelliteState(*src.glonass, glo);
}

// The noise-free observables of one satellite at the receiver clock reading T + offset
// (T = epochGpsSeconds): fills out's geometry and each signal's pseudorange and phase without
// noise and ambiguity. Returns whether the light time converged (it always does for
// satellites of these orbits; false is turned into an exception by the caller).
bool Scenario::solve(const Source& src, std::int64_t epochGpsSeconds, double offset,
                     SatelliteObservation& out) const {
  const double index = static_cast<double>(epochGpsSeconds - startGps_) + offset;
  const double dtr = config_.clockBias + config_.clockDrift * index;
  const bool isGps = src.gps != nullptr;
  // Whole seconds stay apart from the fraction because a double near 1.4e9 s resolves only about
  // 2.4e-7 s.
  const std::int64_t whole =
      isGps ? epochGpsSeconds : glonassFromGps(epochGpsSeconds, config_.gpsMinusUtc);
  // True time is the clock reading minus its bias, so a bias of 1 ms at offset 0 gives -0.001; the
  // fraction may be negative.
  const double reception = offset - dtr;  // fraction of the true reception instant

  double tau = kFirstLightTime;
  bool converged = false;
  Vec3 rotated;
  SatelliteState st;
  // Fixed-point iteration: the satellite's place depends on the travel time, which depends on that
  // place. Each pass shrinks the error by about the range rate over c, a few millionths, so a
  // handful of passes is enough.
  for (int pass = 0; pass < kLightTimePasses && !converged; ++pass) {
    const Instant tx{whole, reception - tau};
    if (isGps) {
      st.position = gpsSatellitePosition(*src.gps, tx);
    } else {
      st = glonassSatelliteState(*src.glonass, tx);
    }
    // The Earth turns while the signal travels, so the position is carried into the Earth-fixed
    // frame of the reception. At 0.075 s the turn is about 5.5e-6 rad, up to some 145 m at a GPS
    // orbit.
    rotated = rotateFrameZ(st.position, kGpsEarthRotation * tau);
    const double next = norm(rotated - receiverEcef_) / kC;
    converged = std::fabs(next - tau) < kLightTimeTolerance;
    tau = next;
  }
  // On failure out is left untouched.
  if (!converged) return false;

  out.id = src.id;
  // The state is evaluated again at the final light time so that out.state and out.transmitTime
  // belong together; for GPS the loop computed positions only.
  out.transmitTime = {whole, reception - tau};
  if (isGps) {
    st = gpsSatelliteState(*src.gps, out.transmitTime);
  } else {
    st = glonassSatelliteState(*src.glonass, out.transmitTime);
  }
  out.state = st;
  out.range = tau * kC;
  // Uses the rotated position, while out.state keeps the frame of the transmission instant.
  const LookAngles look = lookAngles(config_.receiver, receiverEcef_, rotated);
  out.elevation = look.elevation;
  out.azimuth = look.azimuth;
  out.channel = isGps ? 0 : src.glonass->channel;
  out.troposphere =
      config_.troposphere ? saastamoinenDelay(config_.receiver, look.elevation, config_.meteo) : 0.0;
  // Klobuchar takes GPS time of week at the reception.
  const double tow = static_cast<double>(epochGpsSeconds -
                                         floorDivide(epochGpsSeconds, kSecondsPerWeek) *
                                             kSecondsPerWeek) +
                     reception;
  const double ionoL1 =
      config_.ionosphere ? klobucharDelay(klobuchar_, config_.receiver, look, tow) : 0.0;

  for (int i = 0; i < 2; ++i) {
    SignalObservation& s = out.signals[static_cast<std::size_t>(i)];
    if (isGps) {
      s.frequency = i == 0 ? kGpsL1 : kGpsL2;
      // The broadcast GPS clock refers to the L1/L2 ionosphere-free combination, so a single
      // frequency needs the group delay removed: once on L1, times gamma on L2.
      s.satelliteClock = st.clockBias - (i == 0 ? 1.0 : kGpsGamma) * src.gps->tgd;
    } else {
      s.frequency = i == 0 ? glonassL1(out.channel) : glonassL2(out.channel);
      s.satelliteClock = st.clockBias;
    }
    // Ionospheric delay goes with the inverse square of frequency, and ionoL1 holds for GPS L1: 5
    // m there is about 8.2 m on GPS L2.
    const double scale = kGpsL1 / s.frequency;
    s.ionosphere = ionoL1 * scale * scale;
    // A receiver clock that is ahead lengthens the measured range and a satellite clock that is
    // ahead shortens it, by about 300 m per microsecond.
    const double common = out.range + kC * (dtr - s.satelliteClock) + out.troposphere;
    s.pseudorange = common + s.ionosphere;
    // The ionosphere delays the code but advances the carrier, hence the opposite sign; the
    // division by the wavelength turns metres into cycles.
    s.phase = (common - s.ionosphere) * s.frequency / kC;
  }
  return true;
}

// Solves all satellites at the epoch, keeps those the mask and channels allow, then adds Doppler,
// ambiguity and noise to these. The result depends only on the configuration and the index, so
// epochs may be observed in any order.
Epoch Scenario::observe(std::int64_t index) const {
  if (index < 0 || index >= epochCount()) {
    throw std::out_of_range("qelsim: epoch " + std::to_string(index) + " outside the scenario");
  }
  Epoch ep;
  ep.index = index;
  ep.gpsSeconds = startGps_ + index;
  ep.receiverTime = receiverTimeFromGpsSeconds(ep.gpsSeconds, config_.gpsMinusUtc);
  ep.clockBias = receiverClockBias(index);
  ep.clockDrift = config_.clockDrift;

  std::vector<SatelliteId> ids;
  if (config_.gps) {
    for (const GpsNominalOrbit& o : gpsConstellation_.orbits()) ids.push_back({System::Gps, o.prn});
  }
  if (config_.glonass) {
    for (int slot = 1; slot <= 24; ++slot) ids.push_back({System::Glonass, slot});
  }
  std::vector<SatelliteObservation> inView;
  for (const SatelliteId& id : ids) {
    SatelliteObservation obs;
    if (!solve(sourceOf(id, ep.gpsSeconds), ep.gpsSeconds, 0.0, obs)) {
      throw std::runtime_error("qelsim: light time did not converge at epoch " +
                               std::to_string(index));
    }
    if (obs.elevation >= config_.elevationMask) inView.push_back(obs);
  }
  // Counted before the channel limit, so it can exceed the number of satellites in the epoch.
  ep.aboveMask = inView.size();
  if (inView.size() > config_.channels) {
    // The receiver's channels go to the highest satellites; ties by identity, for determinism.
    std::sort(inView.begin(), inView.end(),
              [](const SatelliteObservation& a, const SatelliteObservation& b) {
                return a.elevation != b.elevation ? a.elevation > b.elevation : a.id < b.id;
              });
    inView.resize(config_.channels);
  }
  std::sort(inView.begin(), inView.end(),
            [](const SatelliteObservation& a, const SatelliteObservation& b) {
              // GPS blocks first, then GLONASS, each by number.
              if (a.id.system != b.id.system) return a.id.system == System::Gps;
              return a.id.number < b.id.number;
            });

  // The two extra solutions per satellite are spent only on those that got a channel.
  for (SatelliteObservation& obs : inView) {
    const Source src = sourceOf(obs.id, ep.gpsSeconds);
    SatelliteObservation before, after;
    if (!solve(src, ep.gpsSeconds, -kDopplerHalfSpan, before) ||
        !solve(src, ep.gpsSeconds, kDopplerHalfSpan, after)) {
      throw std::runtime_error("qelsim: light time did not converge at epoch " +
                               std::to_string(index));
    }
    const std::uint64_t sat = satelliteKey(obs.id);
    const auto k = static_cast<std::uint64_t>(index);
    for (std::size_t i = 0; i < 2; ++i) {
      SignalObservation& s = obs.signals[i];
      // Phase grows with range, so the minus sign makes an approaching satellite's Doppler
      // positive. Neither solution holds noise or ambiguity yet, and the receiver's clock drift is
      // included.
      s.doppler = -(after.signals[i].phase - before.signals[i].phase) / (2.0 * kDopplerHalfSpan);
      // The key has no epoch index, so each signal keeps one ambiguity throughout the scenario and
      // its phase has no cycle slips.
      s.ambiguity = static_cast<double>(
          RandomStream(mixKey(config_.seed, {sat, i, static_cast<std::uint64_t>(Draw::Ambiguity)}))
              .integer(-kAmbiguityRange, kAmbiguityRange));
      // The epoch index makes the noise new at each epoch, and the kind of draw keeps the three
      // noises of a signal apart.
      s.pseudorange +=
          RandomStream(mixKey(config_.seed, {k, sat, i, static_cast<std::uint64_t>(Draw::Pseudorange)}))
              .gaussian(config_.pseudorangeSigma, kPseudorangeStep);
      s.phase += s.ambiguity +
                 RandomStream(mixKey(config_.seed, {k, sat, i, static_cast<std::uint64_t>(Draw::Phase)}))
                     .gaussian(config_.phaseSigma, kPhaseStep);
      s.doppler +=
          RandomStream(mixKey(config_.seed, {k, sat, i, static_cast<std::uint64_t>(Draw::Doppler)}))
              .gaussian(config_.dopplerSigma, kDopplerStep);
      // At 30 degrees the sine is 0.5, giving 42.5 dB-Hz on L1 and 39.5 dB-Hz on L2.
      s.cn0 = kCn0Horizon + kCn0Rise * std::sin(obs.elevation * kDegree) - (i == 0 ? 0.0 : kCn0L2Loss);
      s.amplitude = amplitudeOf(s.cn0);
    }
  }
  ep.satellites = std::move(inView);
  return ep;
}

// Computes the epoch anew; a caller that also needs the observations can call observe() once and
// pass its result on.
Frame Scenario::frame(std::int64_t index) const { return frame(observe(index)); }

Frame Scenario::frame(const Epoch& epoch) const {
  Frame f;
  f.header.receiverTime = epoch.receiverTime;
  f.header.gpsMinusUtc = static_cast<std::uint8_t>(config_.gpsMinusUtc);
  // The receiver's own sensor reads the air at the antenna: the sea-level values carried to
  // its height, as the troposphere of the observations has them.
  const SurfaceMeteo here = meteoAtHeight(config_.meteo, config_.receiver.height);
  f.header.temperature = here.temperature;
  f.header.pressure = here.pressure;
  f.header.humidity = here.humidity;
  for (const SatelliteObservation& obs : epoch.satellites) {
    Block b = obs.id.system == System::Gps
                  ? Block::gps(static_cast<std::uint8_t>(obs.id.number))
                  : Block::glonass(static_cast<std::uint8_t>(obs.id.number), obs.channel);
    for (int i = 0; i < 2; ++i) {
      const SignalObservation& so = obs.signals[static_cast<std::size_t>(i)];
      Signal& s = b.signal(i);
      s.pseudorange = so.pseudorange;
      s.doppler = so.doppler;
      s.phase = so.phase;
      s.amplitude = so.amplitude;
    }
    b.elevation = obs.elevation;
    b.azimuth = azimuthField(obs.azimuth);
    // The optional hook runs once the block's measurements and angles are set and before the block
    // is moved into the frame, so it can still change the block. Just one of the request's two
    // ephemeris pointers is non-null.
    if (payload_) {
      const PayloadRequest req{
          *this,
          obs,
          epoch.index,
          epoch.receiverTime,
          timeTagFromReceiverTime(epoch.receiverTime),
          epoch.gpsSeconds,
          obs.id.system == System::Gps ? &gpsEphemerisAt(obs.id.number, epoch.gpsSeconds) : nullptr,
          obs.id.system == System::Glonass
              ? &glonassEphemerisAt(obs.id.number, glonassFromGps(epoch.gpsSeconds, config_.gpsMinusUtc))
              : nullptr,
      };
      payload_(req, b);
    }
    f.addBlock(std::move(b));
  }
  return f;
}

std::string Scenario::describe() const {
  const CalendarTime& s = config_.startUtc;
  const Geodetic& g = config_.receiver;
  std::string systems;
  if (config_.gps) systems += "GPS " + std::to_string(gpsConstellation_.orbits().size());
  if (config_.glonass) systems += std::string(systems.empty() ? "" : " + ") + "GLONASS 24";
  char buf[256];
  // The sign becomes a hemisphere letter, so -33.5 prints as 33.500000S and zero counts as N or E.
  // Text beyond 255 characters would be cut.
  std::snprintf(buf, sizeof buf,
                "receiver %.6f%c %.6f%c %.1f m (WGS-84), start %04d-%02d-%02d %02d:%02d:%02d UTC, "
                "%lld s at 1 Hz, %s satellites, mask %.1f deg",
                std::fabs(g.latitude), g.latitude >= 0.0 ? 'N' : 'S', std::fabs(g.longitude),
                g.longitude >= 0.0 ? 'E' : 'W', g.height, s.year, s.month, s.day, s.hour, s.minute,
                s.second, static_cast<long long>(config_.durationSeconds), systems.c_str(),
                config_.elevationMask);
  return buf;
}

}  // namespace qelsim
