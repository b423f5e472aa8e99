// A converter's state copied into another: from then on both give the same tables for the same
// frames, and the copy's tables are its own. The frames are the warm-up scenario's, long enough
// for every assembler of both messages to have decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/warm_scenario.hpp"
#include "unpack/lstsat.hpp"

namespace {

// Every table of a list, as bytes; pointers are left out (they differ between converters).
std::string tablesOf(const lsttblSat_t& l) {
    std::string s;
    const auto add = [&s](const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); };
    s += std::to_string(l.numGlo) + "/" + std::to_string(l.numGps) + ";";
    for (unsigned i = 0; i < l.numGlo; ++i) {
        const tblSatGlo_t& g = l.glo[i];
        add(g.hdr, sizeof *g.hdr);
        add(g.obs, sizeof *g.obs);
        add(g.addInf, sizeof *g.addInf);
        for (int e = 0; e < 2; ++e) {
            add(g.oprGlo[e], sizeof *g.oprGlo[e]);
            add(g.tmPrmGlo[e], sizeof *g.tmPrmGlo[e]);
            add(g.almGlo[e], sizeof *g.almGlo[e]);
        }
    }
    for (unsigned i = 0; i < l.numGps; ++i) {
        const tblSatGps_t& p = l.gps[i];
        add(p.hdr, sizeof *p.hdr);
        add(p.obs, sizeof *p.obs);
        add(p.addInf, sizeof *p.addInf);
        add(p.oprGps, sizeof *p.oprGps);
        add(p.tmPrmGps, sizeof *p.tmPrmGps);
        add(p.almGps, sizeof *p.almGps);
        add(p.ionGps, sizeof *p.ionGps);
    }
    add(l.meteo, sizeof *l.meteo);
    return s;
}

bool pointsInto(const lsttblSat_t& l, const qel::lstsat_t& conv) {
    for (unsigned i = 0; i < l.numGlo; ++i) {
        bool found = false;
        for (unsigned k = 0; k < QEL_NUM_SLOTS; ++k) found |= conv.slot(k).tblGloSet().hdr == l.glo[i].hdr;
        if (!found) return false;
    }
    for (unsigned i = 0; i < l.numGps; ++i) {
        bool found = false;
        for (unsigned k = 0; k < QEL_NUM_SLOTS; ++k) found |= conv.slot(k).tblGpsSet().hdr == l.gps[i].hdr;
        if (!found) return false;
    }
    return true;
}

TEST(LstsatAssign, ACopiedConverterGoesOnLikeTheOriginal) {
    constexpr int kWarm = qeltest::kWarmFrames, kAfter = 40;
    const qeltest::WarmScenario sc;
    qel::lstsat_t original;
    for (int k = 0; k < kWarm; ++k) {
        std::vector<std::uint8_t> f = sc.frame(k);
        original.upx0c(f.data());
    }
    const lsttblSat_t& warm = *original.getLstTbl();
    // The warm state has every kind of table decoded somewhere.
    bool glo = false, gps = false;
    for (unsigned i = 0; i < warm.numGlo; ++i)
        glo |= warm.glo[i].oprGlo[0]->actual && warm.glo[i].almGlo[0]->actual && warm.glo[i].oprGlo[1]->actual &&
               warm.glo[i].almGlo[1]->actual;
    for (unsigned i = 0; i < warm.numGps; ++i)
        gps |= warm.gps[i].oprGps->actual && warm.gps[i].almGps->actual && warm.gps[i].ionGps->actual;
    ASSERT_TRUE(glo && gps);

    auto copy = std::make_unique<qel::lstsat_t>();
    {
        // A converter with a state of its own before the copy: nothing of it may remain.
        std::vector<std::uint8_t> f = sc.frame(kWarm + kAfter - 1);
        copy->upx0c(f.data());
    }
    copy->assign(original);
    EXPECT_EQ(tablesOf(*copy->getLstTbl()), tablesOf(warm));
    EXPECT_TRUE(pointsInto(*copy->getLstTbl(), *copy));
    EXPECT_EQ(std::memcmp(copy->getTblGpsUtc(), original.getTblGpsUtc(), sizeof(tblGpsUtc_t)), 0);

    for (int k = kWarm; k < kWarm + kAfter; ++k) {
        std::vector<std::uint8_t> a = sc.frame(k), b = a;
        const lsttblSat_t* la = original.upx0c(a.data());
        const lsttblSat_t* lb = copy->upx0c(b.data());
        ASSERT_EQ(tablesOf(*lb), tablesOf(*la)) << "frame " << k;
    }
    // The copy's tables are its own: clearing the original leaves them as they were.
    const std::string before = tablesOf(*copy->getLstTbl());
    original.clear();
    EXPECT_EQ(tablesOf(*copy->getLstTbl()), before);
}

// The assemblers do not decode again a set whose images have not changed since they decoded it
// into the same table. A converter that goes on from its own state (and so from what it
// remembers having decoded) gives, frame after frame through the whole scenario (superframes,
// new ephemerides, strings out of turn), the tables of a copy made just before the frame, which
// remembers nothing and decodes everything.
TEST(LstsatAssign, TablesNotDecodedAgainAreThoseADecodingGives) {
    const qeltest::WarmScenario sc;
    qel::lstsat_t going;
    auto decoding = std::make_unique<qel::lstsat_t>();
    int ephemerides = 0;
    for (int k = 0; k < qeltest::kWarmFrames + qeltest::kContinueFrames; ++k) {
        decoding->assign(going);
        std::vector<std::uint8_t> a = sc.frame(k), b = a;
        const lsttblSat_t* la = going.upx0c(a.data());
        const lsttblSat_t* lb = decoding->upx0c(b.data());
        ASSERT_EQ(tablesOf(*la), tablesOf(*lb)) << "frame " << k;
        for (unsigned i = 0; i < la->numGlo; ++i) ephemerides += la->glo[i].oprGlo[0]->actual;
    }
    EXPECT_GT(ephemerides, 10000);  // most frames held decoded ephemerides
}

}  // namespace
