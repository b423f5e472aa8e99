// Which measurement a satellite's corrected pseudorange is made of, for each
// signal pair and set of valid signals, and the ionosphere-free combinations
// of both systems.  No reference point and no relativistic term (GPS e = 0),
// so the corrected range is the measurement plus the clock in closed form:
// GPS psvd = P + c (af0 - tgd), or P + c af0 for the L1/L2 combination (tgd
// is the L1 group delay, IS-GPS-200 20.3.3.3.3.2); GLONASS psvd = P with no
// clock terms.  The combination coefficients come from the carrier
// frequencies here, not from the library's literals.  GLONASS L1 and L2 of
// every channel stand in the ratio 9/7, so the combination's coefficients
// are the same for all channels; the rows across channels hold that the
// channel codes 25..31 (channels -7..-1) and 24 give it all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "orbit_fixture.hpp"
#include "position/crdsat.hpp"

namespace {

using namespace qeltest::orbit;

constexpr int kIonoFree = -1;  // the measurement is the L1/L2 combination of s1 and s2
constexpr int kNone = -2;      // the satellite is refused

std::string pairName(int s1, int s2) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", s1, s2);
    return text;
}

struct GpsRow {
    int s1, s2;
    unsigned char actual[4];
    int measurement;  // signal index, kIonoFree or kNone
    int doppler;      // signal index of the Doppler
};

TEST(Pseudorange, GpsSignalSelection) {
    const GpsRow rows[] = {
        {0, 0, {1, 0, 0, 0}, 0, 0},         {0, 0, {1, 1, 1, 1}, 0, 0},
        {0, 1, {1, 1, 0, 0}, kIonoFree, 0}, {0, 3, {1, 0, 0, 1}, kIonoFree, 0},
        {2, 3, {0, 0, 1, 1}, kIonoFree, 2}, {2, 1, {0, 1, 1, 0}, kIonoFree, 2},
        {0, 1, {1, 0, 0, 0}, 0, 0},         {0, 1, {1, 2, 0, 0}, 0, 0},
        {0, 2, {1, 0, 1, 0}, 0, 0},         {1, 0, {1, 1, 0, 0}, 1, 1},
        {1, 3, {0, 1, 0, 1}, 1, 1},         {3, 3, {0, 0, 0, 1}, 3, 3},
        {0, 1, {2, 1, 0, 0}, 1, 1},         {0, 1, {2, 0, 0, 0}, kNone, 0},
        {0, 0, {2, 0, 0, 0}, kNone, 0},     {2, 2, {0, 0, 2, 0}, kNone, 0},
    };
    const double f1 = 1575.42, f2 = 1227.60;  // L1, L2, MHz
    const double g1 = f1 * f1 / (f1 * f1 - f2 * f2), g2 = f2 * f2 / (f1 * f1 - f2 * f2);
    qel::crdsat_t cs;
    for (const GpsRow& r : rows) {
        SCOPED_TRACE(pairName(r.s1, r.s2));
        const unsigned tow = 345600;
        GpsSat s(tow);
        s.opr.e = 0.0;
        for (int k = 0; k < 4; ++k) {
            s.obs.actual[k] = r.actual[k];
            s.obs.psvd[k] = 2.0e7 + 1000.0 * (k + 1) + 0.25 * k * k;
            s.obs.dop[k] = -1000.0 - 10.0 * k;
        }
        tblCrdSat_t out{};
        const bool ok = cs.calcCrdGps(tagAtTow(tow), kLeap, &s.hdr, &s.obs, &s.opr, &out, r.s1, r.s2, &s.meteo, &s.ion);
        ASSERT_EQ(ok, r.measurement != kNone);
        if (!ok) continue;
        double expected = 0.0;
        if (r.measurement == kIonoFree)
            expected = g1 * s.obs.psvd[r.s1] - g2 * s.obs.psvd[r.s2] + kC * s.opr.af0;
        else
            expected = s.obs.psvd[r.measurement] + kC * (s.opr.af0 - s.opr.tgd);
        EXPECT_NEAR(out.psvd, expected, 1e-6);
        EXPECT_EQ(out.dop, s.obs.dop[r.doppler]);
    }
}

struct GloRow {
    int s1, s2;
    unsigned char lit;
    int k;  // frequency channel that lit stands for
    unsigned char actual[5];
    int measurement;
    int doppler;
};

TEST(Pseudorange, GloSignalSelectionAndChannels) {
    const GloRow rows[] = {
        {0, 1, 1, 1, {1, 1, 0, 0, 0}, kIonoFree, 0},
        {0, 1, 31, -1, {1, 1, 0, 0, 0}, kIonoFree, 0},
        {0, 1, 25, -7, {1, 1, 0, 0, 0}, kIonoFree, 0},
        {0, 1, 6, 6, {1, 1, 0, 0, 0}, kIonoFree, 0},
        {0, 1, 24, 24, {1, 1, 0, 0, 0}, kIonoFree, 0},
        {2, 3, 31, -1, {0, 0, 1, 1, 0}, kIonoFree, 2},
        {0, 3, 4, 4, {1, 0, 0, 1, 0}, kIonoFree, 0},
        {0, 1, 1, 1, {1, 0, 0, 0, 0}, 0, 0},
        {0, 1, 1, 1, {1, 2, 0, 0, 0}, 0, 0},
        {0, 1, 1, 1, {2, 1, 0, 0, 0}, 1, 1},
        {0, 1, 1, 1, {2, 0, 0, 0, 0}, kNone, 0},
        {0, 0, 1, 1, {1, 1, 1, 1, 1}, 0, 0},
        {1, 1, 1, 1, {0, 1, 0, 0, 0}, 1, 1},
        {1, 2, 1, 1, {0, 1, 1, 0, 0}, 1, 1},
        {0, 4, 1, 1, {2, 0, 0, 0, 1}, 4, 4},
        {3, 4, 1, 1, {0, 0, 0, 2, 0}, kNone, 0},
        {4, 4, 1, 1, {0, 0, 0, 0, 1}, 4, 4},
    };
    qel::crdsat_t cs;
    for (const GloRow& r : rows) {
        SCOPED_TRACE(pairName(r.s1, r.s2) + " lit " + std::to_string(r.lit));
        GloSat s(36000);
        s.hdr.lit = r.lit;
        s.opr.dTau = 2.8e-9;
        for (int k = 0; k < 5; ++k) {
            s.obs.actual[k] = r.actual[k];
            s.obs.psvd[k] = 2.0e7 + 1000.0 * (k + 1) + 0.25 * k * k;
            s.obs.dop[k] = 1000.0 + 10.0 * k;
        }
        tblCrdSat_t out{};
        const bool ok = cs.calcCrdGlo(tagAtDay(36000), &s.hdr, &s.obs, &s.opr, &out, r.s1, r.s2, &s.meteo);
        ASSERT_EQ(ok, r.measurement != kNone);
        if (!ok) continue;
        double expected = 0.0;
        if (r.measurement == kIonoFree) {
            // GLONASS ICD: L1 1602 + 9/16 k MHz, L2 1246 + 7/16 k MHz.
            const double f1 = 1602.0 + 9.0 / 16.0 * r.k, f2 = 1246.0 + 7.0 / 16.0 * r.k;
            const double l2 = s.obs.psvd[r.s2] - kC * s.opr.dTau;
            expected = (f1 * f1 * s.obs.psvd[r.s1] - f2 * f2 * l2) / (f1 * f1 - f2 * f2);
        } else {
            expected = s.obs.psvd[r.measurement];
        }
        EXPECT_NEAR(out.psvd, expected, 1e-6);
        EXPECT_EQ(out.dop, s.obs.dop[r.doppler]);
        EXPECT_EQ(out.lit, r.lit);
    }
    EXPECT_EQ(1602.0 + 9.0 / 16.0 * -1, 1601.4375);
}

}  // namespace
