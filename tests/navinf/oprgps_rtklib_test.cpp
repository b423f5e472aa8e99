// Real broadcast ephemerides (RINEX, read by RTKLIB) sent through the
// composer's LNAV encoder in 0x0C frames to the library's assembler, and the
// same subframes decoded by RTKLIB's decode_frame: every field of the table
// equals RTKLIB's.  Angles are compared as broadcast integers, because RTKLIB
// turns semicircles into radians with IS-GPS-200's 3.1415926535898 and the
// library with the double nearest to pi; every other field bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "navinf/block.hpp"
#include "navinf/oprgps.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "rinex_nav.hpp"
#include "support/data.hpp"

namespace {

using namespace qeltest::rtk;

constexpr double kLibPi = 3.141592653589793;
constexpr double kRtkPi = 3.1415926535898;

// The broadcast integer behind an angle: both decodes must give the same one,
// and the library's value must be exactly that integer times its scale.
void expectSameAngle(double ours, double theirs, double lsbSemicircles, const char* what) {
    const double rawTheirs = theirs / (lsbSemicircles * kRtkPi);
    const double rawOurs = ours / (lsbSemicircles * kLibPi);
    EXPECT_NEAR(rawTheirs, std::round(rawTheirs), 1e-6) << what;
    EXPECT_EQ(std::llround(rawOurs), std::llround(rawTheirs)) << what;
    EXPECT_EQ(ours, static_cast<double>(std::llround(rawTheirs)) * lsbSemicircles * kLibPi) << what;
}

// The same for a field whose scale RTKLIB writes as a rounded decimal.
void expectSameRaw(double ours, double theirs, double scale, const char* what) {
    EXPECT_EQ(std::llround(ours / scale), std::llround(theirs / scale)) << what;
    EXPECT_EQ(ours, static_cast<double>(std::llround(theirs / scale)) * scale) << what;
}

TEST(OprGpsRtklib, AssemblerEqualsDecodeFrameOnRealEphemerides) {
    int checked = 0;
    for (const char* rel : kRinexNav) {
        const std::string path = qeltest::sharedData(rel);
        QEL_REQUIRE_DATA(path);
        Nav nav(path);
        for (int i = 0; i < nav.nav.n; ++i) {
            const eph_t& truth = nav.nav.eph[i];
            if (!isGps(truth.sat)) continue;
            SCOPED_TRACE(std::string(rel) + " G" + std::to_string(truth.sat) + " toe " + std::to_string(truth.toes));
            const std::int64_t frameStart = static_cast<std::int64_t>(std::floor(gpsSeconds(truth.ttr) / 30.0)) * 30;
            qelsim::LnavBroadcast b;
            b.ephemeris = ephemerisFrom(truth, qelsim::gpsSubframeAt(frameStart).week);
            b.ephemeris.fitFlag = truth.fit > 4.0;
            FrameBuffer buf;
            qel::OprGps_t ours;
            for (int sfid = 1; sfid <= 3; ++sfid) {
                const qelsim::GpsSubframeSlot slot = qelsim::gpsSubframeAt(frameStart + 6 * (sfid - 1));
                const qelsim::LnavSubframe sf = qelsim::lnavEncode(b, slot);
                buf.put(sfid, sf.icdBytes());
                qeltest::ComposedBlock cb(qeltest::gpsBlock(truth.sat, sf.frame()));
                ours.upx0c(cb.block(), static_cast<std::uint32_t>(1000 + 6 * sfid));
            }
            ASSERT_TRUE(ours.isCmplt());
            tblOprGps_t t{};
            ours.getTbl(&t);
            timeset(truth.toe);
            eph_t r{};
            ASSERT_EQ(decode_frame(buf.bytes.data(), &r, nullptr, nullptr, nullptr), 1);
            EXPECT_EQ(t.actual, 1);
            EXPECT_EQ(t.wn, r.week % 1024);
            EXPECT_EQ(t.iode, r.iode);
            EXPECT_EQ(t.iodc, r.iodc % 256);
            EXPECT_EQ(t.health, r.svh);
            EXPECT_EQ(t.ura, qel::OprGps_t::uraOf(static_cast<unsigned>(r.sva)));
            EXPECT_EQ(t.toe, static_cast<std::uint32_t>(r.toes));
            int week = 0;
            EXPECT_EQ(t.toc, static_cast<std::uint32_t>(time2gpst(r.toc, &week)));
            EXPECT_EQ(t.sqrtA * t.sqrtA, r.A);
            expectSameRaw(t.e, r.e, 0x1p-33, "e");
            EXPECT_EQ(t.crs, r.crs);
            EXPECT_EQ(t.crc, r.crc);
            EXPECT_EQ(t.cuc, r.cuc);
            EXPECT_EQ(t.cus, r.cus);
            EXPECT_EQ(t.cic, r.cic);
            EXPECT_EQ(t.cis, r.cis);
            EXPECT_EQ(t.af0, r.f0);
            expectSameRaw(t.af1, r.f1, 0x1p-43, "af1");
            expectSameRaw(t.af2, r.f2, 0x1p-55, "af2");
            // RTKLIB reads a TGD of -128 (the ICD's "no value") as 0.
            if (r.tgd[0] != 0.0 || t.tgd != -128.0 * 0x1p-31) {
                EXPECT_EQ(t.tgd, r.tgd[0]);
            }
            expectSameAngle(t.m0, r.M0, 0x1p-31, "M0");
            expectSameAngle(t.omega0, r.OMG0, 0x1p-31, "OMEGA0");
            expectSameAngle(t.i0, r.i0, 0x1p-31, "i0");
            expectSameAngle(t.omega, r.omg, 0x1p-31, "omega");
            expectSameAngle(t.dn, r.deln, 0x1p-43, "delta n");
            expectSameAngle(t.omegaDot, r.OMGd, 0x1p-43, "OMEGADOT");
            expectSameAngle(t.idot, r.idot, 0x1p-43, "IDOT");
            ++checked;
        }
    }
    std::printf("RINEX GPS ephemerides through encoder, frames and assembler: %d\n", checked);
    EXPECT_GT(checked, 1000);
}

}  // namespace
