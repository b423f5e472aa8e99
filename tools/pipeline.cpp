// The host's processing chain over the library's C interface.
#include "pipeline.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace qeltool {

namespace {

// GPS seconds at 2000-01-01 00:00:00 UTC without leap seconds (7300 days after 1980-01-06),
// and GLONASS time minus UTC.
constexpr std::int64_t kGpsSecondsAt2000 = 630720000;
constexpr std::int64_t kGlonassMinusUtc = 10800;
// The largest frame a 16-bit length field can declare.
constexpr std::size_t kMaxFrame = 65535;

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

double distance3(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Inverts the symmetric n x n matrix a (row-major, n at most 5) in place by Gauss-Jordan
// elimination with partial pivoting; false when it is singular.
bool invert(double* a, int n) {
  double inv[25] = {};
  for (int k = 0; k < n; ++k) inv[k * n + k] = 1.0;
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    if (!(std::fabs(a[pivot * n + c]) > 1e-12)) return false;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]), std::swap(inv[c * n + k], inv[pivot * n + k]);
    const double d = a[c * n + c];
    for (int k = 0; k < n; ++k) a[c * n + k] /= d, inv[c * n + k] /= d;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (int k = 0; k < n; ++k) a[r * n + k] -= f * a[c * n + k], inv[r * n + k] -= f * inv[c * n + k];
    }
  }
  for (int k = 0; k < n * n; ++k) a[k] = inv[k];
  return true;
}

// The satellites a solution names, by system and number.
class UsedSatellites {
 public:
  explicit UsedSatellites(const tblCrdPnt_t& pnt) {
    for (int k = 0; k < pnt.numGps && k < QEL_NUM_SLOTS; ++k) gps_[pnt.satGps[k]] = true;
    for (int k = 0; k < pnt.numGlo && k < QEL_NUM_SLOTS; ++k) glo_[pnt.satGlo[k]] = true;
  }
  bool has(const tblCrdSat_t& c) const { return c.sys == 1 ? gps_[c.num] : glo_[c.num]; }

 private:
  bool gps_[256] = {};
  bool glo_[256] = {};
};

// Horizontal and vertical dilution of precision of a solution's used satellites: the
// least-squares geometry of the directions in east, north, up at the receiver, with one clock
// unknown, and a second for the GPS ranges when both systems take part (as the combined solve
// models them). Satellites of the list are used when the solution names them and they are not
// excluded. at: the local frame at the solution's position (pnt.crd); used: the satellites it
// names.
bool dilutions(const tblCrdPnt_t& pnt, const lsttblCrdSat_t& list, const EnuFrame& at, const UsedSatellites& used,
               double& hdop, double& vdop) {
  const bool both = pnt.numGps > 0 && pnt.numGlo > 0;
  const int n = both ? 5 : 4;
  double normal[25] = {};
  int rows = 0;
  for (unsigned j = 0; j < list.num && j < QEL_NUM_SLOTS; ++j) {
    const tblCrdSat_t& c = list.tbl[j];
    if (c.onExcl != 0) continue;
    if (!used.has(c)) continue;
    const double d[3] = {c.crd[0] - pnt.crd[0], c.crd[1] - pnt.crd[1], c.crd[2] - pnt.crd[2]};
    double enu[3];
    ecefToEnu(at, d, enu);
    const double r = std::hypot(enu[0], enu[1], enu[2]);
    if (!(r > 0.0) || !std::isfinite(r)) continue;
    const double row[5] = {enu[0] / r, enu[1] / r, enu[2] / r, 1.0, c.sys == 1 ? 1.0 : 0.0};
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) normal[a * n + b] += row[a] * row[b];
    ++rows;
  }
  if (rows < n || !invert(normal, n)) return false;
  const double qh = normal[0] + normal[n + 1], qv = normal[2 * n + 2];
  if (!(qh >= 0.0) || !(qv >= 0.0)) return false;
  hdop = std::sqrt(qh);
  vdop = std::sqrt(qv);
  return std::isfinite(hdop) && std::isfinite(vdop);
}

}  // namespace

ChainOptions defaultChain() {
  ChainOptions c;
  c.raim = true;
  c.plausibility = true;
  return c;
}

std::string chainDescription(const ChainOptions& c) {
  char buf[96];
  std::string s = "converter";
  if (c.screening()) {
    std::snprintf(buf, sizeof buf, ", screening (mask %g deg, min track %u)", c.mask, c.minTrack);
    s += buf;
  }
  if (c.smooth) s += ", smoothing (GLONASS ranges)";
  s += ", coordinates, solver";
  if (c.raim) {
    std::snprintf(buf, sizeof buf, ", raim (max speed %g m/s)", c.maxSpeed);
    s += buf;
  }
  if (c.plausibility) {
    std::snprintf(buf, sizeof buf, ", plausibility (height %g..%g m, time advancing, speed %g m/s)",
                  kMinPlausibleHeight, kMaxPlausibleHeight, c.maxSpeed);
    s += buf;
  }
  if (c.filter == PositionFilter::kKalman) s += ", position filter";
  if (c.filter == PositionFilter::kStatic) {
    std::snprintf(buf, sizeof buf, ", static (%u epochs, weight %g, pdop %u%s)", c.staticEpochs, c.staticWeight,
                  c.staticPdop, c.hasStaticStart ? ", given start" : "");
    s += buf;
  }
  return s;
}

std::int64_t gpsSecondsOfTag(unsigned tag, int leapSeconds) {
  return kGpsSecondsAt2000 + static_cast<std::int64_t>(tag) - kGlonassMinusUtc + leapSeconds;
}

Pipeline::Pipeline(std::span<const int> settings, int defaultLeap, bool leapFixed, double maxPdop,
                   const ChainOptions& chain)
    : chain_(chain),
      settings_(settings.begin(), settings.end()),
      leap_(defaultLeap),
      leapFixed_(leapFixed),
      maxPdop_(maxPdop > 0.0 && std::isfinite(maxPdop) ? maxPdop : 0.0) {
  converter_ = cnvx0c_init();
  service_ = crdsat_init();
  if (converter_ == nullptr || service_ == nullptr) throw std::bad_alloc();
  const std::size_t n = settings_.size();
  for (std::size_t i = 0; i < n; ++i) {
    int* s = crdpnt_init();
    if (s == nullptr) throw std::bad_alloc();
    crdpnt_set(s, settings_[i]);
    solvers_.push_back(s);
    if (chain_.raim) {
      int* m = raim_init();
      if (m == nullptr) throw std::bad_alloc();
      monitors_.push_back(m);
    }
    if (chain_.filter != PositionFilter::kNone) {
      int* f = filter_init();
      if (f == nullptr) throw std::bad_alloc();
      filters_.push_back(f);
    }
  }
  if (chain_.screening() && (screen_ = raim_init()) == nullptr) throw std::bad_alloc();
  if (chain_.smooth && (smoother_ = filter_init()) == nullptr) throw std::bad_alloc();
  sol_.assign(n, tblCrdPnt_t{});
  excluded_.assign(n, {});
  verdict_.assign(n, RaimVerdict::kNotRun);
  staticStarted_.assign(n, false);
  haveAccepted_.assign(n, false);
  acceptedAt_.assign(n, 0);
  accepted_.assign(n, {0.0, 0.0, 0.0});
  average_.assign(n, {0.0, 0.0, 0.0});
  havePoint_.assign(n, false);
  point_.assign(n, {0.0, 0.0, 0.0});
  solutions_.assign(n, nullptr);
  entries_.assign(n, std::vector<tblCrdSat_t>(QEL_NUM_SLOTS));
  coordinates_.resize(n);
  epochs_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    coordinates_[i] = lsttblCrdSat_t{sizeof(lsttblCrdSat_t), entries_[i].data(), 0, 0};
    epochs_[i].satellites.reserve(QEL_NUM_SLOTS);
    solutions_[i] = static_cast<const tblCrdPnt_t*>(crdpnt_get(solvers_[i], nullptr));
  }
  frame_.resize(kMaxFrame);
}

Pipeline::~Pipeline() {
  for (int* f : filters_) filter_finit(f);
  for (int* m : monitors_) raim_finit(m);
  if (smoother_ != nullptr) filter_finit(smoother_);
  if (screen_ != nullptr) raim_finit(screen_);
  for (int* s : solvers_) crdpnt_finit(s);
  if (service_ != nullptr) crdsat_finit(service_);
  if (converter_ != nullptr) cnvx0c_finit(converter_);
}

bool Pipeline::process(std::span<const std::uint8_t> frame) {
  // The converter may correct navigation bits in place: it works on a copy.
  const std::size_t n = frame.size() < frame_.size() ? frame.size() : frame_.size();
  std::memcpy(frame_.data(), frame.data(), n);
  sats_ = static_cast<const lsttblSat_t*>(cnvx0c_upx0c(converter_, frame_.data()));
  const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(converter_));
  if (!leapFixed_ && utc->actual == 1) leap_ = static_cast<int>(utc->dtGpsUtc);
  tag_ = getTmQel(const_cast<lsttblSat_t*>(sats_));
  for (std::size_t i = 0; i < solvers_.size(); ++i) {
    // A fresh record that keeps the satellites' storage.
    std::vector<TrackedSatellite> keep = std::move(epochs_[i].satellites);
    keep.clear();
    epochs_[i] = SolutionEpoch{};
    epochs_[i].satellites = std::move(keep);
  }
  // Frames of another type, or marked not to be unpacked, leave the list as the previous
  // frame left it: no new epoch.
  const bool measurement = frame.size() >= 3 && (frame[0] & 0x0F) == 12 && (frame[0] & 0x80) == 0;
  if (!measurement) {
    tag_ = 0;
    return false;
  }
  if (tag_ == 0) return false;
  timeAdvanced_ = prevTag_ == 0 || tag_ > prevTag_;
  prevTag_ = tag_;
  auto* list = const_cast<lsttblSat_t*>(sats_);
  if (chain_.screening()) raimSat(screen_, list, nullptr, chain_.minTrack, chain_.mask, 0.0, kSysBoth);
  // A time tag that went back would restart every smoother: such a frame is not smoothed.
  if (chain_.smooth && timeAdvanced_) KalmanFilterObs0(smoother_, list);
  forService_ = seed_ ? seed_->apply(sats_) : sats_;
  // The service corrects every GPS entry with the first actual ionosphere table of the list it
  // is given (the frames' own, or the host's seed); without one, none.
  gpsIonosphere_ = false;
  for (unsigned k = 0; k < forService_->numGps && k < QEL_NUM_SLOTS && !gpsIonosphere_; ++k)
    gpsIonosphere_ = forService_->gps[k].ionGps != nullptr && forService_->gps[k].ionGps->actual == 1;
  for (std::size_t i = 0; i < solvers_.size(); ++i) solveSetting(i);
  return true;
}

bool Pipeline::solved(const tblCrdPnt_t& pnt) const { return pnt.actual == 1 && finite3(pnt.crd); }

bool Pipeline::refused(const tblCrdPnt_t& pnt) const {
  // The PDOP in the library's 0.1 steps, compared as the outputs print it.
  return solved(pnt) && maxPdop_ > 0.0 && pnt.pdop / 10.0 > maxPdop_;
}

const tblCrdPnt_t* Pipeline::solveList(std::size_t i, const double* point) {
  // GPS solutions are WGS-84, the others PZ-90.
  const unsigned frame = settings_[i] == kSysGps ? 0u : 1u;
  if (point != nullptr) crdsat_setPnt(service_, const_cast<double*>(point), 0, frame);
  const auto* list = static_cast<const lsttblCrdSat_t*>(
      crdsat_get(service_, const_cast<lsttblSat_t*>(forService_), tag_, leap_));
  const unsigned num = list->num <= QEL_NUM_SLOTS ? list->num : QEL_NUM_SLOTS;
  std::memcpy(entries_[i].data(), list->tbl, num * sizeof(tblCrdSat_t));
  coordinates_[i].num = num;
  coordinates_[i].tmQel = list->tmQel;
  return static_cast<const tblCrdPnt_t*>(crdpnt_get(solvers_[i], &coordinates_[i]));
}

void Pipeline::solveSetting(std::size_t i) {
  const bool hadPoint = havePoint_[i];
  const tblCrdPnt_t* pnt = solveList(i, hadPoint ? point_[i].data() : nullptr);
  // A first fix is solved again from its own position, so that it too is corrected.
  if (!hadPoint && solved(*pnt) && !refused(*pnt)) {
    const std::array<double, 3> first = {pnt->crd[0], pnt->crd[1], pnt->crd[2]};
    pnt = solveList(i, first.data());
  }
  solutions_[i] = pnt;
  sol_[i] = *pnt;
  const Refusal why = judge(i);
  // Only an accepted position becomes the reference point, as the solver gave it (before any
  // filtering); after a refused one the setting keeps its last accepted point (or, before its
  // first, stays without one): the reference is always the position of an epoch reported as a fix.
  if (why == Refusal::kNone && solved(sol_[i])) {
    point_[i] = accepted_[i];
    havePoint_[i] = true;
  } else if (!hadPoint) {
    havePoint_[i] = false;
  }
  fillEpoch(i, why, *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solvers_[i])));
}

Pipeline::Refusal Pipeline::judge(std::size_t i) {
  verdict_[i] = RaimVerdict::kNotRun;
  excluded_[i].clear();
  tblCrdPnt_t& p = sol_[i];
  if (!solved(p)) return Refusal::kNone;  // no solution: nothing to refuse
  if (refused(p)) return Refusal::kPdop;
  if (chain_.plausibility && !timeAdvanced_) return Refusal::kTime;
  if (chain_.raim) {
    const Refusal r = integrity(i);
    if (r != Refusal::kNone) return r;
    if (refused(p)) return Refusal::kPdop;  // the subset RAIM kept has too weak a geometry
  }
  if (chain_.plausibility) {
    const Refusal r = plausible(i);
    if (r != Refusal::kNone) return r;
  }
  haveAccepted_[i] = true;
  acceptedAt_[i] = gpsSeconds();
  for (int k = 0; k < 3; ++k) accepted_[i][k] = p.crd[k];
  return filterPosition(i);
}

Pipeline::Refusal Pipeline::integrity(std::size_t i) {
  tblCrdPnt_t& p = sol_[i];
  lsttblCrdSat_t& list = coordinates_[i];
  std::array<unsigned char, QEL_NUM_SLOTS> before{};
  for (unsigned j = 0; j < list.num; ++j) before[j] = list.tbl[j].onExcl;
  auto collect = [&] {
    excluded_[i].clear();
    for (unsigned j = 0; j < list.num; ++j)
      if (before[j] == 0 && list.tbl[j].onExcl != 0)
        excluded_[i].push_back({list.tbl[j].sys == 1 ? kSysGps : kSysGlonass, list.tbl[j].num});
  };
  const tblCrdPnt_t unchecked = p;
  const auto& spd = *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solvers_[i]));
  const bool velocity = spd.actual == 1 && spd.sys == p.sys && finite3(spd.spd);
  const int r = raimComb(monitors_[i], &list, &p, chain_.maxSpeed, settings_[i]);
  // Fewer than six satellites before any check: the solution stands, unchecked. The check
  // needs the receiver's speed, so a recording without Doppler shifts (no velocity) ends every
  // check with a verdict without a solution: its solutions stand too, unchecked. Any other
  // failure, or a verdict without a solution, refuses the epoch.
  if (r == -128 && p.actual == 1) {
    verdict_[i] = RaimVerdict::kNotRun;
  } else if (r == 0 && p.actual != 1 && !velocity) {
    p = unchecked;
    for (unsigned j = 0; j < list.num; ++j) list.tbl[j].onExcl = before[j];
    verdict_[i] = RaimVerdict::kNotRun;
  } else if (r != 0 || !solved(p)) {
    collect();
    verdict_[i] = RaimVerdict::kRefused;
    return Refusal::kRaim;
  }
  // The 30-epoch windows judge the satellites after the solution; one they exclude that the
  // solution used is left out, and the list solved again without it.
  std::array<unsigned char, QEL_NUM_SLOTS> afterComb{};
  for (unsigned j = 0; j < list.num; ++j) afterComb[j] = list.tbl[j].onExcl;
  raimStats(monitors_[i], &list, &p);
  bool usedNowExcluded = false;
  for (unsigned j = 0; j < list.num; ++j) {
    if (afterComb[j] != 0 || list.tbl[j].onExcl == 0) continue;
    const unsigned char* used = list.tbl[j].sys == 1 ? p.satGps : p.satGlo;
    const int count = list.tbl[j].sys == 1 ? p.numGps : p.numGlo;
    for (int k = 0; k < count && k < QEL_NUM_SLOTS; ++k) usedNowExcluded = usedNowExcluded || used[k] == list.tbl[j].num;
  }
  if (usedNowExcluded) {
    p = *static_cast<const tblCrdPnt_t*>(crdpnt_get(solvers_[i], &list));
    solutions_[i] = &p;
  }
  collect();
  if (!solved(p)) {
    verdict_[i] = RaimVerdict::kRefused;
    return Refusal::kRaim;
  }
  if (!excluded_[i].empty()) verdict_[i] = RaimVerdict::kExcluded;
  else if (r == 0) verdict_[i] = RaimVerdict::kAccepted;
  return Refusal::kNone;
}

Pipeline::Refusal Pipeline::plausible(std::size_t i) const {
  const tblCrdPnt_t& p = sol_[i];
  const bool wgs = settings_[i] == kSysGps;
  double ecef[3], lat = 0.0, lon = 0.0, height = 0.0;
  for (int k = 0; k < 3; ++k) ecef[k] = p.crd[k] + (wgs ? 0.0 : kPz90ToWgs84[k]);
  ecefToGeodetic(ecef, lat, lon, height);
  if (!(height >= kMinPlausibleHeight && height <= kMaxPlausibleHeight)) return Refusal::kHeight;
  const auto& spd = *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solvers_[i]));
  if (spd.actual == 1 && spd.sys == p.sys && finite3(spd.spd) &&
      std::hypot(spd.spd[0], spd.spd[1], spd.spd[2]) > chain_.maxSpeed)
    return Refusal::kSpeed;
  // The distance from the last accepted position over the time since: a jump that no vehicle
  // within the limit makes. The time since grows while epochs are refused, so a receiver that
  // really moved is accepted again once the limit covers the distance.
  if (haveAccepted_[i] && gpsSeconds() > acceptedAt_[i]) {
    const double dt = static_cast<double>(gpsSeconds() - acceptedAt_[i]);
    if (distance3(p.crd, accepted_[i].data()) / dt > chain_.maxSpeed) return Refusal::kSpeed;
  }
  return Refusal::kNone;
}

Pipeline::Refusal Pipeline::filterPosition(std::size_t i) {
  tblCrdPnt_t& p = sol_[i];
  if (chain_.filter == PositionFilter::kKalman) {
    KalmanFilterCrdPnt0(filters_[i], tag_, &p);  // null: the solution is left as it was
    return Refusal::kNone;
  }
  if (chain_.filter != PositionFilter::kStatic) return Refusal::kNone;
  const bool wgs = settings_[i] == kSysGps;
  // A receiver that moves is no static one: its Doppler speed, or its distance from the
  // average, refuses the epoch before it can pull the average along.
  const auto& spd = *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solvers_[i]));
  if (spd.actual == 1 && spd.sys == p.sys && finite3(spd.spd) &&
      std::hypot(spd.spd[0], spd.spd[1], spd.spd[2]) > kStaticSpeed)
    return Refusal::kMoved;
  if (!staticStarted_[i]) {
    double start[3];
    for (int k = 0; k < 3; ++k)
      start[k] = chain_.hasStaticStart ? chain_.staticStart[k] - (wgs ? 0.0 : kPz90ToWgs84[k]) : p.crd[k];
    double w[5];
    for (double& x : w) x = chain_.staticWeight;
    // Started a second before this epoch, so that this epoch is the first averaged.
    staticStarted_[i] = initStatic(filters_[i], start, tag_ - 1, w, chain_.staticEpochs, chain_.staticPdop,
                                   static_cast<unsigned char>(settings_[i])) == 0;
    for (int k = 0; k < 3; ++k) average_[i][k] = start[k];
  }
  if (distance3(p.crd, average_[i].data()) > kStaticRadius) return Refusal::kMoved;
  switch (staticFilter(filters_[i], &p, tag_)) {
    case 0:
      for (int k = 0; k < 3; ++k) average_[i][k] = p.crd[k];
      return Refusal::kNone;
    case -7: return Refusal::kPdop;   // above the averager's own PDOP limit
    case -8: return Refusal::kMoved;  // far from the average
    default: return Refusal::kNone;   // not averaged (a combined setting's one-system fix, a gap): as solved
  }
}

void Pipeline::fillEpoch(std::size_t i, Refusal why, const tblSpdPnt_t& spd) {
  const tblCrdPnt_t& pnt = sol_[i];
  SolutionEpoch& e = epochs_[i];
  e.gpsSeconds = gpsSeconds();
  e.leapSeconds = leap_;
  e.refused = why != Refusal::kNone;
  e.fix = solved(pnt) && !e.refused;
  e.raim = verdict_[i];
  e.raimExcluded = excluded_[i];
  switch (why) {
    case Refusal::kHeight: e.implausible = Implausible::kHeight; break;
    case Refusal::kTime: e.implausible = Implausible::kTime; break;
    case Refusal::kSpeed: e.implausible = Implausible::kSpeed; break;
    case Refusal::kMoved: e.implausible = Implausible::kMoved; break;
    default: e.implausible = Implausible::kNone; break;
  }
  const bool wgs = settings_[i] == kSysGps;
  double rcv[3] = {};
  // The solution's own point (in the list's frame), with its local frame found once for the
  // dilutions and every satellite's look angles, and the satellites it used.
  const UsedSatellites usedBy(pnt);
  EnuFrame rcvFrame{};
  if (e.fix) {
    double rcvLat = 0.0, rcvLon = 0.0, rcvHeight = 0.0;
    ecefToGeodetic(pnt.crd, rcvLat, rcvLon, rcvHeight);
    rcvFrame = enuFrameAt(rcvLat, rcvLon);
  }
  if (e.refused) {
    // Why there is no fix; the position and the velocity stay out of the record.
    e.system = pnt.sys;
    e.pdop = pnt.pdop / 10.0;
    e.usedGps = pnt.numGps;
    e.usedGlonass = pnt.numGlo;
  }
  if (e.fix) {
    e.system = pnt.sys;
    for (int k = 0; k < 3; ++k) e.ecef[k] = pnt.crd[k] + (wgs ? 0.0 : kPz90ToWgs84[k]);
    ecefToGeodetic(e.ecef, e.latitude, e.longitude, e.height);
    e.clockOffset = pnt.dt;
    e.gpsOffset = pnt.sys == kSysBoth ? pnt.dtGps : 0.0;
    e.pdop = pnt.pdop / 10.0;
    e.usedGps = pnt.numGps;
    e.usedGlonass = pnt.numGlo;
    if (!dilutions(pnt, coordinates_[i], rcvFrame, usedBy, e.hdop, e.vdop)) e.hdop = e.vdop = 0.0;
    // The velocity table belongs to this epoch only when it was refreshed with it: the
    // solver computes it right after every position.
    e.velocity = spd.actual == 1 && spd.sys == pnt.sys && finite3(spd.spd);
    if (e.velocity) {
      for (int k = 0; k < 3; ++k) e.velocityEcef[k] = spd.spd[k];
      ecefToEnu(e.latitude, e.longitude, spd.spd, e.velocityEnu);
      e.clockDrift = spd.drift;
    }
    for (int k = 0; k < 3; ++k) rcv[k] = pnt.crd[k];
  }
  e.ionosphereSeeded = seed_ && seed_->used();
  // The tracked satellites of the list, with the receiver's angles and signal level.
  const lsttblCrdSat_t& list = coordinates_[i];
  for (unsigned j = 0; j < list.num; ++j) {
    const tblCrdSat_t& c = list.tbl[j];
    TrackedSatellite t;
    t.system = c.sys == 1 ? kSysGps : kSysGlonass;
    t.number = c.num;
    const tblHdr_t* hdr = nullptr;
    const tblObs_t* obs = nullptr;
    if (c.sys == 1) {
      for (unsigned k = 0; k < sats_->numGps && k < QEL_NUM_SLOTS; ++k)
        if (sats_->gps[k].hdr->num == c.num) hdr = sats_->gps[k].hdr, obs = sats_->gps[k].obs;
      if (!gpsIonosphere_) ++e.gpsWithoutIonosphere;
    } else {
      for (unsigned k = 0; k < sats_->numGlo && k < QEL_NUM_SLOTS; ++k)
        if (sats_->glo[k].hdr->num == c.num) hdr = sats_->glo[k].hdr, obs = sats_->glo[k].obs;
    }
    if (e.fix) {
      if (skyDetails_) lookAngles(rcv, rcvFrame, c.crd, t.elevation, t.azimuth);
    } else if (hdr != nullptr) {
      t.elevation = hdr->elevation;
    }
    if (skyDetails_ && obs != nullptr && obs->ampl[0] > 0)
      t.snr = 20.0 * std::log10(static_cast<double>(obs->ampl[0]));
    if (e.fix) t.used = usedBy.has(c) && c.onExcl == 0;
    e.satellites.push_back(t);
  }
}

}  // namespace qeltool
