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

// Each EXPECT_DEATH runs its call in a child process, which must die with error output matching
// the pattern from report. The pattern holds the return type and the parameter types without
// names, so changing a parameter type in the interface means changing the string here too.
// cnvx0c_init is absent since it takes no handle.
TEST(NullHandleDeathTest, FrameConverterFamily) {
    // GoogleTest restores its flags after each test, so every death test sets the style again.
    // This style starts the test binary afresh for the child instead of only forking, which
    // matters once threads exist.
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
    // The list is null too, yet the expected report is that of the handle check, so the handle has
    // to be tested before the list is touched.
    EXPECT_DEATH(crdsat_get(nullptr, nullptr, 0, 0), report("void* crdsat_get(int*, void*, unsigned int, int)"));
    EXPECT_DEATH(crdsat_clear(nullptr), report("void crdsat_clear(int*)"));
    EXPECT_DEATH(crdsat_getGlo(nullptr, nullptr, 0, 0, 1),
                 report("void* crdsat_getGlo(int*, void*, unsigned int, int, int)"));
    EXPECT_DEATH(crdsat_getGps(nullptr, nullptr, 0, 0), report("void* crdsat_getGps(int*, void*, unsigned int, int)"));
    EXPECT_DEATH(crdsat_setPnt(nullptr, p, 0, 0),
                 report("void crdsat_setPnt(int*, double*, unsigned int, unsigned int)"));
}

// crdpnt_clear is left out of this family because it accepts a null handle; the NavigationSolution
// test below calls it that way.
TEST(NullHandleDeathTest, NavigationSolutionFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(crdpnt_finit(nullptr), report("void crdpnt_finit(int*)"));
    EXPECT_DEATH(crdpnt_set(nullptr, 1), report("void crdpnt_set(int*, int)"));
    EXPECT_DEATH(crdpnt_get(nullptr, nullptr), report("void* crdpnt_get(int*, void*)"));
    EXPECT_DEATH(crdpnt_getSpd(nullptr), report("void* crdpnt_getSpd(int*)"));
    EXPECT_DEATH(crdpnt_getTau(nullptr, nullptr, 0.0), report("void* crdpnt_getTau(int*, void*, double)"));
}

TEST(NullHandleDeathTest, IntegrityFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(raim_finit(nullptr), report("void raim_finit(int*)"));
    EXPECT_DEATH(raimSat(nullptr, nullptr, nullptr, 0, 0.0, 0.0, 0),
                 report("void raimSat(int*, void*, void*, unsigned int, double, double, unsigned int)"));
    EXPECT_DEATH(raimComb(nullptr, nullptr, nullptr, 0.0, 0),
                 report("int raimComb(int*, lsttblCrdSat_t*, tblCrdPnt_t*, double, int)"));
    EXPECT_DEATH(raimStats(nullptr, nullptr, nullptr), report("double raimStats(int*, lsttblCrdSat_t*, tblCrdPnt_t*)"));
    EXPECT_DEATH(raimTau(nullptr, nullptr, nullptr), report("double raimTau(int*, lsttblCrdSat_t*, tblCrdPnt_t*)"));
}

TEST(NullHandleDeathTest, FilterFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One array stands in for both position and weights: other calls of initStatic pass three
    // position values and five weights, so five elements cover both.
    double v[5] = {1, 1, 1, 1, 1};
    EXPECT_DEATH(filter_finit(nullptr), report("void filter_finit(int*)"));
    EXPECT_DEATH(KalmanFilterObs(nullptr, nullptr), report("void* KalmanFilterObs(int*, lsttblSat_t*)"));
    EXPECT_DEATH(KalmanFilterObs0(nullptr, nullptr), report("void KalmanFilterObs0(int*, lsttblSat_t*)"));
    EXPECT_DEATH(KalmanFilterCrdPnt0(nullptr, 0, nullptr),
                 report("void* KalmanFilterCrdPnt0(int*, unsigned int, tblCrdPnt_t*)"));
    EXPECT_DEATH(initStatic(nullptr, v, 0, v, 1, 1, 1),
                 report("char initStatic(int*, double*, unsigned int, double*, unsigned int, unsigned int, unsigned char)"));
    EXPECT_DEATH(staticFilter(nullptr, nullptr, 0), report("char staticFilter(int*, tblCrdPnt_t*, unsigned int)"));
}

TEST(NullHandleDeathTest, PrognosisFamily) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    double p[3] = {0, 0, 0};
    EXPECT_DEATH(prgns_finit(nullptr), report("void prgns_finit(int*)"));
    EXPECT_DEATH(prgns_set(nullptr, p, 0, 0, 0),
                 report("void prgns_set(int*, double*, unsigned int, unsigned int, unsigned int)"));
    EXPECT_DEATH(prgns_clear(nullptr), report("void prgns_clear(int*)"));
    EXPECT_DEATH(prgns_getAlmanGlo(nullptr, nullptr), report("void* prgns_getAlmanGlo(int*, void*)"));
    EXPECT_DEATH(prgns_getAlmanGps(nullptr, nullptr, nullptr), report("void* prgns_getAlmanGps(int*, void*, void*)"));
    EXPECT_DEATH(prgns_getAlmanGps0(nullptr, nullptr), report("void* prgns_getAlmanGps0(int*, void*)"));
    EXPECT_DEATH(prgns_getnumalmglo(nullptr), report("unsigned char prgns_getnumalmglo(int*)"));
    EXPECT_DEATH(prgns_getnumalmgps(nullptr), report("unsigned char prgns_getnumalmgps(int*)"));
    EXPECT_DEATH(prgns_get0(nullptr, nullptr, nullptr, nullptr, 0),
                 report("void* prgns_get0(int*, void*, void*, void*, unsigned int)"));
    EXPECT_DEATH(prgns_get1(nullptr, nullptr), report("void* prgns_get1(int*, void*)"));
    EXPECT_DEATH(prgns_get2(nullptr, nullptr, nullptr, 0, 0), report("void* prgns_get2(int*, void*, void*, unsigned int, int)"));
}

// Null lists and tables are lists without entries: nothing happens.
TEST(IntegrityAndFilters, NullListsAndTablesDoNothing) {
    int* h = raim_init();
    ASSERT_NE(h, nullptr);
    tblCrdSat_t tbl[6] = {};
    // The list counts six entries, so the -128 results below come from the null argument or null
    // table; an empty list gives -128 as well and would hide the difference.
    lsttblCrdSat_t lst = {sizeof(lsttblCrdSat_t), tbl, 6, 0};
    tblCrdPnt_t pnt = {};
    // Marks the point, so the check after the first two raimComb calls can tell an untouched
    // record from one that was reset.
    pnt.actual = 1;
    raimSat(h, nullptr, nullptr, 3, 10.0, 0.001, 10);
    EXPECT_EQ(raimComb(h, nullptr, &pnt, 10.0, 1), -128);
    EXPECT_EQ(raimComb(h, &lst, nullptr, 10.0, 1), -128);
    EXPECT_EQ(pnt.actual, 1);
    EXPECT_EQ(raimStats(h, nullptr, &pnt), 0.0);
    EXPECT_EQ(raimTau(h, &lst, nullptr), 0.0);
    // num stays 6, so raimComb has to look at the table pointer and not rely on the count alone.
    lst.tbl = nullptr;
    EXPECT_EQ(raimComb(h, &lst, &pnt, 10.0, 1), -128);
    raim_finit(h);

    int* f = filter_init();
    ASSERT_NE(f, nullptr);
    // The result is dereferenced at once: a null input still yields a list, with num 0, and not a
    // null pointer.
    EXPECT_EQ(static_cast<lsttblKalmanObs_t*>(KalmanFilterObs(f, nullptr))->num, 0u);
    KalmanFilterObs0(f, nullptr);
    EXPECT_EQ(KalmanFilterCrdPnt0(f, 1, nullptr), nullptr);
    double pos[3] = {1, 2, 3};
    double w[5] = {1, 1, 1, 1, 1};
    // This call and the next differ in which array is null, and the result tells them apart: -1
    // for the weights, -9 for the position. Comparing with negative values needs a plain char that
    // is signed.
    EXPECT_EQ(initStatic(f, pos, 1, nullptr, 10, 10, 1), -1);
    EXPECT_EQ(initStatic(f, nullptr, 1, w, 10, 10, 1), -9);
    EXPECT_EQ(staticFilter(f, nullptr, 2), -1);
    filter_finit(f);

    int* g = prgns_init();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<tblAlmGlo_t*>(prgns_getAlmanGlo(g, nullptr))->actual, 0);
    EXPECT_EQ(static_cast<tblAlmGps_t*>(prgns_getAlmanGps(g, nullptr, nullptr))->actual, 0);
    EXPECT_EQ(static_cast<lsttblPrgSat_t*>(prgns_get1(g, nullptr))->num, 0u);
    prgns_set(g, nullptr, 1, 0, 10);  // no point: no setting
    // With no setting and no tables, the list still comes back stamped with the requested time, 5.
    EXPECT_EQ(static_cast<lsttblPrgSat_t*>(prgns_get0(g, nullptr, nullptr, nullptr, 5))->tmQel, 5u);
    prgns_finit(g);
}

TEST(NavigationSolution, FreshSolverComputesNothingAndClearTakesANullHandle) {
    crdpnt_clear(nullptr);  // no check on this one: nothing happens
    int* h = crdpnt_init();
    ASSERT_NE(h, nullptr);
    tblCrdSat_t tbl[6] = {};
    for (int i = 0; i < 6; ++i) {
        tbl[i].num = static_cast<unsigned char>(i + 1);
        tbl[i].sys = 1;
        // x is positive for i = 0 and 3 and negative for the other four, while y grows from 0 to
        // 5.0e7. The entries are filled and distinct, so an empty list cannot be the reason that
        // nothing is computed.
        tbl[i].crd[0] = 2.0e7 * (i % 3 == 0 ? 1 : -1);
        tbl[i].crd[1] = 1.0e7 * i;
        tbl[i].crd[2] = 1.5e7;
        tbl[i].psvd = 2.2e7;
    }
    lsttblCrdSat_t lst = {sizeof(lsttblCrdSat_t), tbl, 6, 0};
    // Before any setting the solver computes nothing, for either call.
    auto* t = static_cast<tblCrdPnt_t*>(crdpnt_get(h, &lst));
    EXPECT_EQ(t->length, sizeof(tblCrdPnt_t));
    EXPECT_EQ(t->actual, 0);
    EXPECT_EQ(t->numGps, 0);
    // Both calls return the same record, so t shows the latest result of either, and a caller who
    // needs an earlier one has to copy it first.
    EXPECT_EQ(static_cast<tblCrdPnt_t*>(crdpnt_getTau(h, &lst, 0.0)), t);
    EXPECT_EQ(t->actual, 0);
    auto* v = static_cast<tblSpdPnt_t*>(crdpnt_getSpd(h));
    EXPECT_EQ(v->length, sizeof(tblSpdPnt_t));
    EXPECT_EQ(v->actual, 0);
    // Now that a setting has been made, the null list is the case under test.
    crdpnt_set(h, 1);
    EXPECT_EQ(static_cast<tblCrdPnt_t*>(crdpnt_get(h, nullptr)), t);
    EXPECT_EQ(t->actual, 0);
    // t is read after the clear without being fetched again, so the clear must leave the record in
    // place.
    crdpnt_clear(h);
    EXPECT_EQ(t->actual, 0);
    crdpnt_finit(h);
}

TEST(FrameConverter, GpsUtcRecordNotValidAfterInitAndClear) {
    int* h = cnvx0c_init();
    ASSERT_NE(h, nullptr);
    auto* utc = static_cast<tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h));
    EXPECT_EQ(utc->actual, 0);
    cnvx0c_clear(h);
    // The clear must not move the record, since a caller may hold the pointer from before it.
    EXPECT_EQ(static_cast<tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h)), utc);
    EXPECT_EQ(utc->actual, 0);
    cnvx0c_finit(h);
}

TEST(FrameConverter, ListPointerIsFixedPerHandleAndDistinctBetweenHandles) {
    unsigned char frame[25] = {0x0C, 25, 0, 25};
    int* a = cnvx0c_init();
    // b is created while a is still open; handles opened one after the other could be given the
    // same memory, and the inequality checks would then fail for no good reason.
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
