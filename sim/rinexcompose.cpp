// Recordings from real RINEX data; see qelsim/rinexcompose.hpp.
#include "qelsim/rinexcompose.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

#include "qelsim/frame.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/kepler.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/scenario.hpp"
#include "qelsim/time.hpp"

namespace qelsim {

namespace {

constexpr double kC = kSpeedOfLight;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRealTolerance = 1e-3;         // s: an epoch this close to the second is on it
constexpr std::int64_t kGpsUsable = 4 * 3600;   // s, |t - toe| of a usable GPS ephemeris
constexpr std::int64_t kGloUsable = 1800;       // s, |t - tb| of a usable GLONASS ephemeris
constexpr std::int64_t kGpsUnknownLead = 7200;  // s, transmission before toe when not given
constexpr std::int64_t kGloLead = 900;          // s, a GLONASS record is sent from tb - 15 min
constexpr int kFixPasses = 10;                  // coarse fix: Gauss-Newton passes
// Dopplers derived where the file has none. Two epochs of a satellite farther apart than this
// are no neighbours: a difference over a longer gap says little about either end.
constexpr double kNeighbourSpan = 600.0;  // s
// The phase counts as continuous between two epochs when their phase and pseudorange changes
// agree within kPhaseCodeAgreement + kPhaseCodeDivergence |dt| (m): on the shared stations'
// files the two agree to 0.8 m over 1 s, 2.2 m over 30 s and 8.4 m over 300 s (code noise and
// multipath, and the ionosphere's code-phase divergence growing with the span), while a cycle
// slip or a receiver's phase reset breaks them apart by far more.
constexpr double kPhaseCodeAgreement = 5.0;     // m
constexpr double kPhaseCodeDivergence = 0.02;  // m/s
constexpr double kGloInclination = 63.0 * kPi / 180.0;  // reference inclination of the almanac
constexpr double kGloDraconicNominal = 43200.0;          // s

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Leap seconds since 1999: the UTC date from which GPS - UTC takes the value.
struct Leap {
  CalendarTime from;
  int value;
};
constexpr Leap kLeaps[] = {
    {{1999, 1, 1}, 13}, {{2006, 1, 1}, 14}, {{2009, 1, 1}, 15},
    {{2012, 7, 1}, 16}, {{2015, 7, 1}, 17}, {{2017, 1, 1}, 18},
};

// IS-GPS-200 20.3.3.5.2.4: WN_LSF and DN (1 = Sunday) of the day at whose end the leap second
// bringing `value` was inserted.
bool leapEvent(int value, int& wnLsf, int& dn) {
  for (const Leap& l : kLeaps) {
    if (l.value != value) continue;
    const std::int64_t day = daysSinceGpsEpoch(l.from.year, l.from.month, l.from.day) - 1;
    wnLsf = static_cast<int>(day / 7);
    dn = static_cast<int>(day % 7) + 1;
    return true;
  }
  return false;
}

double frequencyOf(char system, int slot, int channel) {
  const bool l1 = slot == kSigC1 || slot == kSigB1;
  if (system == 'G') return l1 ? kGpsL1 : kGpsL2;
  return l1 ? glonassL1(channel) : glonassL2(channel);
}

std::uint16_t amplitudeOf(double cn0) {
  const double a = std::pow(10.0, cn0 / 20.0);
  return static_cast<std::uint16_t>(std::llround(std::clamp(a, 0.0, 65535.0)));
}

// Whole degrees 0..359 for the frame's azimuth field, as the scenario writes it.
std::uint16_t azimuthField(double degrees) {
  const long long a = std::llround(degrees) % 360;
  return static_cast<std::uint16_t>(a < 0 ? a + 360 : a);
}

double semicircles(double rad) { return wrapPi(rad) / kGpsPi; }

// ---------------------------------------------------------------------------------------------
// Broadcast data in effect.

class Ephemerides {
 public:
  Ephemerides(const RinexNavigation& nav) {
    for (const RinexGpsRecord& r : nav.gps) {
      if (encodable(r)) gps_[r.eph.prn].push_back(&r);
    }
    for (const RinexGloRecord& r : nav.glonass) {
      if (encodable(r)) glo_[r.eph.slot].push_back(&r);
    }
  }

  // The record the GPS satellite was transmitting at t (continuous GPS seconds).
  const GpsEphemeris* gps(int prn, std::int64_t t) const {
    const auto it = gps_.find(prn);
    if (it == gps_.end()) return nullptr;
    const RinexGpsRecord* best = nullptr;
    std::int64_t bestTx = 0;
    for (const RinexGpsRecord* r : it->second) {
      const std::int64_t tx = r->transmission.value_or(r->eph.toeTime() - kGpsUnknownLead);
      if (tx > t) continue;
      if (best == nullptr || tx > bestTx || (tx == bestTx && r->eph.toeTime() > best->eph.toeTime())) {
        best = r;
        bestTx = tx;
      }
    }
    if (best == nullptr || std::llabs(t - best->eph.toeTime()) > kGpsUsable) return nullptr;
    return &best->eph;
  }

  // The record the GLONASS satellite was transmitting at t (continuous GLONASS seconds).
  const GloEphemeris* glonass(int slot, std::int64_t t) const {
    const auto it = glo_.find(slot);
    if (it == glo_.end()) return nullptr;
    const RinexGloRecord* best = nullptr;
    for (const RinexGloRecord* r : it->second) {
      if (r->eph.tbTime - kGloLead > t) continue;
      if (best == nullptr || r->eph.tbTime > best->eph.tbTime) best = r;
    }
    if (best == nullptr || std::llabs(t - best->eph.tbTime) > kGloUsable) return nullptr;
    return &best->eph;
  }

  // The frequency channel the navigation records give a slot.
  std::optional<int> channel(int slot) const {
    const auto it = glo_.find(slot);
    if (it == glo_.end() || it->second.empty()) return std::nullopt;
    return it->second.front()->eph.channel;
  }

  // The record nearest to t of each satellite, for the almanacs.
  std::vector<const GpsEphemeris*> gpsNearest(std::int64_t t) const {
    std::vector<const GpsEphemeris*> out;
    for (const auto& [prn, list] : gps_) {
      const RinexGpsRecord* best = nullptr;
      for (const RinexGpsRecord* r : list) {
        if (best == nullptr || std::llabs(r->eph.toeTime() - t) < std::llabs(best->eph.toeTime() - t)) best = r;
      }
      if (best != nullptr && std::llabs(best->eph.toeTime() - t) <= kGpsUsable) out.push_back(&best->eph);
    }
    return out;
  }
  std::vector<const GloEphemeris*> glonassNearest(std::int64_t t) const {
    std::vector<const GloEphemeris*> out;
    for (const auto& [slot, list] : glo_) {
      const RinexGloRecord* best = nullptr;
      for (const RinexGloRecord* r : list) {
        if (best == nullptr || std::llabs(r->eph.tbTime - t) < std::llabs(best->eph.tbTime - t)) best = r;
      }
      if (best != nullptr && std::llabs(best->eph.tbTime - t) <= 86400) out.push_back(&best->eph);
    }
    return out;
  }

 private:
  // Records whose values do not fit the broadcast fields cannot be sent and are not used.
  static bool encodable(const RinexGpsRecord& r) {
    if (r.eph.prn < 1 || r.eph.prn > 32) return false;
    try {
      const LnavBroadcast b = lnavBroadcastFrom(r.eph, r.eph.week, {}, {}, {});
      (void)lnavSubframe1Body(b.ephemeris);
      (void)lnavSubframe2Body(b.ephemeris);
      (void)lnavSubframe3Body(b.ephemeris);
      return r.eph.toe % 16 == 0 && r.eph.toc % 16 == 0;
    } catch (const std::exception&) {
      return false;
    }
  }
  static bool encodable(const RinexGloRecord& r) {
    if (r.eph.slot < 1 || r.eph.slot > 24 || r.eph.tb % 900 != 0) return false;
    try {
      const GloBroadcast b = gloBroadcastFrom(r.eph, {}, {});
      for (int s = 1; s <= 4; ++s) (void)gloStandardString(b, 1, s, 0);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::map<int, std::vector<const RinexGpsRecord*>> gps_;
  std::map<int, std::vector<const RinexGloRecord*>> glo_;
};

// An almanac page from an ephemeris, at toa (IS-GPS-200 20.3.3.5.2.3 with the ephemeris'
// elements carried to toa).
std::optional<GpsAlmanac> gpsAlmanacFrom(const GpsEphemeris& e, std::int64_t toaTime) {
  const double dt = static_cast<double>(toaTime - e.toeTime());
  const double a = e.sqrtA * e.sqrtA;
  const double n = std::sqrt(kGpsMu / (a * a * a)) + e.dn;
  GpsAlmanac alm;
  alm.prn = e.prn;
  alm.wna = static_cast<int>(floorDivide(toaTime, kSecondsPerWeek));
  alm.toa = static_cast<std::uint32_t>(toaTime - std::int64_t{alm.wna} * kSecondsPerWeek);
  alm.e = e.e;
  alm.dI = e.i0 + e.idot * dt - 0.3 * kGpsPi;
  alm.omegaDot = e.omegaDot;
  alm.sqrtA = e.sqrtA;
  alm.omega0 = wrapPi(e.omega0 + e.omegaDot * dt);
  alm.omega = wrapPi(e.omega);
  alm.m0 = wrapPi(e.m0 + n * dt);
  alm.af0 = e.af0 + e.af1 * static_cast<double>(toaTime - e.tocTime());
  alm.af1 = e.af1;
  // Eight-bit page health: the three NAV data bits set when the ephemeris' summary bit is, then
  // its five signal bits (20.3.3.5.1.3).
  alm.health = ((e.health & 0x20) != 0 ? 0xE0 : 0) | (e.health & 0x1F);
  try {
    LnavAlmanacEntry x{alm.e, alm.toa, alm.dI, alm.omegaDot, alm.health, alm.sqrtA,
                       alm.omega0, alm.omega, alm.m0, alm.af0, alm.af1};
    (void)lnavAlmanacBody(alm.prn, x);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return alm;
}

// An almanac position from a GLONASS state vector: osculating elements at tb in the inertial
// frame coinciding with PZ-90 at tb, carried with the secular J2 rates to the first ascending
// node of the almanac's day (GLONASS ICD 4.5, Table 4.9).
std::optional<GloAlmanac> gloAlmanacFrom(const GloEphemeris& g, std::int64_t dayStart, const GloDayNumber& day) {
  const Vec3 r{g.x, g.y, g.z};
  const Vec3 w{0.0, 0.0, kGloEarthRotation};
  const Vec3 v = Vec3{g.vx, g.vy, g.vz} + cross(w, r);
  const double rn = norm(r);
  const double v2 = dot(v, v);
  const Vec3 h = cross(r, v);
  const double hn = norm(h);
  const double a = 1.0 / (2.0 / rn - v2 / kGloMu);
  if (!(a > 0.0) || hn <= 0.0) return std::nullopt;
  const Vec3 ev = (1.0 / kGloMu) * ((v2 - kGloMu / rn) * r - dot(r, v) * v);
  const double e = norm(ev);
  if (!(e < 0.03)) return std::nullopt;
  const double inc = std::acos(h.z / hn);
  const double node = std::atan2(h.x, -h.y);
  const Vec3 nodeDir{std::cos(node), std::sin(node), 0.0};
  const Vec3 inPlane = cross((1.0 / hn) * h, nodeDir);  // 90 degrees ahead of the node
  const double perigee = e > 0.0 ? std::atan2(dot(ev, inPlane), dot(ev, nodeDir)) : 0.0;
  const double latitude = std::atan2(dot(r, inPlane), dot(r, nodeDir));
  const double nu = latitude - perigee;
  const double ecc = eccentricAnomalyFromTrue(nu, e);
  const double m = ecc - e * std::sin(ecc);

  const double ci = std::cos(inc);
  const double n = std::sqrt(kGloMu / (a * a * a));
  const double p = a * (1.0 - e * e);
  const double j2n = 0.75 * n * kGloJ2 * (kGloEarthRadius / p) * (kGloEarthRadius / p);
  const double nodeRate = -2.0 * j2n * ci;
  const double perigeeRate = j2n * (5.0 * ci * ci - 1.0);
  const double meanRate = n + j2n * std::sqrt(1.0 - e * e) * (3.0 * ci * ci - 1.0);
  const double latitudeRate = meanRate + perigeeRate;
  const double period = 2.0 * kPi / latitudeRate;  // draconic
  const double eNode = eccentricAnomalyFromTrue(-perigee, e);
  double dm = std::fmod(eNode - e * std::sin(eNode) - m, 2.0 * kPi);
  if (dm < 0.0) dm += 2.0 * kPi;
  const double tb = static_cast<double>(g.tbTime - dayStart);
  double tNode = tb + dm / latitudeRate;
  tNode -= std::floor(tNode / period) * period;  // the first node of the day

  GloAlmanac alm;
  alm.slot = g.slot;
  alm.channel = g.channel;
  alm.healthy = g.bn == 0;
  alm.m = g.m;
  alm.na = day.n;
  alm.n4 = day.n4;
  alm.tau = g.tauN;
  alm.lambda = semicircles(node + (nodeRate - kGloEarthRotation) * (tNode - tb));
  alm.lambdaT = tNode;
  alm.dI = (inc - kGloInclination) / kPi;
  alm.dT = period - kGloDraconicNominal;
  alm.dTdot = 0.0;
  alm.e = e;
  alm.omega = semicircles(perigee + perigeeRate * (tNode - tb));
  return alm;
}

// tau_C and tau_GPS of the file's header, N4 and N^A of the almanac's day.
GloTimeParameters gloTimeOf(const RinexNavigation& nav, const GloDayNumber& day) {
  GloTimeParameters t;
  t.tauC = nav.glonassUtc.value_or(0.0);
  t.tauGps = nav.glonassGps.value_or(0.0);
  t.na = day.n;
  t.n4 = day.n4;
  return t;
}

// The almanacs of a composition whose first frame is at `first` (continuous GPS seconds); see
// almanacsFromRinex.
RinexAlmanacs almanacsOf(const RinexNavigation& nav, const Ephemerides& eph, std::int64_t first, int leap) {
  RinexAlmanacs out;
  std::int64_t week = floorDivide(first, kSecondsPerWeek);
  std::int64_t toa = (first - week * kSecondsPerWeek + 4095) / 4096 * 4096;
  if (toa >= kSecondsPerWeek) {
    ++week;
    toa = 0;
  }
  out.toaTime = week * kSecondsPerWeek + toa;
  for (const GpsEphemeris* e : eph.gpsNearest(out.toaTime)) {
    if (std::optional<GpsAlmanac> a = gpsAlmanacFrom(*e, out.toaTime)) out.gps.push_back(*a);
  }
  const std::int64_t firstGlo = first - leap + kGlonassMinusUtcSeconds;
  out.gloDayStart = floorDivide(firstGlo, kSecondsPerDay) * kSecondsPerDay;
  out.gloDay = glonassDayNumber(firstGlo);
  const GloTimeParameters gloTime = gloTimeOf(nav, out.gloDay);
  for (const GloEphemeris* g : eph.glonassNearest(firstGlo)) {
    std::optional<GloAlmanac> a = gloAlmanacFrom(*g, out.gloDayStart, out.gloDay);
    if (!a) continue;
    try {  // one that does not fit its fields is not sent
      GloBroadcast b = gloBroadcastFrom(*g, gloTime, {*a});
      (void)gloStandardString(b, 1, 6 + 2 * ((a->slot - 1) % 5), 0);
      (void)gloStandardString(b, 1, 7 + 2 * ((a->slot - 1) % 5), 0);
      out.glonass.push_back(*a);
    } catch (const std::exception&) {
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Observations.

struct SignalColumns {
  int code = -1, phase = -1, doppler = -1, snr = -1;
  std::string name;  // the pseudorange code
};

// The observation type of another kind (L, D, S) for the same band and attribute as a code.
std::string withKind(char kind, const std::string& code) {
  std::string s = code;
  s[0] = kind;
  return s;
}

// Per system: the columns of each of the four slots.
std::array<SignalColumns, 4> columnsOf(const RinexObservations& obs, char system, bool l1Only) {
  std::array<SignalColumns, 4> out{};
  const auto it = obs.types.find(system);
  if (it == obs.types.end()) return out;
  for (const std::string& t : it->second) {
    if (t.size() != 3 || t[0] != 'C') continue;
    const int slot = rinexSignalSlot(system, t);
    if (slot < 0 || out[static_cast<std::size_t>(slot)].code >= 0) continue;
    if (l1Only && (slot == kSigC2 || slot == kSigB2)) continue;
    SignalColumns& c = out[static_cast<std::size_t>(slot)];
    c.code = obs.typeIndex(system, t);
    c.name = t;
    c.phase = obs.typeIndex(system, withKind('L', t));
    c.doppler = obs.typeIndex(system, withKind('D', t));
    c.snr = obs.typeIndex(system, withKind('S', t));
  }
  return out;
}

std::optional<double> at(const RinexSatelliteObservations& s, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= s.values.size()) return std::nullopt;
  return s.values[static_cast<std::size_t>(column)];
}

std::uint8_t lossOfLockAt(const RinexSatelliteObservations& s, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= s.lossOfLock.size()) return 0;
  return s.lossOfLock[static_cast<std::size_t>(column)];
}

// Dopplers for the signals whose file gives none (no Doppler column, or a blank value): per
// epoch (index into the composer's epochs), per satellite, per signal slot.
struct DerivedDopplers {
  std::vector<std::map<std::pair<char, int>, std::array<std::optional<double>, 4>>> byEpoch;

  std::optional<double> at(std::size_t epoch, char system, int number, std::size_t slot) const {
    if (epoch >= byEpoch.size()) return std::nullopt;
    const auto it = byEpoch[epoch].find({system, number});
    return it == byEpoch[epoch].end() ? std::nullopt : it->second[slot];
  }
};

// The rate at t0 of a quantity sampled at t0 and at one or two more instants on one side: the
// slope of the line through two points, or the derivative at t0 of the parabola through three
// (Lagrange), which leaves out the range acceleration a two-point slope keeps (half the
// acceleration times the span: metres per second over a 30-s span).
double rateAt(double t0, double f0, double t1, double f1, std::optional<std::pair<double, double>> second) {
  if (!second) return (f1 - f0) / (t1 - t0);
  const auto [t2, f2] = *second;
  return f0 * (2.0 * t0 - t1 - t2) / ((t0 - t1) * (t0 - t2)) + f1 * (t0 - t2) / ((t1 - t0) * (t1 - t2)) +
         f2 * (t0 - t1) / ((t2 - t0) * (t2 - t1));
}

// RINEX sign: D = -dL/dt = -(dP/dt) / lambda, positive when the satellite approaches. From the
// carrier-phase rate where the phase is continuous from the neighbouring epochs of the
// satellite (no loss of lock, no power failure, phase and pseudorange changes agreeing): a
// central difference when it is continuous on both sides, else the rate over the continuous
// side (through two epochs there when it runs on over both); without a continuous phase, from
// the pseudorange rate, central where both neighbours exist. One note per system names the
// signals and how many values came each way.
DerivedDopplers deriveDopplers(const std::string& file, const std::vector<const RinexEpoch*>& epochs,
                               const std::map<char, std::array<SignalColumns, 4>>& columns,
                               const std::function<std::optional<int>(int)>& channelOf,
                               std::vector<RinexMessage>& messages) {
  DerivedDopplers out;
  out.byEpoch.resize(epochs.size());
  struct Entry {
    std::size_t epoch;
    const RinexSatelliteObservations* sat;
  };
  for (const auto& [system, cols] : columns) {
    // Each satellite's epochs, in order.
    std::map<int, std::vector<Entry>> series;
    for (std::size_t k = 0; k < epochs.size(); ++k) {
      for (const RinexSatelliteObservations& s : epochs[k]->satellites) {
        if (s.system == system) series[s.number].push_back({k, &s});
      }
    }
    std::array<std::size_t, 4> fromPhase{}, fromCode{};
    const Instant t0 = epochs.empty() ? Instant{} : epochs.front()->time;
    for (const auto& one : series) {
      // Named copies: lambdas cannot capture structured bindings in C++20 as clang 14 has it.
      const int number = one.first;
      const std::vector<Entry>& list = one.second;
      const std::optional<int> channel = system == 'R' ? channelOf(number) : std::optional<int>(0);
      if (!channel) continue;  // the composer leaves the satellite out
      for (std::size_t i = 0; i < 4; ++i) {
        const SignalColumns& c = cols[i];
        if (c.code < 0) continue;
        const double lambda = kC / frequencyOf(system, static_cast<int>(i), *channel);
        const auto time = [&](std::size_t j) { return epochs[list[j].epoch]->time.since(t0.seconds) - t0.fraction; };
        const auto code = [&](std::size_t j) {
          const std::optional<double> p = qelsim::at(*list[j].sat, c.code);
          return p && *p != 0.0 ? p : std::nullopt;
        };
        const auto phase = [&](std::size_t j) {
          const std::optional<double> l = qelsim::at(*list[j].sat, c.phase);
          return l && *l != 0.0 ? l : std::nullopt;
        };
        // Epochs a < b of the satellite are neighbours: both with a pseudorange, close enough.
        const auto neighbours = [&](std::size_t a, std::size_t b) {
          return code(a) && code(b) && time(b) - time(a) <= kNeighbourSpan;
        };
        // The phase runs on without a break from a to b = a + 1.
        const auto continuous = [&](std::size_t a, std::size_t b) {
          const std::optional<double> la = phase(a), lb = phase(b);
          if (!neighbours(a, b) || !la || !lb || (lossOfLockAt(*list[b].sat, c.phase) & 1) != 0 ||
              epochs[list[b].epoch]->flag == 1) {
            return false;
          }
          return std::fabs(lambda * (*lb - *la) - (*code(b) - *code(a))) <=
                 kPhaseCodeAgreement + kPhaseCodeDivergence * (time(b) - time(a));
        };
        for (std::size_t j = 0; j < list.size(); ++j) {
          if (!code(j) || qelsim::at(*list[j].sat, c.doppler)) continue;
          const bool hasBefore = j > 0 && neighbours(j - 1, j);
          const bool hasAfter = j + 1 < list.size() && neighbours(j, j + 1);
          const auto rate = [&](const auto& value, bool before, bool after, const auto& linked) -> std::optional<double> {
            if (before && after) return (*value(j + 1) - *value(j - 1)) / (time(j + 1) - time(j - 1));
            if (!before && !after) return std::nullopt;
            const std::size_t n = before ? j - 1 : j + 1;
            std::optional<std::pair<double, double>> second;
            if (before && j >= 2 && linked(j - 2, j - 1)) second = std::make_pair(time(j - 2), *value(j - 2));
            if (after && j + 2 < list.size() && linked(j + 1, j + 2)) second = std::make_pair(time(j + 2), *value(j + 2));
            return rateAt(time(j), *value(j), time(n), *value(n), second);
          };
          const bool phaseBefore = j > 0 && continuous(j - 1, j);
          const bool phaseAfter = j + 1 < list.size() && continuous(j, j + 1);
          std::optional<double> d;
          if (phaseBefore || phaseAfter) {
            d = -*rate(phase, phaseBefore, phaseAfter, continuous);
            ++fromPhase[i];
          } else if (const std::optional<double> r = rate(code, hasBefore, hasAfter, neighbours)) {
            d = -*r / lambda;
            ++fromCode[i];
          }
          if (d) out.byEpoch[list[j].epoch][{system, number}][i] = d;
        }
      }
    }
    std::string signals;
    std::size_t phaseCount = 0, codeCount = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      if (fromPhase[i] + fromCode[i] == 0) continue;
      signals += (signals.empty() ? "" : ", ") + withKind('D', cols[i].name);
      phaseCount += fromPhase[i];
      codeCount += fromCode[i];
    }
    if (signals.empty()) continue;
    messages.push_back({RinexMessage::Kind::note,
                        file + ": no " + (system == 'G' ? "GPS" : "GLONASS") + " Doppler " + signals + ": derived, " +
                            std::to_string(phaseCount) + " values from the carrier-phase rate and " +
                            std::to_string(codeCount) + " from the pseudorange rate of neighbouring epochs"});
  }
  return out;
}

struct Candidate {
  char system = 'G';
  int number = 0;
  int channel = 0;
  double elevation = 0.0, azimuth = 0.0;
  std::array<std::optional<Signal>, 4> signals;
};

// Satellite position seen at the reception instant t (whole seconds of its system's scale)
// after a travel time tau: transmission-time position turned by the Earth's rotation.
Vec3 seenPosition(const GpsEphemeris* gps, const GloEphemeris* glo, std::int64_t t, double tau) {
  const Instant tx{t, -tau};
  const Vec3 p = gps != nullptr ? gpsSatellitePosition(*gps, tx) : glonassSatelliteState(*glo, tx).position;
  return rotateFrameZ(p, kGpsEarthRotation * tau);
}

// A coarse receiver position from one epoch's GPS C1C pseudoranges (Gauss-Newton on position
// and clock, from the Earth's centre), good to the tens of metres an elevation mask needs.
std::optional<Vec3> coarseFix(const RinexObservations& obs, const RinexEpoch& ep, const Ephemerides& eph) {
  const int c1 = obs.typeIndex('G', "C1C");
  if (c1 < 0) return std::nullopt;
  struct Row {
    Vec3 sat;
    double p;
  };
  std::vector<Row> rows;
  const std::int64_t t = ep.time.seconds;
  for (const RinexSatelliteObservations& s : ep.satellites) {
    if (s.system != 'G') continue;
    const std::optional<double> p = at(s, c1);
    const GpsEphemeris* e = eph.gps(s.number, t);
    if (!p || e == nullptr) continue;
    const double tau = *p / kC;
    const Instant tx{t, ep.time.fraction - tau};
    rows.push_back({rotateFrameZ(gpsSatellitePosition(*e, tx), kGpsEarthRotation * tau),
                    *p + kC * gpsSatelliteClock(*e, tx)});
  }
  if (rows.size() < 4) return std::nullopt;
  std::array<double, 4> x{};  // position, clock (m)
  for (int pass = 0; pass < kFixPasses; ++pass) {
    std::array<std::array<double, 5>, 4> n{};  // normal equations, right-hand side in column 4
    for (const Row& r : rows) {
      const Vec3 d = r.sat - Vec3{x[0], x[1], x[2]};
      const double range = norm(d);
      const std::array<double, 4> g{-d.x / range, -d.y / range, -d.z / range, 1.0};
      const double res = r.p - (range + x[3]);
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) n[i][j] += g[i] * g[j];
        n[i][4] += g[i] * res;
      }
    }
    for (std::size_t i = 0; i < 4; ++i) {  // Gauss-Jordan with partial pivoting
      std::size_t pivot = i;
      for (std::size_t k = i + 1; k < 4; ++k) {
        if (std::fabs(n[k][i]) > std::fabs(n[pivot][i])) pivot = k;
      }
      std::swap(n[i], n[pivot]);
      if (std::fabs(n[i][i]) < 1e-12) return std::nullopt;
      for (std::size_t k = 0; k < 4; ++k) {
        if (k == i) continue;
        const double f = n[k][i] / n[i][i];
        for (std::size_t j = i; j < 5; ++j) n[k][j] -= f * n[i][j];
      }
    }
    for (std::size_t i = 0; i < 4; ++i) x[i] += n[i][4] / n[i][i];
  }
  const Vec3 pos{x[0], x[1], x[2]};
  if (!(norm(pos) > 6.0e6 && norm(pos) < 7.0e6)) return std::nullopt;
  return pos;
}

// A satellite's observations as its block's fields give them back: every field rounded as
// compose() writes it (a relative or sub-block 7 pseudorange included, both of which come back
// as the absolute value rounded to its unit), the amplitude turned back into C/N0.
FrameSatellite carriedBy(const Candidate& c) {
  FrameSatellite s;
  s.system = c.system;
  s.number = c.number;
  s.channel = c.channel;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!c.signals[i]) continue;
    const Signal& sig = *c.signals[i];
    FrameSignal v;
    v.pseudorange = pseudorangeFromRaw(pseudorangeToRaw(sig.pseudorange.physical()));
    v.doppler = dopplerFromRaw(dopplerToRaw(sig.doppler.physical()));
    v.phase = phaseFromRaw(phaseToRaw(sig.phase.physical()));
    v.cn0 = sig.amplitude > 0 ? 20.0 * std::log10(static_cast<double>(sig.amplitude)) : 0.0;
    s.signals[i] = v;
  }
  return s;
}

std::string gpsTimeText(std::int64_t gpsSeconds) {
  const std::int64_t day = floorDivide(gpsSeconds, kSecondsPerDay);
  const std::int64_t sod = gpsSeconds - day * kSecondsPerDay;
  // Civil date from days since 1970 (H. Hinnant's civil_from_days).
  const std::int64_t z = day + detail::daysFromCivil(1980, 1, 6) + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  return buf;
}

}  // namespace

int rinexSignalSlot(char system, const std::string& code) {
  if (system == 'R') {
    if (code == "C1C") return kSigC1;
    if (code == "C2C") return kSigC2;
    if (code == "C1P") return kSigB1;
    if (code == "C2P") return kSigB2;
    return -1;
  }
  if (system == 'G') {
    if (code == "C1C") return kSigC1;
    if (code == "C2L" || code == "C2S" || code == "C2X") return kSigC2;
    if (code == "C1W" || code == "C1P") return kSigB1;
    if (code == "C2W" || code == "C2P") return kSigB2;
  }
  return -1;
}

bool meteoFitsFrame(const SurfaceMeteo& m) {
  // As the frame writes them: tenths, halves away from zero.
  const auto tenths = [](double v) { return static_cast<double>(std::llround(v * 10.0)) / 10.0; };
  if (!std::isfinite(m.temperature) || !std::isfinite(m.pressure) || !std::isfinite(m.humidity)) return false;
  const double t = tenths(m.temperature), p = tenths(m.pressure), h = tenths(m.humidity);
  return t >= kFrameTemperatureMin && t <= kFrameTemperatureMax && p >= kFramePressureMin && p <= kFramePressureMax &&
         h >= kFrameHumidityMin && h <= kFrameHumidityMax;
}

SurfaceMeteo meteoClampedToFrame(const SurfaceMeteo& m) {
  return {std::clamp(m.temperature, kFrameTemperatureMin, kFrameTemperatureMax),
          std::clamp(m.pressure, kFramePressureMin, kFramePressureMax),
          std::clamp(m.humidity, kFrameHumidityMin, kFrameHumidityMax)};
}

bool rinexTypeUsed(char system, const std::string& type) {
  if (type.size() != 3 || (type[0] != 'C' && type[0] != 'L' && type[0] != 'D' && type[0] != 'S')) return false;
  return rinexSignalSlot(system, withKind('C', type)) >= 0;
}

int gpsMinusUtcAt(std::int64_t gpsSeconds) {
  int value = kLeaps[0].value;
  for (const Leap& l : kLeaps) {
    if (gpsSeconds >= secondsSinceGpsEpochDate(l.from) + l.value) value = l.value;
  }
  return value;
}

ComposedRecording composeFromRinex(const RinexComposeOptions& options) {
  if (!options.gps && !options.glonass) throw std::invalid_argument("compose: no system selected");
  if (!(options.elevationMask >= 0.0 && options.elevationMask < 90.0)) {
    throw std::invalid_argument("compose: elevation mask outside [0, 90) degrees");
  }
  if (options.channels == 0) throw std::invalid_argument("compose: no channel");
  if (options.navigationFiles.empty()) throw std::invalid_argument("compose: no navigation file");
  if (options.meteo && !meteoFitsFrame(*options.meteo)) {
    throw std::invalid_argument("compose: meteorological values outside what a frame carries (temperature -60..60 C, "
                                "pressure 600..1100 hPa, humidity 0..100 %)");
  }

  const RinexObservations obs = readRinexObservations(options.observationFile, rinexTypeUsed);
  if (obs.timeSystem != "GPS") {
    throw std::runtime_error(options.observationFile + ": time system " + obs.timeSystem + " not supported (GPS only)");
  }
  RinexNavigation nav = readRinexNavigation(options.navigationFiles);
  const Ephemerides eph(nav);

  std::vector<const RinexEpoch*> epochs;
  for (const RinexEpoch& e : obs.epochs) {
    if (e.flag <= 1) epochs.push_back(&e);
  }
  if (epochs.empty()) throw std::runtime_error(options.observationFile + ": no observation epoch");
  const auto rounded = [](const Instant& t) { return t.seconds + static_cast<std::int64_t>(std::llround(t.fraction)); };
  std::int64_t first = rounded(epochs.front()->time);
  std::int64_t last = rounded(epochs.back()->time);
  if (options.startGps) first = std::max(first, *options.startGps);
  if (options.endGps) last = std::min(last, *options.endGps);
  if (first > last) throw std::invalid_argument("compose: the range holds no observation second");
  // RINEX 4 files give the ionosphere and UTC parameters in records through the day.
  nav.takeRecordsNear(first);

  ComposedRecording out;
  out.messages = obs.messages;
  out.approximatePosition = obs.approximatePosition;
  out.leapSeconds = options.leapSeconds ? *options.leapSeconds
                    : nav.leapSeconds   ? nav.leapSeconds->deltaTls
                                        : gpsMinusUtcAt(first);
  if (out.leapSeconds < 0 || out.leapSeconds > 255) throw std::invalid_argument("compose: leap seconds outside 0..255");
  const int leap = out.leapSeconds;

  // Navigation data for what is observed: a system with observations and no record at all, or
  // none within 4 h of the observations (another day's file), is warned of.
  std::string navNames;
  for (const std::string& p : options.navigationFiles) navNames += (navNames.empty() ? "" : ", ") + p;
  for (const char system : {'G', 'R'}) {
    if (system == 'G' ? !options.gps : !options.glonass) continue;
    const bool observed = std::any_of(epochs.begin(), epochs.end(), [&](const RinexEpoch* e) {
      const std::int64_t t = e->time.seconds;
      return t >= first - 1 && t <= last && std::any_of(e->satellites.begin(), e->satellites.end(),
                                                         [&](const auto& x) { return x.system == system; });
    });
    if (!observed) continue;
    const std::string name = system == 'G' ? "GPS" : "GLONASS";
    // Record epochs in GPS time: GPS toc, GLONASS tb (UTC in the file).
    std::vector<std::int64_t> times;
    if (system == 'G') {
      for (const RinexGpsRecord& r : nav.gps) times.push_back(r.eph.tocTime());
    } else {
      for (const RinexGloRecord& r : nav.glonass) times.push_back(r.utc.seconds + leap);
    }
    if (times.empty()) {
      out.messages.push_back({RinexMessage::Kind::warning, navNames + ": no " + name + " navigation record, though " +
                                                               options.observationFile + " has " + name +
                                                               " observations: " + name + " satellites are left out"});
      continue;
    }
    std::int64_t nearest = times.front();
    const auto away = [&](std::int64_t t) { return t < first ? first - t : (t > last ? t - last : 0); };
    for (std::int64_t t : times) {
      if (away(t) < away(nearest)) nearest = t;
    }
    if (away(nearest) > kGpsUsable) {
      char days[64];
      std::snprintf(days, sizeof days, "%.1f days", static_cast<double>(away(nearest)) / kSecondsPerDay);
      out.messages.push_back({RinexMessage::Kind::warning,
                              navNames + ": no " + name + " navigation record within 4 h of the observations (" +
                                  gpsTimeText(first) + " .. " + gpsTimeText(last) + " GPST); the nearest is at " +
                                  gpsTimeText(nearest) + " GPST, " + days + " away: " + name +
                                  " satellites are left out"});
    }
  }

  if (options.position) {
    out.receiverPosition = *options.position;
  } else if (norm(obs.approximatePosition) > 6.0e6) {
    out.receiverPosition = obs.approximatePosition;
  } else {
    std::optional<Vec3> fix;
    for (std::size_t i = 0; i < epochs.size() && !fix; ++i) fix = coarseFix(obs, *epochs[i], eph);
    if (!fix) {
      std::string why;
      for (const RinexMessage& m : out.messages) {
        if (m.kind == RinexMessage::Kind::warning) why += "; " + m.text;
      }
      throw std::runtime_error(options.observationFile +
                               ": no APPROX POSITION XYZ and no epoch with four GPS satellites to fix one" + why);
    }
    out.receiverPosition = *fix;
  }
  const Vec3 rx = out.receiverPosition;
  const Geodetic site = geodeticFromEcef(rx);
  // The troposphere model of the receiver takes the frame's values as those at its antenna:
  // sea-level values at a station 1650 m up would over-correct by about a metre in height.
  out.meteo = options.meteo ? *options.meteo : meteoClampedToFrame(meteoAtHeight(SurfaceMeteo{}, site.height));

  // Broadcast parameters common to all satellites.
  const KlobucharParameters klobuchar = nav.klobuchar.value_or(KlobucharParameters{});
  const RinexAlmanacs almanacs = almanacsOf(nav, eph, first, leap);
  const std::int64_t week = floorDivide(almanacs.toaTime, kSecondsPerWeek);
  const std::int64_t toa = almanacs.toaTime - week * kSecondsPerWeek;
  const std::vector<GpsAlmanac>& gpsAlmanac = almanacs.gps;
  GpsUtcParameters utc;
  utc.dtLs = leap;
  utc.dtLsf = leap;
  if (!leapEvent(leap, utc.wnLsf, utc.dn)) utc.wnLsf = static_cast<int>(week);
  if (nav.leapSeconds) {
    utc.dtLsf = nav.leapSeconds->deltaTlsf.value_or(utc.dtLsf);
    utc.wnLsf = nav.leapSeconds->wnLsf.value_or(utc.wnLsf);
    utc.dn = nav.leapSeconds->dn.value_or(utc.dn);
  }
  if (nav.gpsUtc) {
    utc.a0 = nav.gpsUtc->a0;
    utc.a1 = nav.gpsUtc->a1;
    utc.tot = nav.gpsUtc->tot;
    utc.wnt = nav.gpsUtc->wnt;
  } else {
    utc.tot = static_cast<std::uint32_t>(toa);
    utc.wnt = static_cast<int>(week);
  }
  const GloTimeParameters gloTime = gloTimeOf(nav, almanacs.gloDay);
  const std::vector<GloAlmanac>& gloAlmanac = almanacs.glonass;

  const std::array<SignalColumns, 4> gpsColumns = columnsOf(obs, 'G', options.l1Only);
  const std::array<SignalColumns, 4> gloColumns = columnsOf(obs, 'R', options.l1Only);
  // A GLONASS slot's frequency channel: the header's, else the navigation records'.
  const auto channelOf = [&](int slot) -> std::optional<int> {
    const auto h = obs.glonassChannels.find(slot);
    if (h != obs.glonassChannels.end()) return h->second;
    return eph.channel(slot);
  };
  std::map<char, std::array<SignalColumns, 4>> selected;
  if (options.gps) selected['G'] = gpsColumns;
  if (options.glonass) selected['R'] = gloColumns;
  const DerivedDopplers derived = deriveDopplers(options.observationFile, epochs, selected, channelOf, out.messages);

  if (options.observer != nullptr) {
    CompositionLayout layout;
    layout.firstGps = first;
    layout.lastGps = last;
    layout.markerName = obs.markerName;
    layout.receiverType = obs.receiverType;
    layout.receiverPosition = rx;
    layout.leapSeconds = leap;
    for (const char system : {'G', 'R'}) {
      if (system == 'G' ? !options.gps : !options.glonass) continue;
      const std::array<SignalColumns, 4>& cols = system == 'G' ? gpsColumns : gloColumns;
      std::array<std::string, 4> codes;
      for (std::size_t i = 0; i < 4; ++i) codes[i] = cols[i].code >= 0 ? cols[i].name : std::string();
      layout.codes[system] = codes;
    }
    if (options.glonass) {
      // As the frames take them: the header's channel, else the navigation records'; only
      // slots 1..24 have usable ephemerides.
      for (int slot = 1; slot <= 24; ++slot) {
        if (std::optional<int> k = channelOf(slot)) layout.glonassChannels[slot] = *k;
      }
    }
    options.observer->begin(layout);
  }
  FrameObservations carried;

  std::size_t next = 0;  // index into epochs: the nearest to the current second lies at or after it
  std::size_t realCount = 0;
  // How far the satellites of the frames got, for the reason when no frame carries one.
  std::size_t withCode = 0, withEphemeris = 0, aboveMask = 0;
  for (std::int64_t t = first; t <= last; ++t) {
    while (next + 1 < epochs.size() &&
           std::fabs(epochs[next + 1]->time.since(t)) < std::fabs(epochs[next]->time.since(t))) {
      ++next;
    }
    const RinexEpoch& ep = *epochs[next];
    const double dt = -ep.time.since(t);  // frame instant minus the epoch
    const bool real = std::fabs(dt) < kRealTolerance;
    const std::int64_t glo = t - leap + kGlonassMinusUtcSeconds;

    std::vector<Candidate> view;
    for (const RinexSatelliteObservations& s : ep.satellites) {
      const bool isGps = s.system == 'G';
      if (isGps ? !options.gps : !options.glonass) continue;
      Candidate c;
      c.system = s.system;
      c.number = s.number;
      if (!isGps) {
        const std::optional<int> k = channelOf(s.number);
        if (!k) continue;
        c.channel = *k;
      }
      const std::array<SignalColumns, 4>& cols = isGps ? gpsColumns : gloColumns;
      for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<double> p = at(s, cols[i].code);
        if (!p || *p == 0.0) continue;
        const std::optional<double> d = cols[i].doppler >= 0 && at(s, cols[i].doppler)
                                            ? at(s, cols[i].doppler)
                                            : derived.at(next, s.system, s.number, i);
        const std::optional<double> l = at(s, cols[i].phase);
        const std::optional<double> cn0 = at(s, cols[i].snr);
        if (!real && !d) continue;  // cannot be carried to the second
        const double lambda = kC / frequencyOf(s.system, static_cast<int>(i), c.channel);
        const double shift = real ? 0.0 : dt;
        Signal sig;
        sig.pseudorange = *p - lambda * d.value_or(0.0) * shift;
        sig.doppler = d.value_or(0.0);
        sig.phase = l ? *l - d.value_or(0.0) * shift : 0.0;
        sig.amplitude = cn0 ? amplitudeOf(*cn0) : 0;
        c.signals[i] = sig;
      }
      if (!c.signals[kSigC1]) continue;
      ++withCode;
      const double p0 = c.signals[kSigC1]->pseudorange.physical();
      const GpsEphemeris* ge = isGps ? eph.gps(s.number, t) : nullptr;
      const GloEphemeris* gl = isGps ? nullptr : eph.glonass(s.number, glo);
      if (ge == nullptr && gl == nullptr) continue;
      ++withEphemeris;
      const LookAngles look = lookAngles(site, rx, seenPosition(ge, gl, isGps ? t : glo, p0 / kC));
      if (look.elevation < options.elevationMask) continue;
      ++aboveMask;
      c.elevation = look.elevation;
      c.azimuth = look.azimuth;
      view.push_back(std::move(c));
    }
    if (view.size() > options.channels) {
      std::sort(view.begin(), view.end(), [](const Candidate& a, const Candidate& b) {
        if (a.elevation != b.elevation) return a.elevation > b.elevation;
        return std::make_pair(a.system, a.number) < std::make_pair(b.system, b.number);
      });
      view.resize(options.channels);
    }
    std::sort(view.begin(), view.end(), [](const Candidate& a, const Candidate& b) {
      if (a.system != b.system) return a.system == 'G';  // GPS blocks first, as the scenario
      return a.number < b.number;
    });

    Frame f;
    f.header.receiverTime = receiverTimeFromGpsSeconds(t, leap);
    f.header.gpsMinusUtc = static_cast<std::uint8_t>(leap);
    f.header.temperature = out.meteo.temperature;
    f.header.pressure = out.meteo.pressure;
    f.header.humidity = out.meteo.humidity;
    const std::int64_t tag = timeTagFromReceiverTime(f.header.receiverTime);
    ComposedEpoch ce;
    ce.gpsSeconds = t;
    carried.gpsSeconds = t;
    carried.satellites.clear();
    ce.real = real;
    ce.sourceOffset = dt;
    for (const Candidate& c : view) {
      const bool isGps = c.system == 'G';
      Block b = isGps ? Block::gps(static_cast<std::uint8_t>(c.number))
                      : Block::glonass(static_cast<std::uint8_t>(c.number), c.channel);
      b.signals = c.signals;
      // GPS blocks go without the identification sub-block, as many receivers write them
      // (byte 1 = 0, no key extension), unless asked for one.
      if (isGps && options.gpsKeyExtension) b.ident = Ident{*options.gpsKeyExtension, 0};
      if (b.signals[kSigB2] && !b.signals[kSigB1]) {
        // No reference for the difference: the full value goes in sub-block 7.
        FullPseudoranges full;
        full.signal3 = b.signals[kSigB2]->pseudorange;
        b.signals[kSigB2]->pseudorange = Value::raw(0);
        full.signal1 = b.signals[kSigC2] ? b.signals[kSigC2]->pseudorange : Value::raw(0);
        b.fullPseudoranges = full;
      }
      b.elevation = c.elevation;
      b.azimuth = azimuthField(c.azimuth);
      if (isGps) {
        const GpsSubframeSlot slot = gpsSubframeEndedBy(t);
        const std::int64_t frameStart = slot.start - (slot.subframeId - 1) * kGpsSubframeSeconds;
        const GpsEphemeris* e = eph.gps(c.number, frameStart);
        if (e == nullptr) e = eph.gps(c.number, t);
        const LnavBroadcast lb = lnavBroadcastFrom(*e, slot.week, gpsAlmanac, klobuchar, utc);
        b.gpsSubframe = lnavEncode(lb, slot).frame();
        b.parityStatus = 0;
        ++ce.gps;
      } else {
        const GlonassStringSlot sa = glonassStringDeliveredAt(tag);
        const GloEphemeris* e = eph.glonass(c.number, sa.frameStart + kTimeTagOffset);
        if (e == nullptr) e = eph.glonass(c.number, glo);
        b.glonassString = gloStandardStringAt(gloBroadcastFrom(*e, gloTime, gloAlmanac, sa.frame), tag);
        if (b.signals[kSigB1]) {
          const GloHaStringSlot ha = gloHaStringDeliveredAt(tag);
          const GloEphemeris* eh = eph.glonass(c.number, ha.frameStart + kTimeTagOffset);
          if (eh == nullptr) eh = e;
          b.glonassHighAccuracyString = gloHighAccuracyStringAt(gloBroadcastFrom(*eh, gloTime, gloAlmanac), tag);
        }
        ++ce.glonass;
      }
      f.addBlock(std::move(b));
      if (options.observer != nullptr) carried.satellites.push_back(carriedBy(c));
    }
    out.recording.append(f);
    out.epochs.push_back(ce);
    if (options.observer != nullptr) options.observer->frame(carried);
    if (real) ++realCount;
  }

  std::string systems = options.gps ? (options.glonass ? "GPS+GLONASS" : "GPS") : "GLONASS";
  if (aboveMask == 0) {
    char mask[64];
    std::snprintf(mask, sizeof mask, "%.1f", options.elevationMask);
    out.noSatelliteReason = withCode == 0        ? "no " + systems + " satellite with a C1C pseudorange"
                            : withEphemeris == 0 ? "no satellite with a usable broadcast ephemeris (GPS: toe within 4 h, "
                                                   "GLONASS: tb within 30 min of the frame)"
                                                 : "every satellite with an ephemeris is below the " +
                                                       std::string(mask) + "-degree elevation mask";
  }
  std::string name = obs.markerName.empty() ? options.observationFile : obs.markerName;
  if (options.l1Only) systems.append(" L1");
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%s: %s .. %s GPST, %zu frames at 1 Hz (%zu from real epochs), %s, mask %.1f deg, GPS-UTC %d s, "
                "meteo %.1f C %.1f hPa %.0f %%",
                name.c_str(), gpsTimeText(first).c_str(), gpsTimeText(last).c_str(), out.epochs.size(), realCount,
                systems.c_str(), options.elevationMask, leap, out.meteo.temperature, out.meteo.pressure,
                out.meteo.humidity);
  out.description = buf;
  return out;
}

RinexAlmanacs almanacsFromRinex(const RinexNavigation& nav, std::int64_t gpsSeconds, int leap) {
  return almanacsOf(nav, Ephemerides(nav), gpsSeconds, leap);
}

}  // namespace qelsim
