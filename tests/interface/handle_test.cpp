// The handle convention: a null handle stops the process through the
// assertion routine with the expression "false", the interface's source file
// and the exact signature text, whatever the build type.
#include <gtest/gtest.h>

#include <string>

#include "support/assert_report.hpp"

#include "qel.h"

namespace {

// glibc's report: "<prog>: <file>:<line>: <function>: Assertion `false' failed."
std::string report(const std::string& signature) { return qeltest::assertReport("src/interface/qel.cpp", signature); }

TEST(NullHandleDeathTest, FrameConverterFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned char frame[32] = {0x0C, 32, 0, 25};
    EXPECT_DEATH(cnvx0c_finit(nullptr), report("void cnvx0c_finit(int*)"));
    EXPECT_DEATH(cnvx0c_upx0c(nullptr, frame), report("void* cnvx0c_upx0c(int*, void*)"));
    EXPECT_DEATH(cnvx0c_getTblGpsUtc(nullptr), report("void* cnvx0c_getTblGpsUtc(int*)"));
    EXPECT_DEATH(cnvx0c_clear(nullptr), report("void cnvx0c_clear(int*)"));
}

TEST(NullHandleDeathTest, SatelliteCoordinateFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    double p[3] = {0, 0, 0};
    EXPECT_DEATH(crdsat_finit(nullptr), report("void crdsat_finit(int*)"));
    EXPECT_DEATH(crdsat_get(nullptr, nullptr, 0, 0), report("void* crdsat_get(int*, void*, unsigned int, int)"));
    EXPECT_DEATH(crdsat_clear(nullptr), report("void crdsat_clear(int*)"));
    EXPECT_DEATH(crdsat_getGlo(nullptr, nullptr, 0, 0, 1),
                 report("void* crdsat_getGlo(int*, void*, unsigned int, int, int)"));
    EXPECT_DEATH(crdsat_getGps(nullptr, nullptr, 0, 0), report("void* crdsat_getGps(int*, void*, unsigned int, int)"));
    EXPECT_DEATH(crdsat_setPnt(nullptr, p, 0, 0),
                 report("void crdsat_setPnt(int*, double*, unsigned int, unsigned int)"));
}

TEST(FrameConverter, GpsUtcRecordNotValidAfterInitAndClear) {
    int* h = cnvx0c_init();
    ASSERT_NE(h, nullptr);
    auto* utc = static_cast<tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h));
    EXPECT_EQ(utc->actual, 0);
    cnvx0c_clear(h);
    EXPECT_EQ(static_cast<tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h)), utc);
    EXPECT_EQ(utc->actual, 0);
    cnvx0c_finit(h);
}

TEST(FrameConverter, ListPointerIsFixedPerHandleAndDistinctBetweenHandles) {
    unsigned char frame[25] = {0x0C, 25, 0, 25};
    int* a = cnvx0c_init();
    int* b = cnvx0c_init();
    void* la = cnvx0c_upx0c(a, frame);
    EXPECT_EQ(cnvx0c_upx0c(a, frame), la);
    void* lb = cnvx0c_upx0c(b, frame);
    EXPECT_NE(la, lb);
    EXPECT_NE(cnvx0c_getTblGpsUtc(a), cnvx0c_getTblGpsUtc(b));
    cnvx0c_finit(a);
    cnvx0c_finit(b);
}

}  // namespace
