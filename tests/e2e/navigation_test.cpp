// A composed recording of both systems through the frame converter: every
// satellite carries, each second, the GPS subframe or GLONASS strings it
// broadcasts, with faults injected into some of them.  The test follows when
// each decoded table becomes and stops being actual, and the status bytes of
// the frames that carry the faults.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "qel.h"
#include "qelsim/glostring.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/scenario.hpp"

namespace {

using qelsim::Block;
using qelsim::System;

// What the converter said about one satellite in one epoch.
struct Seen {
    unsigned char ct = 0, vt = 0;
    bool eph = false, tp = false, alm = false, ion = false;
};
using Key = std::pair<System, int>;
using Epochs = std::vector<std::map<Key, Seen>>;

// Faults, by epoch index.
constexpr std::int64_t kGpsParity0 = 300, kGpsParity1 = 303;  // receiver reports parity errors
constexpr std::int64_t kGloOneBit = 250, kGloTwoBits = 260;   // flipped bits in one string
constexpr std::int64_t kGloBn0 = 400, kGloBn1 = 440;          // string 2 with Bn = 5
constexpr std::int64_t kGpsSick0 = 500, kGpsSick1 = 560;      // subframe 1 with unhealthy summary bit
constexpr std::int64_t kGloMissing = 600;                     // one satellite left out of a frame
constexpr std::int64_t kGpsNewChannel = 700;                  // a channel byte changes: a new key
constexpr std::int64_t kGloLn0 = 800, kGloLn1 = 860;          // ln raised in string 3
constexpr std::int64_t kGloLate0 = 900, kGloLate1 = 904;      // strings out of step with the frame time

class NavigationRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qelsim::ScenarioConfig cfg;
        cfg.durationSeconds = kEpochs;
        scenario_ = new qelsim::Scenario(cfg);
        scenario_->setPayloadProvider(qelsim::navigationPayloadProvider());
        // The satellites the faults go to: the first GPS and GLONASS ones of
        // the first epoch, in block order.
        const qelsim::Frame f0 = scenario_->frame(0);
        std::vector<int> gps, glo;
        for (const Block& b : f0.blocks) (b.system == System::Gps ? gps : glo).push_back(b.number);
        ASSERT_GE(gps.size(), 4u);
        ASSERT_GE(glo.size(), 4u);
        gpsParity_ = gps[0], gpsSick_ = gps[1], gpsMoved_ = gps[2];
        gloBits_ = glo[0], gloBn_ = glo[1], gloMissing_ = glo[2];
        epochs_ = new Epochs(run(cfg));
    }
    static void TearDownTestSuite() {
        delete epochs_;
        delete scenario_;
    }

    static Epochs run(const qelsim::ScenarioConfig& cfg) {
        (void)cfg;
        Epochs out;
        int* h = cnvx0c_init();
        for (std::int64_t k = 0; k < kEpochs; ++k) {
            qelsim::Frame f = scenario_->frame(k);
            inject(k, f);
            std::vector<std::uint8_t> bytes = qelsim::compose(f);
            const auto* lst = static_cast<const lsttblSat_t*>(cnvx0c_upx0c(h, bytes.data()));
            std::map<Key, Seen> seen;
            for (unsigned i = 0; i < lst->numGlo; ++i) {
                const tblSatGlo_t& s = lst->glo[i];
                seen[{System::Glonass, s.hdr->num}] = Seen{s.hdr->badNavInfCt, s.hdr->badNavInfVt,
                                                           s.oprGlo[0]->actual != 0, s.tmPrmGlo[0]->actual != 0,
                                                           s.almGlo[0]->actual != 0, false};
            }
            for (unsigned i = 0; i < lst->numGps; ++i) {
                const tblSatGps_t& s = lst->gps[i];
                seen[{System::Gps, s.hdr->num}] =
                    Seen{s.hdr->badNavInfCt, 0, s.oprGps->actual != 0, s.tmPrmGps->actual != 0,
                         s.almGps->actual != 0, s.ionGps->actual != 0};
            }
            out.push_back(seen);
        }
        cnvx0c_finit(h);
        return out;
    }

    static void inject(std::int64_t k, qelsim::Frame& f) {
        std::vector<Block> kept;
        for (Block b : f.blocks) {
            const bool gps = b.system == System::Gps;
            if (gps && b.number == gpsParity_ && k >= kGpsParity0 && k < kGpsParity1) b.parityStatus = 0x0010;
            if (gps && b.number == gpsSick_ && k >= kGpsSick0 && k < kGpsSick1 && ((b.gpsSubframe[24] >> 2) & 7) == 1)
                b.gpsSubframe[21] |= 0x80;  // word 3 bit 17: the summary bit of the 6-bit health
            if (gps && b.number == gpsMoved_ && k >= kGpsNewChannel) b.channel = 1;
            if (!gps && b.number == gloBits_ && (k == kGloOneBit || k == kGloTwoBits)) {
                qelsim::GlonassString s = qelsim::GlonassString::fromFrame(b.glonassString);
                s.setBit(40, 1 - s.bit(40));
                if (k == kGloTwoBits) s.setBit(61, 1 - s.bit(61));
                b.glonassString = s.frame();  // the check bits are left as they were
            }
            if (!gps && b.number == gloBn_ && k >= kGloBn0 && k < kGloBn1) {
                qelsim::GlonassString s = qelsim::GlonassString::fromFrame(b.glonassString);
                if (s.stringNumber() == 2) {
                    s.setUnsigned(78, 3, 5);
                    b.glonassString = s.setCheckBits().frame();
                }
            }
            if (!gps && b.number == gloBn_ && k >= kGloLn0 && k < kGloLn1) {
                qelsim::GlonassString s = qelsim::GlonassString::fromFrame(b.glonassString);
                if (s.stringNumber() == 3) {
                    s.setUnsigned(65, 1, 1);
                    b.glonassString = s.setCheckBits().frame();
                }
            }
            if (!gps && b.number == gloMissing_ && k >= kGloLate0 && k < kGloLate1) {
                qelsim::GlonassString s = qelsim::GlonassString::fromFrame(b.glonassString);
                s.setStringNumber(s.stringNumber() % 15 + 1);
                b.glonassString = s.setCheckBits().frame();
            }
            if (!gps && b.number == gloMissing_ && k == kGloMissing) continue;
            kept.push_back(b);
        }
        f.blocks = kept;
    }

    static const Seen* at(std::int64_t k, System sys, int num) {
        const auto& m = (*epochs_)[static_cast<std::size_t>(k)];
        const auto it = m.find({sys, num});
        return it == m.end() ? nullptr : &it->second;
    }
    // First epoch from `from` on at which the predicate holds for the satellite.
    template <class Pred>
    static std::optional<std::int64_t> first(System sys, int num, std::int64_t from, Pred pred) {
        for (std::int64_t k = from; k < kEpochs; ++k) {
            const Seen* s = at(k, sys, num);
            if (s != nullptr && pred(*s)) return k;
        }
        return std::nullopt;
    }

    // 28 minutes: two GPS superframes start within it, and many GLONASS ones.
    static constexpr std::int64_t kEpochs = 1700;
    static inline qelsim::Scenario* scenario_ = nullptr;
    static inline Epochs* epochs_ = nullptr;
    static inline int gpsParity_ = 0, gpsSick_ = 0, gpsMoved_ = 0, gloBits_ = 0, gloBn_ = 0, gloMissing_ = 0;
};

std::uint32_t tagOf(std::int64_t k) {
    const qelsim::ScenarioConfig cfg;
    return qelsim::timeTagFromReceiverTime(qelsim::receiverTimeFromUtc(cfg.startUtc) + static_cast<std::uint32_t>(k));
}

TEST_F(NavigationRecording, GpsEphemerisAfterSubframes1To3) {
    for (const auto& [key, s] : (*epochs_)[0]) {
        if (key.first != System::Gps || key.second == gpsMoved_) continue;
        const auto k = first(System::Gps, key.second, 0, [](const Seen& x) { return x.eph; });
        ASSERT_TRUE(k.has_value()) << key.second;
        // The next subframe 1 within 30 s, then subframes 2 and 3.
        EXPECT_LE(*k, 30 + 12 + 2) << key.second;
        EXPECT_GE(*k, 12) << key.second;
        // Ionosphere and UTC come with page 18 of subframe 4, at most one
        // superframe later.
        EXPECT_TRUE(first(System::Gps, key.second, 0, [](const Seen& x) { return x.ion && x.tp; }).has_value());
    }
}

TEST_F(NavigationRecording, GpsAlmanacOnlyAfterAWholeSuperframeFromPage1) {
    // The first superframe that starts inside the recording (page 1 at a
    // multiple of 750 s of the GPS week) completes 750 s later.
    const qelsim::ScenarioConfig cfg;
    const std::int64_t gps0 = qelsim::gpsSecondsFromTimeTag(tagOf(0), cfg.gpsMinusUtc);
    const std::int64_t tow0 = gps0 % 604800;
    const std::int64_t start = gps0 - tow0 + (tow0 / 750 + 1) * 750;
    const std::int64_t done = start + 750 - gps0;  // epoch at which page 25's subframe 5 has ended
    ASSERT_LT(done, kEpochs);
    int withAlmanac = 0;
    for (const auto& [key, s] : (*epochs_)[0]) {
        if (key.first != System::Gps || key.second == gpsMoved_ || key.second == gpsSick_ || key.second == gpsParity_)
            continue;
        const auto k = first(System::Gps, key.second, 0, [](const Seen& x) { return x.alm; });
        if (!k) continue;  // set before the superframe ended
        ++withAlmanac;
        EXPECT_GE(*k, done) << key.second;
        EXPECT_LE(*k, done + 2) << key.second;
    }
    EXPECT_GT(withAlmanac, 3);
}

TEST_F(NavigationRecording, GlonassEphemerisEveryFrameAndSuperframeTables) {
    // Time parameters and almanac need a whole superframe from its frame 1
    // (superframes of 150 s from the start of the GLONASS day).
    const std::int64_t tag0 = tagOf(0);
    const std::int64_t firstFrame1 = (150 - (tag0 % 86400) % 150) % 150;
    for (const auto& [key, s] : (*epochs_)[0]) {
        if (key.first != System::Glonass || key.second == gloMissing_ || key.second == gloBits_) continue;
        const auto e = first(System::Glonass, key.second, 0, [](const Seen& x) { return x.eph; });
        ASSERT_TRUE(e.has_value()) << key.second;
        EXPECT_LE(*e, 32) << key.second;
        // Once decoded, the ephemeris is actual in every later frame.
        const auto lost = first(System::Glonass, key.second, *e, [](const Seen& x) { return !x.eph; });
        EXPECT_FALSE(lost.has_value()) << key.second << " lost at " << lost.value_or(-1);
        const auto t = first(System::Glonass, key.second, 0, [](const Seen& x) { return x.tp; });
        const auto a = first(System::Glonass, key.second, 0, [](const Seen& x) { return x.alm; });
        ASSERT_TRUE(t.has_value() && a.has_value()) << key.second;
        EXPECT_GE(*t, firstFrame1 + 120) << key.second;
        EXPECT_LE(*t, firstFrame1 + 152) << key.second;
        EXPECT_GE(*a, firstFrame1 + 120) << key.second;
        EXPECT_LE(*a, firstFrame1 + 152) << key.second;
    }
}

TEST_F(NavigationRecording, ParityErrorsMarkEveryGpsTableStale) {
    for (std::int64_t k = kGpsParity0; k < kGpsParity1; ++k) {
        const Seen* s = at(k, System::Gps, gpsParity_);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ct, QEL_NAV_ABSENT) << k;
        EXPECT_FALSE(s->eph || s->tp || s->alm || s->ion) << k;
    }
    // Back with the next complete set of subframes 1-3.
    const auto back = first(System::Gps, gpsParity_, kGpsParity1, [](const Seen& x) { return x.eph; });
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(*back, kGpsParity1 + 44);
}

TEST_F(NavigationRecording, UnhealthySubframe1) {
    int flagged = 0;
    for (std::int64_t k = kGpsSick0; k < kGpsSick1; ++k) {
        const Seen* s = at(k, System::Gps, gpsSick_);
        ASSERT_NE(s, nullptr);
        if (s->ct == QEL_NAV_UNHEALTHY) {
            ++flagged;
            EXPECT_FALSE(s->eph || s->tp || s->alm || s->ion) << k;
        } else {
            EXPECT_EQ(s->ct, 0) << k;
        }
    }
    // Subframe 1 twice in 60 s, each delivered in the six frames of its 6 s.
    EXPECT_EQ(flagged, 12);
}

TEST_F(NavigationRecording, GlonassBitErrors) {
    // One wrong bit is corrected: the string passes.
    const Seen* one = at(kGloOneBit, System::Glonass, gloBits_);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ct & (QEL_NAV_ABSENT | QEL_NAV_WRONGNUM), 0);
    EXPECT_TRUE(one->eph);
    // Two cannot be: no usable string in that frame.  The tables are marked
    // stale and then refreshed from the strings collected before it, which
    // still form a complete set: the ephemeris stays actual.
    const Seen* two = at(kGloTwoBits, System::Glonass, gloBits_);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->ct, QEL_NAV_ABSENT);
    EXPECT_TRUE(two->eph);
    EXPECT_TRUE(at(kGloTwoBits + 1, System::Glonass, gloBits_)->eph);
}

TEST_F(NavigationRecording, UnhealthyBnInString2) {
    int flagged = 0;
    for (std::int64_t k = kGloBn0; k < kGloBn1; ++k) {
        const Seen* s = at(k, System::Glonass, gloBn_);
        ASSERT_NE(s, nullptr);
        if (qelsim::glonassDeliveredStringNumber(tagOf(k)) == 2) {
            EXPECT_EQ(s->ct, 5 | QEL_NAV_UNHEALTHY) << k;
            ++flagged;
        }
    }
    EXPECT_GE(flagged, 2);
}

TEST_F(NavigationRecording, LnFlagAndStringsOutOfStep) {
    int flagged = 0;
    for (std::int64_t k = kGloLn0; k < kGloLn1; ++k) {
        const Seen* s = at(k, System::Glonass, gloBn_);
        ASSERT_NE(s, nullptr);
        if (qelsim::glonassDeliveredStringNumber(tagOf(k)) == 3) {
            EXPECT_EQ(s->ct, QEL_NAV_UNHEALTHY | QEL_NAV_FLAGBIT) << k;
            ++flagged;
        }
    }
    EXPECT_EQ(flagged, 4);  // string 3 twice a frame, two frames
    for (std::int64_t k = kGloLate0; k < kGloLate1; ++k) {
        const Seen* s = at(k, System::Glonass, gloMissing_);
        ASSERT_NE(s, nullptr);
        // Marked stale, then refreshed by the set the assembler still holds.
        EXPECT_EQ(s->ct, QEL_NAV_WRONGNUM) << k;
    }
}

TEST_F(NavigationRecording, MissingFrameForgetsTheCollectedStrings) {
    ASSERT_EQ(at(kGloMissing, System::Glonass, gloMissing_), nullptr);
    const Seen* after = at(kGloMissing + 1, System::Glonass, gloMissing_);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->eph || after->tp || after->alm);
    const auto back = first(System::Glonass, gloMissing_, kGloMissing + 1, [](const Seen& x) { return x.eph; });
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(*back, kGloMissing + 1 + 32);
}

TEST_F(NavigationRecording, SatelliteChangingSlotsStartsAfresh) {
    EXPECT_TRUE(at(kGpsNewChannel - 1, System::Gps, gpsMoved_)->eph);
    const Seen* moved = at(kGpsNewChannel, System::Gps, gpsMoved_);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(moved->eph);
    const auto back = first(System::Gps, gpsMoved_, kGpsNewChannel, [](const Seen& x) { return x.eph; });
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(*back, kGpsNewChannel + 44);
}

}  // namespace
