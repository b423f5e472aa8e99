// The coordinate service: lists, reference point and clear.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orbit_fixture.hpp"
#include "position/crdsat.hpp"

namespace {

using qel::crdsat_t;

TEST(CrdSatService, EmptySatelliteListKeepsTheTimeTag) {
    crdsat_t cs;
    lsttblSat_t none{nullptr, 0, nullptr, 0, nullptr};
    lsttblCrdSat_t* l = cs.get(&none, 1234u, 18);
    EXPECT_EQ(l->num, 0u);
    EXPECT_EQ(l->tmQel, 0u);
    EXPECT_EQ(l->length, sizeof(lsttblCrdSat_t));
    EXPECT_EQ(cs.getGps(&none, 99u, 18), l);  // the same list 0
}

TEST(CrdSatService, ReferencePointInBothFrames) {
    struct Case {
        unsigned kind, frame;
        double point[3];
    };
    const Case cases[] = {
        {0, 0, {3582104.9284, 532590.1229, 5232755.3090}},
        {0, 1, {3582105.2884, 532590.0429, 5232755.1290}},
        {1, 0, {55.4, 8.5, 60.0}},
        {1, 1, {-33.9, 151.2, 30.0}},
    };
    for (const auto& c : cases) {
        crdsat_t cs;
        cs.setPnt(c.point, c.kind, c.frame);
        const crdsat_t::Pnt& p = cs.point();
        ASSERT_EQ(p.actual, 1);
        // The four forms describe one point.
        double x[3];
        crdsat_t::blh_xyz(p.blhWgs, crdsat_t::kWgs84, x);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], p.xyzWgs[i], 1e-3);
        crdsat_t::blh_xyz(p.blhPz, crdsat_t::kPz90, x);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], p.xyzPz[i], 1e-3);
        double shifted[3];
        crdsat_t::WGS84_PZ90(p.xyzWgs, shifted);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(shifted[i], p.xyzPz[i], 1e-6);
        const double* given = c.kind == 0 ? (c.frame == 0 ? p.xyzWgs : p.xyzPz) : (c.frame == 0 ? p.blhWgs : p.blhPz);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(given[i], c.point[i]);
    }
    // A Cartesian WGS-84 point is shifted by (0.36, -0.08, -0.18) m into PZ-90.
    crdsat_t cs;
    const double w[3] = {4197522.0852, 815915.6405, 4717285.0598};
    cs.setPnt(w, 0, 0);
    EXPECT_NEAR(cs.point().xyzPz[0] - w[0], 0.36, 1e-9);
    EXPECT_NEAR(cs.point().xyzPz[1] - w[1], -0.08, 1e-9);
    EXPECT_NEAR(cs.point().xyzPz[2] - w[2], -0.18, 1e-9);
}

TEST(CrdSatService, InvalidKindOrFrameLeavesNoPoint) {
    const double w[3] = {4197522.0852, 815915.6405, 4717285.0598};
    for (auto [kind, frame] : {std::pair{2u, 0u}, std::pair{0u, 2u}, std::pair{7u, 7u}}) {
        crdsat_t cs;
        cs.setPnt(w, 0, 0);
        ASSERT_EQ(cs.point().actual, 1);
        cs.setPnt(w, kind, frame);
        EXPECT_EQ(cs.point().actual, 0) << kind << " " << frame;
    }
}

TEST(CrdSatService, ClearEmptiesListsAndKeepsThePoint) {
    crdsat_t cs;
    const double w[3] = {4197522.0852, 815915.6405, 4717285.0598};
    cs.setPnt(w, 0, 0);
    lsttblSat_t none{nullptr, 0, nullptr, 0, nullptr};
    lsttblCrdSat_t* l = cs.get(&none, 5u, 18);
    l->num = 3;
    l->tmQel = 77;
    cs.clear();
    EXPECT_EQ(l->num, 0u);
    EXPECT_EQ(l->tmQel, 0u);
    EXPECT_EQ(cs.point().actual, 1);
}

// Hosts pass (0, 0, 0) for an unknown position; its latitude is not a
// number, and every corrected GPS range came out not a number.  A point
// that is not finite or lies more than 100 km from the ellipsoid is no
// reference point: the ranges are those without one.
TEST(CrdSatService, ReferencePointFarFromTheSurfaceCountsAsNone) {
    using namespace qeltest::orbit;
    const double nan = std::nan("");
    struct Case {
        const char* name;
        unsigned kind;
        double point[3];
        bool actual;
    };
    const Case cases[] = {
        {"Earth's centre", 0, {0.0, 0.0, 0.0}, false},
        {"X not a number", 0, {nan, 532590.1229, 5232755.3090}, false},
        {"Z infinite", 0, {3582104.9284, 532590.1229, HUGE_VAL}, false},
        {"height 99 km", 1, {55.4, 8.5, 99e3}, true},
        {"height -99 km", 1, {55.4, 8.5, -99e3}, true},
        {"height 101 km", 1, {55.4, 8.5, 101e3}, false},
        {"height -101 km", 1, {55.4, 8.5, -101e3}, false},
        {"geostationary", 0, {42164e3, 0.0, 0.0}, false},
        {"latitude not a number", 1, {nan, 8.5, 0.0}, false},
    };
    const unsigned tow = 345600;
    GpsSat s(tow);
    tblCrdSat_t bare{};
    {
        qel::crdsat_t cs;
        ASSERT_TRUE(cs.calcCrdGps(tagAtTow(tow), kLeap, &s.hdr, &s.obs, &s.opr, &bare, 0, 0, &s.meteo, &s.ion));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::crdsat_t cs;
        cs.setPnt(c.point, c.kind, qel::crdsat_t::kWgs84);
        EXPECT_EQ(cs.point().actual, c.actual ? 1 : 0);
        tblCrdSat_t out{};
        ASSERT_TRUE(cs.calcCrdGps(tagAtTow(tow), kLeap, &s.hdr, &s.obs, &s.opr, &out, 0, 0, &s.meteo, &s.ion));
        EXPECT_TRUE(std::isfinite(out.psvd));
        EXPECT_EQ(out.onExcl, 0);
        if (!c.actual) {
            EXPECT_EQ(out.psvd, bare.psvd);
        }
    }
}

// crdsat_get has the guards of getGlo and getGps: a null list or array
// contributes nothing, and counts above 24 are read as 24.  The arrays
// here hold 25 entries, the 25th a usable satellite, the others not: a
// read past the 24 slots shows as a counted satellite.
TEST(CrdSatService, GetReadsNoMoreThanTheTwentyFourSlots) {
    using namespace qeltest::orbit;
    const unsigned tag = tagAtDay(36000);
    GloSat glo(36000);
    GpsSat gps((tag + kLeap + 630709200u) % 604800u);  // toe at the tag's time of week
    const auto gloArr = std::make_unique<tblSatGlo_t[]>(25);
    const auto gpsArr = std::make_unique<tblSatGps_t[]>(25);
    for (int i = 0; i < 24; ++i) {
        gloArr[i] = tblSatGlo_t{nullptr, nullptr, nullptr, {}, {}, {}};
        gpsArr[i] = tblSatGps_t{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    gloArr[24] = tblSatGlo_t{&glo.hdr, &glo.obs, nullptr, {&glo.opr, nullptr, nullptr}, {}, {}};
    gpsArr[24] = tblSatGps_t{&gps.hdr, &gps.obs, nullptr, &gps.opr, nullptr, nullptr, nullptr};
    int* h = crdsat_init();
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* name;
        unsigned numGlo, numGps;
        bool gloNull, gpsNull;
    };
    const Case cases[] = {
        {"25 GLONASS", 25, 0, false, false},    {"25 GPS", 0, 25, false, false},
        {"25 of each", 25, 25, false, false},   {"2^32 - 1 of each", 0xFFFFFFFFu, 0xFFFFFFFFu, false, false},
        {"null GLONASS array", 25, 0, true, false}, {"null GPS array", 0, 25, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lsttblSat_t l{c.gloNull ? nullptr : gloArr.get(), c.numGlo, c.gpsNull ? nullptr : gpsArr.get(), c.numGps,
                      nullptr};
        const auto* out = static_cast<const lsttblCrdSat_t*>(crdsat_get(h, &l, tag, kLeap));
        EXPECT_EQ(out->num, 0u);
    }
    // The null list itself.
    const auto* out = static_cast<const lsttblCrdSat_t*>(crdsat_get(h, nullptr, tag, kLeap));
    EXPECT_EQ(out->num, 0u);
    // The 25th entries are usable: moved into the slots, they count.
    gloArr[0] = gloArr[24];
    gpsArr[0] = gpsArr[24];
    lsttblSat_t l{gloArr.get(), 1, gpsArr.get(), 1, nullptr};
    EXPECT_EQ(static_cast<const lsttblCrdSat_t*>(crdsat_get(h, &l, tag, kLeap))->num, 2u);
    crdsat_finit(h);
}

// In a list of GLONASS satellites every entry is, bit for bit, what calcCrdGlo gives for its
// satellite alone, and the satellites refused leave no gap: spans of one step, of 59 and 60 s,
// a quarter hour either way and two hours, among satellites too old, without an ephemeris or
// without a range, for the C/A and the P-code signals.
TEST(CrdSatService, GlonassListIsEachSatelliteAlone) {
    using namespace qeltest::orbit;
    const unsigned day = 36000;
    const unsigned tag = tagAtDay(day);
    const unsigned tbs[] = {day, day - 59, day - 60, day - 900, day + 900, day - 7000, day - 11000, day + 3};
    std::vector<GloSat> sats;
    for (std::size_t i = 0; i < std::size(tbs); ++i) {
        GloSat g(tbs[i]);
        g.hdr.num = static_cast<unsigned char>(i + 1);
        g.opr.x += 1.0e5 * static_cast<double>(i);
        g.obs.psvd[0] = 2.0e7 + 1.0e5 * static_cast<double>(i);
        g.obs.actual[1] = i % 2 == 0 ? 1 : 0;  // some with the L1/L2 pair
        g.obs.psvd[1] = g.obs.psvd[0] + 3.0;
        g.obs.actual[2] = 1;  // the P-code signals
        g.obs.psvd[2] = g.obs.psvd[0] + 0.5;
        g.obs.actual[3] = i % 3 == 0 ? 1 : 0;
        g.obs.psvd[3] = g.obs.psvd[0] + 4.0;
        sats.push_back(g);
    }
    sats[3].opr.actual = 0;     // no ephemeris
    sats[5].obs.actual[0] = 0;  // no L1 range
    std::vector<tblSatGlo_t> arr;
    for (GloSat& g : sats) arr.push_back(tblSatGlo_t{&g.hdr, &g.obs, nullptr, {&g.opr, &g.opr, nullptr}, {}, {}});
    lsttblSat_t l{arr.data(), static_cast<unsigned>(arr.size()), nullptr, 0, &sats[0].meteo};

    crdsat_t service, alone;
    const double point[3] = {55.75, 37.6, 180.0};
    service.setPnt(point, 1, crdsat_t::kPz90);
    alone.setPnt(point, 1, crdsat_t::kPz90);
    for (int signal : {0, 2}) {
        SCOPED_TRACE(signal);
        const lsttblCrdSat_t* got = signal == 0 ? service.get(&l, tag, 18) : service.getGlo(&l, tag, 2, 3);
        tblCrdSat_t want[24];
        for (tblCrdSat_t& e : want) e = sentinelEntry();
        unsigned n = 0;
        for (const GloSat& g : sats)
            if (alone.calcCrdGlo(tag, &g.hdr, &g.obs, &g.opr, &want[n], signal, signal + 1, &g.meteo)) ++n;
        ASSERT_EQ(got->num, n);
        EXPECT_EQ(n, signal == 0 ? 5u : 6u);
        // Field by field, the numbers bit for bit (the padding between the fields is no one's).
        const auto bits = [](const double* v, int k) { return std::vector<unsigned char>(
                              reinterpret_cast<const unsigned char*>(v),
                              reinterpret_cast<const unsigned char*>(v) + k * sizeof(double)); };
        for (unsigned i = 0; i < n; ++i) {
            const tblCrdSat_t& a = got->tbl[i];
            const tblCrdSat_t& b = want[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(a.num, b.num);
            EXPECT_EQ(a.lit, b.lit);
            EXPECT_EQ(a.sys, b.sys);
            EXPECT_EQ(a.onExcl, b.onExcl);
            EXPECT_EQ(bits(a.crd, 3), bits(b.crd, 3));
            EXPECT_EQ(bits(a.spd, 3), bits(b.spd, 3));
            EXPECT_EQ(bits(a.acc, 3), bits(b.acc, 3));
            EXPECT_EQ(bits(&a.psvd, 1), bits(&b.psvd, 1));
            EXPECT_EQ(bits(&a.dop, 1), bits(&b.dop, 1));
        }
    }
}

}  // namespace
