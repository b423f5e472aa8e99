// GPS ionosphere coefficients a host already knows (from a navigation file of the day, or kept
// from an earlier session, as a receiver keeps them), for the epochs before a recording's own
// subframe 4 page 18 comes: that page is sent by every satellite at the same time, once per
// 12.5-minute superframe, so a receiver's first minutes carry none.
//
// The coordinate service corrects every GPS satellite of a list with the first actual
// ionosphere table among the list's GPS entries. While no entry holds one, the seed hands the
// service a copy of the list whose first GPS entry points at the host's own table; the
// library's tables are never written. Once the frames deliver page 18, their coefficients win.
#pragma once

#include <array>

#include "qel.h"

namespace qeltool {

class IonosphereSeed {
 public:
  // alpha, beta: Klobuchar coefficients in the units of tblIonGps_t.
  IonosphereSeed(const double (&alpha)[4], const double (&beta)[4]);

  // The list for crdsat_get: `sats` itself when one of its GPS entries carries an actual
  // ionosphere table or it has no GPS entry, else the seeded copy (valid until the next call).
  const lsttblSat_t* apply(const lsttblSat_t* sats);

  // Whether the last apply() handed out the seeded copy.
  bool used() const { return used_; }

 private:
  tblIonGps_t ion_{};
  lsttblSat_t list_{};
  std::array<tblSatGps_t, QEL_NUM_SLOTS> gps_{};
  bool used_ = false;
};

}  // namespace qeltool
