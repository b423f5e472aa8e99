// The host's processing chain over the library's C interface.
#include "pipeline.hpp"

#include <cmath>
#include <cstring>
#include <new>

namespace qeltool {

namespace {

// GPS seconds at 2000-01-01 00:00:00 UTC without leap seconds (7300 days after 1980-01-06),
// and GLONASS time minus UTC.
constexpr std::int64_t kGpsSecondsAt2000 = 630720000;
constexpr std::int64_t kGlonassMinusUtc = 10800;
// The largest frame a 16-bit length field can declare.
constexpr std::size_t kMaxFrame = 65535;

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

std::int64_t gpsSecondsOfTag(unsigned tag, int leapSeconds) {
  return kGpsSecondsAt2000 + static_cast<std::int64_t>(tag) - kGlonassMinusUtc + leapSeconds;
}

Pipeline::Pipeline(std::span<const int> settings, int defaultLeap, bool leapFixed, double maxPdop)
    : settings_(settings.begin(), settings.end()),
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
  }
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

void Pipeline::solveSetting(std::size_t i) {
  const int setting = settings_[i];
  // GPS solutions are WGS-84, the others PZ-90.
  const unsigned frame = setting == kSysGps ? 0u : 1u;
  // A first fix is solved again from its own position, so that it too is corrected.
  for (int pass = 0; pass < 2; ++pass) {
    const bool hadPoint = havePoint_[i];
    if (hadPoint) crdsat_setPnt(service_, point_[i].data(), 0, frame);
    const auto* list = static_cast<const lsttblCrdSat_t*>(
        crdsat_get(service_, const_cast<lsttblSat_t*>(forService_), tag_, leap_));
    const unsigned num = list->num <= QEL_NUM_SLOTS ? list->num : QEL_NUM_SLOTS;
    std::memcpy(entries_[i].data(), list->tbl, num * sizeof(tblCrdSat_t));
    coordinates_[i].num = num;
    coordinates_[i].tmQel = list->tmQel;
    const auto* pnt = static_cast<const tblCrdPnt_t*>(crdpnt_get(solvers_[i], &coordinates_[i]));
    solutions_[i] = pnt;
    // Only an accepted position becomes the reference point; after a refused one the setting
    // keeps its last accepted point (or, before its first, stays without one). A first fix
    // whose second pass is not accepted leaves no point either: the reference is always the
    // position of an epoch reported as a fix.
    if (solved(*pnt) && !refused(*pnt)) {
      for (int k = 0; k < 3; ++k) point_[i][k] = pnt->crd[k];
      havePoint_[i] = true;
    } else if (!hadPoint) {
      havePoint_[i] = false;
    }
    if (hadPoint || !havePoint_[i]) break;
  }
  fillEpoch(i, *solutions_[i], *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solvers_[i])));
}

void Pipeline::fillEpoch(std::size_t i, const tblCrdPnt_t& pnt, const tblSpdPnt_t& spd) {
  SolutionEpoch& e = epochs_[i];
  e.gpsSeconds = gpsSeconds();
  e.leapSeconds = leap_;
  e.refused = refused(pnt);
  e.fix = solved(pnt) && !e.refused;
  const bool wgs = settings_[i] == kSysGps;
  double rcv[3] = {};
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
      lookAngles(rcv, c.crd, t.elevation, t.azimuth);
    } else if (hdr != nullptr) {
      t.elevation = hdr->elevation;
    }
    if (obs != nullptr && obs->ampl[0] > 0) t.snr = 20.0 * std::log10(static_cast<double>(obs->ampl[0]));
    if (e.fix) {
      const unsigned char* used = c.sys == 1 ? pnt.satGps : pnt.satGlo;
      const int n = c.sys == 1 ? pnt.numGps : pnt.numGlo;
      for (int k = 0; k < n && k < QEL_NUM_SLOTS; ++k) t.used = t.used || used[k] == c.num;
      t.used = t.used && c.onExcl == 0;
    }
    e.satellites.push_back(t);
  }
}

}  // namespace qeltool
