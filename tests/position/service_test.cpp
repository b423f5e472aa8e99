// The coordinate service: lists, reference point and clear.
#include <gtest/gtest.h>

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

}  // namespace
