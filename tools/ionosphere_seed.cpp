/*
 * Holds one ionosphere table filled at construction; apply() either passes a satellite list
 * through or returns a copy whose first GPS entry points at that table.
 */
#include "ionosphere_seed.hpp"

namespace qeltool {

IonosphereSeed::IonosphereSeed(const double (&alpha)[4], const double (&beta)[4]) {
  ion_.length = sizeof ion_;
  ion_.actual = 1;
  for (int k = 0; k < 4; ++k) {
    ion_.alpha[k] = alpha[k];
    ion_.beta[k] = beta[k];
  }
}

const lsttblSat_t* IonosphereSeed::apply(const lsttblSat_t* sats) {
  used_ = false;
  if (sats == nullptr || sats->gps == nullptr || sats->numGps == 0) return sats;
  // Capped at the size of gps_, so the copy below cannot run past it.
  const unsigned n = sats->numGps < QEL_NUM_SLOTS ? sats->numGps : QEL_NUM_SLOTS;
  for (unsigned i = 0; i < n; ++i)
    if (sats->gps[i].ionGps != nullptr && sats->gps[i].ionGps->actual == 1) return sats;
  list_ = *sats;
  for (unsigned i = 0; i < n; ++i) gps_[i] = sats->gps[i];
  gps_[0].ionGps = &ion_;
  list_.gps = gps_.data();
  list_.numGps = n;
  used_ = true;
  return &list_;
}

}  // namespace qeltool
