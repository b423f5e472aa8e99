#include "position/crdsat.hpp"

#include <cmath>

namespace qel {

namespace {
// Farthest a reference point may lie from the WGS-84 ellipsoid, above or
// below it, m.
constexpr double kMaxPointHeight = 100e3;
}  // namespace

crdsat_t::crdsat_t() : pnt(std::make_unique<Pnt>()), noList_(std::make_unique<lsttblCrdSat_t>()) {
    for (int k = 0; k < kNumLists; ++k) {
        entries_[k] = std::make_unique<tblCrdSat_t[]>(kListSize);
        lst[k] = std::make_unique<lsttblCrdSat_t>();
        *lst[k] = lsttblCrdSat_t{sizeof(lsttblCrdSat_t), entries_[k].get(), 0, 0};
    }
    *noList_ = lsttblCrdSat_t{sizeof(lsttblCrdSat_t), entries_[0].get(), 0, 0};
}

crdsat_t::~crdsat_t() = default;

lsttblCrdSat_t* crdsat_t::get(const lsttblSat_t* sats, unsigned int t, int leap) noexcept {
    lsttblCrdSat_t& out = *lst[0];
    out.num = 0;
    // GLONASS first, on the standard-accuracy ephemeris and its L1/L2 pair;
    // then GPS on L1.  A list never takes more than its 24 entries, and
    // neither array of the satellite list is read past its 24 slots (the
    // guards of getGlo and getGps).
    if (sats != nullptr && sats->glo != nullptr) {
        const unsigned numGlo = sats->numGlo < QEL_NUM_SLOTS ? sats->numGlo : QEL_NUM_SLOTS;
        for (unsigned i = 0; i < numGlo && out.num < kListSize; ++i) {
            const tblSatGlo_t& s = sats->glo[i];
            if (calcCrdGlo(t, s.hdr, s.obs, s.oprGlo[0], &out.tbl[out.num], 0, 1, sats->meteo)) ++out.num;
        }
    }
    if (sats != nullptr && sats->gps != nullptr) {
        const unsigned numGps = sats->numGps < QEL_NUM_SLOTS ? sats->numGps : QEL_NUM_SLOTS;
        const tblIonGps_t* shared = sharedIon(sats, numGps);
        for (unsigned i = 0; i < numGps && out.num < kListSize; ++i) {
            const tblSatGps_t& s = sats->gps[i];
            if (calcCrdGps(t, leap, s.hdr, s.obs, s.oprGps, &out.tbl[out.num], 0, 0, sats->meteo,
                           ionFor(s, shared)))
                ++out.num;
        }
    }
    if (out.num != 0) out.tmQel = t;
    return &out;
}

const tblIonGps_t* crdsat_t::sharedIon(const lsttblSat_t* sats, unsigned count) noexcept {
    for (unsigned i = 0; i < count; ++i) {
        const tblIonGps_t* ion = sats->gps[i].ionGps;
        if (ion != nullptr && ion->actual == 1) return ion;
    }
    return nullptr;
}

void crdsat_t::setPnt(const double* point, unsigned int kind, unsigned int frame) noexcept {
    Pnt& p = *pnt;
    p.actual = 0;
    if (kind > 1 || frame > 1) return;
    double in[3] = {point[0], point[1], point[2]};
    if (frame == kWgs84) {
        if (kind == 0) {
            for (int i = 0; i < 3; ++i) p.xyzWgs[i] = in[i];
            xyz_blh(p.xyzWgs, kWgs84, p.blhWgs);
        } else {
            for (int i = 0; i < 3; ++i) p.blhWgs[i] = in[i];
            blh_xyz(p.blhWgs, kWgs84, p.xyzWgs);
        }
        WGS84_PZ90(p.xyzWgs, p.xyzPz);
        xyz_blh(p.xyzPz, kPz90, p.blhPz);
    } else {
        if (kind == 0) {
            for (int i = 0; i < 3; ++i) p.xyzPz[i] = in[i];
            xyz_blh(p.xyzPz, kPz90, p.blhPz);
        } else {
            for (int i = 0; i < 3; ++i) p.blhPz[i] = in[i];
            blh_xyz(p.blhPz, kPz90, p.xyzPz);
        }
        PZ90_WGS84(p.xyzPz, p.xyzWgs);
        xyz_blh(p.xyzWgs, kWgs84, p.blhWgs);
    }
    // A point far from the Earth's surface is no receiver position (hosts
    // pass (0, 0, 0) for "unknown"; its latitude is not a number): it counts
    // as none, and the ranges go without corrections.
    bool finite = true;
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(p.xyzWgs[i]) && std::isfinite(p.blhWgs[i]) &&
                 std::isfinite(p.xyzPz[i]) && std::isfinite(p.blhPz[i]);
    if (!finite || !(std::fabs(p.blhWgs[2]) <= kMaxPointHeight)) return;
    p.frameWgs = earth::localFrameOf(p.blhWgs);
    p.actual = 1;
}

void crdsat_t::clear() noexcept {
    for (auto& l : lst) {
        l->num = 0;
        l->tmQel = 0;
    }
}

}  // namespace qel
