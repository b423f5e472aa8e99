// The fixed text forms of the table printers, byte for byte, and the collection state of the
// GLONASS almanac assembler as the view of a second converter shows it. Expected lines are
// the formats themselves, filled by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "diag/almglo_view.hpp"
#include "diag/prnt_tbl.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"

namespace {

using qel::prntTbl_t;

// What a printer writes to a stream.
std::string printed(const std::function<void(std::FILE*)>& print) {
    char* buf = nullptr;
    std::size_t size = 0;
    // open_memstream stores the buffer and its length into buf and size only on a flush or close,
    // so neither may be read before the fclose.
    std::FILE* f = open_memstream(&buf, &size);
    print(f);
    std::fclose(f);
    // The string is built from pointer and length, so a zero byte in the output would be kept and
    // would show in a comparison. The buffer belongs to the caller, hence the free once the copy
    // is made.
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(PrntTbl, ObservationsOfOnlySignalTwoPrintB1InFullAndTheOthersShort) {
    tblObs_t obs{};
    obs.length = sizeof obs;
    // Printed in lower-case hex, at least six digits: this value gives 2a5b3c, and a zero gives
    // 000000 in the satellite set test.
    obs.tmQel = 0x2a5b3c;
    // The signal arrays run C1, C2, B1, B2, so index 2 must land on the B1 line while the other
    // three lines stop after their actual flag.
    obs.actual[2] = 1;
    obs.psvd[2] = 21456789.125;
    obs.dop[2] = -1234.5;
    obs.faze[2] = 112757123.25;
    obs.ampl[2] = 7;
    obs.actual[4] = 1;  // the fifth signal is never printed
    // The printers pad length to three digits (8 becomes 008), but to_string does not pad, so this
    // expectation holds only while the struct takes at least 100 bytes.
    const std::string len = std::to_string(sizeof obs);
    EXPECT_EQ(printed([&](std::FILE* f) { prntTbl_t::tblObs(f, obs); }),
              "p tblObs_t length:" + len + " tmQel:2a5b3c \n"
              "C1 actual:00\n"
              "C2 actual:00\n"
              "B1 actual:01 psvd:   21456789.125 dop:-1234.500 faze:  112757123.250 ampl:007\n"
              "B2 actual:00\n");
}

TEST(PrntTbl, OneLineTablesHaveTheirFixedForms) {
    tblHdr_t hdr{};
    hdr.length = 24;
    hdr.num = 7;
    hdr.lit = 30;
    hdr.sys = 0;
    // The top bit is set on purpose: the expected 129 shows the byte printed as unsigned decimal,
    // and that the two-digit width is a minimum, as in 03 for the next field.
    hdr.badNavInfCt = 0x81;
    hdr.badNavInfVt = 3;
    hdr.badNavInfL3 = 9;  // not printed, nor elevation and azimuth
    hdr.elevation = 45.0;
    tblAddInf_t add{};
    add.length = 72;
    add.actual = 1;
    tblOprGlo_t opr[2]{};
    opr[0].length = 200;
    opr[1].length = 200;
    // Only the second record is actual, and in the time parameters below only the first, so
    // records printed in the wrong order would change the text.
    opr[1].actual = 1;
    const tblOprGlo_t* const oprs[3] = {&opr[0], &opr[1], nullptr};  // element 2 is not read
    tblTmPrmGlo_t tm[2]{};
    tm[0].length = 64;
    tm[0].actual = 1;
    tm[1].length = 64;
    const tblTmPrmGlo_t* const tms[3] = {&tm[0], &tm[1], nullptr};
    tblOprGps_t oprGps{};
    oprGps.length = 300;
    oprGps.actual = 1;
    tblTimePrmGps_t tmGps{};
    tmGps.length = 56;
    tblIonGps_t ion{};
    ion.length = 72;
    ion.actual = 1;

    struct Case {
        const char* name;
        std::function<void(std::FILE*)> print;
        std::string expected;
    };
    // The lambdas capture the tables above by reference, so the cases have to run inside this
    // test.
    const Case cases[] = {
        {"tblHdr", [&](std::FILE* f) { prntTbl_t::tblHdr(f, hdr); },
         "p tblHdr_t length:024 num:07 lit:30 sys:00 badNavInfCt:129 badNavInfVt:03\n"},
        {"tblAddInf", [&](std::FILE* f) { prntTbl_t::tblAddInf(f, add); }, "p tblAddInf_t length:072 actual:01\n"},
        {"tblOprGlo", [&](std::FILE* f) { prntTbl_t::tblOprGlo(f, oprs); },
         "p tblOprGlo_t length:200 actual:00\np tblOprGlo_t length:200 actual:01\n"},
        {"tblTmPrmGlo", [&](std::FILE* f) { prntTbl_t::tblTmPrmGlo(f, tms); },
         "p tblTmPrmGlo_t length:064 actual:01\np tblTmPrmGlo_t length:064 actual:00\n"},
        {"tblOprGps", [&](std::FILE* f) { prntTbl_t::tblOprGps(f, oprGps); }, "p tblOprGps_t length:300 actual:01\n"},
        {"tblTmPrmGps", [&](std::FILE* f) { prntTbl_t::tblTmPrmGps(f, tmGps); },
         "p tblTmPrmGps_t length:056 actual:00\n"},
        {"tblIonGps", [&](std::FILE* f) { prntTbl_t::tblIonGps(f, ion); }, "p tblIonGps_t length:072 actual:01\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed(c.print), c.expected) << c.name;
}

TEST(PrntTbl, AlmanacsPrintTheirRecordsOnlyWhenActual) {
    tblAlmGlo_t glo{};
    // Four digits show that the three-digit width of length does not cut longer values; na is
    // padded to five and n4 to three.
    glo.length = 1000;
    glo.na = 1234;
    glo.n4 = 7;
    tblAlmGps_t gps{};
    gps.length = 900;
    EXPECT_EQ(printed([&](std::FILE* f) { prntTbl_t::tblAlmGlo(f, glo); }),
              "p tblAlmGlo_t length:1000 actual:00 na:01234 n4:007\n");
    EXPECT_EQ(printed([&](std::FILE* f) { prntTbl_t::tblAlmGps(f, gps); }), "p tblAlmGps_t length:900 actual:00\n");

    glo.actual = 1;
    // Every record gets its own number, 1 to 24, while lit runs 0 to 12 and starts again at j =
    // 13.
    for (unsigned j = 0; j < 24; ++j) {
        glo.alm[j].num = static_cast<unsigned char>(j + 1);
        glo.alm[j].lit = static_cast<unsigned char>(j % 13);
        glo.alm[j].onSystem = 1;
    }
    // Record 3 is the one with num 4 and lit 3. Its dI of 0.0123456789 must come out rounded to
    // six decimals, 0.012346.
    glo.alm[3].onErrData = 1;
    glo.alm[3].onEmpty = 2;
    glo.alm[3].lambda = -0.25;
    glo.alm[3].lambdaT = 33571.875;
    glo.alm[3].dI = 0.0123456789;
    gps.actual = 1;
    gps.alm[0].onEmpty = 1;
    // The last of the 32 records is marked, so the ends_with check below fails if the loop stops
    // early; 0x3f also shows that healL is printed in hex.
    gps.alm[31].healL = 0x3f;
    const std::string g = printed([&](std::FILE* f) { prntTbl_t::tblAlmGlo(f, glo); });
    const std::string p = printed([&](std::FILE* f) { prntTbl_t::tblAlmGps(f, gps); });
    // One header line plus 24 records; for GPS, one plus 32.
    EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 25);
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 33);
    // The leading and trailing newlines make the match cover a whole line rather than part of one.
    EXPECT_NE(g.find("\nonErrData:00 onEmpty:00 onSystem:01 num:01 lit:00 lambda:0.000000 lambdaT:0.000000 dI:0.000000\n"),
              std::string::npos);
    EXPECT_NE(g.find("\nonErrData:01 onEmpty:02 onSystem:01 num:04 lit:03 lambda:-0.250000 lambdaT:33571.875000 "
                     "dI:0.012346\n"),
              std::string::npos);
    EXPECT_TRUE(p.starts_with("p tblAlmGps_t length:900 actual:01\nonEmpty:01 healL:00\nonEmpty:00 healL:00\n"));
    EXPECT_TRUE(p.ends_with("onEmpty:00 healL:3f\n"));
}

TEST(PrntTbl, SatelliteSetsPrintTheirHeaderThenObservationsOrAlmanac) {
    tblHdr_t hdr{};
    hdr.length = 24;
    hdr.num = 12;
    hdr.sys = 1;
    tblObs_t obs{};
    obs.length = 8;
    tblAlmGps_t alm{};
    alm.length = 900;
    // The sets hold pointers, and those not assigned here stay null. The GLONASS form must
    // therefore manage without an almanac and the GPS form without observations.
    tblSatGlo_t glo{};
    glo.hdr = &hdr;
    glo.obs = &obs;
    tblSatGps_t gps{};
    gps.hdr = &hdr;
    gps.almGps = &alm;
    const std::string head = "p tblHdr_t length:024 num:12 lit:00 sys:01 badNavInfCt:00 badNavInfVt:00\n";
    EXPECT_EQ(printed([&](std::FILE* f) { prntTbl_t::tblSatGlo(f, glo); }),
              head + "p tblObs_t length:008 tmQel:000000 \nC1 actual:00\nC2 actual:00\nB1 actual:00\nB2 actual:00\n");
    EXPECT_EQ(printed([&](std::FILE* f) { prntTbl_t::tblSatGps(f, gps); }), head + "p tblAlmGps_t length:900 actual:00\n");
}

TEST(PrntTbl, TheStreamlessFormsWriteToStandardOutput) {
    tblIonGps_t ion{};
    ion.length = 72;
    testing::internal::CaptureStdout();
    prntTbl_t::tblIonGps(ion);
    // The capture takes what reaches the file descriptor, and this flush moves the text there from
    // the stdio buffer.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "p tblIonGps_t length:072 actual:00\n");
}

std::string freshAssemblerLine() {
    // 4294967295 is 2^32 - 1, the largest 32-bit unsigned value, shown as the page number before
    // any frame has arrived.
    std::string s = "numPageNow=4294967295 5=00 ";
    // Each group is seven characters, such as "070000 " for j = 7, and the terminating zero fills
    // the eighth byte exactly.
    char group[8];
    for (int j = 0; j < 24; ++j) {
        std::snprintf(group, sizeof group, "%02d0000 ", j);
        s += group;
    }
    return s + "\n";
}

TEST(AlmGloCtPrint, AFreshAssemblerShowsNoFrameAndNoString) {
    const qel::AlmGloCt_t a;
    EXPECT_EQ(printed([&](std::FILE* f) { a.print(f); }), freshAssemblerLine());
}

// The composer's scenario, with navigation messages, through the view: each GLONASS
// satellite's assembler fills string by string until a whole superframe is held, and the
// table it decodes comes out in the same frame.
TEST(AlmGloCtView, FollowsEachSatellitesCollectionToAWholeSuperframe) {
    constexpr int kFrames = 330;  // a superframe is 150 s; the first whole one starts by 150 s
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = kFrames;
    qelsim::Scenario sc(cfg);
    // Set before the first frame is composed, so the assemblers have messages to collect from the
    // start.
    sc.setPayloadProvider(qelsim::navigationPayloadProvider());
    qel::AlmGloCtView_t view;

    const std::string fresh = freshAssemblerLine();
    // Only the end of the line is built here: the page number in front varies with the collection,
    // so the loop compares with ends_with.
    std::string complete = "5=01 ";
    for (int j = 0; j < 24; ++j) {
        char group[8];
        std::snprintf(group, sizeof group, "%02d0101 ", j);
        complete += group;
    }
    complete += "\n";

    // These counters keep the test from passing on nothing, as the checks in the loop would if no
    // GLONASS satellite or no complete set ever appeared.
    int sawGlonass = 0, sawComplete = 0, sawPartial = 0;
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<std::uint8_t> bytes = qelsim::compose(sc.frame(k));
        view.upx0c(bytes.data(), bytes.size());
        const lsttblSat_t& list = view.list();
        for (unsigned i = 0; i < list.numGlo; ++i) {
            const qel::AlmGloCt_t* a = view.almGloCt(i);
            // An assertion rather than an expectation, because the pointer is dereferenced on the
            // next line.
            ASSERT_NE(a, nullptr) << "frame " << k << " entry " << i;
            const std::string line = printed([&](std::FILE* f) { a->print(f); });
            ++sawGlonass;
            const bool whole = line.ends_with(complete);
            if (whole) {
                ++sawComplete;
            } else if (line != fresh) {
                // Neither fresh nor whole means that collection has begun but some group or flag
                // is still unset.
                ++sawPartial;
            }
            // The standard-accuracy almanac table is decoded once the assembler holds a set.
            if (whole) {
                EXPECT_EQ(list.glo[i].almGlo[0]->actual, 1) << "frame " << k << " entry " << i;
            }
        }
        // Valid indices end at numGlo - 1, so the first one past the list must give null.
        EXPECT_EQ(view.almGloCt(list.numGlo), nullptr);
    }
    EXPECT_GT(sawGlonass, 0);
    EXPECT_GT(sawPartial, 0);
    EXPECT_GT(sawComplete, 0);
}

TEST(AlmGloCtView, AFrameShorterThanItsLengthFieldReadsNoFurther) {
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = 1;
    qelsim::Scenario sc(cfg);
    std::vector<std::uint8_t> bytes = qelsim::compose(sc.frame(0));
    // Guards the copy of the first 100 bytes below, and makes sure that it really cuts the frame
    // short.
    ASSERT_GT(bytes.size(), 100u);
    qel::AlmGloCtView_t view;
    // Only the first 100 bytes are held: the view copies no more, the rest reads as zeros.
    std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 100);
    // The copy has its own 100-byte allocation while its length field still gives the full frame,
    // so trusting that field would read outside the allocation, where a memory checker can see it.
    view.upx0c(head.data(), head.size());
    // The length sits in bytes 1 and 2, so three bytes are the least that can hold it.
    view.upx0c(bytes.data(), 2);  // too short for a length field: ignored
    // There is no value to compare: the test passes if both calls return normally.
    SUCCEED();
}

}  // namespace
