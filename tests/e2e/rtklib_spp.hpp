// RTKLIB's single-point solutions of a RINEX data set, epoch by epoch: the peer the library's
// positions are scored beside. Settings of RTKLIB's own single-point runs of these files
// (data/rtklib_ref/spp_sys*.conf): L1 code, broadcast ionosphere, Saastamoinen troposphere,
// broadcast ephemerides, an elevation mask.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qel_rtklib.h"

namespace qeltest::rtk {

// Continuous GPS seconds of an RTKLIB time.
inline double gpsSecondsOf(gtime_t t) {
  int week = 0;
  const double tow = time2gpst(t, &week);
  return week * 604800.0 + tow;
}

// Observations and navigation data read by readrnx, released with the object.
class RinexSet {
 public:
  RinexSet(const std::string& observations, const std::vector<std::string>& navigation) {
    readrnx(observations.c_str(), 1, "", &obs_, &nav_, &sta_);
    for (const std::string& n : navigation) readrnx(n.c_str(), 1, "", nullptr, &nav_, nullptr);
    sortobs(&obs_);
    uniqnav(&nav_);
  }
  ~RinexSet() {
    freeobs(&obs_);
    freenav(&nav_, 0xFF);
  }
  RinexSet(const RinexSet&) = delete;
  RinexSet& operator=(const RinexSet&) = delete;

  obs_t& obs() { return obs_; }
  nav_t& nav() { return nav_; }

  // The index ranges [first, first + count) of the epochs.
  std::vector<std::pair<int, int>> epochs() const {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < obs_.n;) {
      int j = i + 1;
      while (j < obs_.n && std::fabs(timediff(obs_.data[j].time, obs_.data[i].time)) < DTTOL) ++j;
      out.emplace_back(i, j - i);
      i = j;
    }
    return out;
  }

 private:
  obs_t obs_{};
  nav_t nav_{};
  sta_t sta_{};
};

struct SppSolution {
  double ecef[3] = {};
  int satellites = 0;
};

// The navigation records a receiver was being sent at t, one per satellite: GPS, the record of
// the latest transmission time not after t (toe - 2 h where the file gives none); GLONASS, the
// latest tb with tb - 15 min not after t. RTKLIB itself takes the record nearest in toe from the
// whole file, which after a cut-over is the set the satellites have stopped sending.
class BroadcastSelection {
 public:
  explicit BroadcastSelection(const nav_t& nav) : nav_(nav) {}

  // A nav_t like the file's with only those records; valid until the next call.
  const nav_t& at(gtime_t t) {
    eph_.clear();
    geph_.clear();
    std::map<int, const eph_t*> gps;
    for (int i = 0; i < nav_.n; ++i) {
      const eph_t& e = nav_.eph[i];
      const gtime_t sent = e.ttr.time != 0 ? e.ttr : timeadd(e.toe, -7200.0);
      if (timediff(sent, t) > 0.0) continue;
      const eph_t*& best = gps[e.sat];
      const gtime_t bestSent = best == nullptr ? gtime_t{} : (best->ttr.time != 0 ? best->ttr : timeadd(best->toe, -7200.0));
      if (best == nullptr || timediff(sent, bestSent) > 0.0) best = &e;
    }
    for (const auto& [sat, e] : gps) eph_.push_back(*e);
    std::map<int, const geph_t*> glo;
    for (int i = 0; i < nav_.ng; ++i) {
      const geph_t& e = nav_.geph[i];
      if (timediff(timeadd(e.toe, -900.0), t) > 0.0) continue;
      const geph_t*& best = glo[e.sat];
      if (best == nullptr || timediff(e.toe, best->toe) > 0.0) best = &e;
    }
    for (const auto& [sat, e] : glo) geph_.push_back(*e);
    view_ = nav_;
    view_.eph = eph_.data();
    view_.n = view_.nmax = static_cast<int>(eph_.size());
    view_.geph = geph_.data();
    view_.ng = view_.ngmax = static_cast<int>(geph_.size());
    return view_;
  }

 private:
  const nav_t& nav_;
  nav_t view_{};
  std::vector<eph_t> eph_;
  std::vector<geph_t> geph_;
};

// pntpos on every epoch for the systems (SYS_GPS, SYS_GLO or both), keyed by the epoch's
// GPS second rounded to a whole second; epochs without a valid solution are left out.
// ionosphere: the broadcast model (RTKLIB's standard single point), else no correction.
// asBroadcast: each epoch with the records the satellites were sending then
// (BroadcastSelection), else RTKLIB's own choice from the whole file.
inline std::map<std::int64_t, SppSolution> singlePoint(RinexSet& set, int systems, double maskDeg, bool ionosphere,
                                                       bool asBroadcast = false) {
  prcopt_t opt = prcopt_default;
  opt.mode = PMODE_SINGLE;
  opt.navsys = systems;
  opt.elmin = maskDeg * D2R;
  opt.ionoopt = ionosphere ? IONOOPT_BRDC : IONOOPT_OFF;
  opt.tropopt = TROPOPT_SAAS;
  opt.sateph = EPHOPT_BRDC;
  std::map<std::int64_t, SppSolution> out;
  BroadcastSelection broadcast(set.nav());
  for (const auto& [first, count] : set.epochs()) {
    sol_t sol{};
    char msg[128] = "";
    const nav_t& nav = asBroadcast ? broadcast.at(set.obs().data[first].time) : set.nav();
    if (pntpos(&set.obs().data[first], count, &nav, &opt, &sol, nullptr, nullptr, msg) == 0) continue;
    if (sol.stat == SOLQ_NONE) continue;
    SppSolution s;
    for (int k = 0; k < 3; ++k) s.ecef[k] = sol.rr[k];
    s.satellites = sol.ns;
    out[std::llround(gpsSecondsOf(set.obs().data[first].time))] = s;
  }
  return out;
}

}  // namespace qeltest::rtk
