// A composed recording of both systems, with their broadcast navigation
// messages, through the frame converter and the coordinate service: every
// satellite whose ephemeris has been decoded gets coordinates, GLONASS first,
// and its corrected pseudorange matches the geometric range from the true
// receiver position up to the receiver clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qel.h"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"

namespace {

constexpr double kC = 299792458.0;

TEST(CoordinatesOfARecording, EverySatelliteWithItsRange) {
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = 800;  // page 18 (ionosphere) comes once in 12.5 minutes
    qelsim::Scenario sc(cfg);
    sc.setPayloadProvider(qelsim::navigationPayloadProvider());
    int* cnv = cnvx0c_init();
    int* crd = crdsat_init();
    double ref[3] = {sc.receiverEcef().x, sc.receiverEcef().y, sc.receiverEcef().z};
    crdsat_setPnt(crd, ref, 0, 0);
    int checked = 0;
    for (std::int64_t k = 0; k < cfg.durationSeconds; ++k) {
        std::vector<std::uint8_t> bytes = qelsim::compose(sc.frame(k));
        auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(cnv, bytes.data()));
        const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(cnv));
        auto* out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, lst, getTmQel(lst), static_cast<int>(utc->dtGpsUtc)));
        if (k < 60) continue;  // ephemerides of both systems are decoded within a minute
        // One satellite's page 18 corrects every GPS entry of the list.
        bool ionosphere = false;
        for (unsigned i = 0; i < lst->numGps; ++i) ionosphere = ionosphere || lst->gps[i].ionGps->actual != 0;
        unsigned expected = 0;
        for (unsigned i = 0; i < lst->numGlo; ++i) expected += lst->glo[i].oprGlo[0]->actual;
        for (unsigned i = 0; i < lst->numGps; ++i) expected += lst->gps[i].oprGps->actual;
        ASSERT_EQ(expected, lst->numGlo + lst->numGps) << k;
        ASSERT_EQ(out->num, expected) << k;
        EXPECT_EQ(out->tmQel, getTmQel(lst));
        const double clock = kC * sc.receiverClockBias(k);
        for (unsigned i = 0; i < out->num; ++i) {
            const tblCrdSat_t& e = out->tbl[i];
            EXPECT_EQ(e.sys, i < lst->numGlo ? 0 : 1) << k << " " << i;  // GLONASS entries first
            EXPECT_EQ(e.onExcl, 0);
            const double range = std::sqrt((e.crd[0] - ref[0]) * (e.crd[0] - ref[0]) +
                                           (e.crd[1] - ref[1]) * (e.crd[1] - ref[1]) +
                                           (e.crd[2] - ref[2]) * (e.crd[2] - ref[2]));
            // Noise 0.4 m (tripled by GLONASS's ionosphere-free pair) and the
            // difference between the scenario's Saastamoinen troposphere and
            // the library's model, which grows towards the horizon.
            const double norm = std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
            const double up = ((e.crd[0] - ref[0]) * ref[0] + (e.crd[1] - ref[1]) * ref[1] +
                               (e.crd[2] - ref[2]) * ref[2]) / (norm * range);
            const double elevation = std::asin(up) * 57.29577951308232;
            // Before page 18 GPS ranges keep their ionospheric delay.
            // GLONASS's ionosphere-free pair triples the 0.4 m code noise.
            const double tol = (e.sys == 1 && !ionosphere ? 10.0 : 0.0) + (elevation > 30.0 ? 3.0 : 12.0) +
                               (e.sys == 0 ? 3.0 : 0.0);
            EXPECT_NEAR(e.psvd - clock, range, tol)
                << k << " " << (e.sys ? 'G' : 'R') << int(e.num) << " elevation " << elevation;
            ++checked;
        }
    }
    EXPECT_GT(checked, 700 * 15);
    // A frame without satellites counts none and keeps the list's time tag.
    auto* out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, cnvx0c_upx0c(cnv, qelsim::compose(qelsim::Frame{}).data()), 1, 18));
    EXPECT_EQ(out->num, 0u);
    EXPECT_NE(out->tmQel, 0u);
    crdsat_finit(crd);
    cnvx0c_finit(cnv);
}

}  // namespace
