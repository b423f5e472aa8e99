// Navigation payloads of a scenario; see qelsim/navpayload.hpp.
#include "qelsim/navpayload.hpp"

#include <cstdint>
#include <stdexcept>

#include "qelsim/glonavha.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/time.hpp"

namespace qelsim {
namespace {

// ICD P1: the tb interval in minutes -> its 2-bit code.
int p1Code(int minutes) {
  switch (minutes) {
    case 0: return 0;
    case 30: return 1;
    case 45: return 2;
    case 60: return 3;
    // An interval outside the four listed lengths has no code, so it throws here before a string
    // is built with a wrong P1.
    default: throw std::invalid_argument("qelsim: no P1 code for a tb interval of this length");
  }
}

// Looks the ephemeris up by satellite number and time, and falls back to the one carried by the
// request when the scenario has none. Only std::out_of_range leads to the fallback; other
// exceptions reach the caller.
const GloEphemeris& glonassEphemerisOr(const PayloadRequest& req, std::int64_t glonassSeconds) {
  try {
    return req.scenario.glonassEphemerisAt(req.satellite.id.number, glonassSeconds);
  } catch (const std::out_of_range&) {
    // The pointer is dereferenced without a check, so req.glonass must be set whenever the lookup
    // above can fail.
    return *req.glonass;
  }
}

// GPS counterpart of glonassEphemerisOr, with the same rule: req.gps must be set whenever the
// scenario lookup can throw std::out_of_range.
const GpsEphemeris& gpsEphemerisOr(const PayloadRequest& req, std::int64_t gpsSeconds) {
  try {
    return req.scenario.gpsEphemerisAt(req.satellite.id.number, gpsSeconds);
  } catch (const std::out_of_range&) {
    return *req.gps;
  }
}

}  // namespace

// Copies the values into the structure the string encoders read. P1, P3, the health flag and the
// almanac channel change form on the way; the other values are passed on as they are.
GloBroadcast gloBroadcastFrom(const GloEphemeris& eph, const GloTimeParameters& time,
                              const std::vector<GloAlmanac>& almanac, int frame) {
  GloBroadcast b;
  GloImmediateData& e = b.eph;
  e.tb = eph.tb;
  e.x = eph.x;
  e.y = eph.y;
  e.z = eph.z;
  e.vx = eph.vx;
  e.vy = eph.vy;
  e.vz = eph.vz;
  e.ax = eph.ax;
  e.ay = eph.ay;
  e.az = eph.az;
  e.gamma = eph.gammaN;
  e.tau = eph.tauN;
  e.dTau = eph.dTauN;
  e.ft = eph.ft;
  e.nt = eph.nt;
  e.m = eph.m;
  e.slot = eph.slot;
  e.bn = eph.bn;
  e.ln = eph.ln;
  e.p1 = p1Code(eph.p1);
  e.p2 = eph.p2;
  // P3 tells whether a frame carries five almanacs or four. The 24 satellites fill four frames
  // with five each, which leaves four for the last frame, so P3 is cleared there.
  e.p3 = frame == kGlonassFramesPerSuperframe ? 0 : eph.p3;
  e.p4 = eph.p4;
  e.en = eph.en;
  b.time.na = time.na;
  b.time.n4 = time.n4;
  b.time.tauC = time.tauC;
  b.time.tauGps = time.tauGps;
  b.time.b1 = time.b1;
  b.time.b2 = time.b2;
  b.time.kp = time.kp;
  for (const GloAlmanac& a : almanac) {
    // The slot becomes an array index below, so entries outside 1..24 are skipped. If a slot
    // occurs twice, the later entry overwrites the earlier one.
    if (a.slot < 1 || a.slot > 24) continue;
    GloAlmanacRecord& r = b.almanac[static_cast<std::size_t>(a.slot - 1)];
    r.onSystem = a.healthy ? 1 : 0;
    r.m = a.m;
    r.num = a.slot;
    r.lit = a.channel < 0 ? a.channel + 32 : a.channel;  // H^A: -7..-1 sent as 25..31
    r.tau = a.tau;
    r.lambda = a.lambda;
    r.lambdaT = a.lambdaT;
    r.dI = a.dI;
    r.dT = a.dT;
    r.dTdot = a.dTdot;
    r.e = a.e;
    r.omega = a.omega;
  }
  return b;
}

LnavBroadcast lnavBroadcastFrom(const GpsEphemeris& eph, int week,
                                const std::vector<GpsAlmanac>& almanac,
                                const KlobucharParameters& klobuchar, const GpsUtcParameters& utc) {
  LnavBroadcast b;
  LnavEphemeris& e = b.ephemeris;
  // The week comes from the caller, not from eph.week. The two can differ near a week end, where
  // the toe may already lie in the next week.
  e.wn = week;
  e.l2Code = eph.l2Code;
  e.uraIndex = eph.uraIndex;
  e.health = eph.health;
  e.iodc = eph.iodc;
  e.l2pDataFlag = eph.l2pDataFlag;
  e.tgd = eph.tgd;
  e.toc = eph.toc;
  e.af2 = eph.af2;
  e.af1 = eph.af1;
  e.af0 = eph.af0;
  e.iode = eph.iode;
  e.crs = eph.crs;
  e.dn = eph.dn;
  e.m0 = eph.m0;
  e.cuc = eph.cuc;
  e.e = eph.e;
  e.cus = eph.cus;
  e.sqrtA = eph.sqrtA;
  e.toe = eph.toe;
  e.fitFlag = eph.fitFlag;
  e.cic = eph.cic;
  e.omega0 = eph.omega0;
  e.cis = eph.cis;
  e.i0 = eph.i0;
  e.crc = eph.crc;
  e.omega = eph.omega;
  e.omegaDot = eph.omegaDot;
  e.idot = eph.idot;
  for (const GpsAlmanac& a : almanac) {
    // The PRN becomes an array index below, so entries outside 1..32 are dropped without an error.
    if (a.prn < 1 || a.prn > 32) continue;
    LnavAlmanacEntry x;
    x.e = a.e;
    x.toa = a.toa;
    x.dI = a.dI;
    x.omegaDot = a.omegaDot;
    x.health = a.health;
    x.sqrtA = a.sqrtA;
    x.omega0 = a.omega0;
    x.omega = a.omega;
    x.m0 = a.m0;
    x.af0 = a.af0;
    x.af1 = a.af1;
    b.almanac.prn[static_cast<std::size_t>(a.prn - 1)] = x;
    // The broadcast holds one toa and one wna for the whole almanac, so the last accepted entry
    // decides both. The entries should therefore share one reference time.
    b.almanac.toa = a.toa;
    b.almanac.wna = a.wna;
  }
  b.ionUtc.alpha = klobuchar.alpha;
  b.ionUtc.beta = klobuchar.beta;
  b.ionUtc.a0 = utc.a0;
  b.ionUtc.a1 = utc.a1;
  b.ionUtc.tot = utc.tot;
  b.ionUtc.wnt = utc.wnt;
  b.ionUtc.dtLs = utc.dtLs;
  b.ionUtc.wnLsf = utc.wnLsf;
  b.ionUtc.dn = utc.dn;
  b.ionUtc.dtLsf = utc.dtLsf;
  return b;
}

// Fills the standard and the high-accuracy string for one time tag. Each has its own frame timing,
// so the ephemeris is looked up separately for each.
void fillGlonassNavigation(const PayloadRequest& req, Block& block) {
  const std::int64_t tag = req.timeTag;
  const Scenario& s = req.scenario;
  const GlonassStringSlot sa = glonassStringDeliveredAt(tag);
  // The lookup uses the start of the frame, not the tag itself, so strings of one frame carry the
  // same ephemeris even if a new set takes effect midway.
  const GloBroadcast bSa = gloBroadcastFrom(
      glonassEphemerisOr(req, sa.frameStart + kTimeTagOffset), s.glonassTime(), s.glonassAlmanac(),
      sa.frame);
  block.glonassString = gloStandardStringAt(bSa, tag);
  const GloHaStringSlot ha = gloHaStringDeliveredAt(tag);
  const GloBroadcast bHa = gloBroadcastFrom(glonassEphemerisOr(req, ha.frameStart + kTimeTagOffset),
                                            s.glonassTime(), s.glonassAlmanac());
  block.glonassHighAccuracyString = gloHighAccuracyStringAt(bHa, tag);
}

void fillGpsNavigation(const PayloadRequest& req, Block& block) {
  const GpsSubframeSlot slot = gpsSubframeEndedBy(req.gpsSeconds);
  // Steps back to the start of subframe 1, so the five subframes of a frame share one ephemeris.
  // Subframe 3, for example, starts two subframe lengths after its frame.
  const std::int64_t frameStart = slot.start - (slot.subframeId - 1) * kGpsSubframeSeconds;
  const Scenario& s = req.scenario;
  const LnavBroadcast b = lnavBroadcastFrom(gpsEphemerisOr(req, frameStart), slot.week,
                                            s.gpsAlmanac(), s.klobuchar(), s.gpsUtc());
  block.gpsSubframe = lnavEncode(b, slot).frame();
  block.parityStatus = 0;
}

// The returned function captures nothing and takes all its input from the request, so it may
// outlive this call.
PayloadProvider navigationPayloadProvider() {
  return [](const PayloadRequest& req, Block& block) {
    if (req.satellite.id.system == System::Gps) {
      fillGpsNavigation(req, block);
    } else {
      // Any system other than GPS is handled as GLONASS.
      fillGlonassNavigation(req, block);
    }
  };
}

}  // namespace qelsim
