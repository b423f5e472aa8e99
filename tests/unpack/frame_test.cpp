// Frame acceptance, the meteorological check, observations and additional
// information.  Expected values come from the frame layout: raw integers
// written by the composer and converted with the receiver's scale factors.
#include <cmath>

#include "unpack/fixture.hpp"

namespace {

using qelsim::Value;
using qeltest::Converter;
using qeltest::frameOf;
using qeltest::glo;
using qeltest::gps;

// Feeds synthetic frames to a fresh converter per test and checks which satellites are listed and
// what their weather, observation and status fields hold. Helpers build blocks, a frame wraps
// them, and feed composes the bytes and returns the converter's list. That list and its tables are
// updated in place, so a pointer taken from one frame shows the next frame's state; several tests
// depend on this and others must copy first. Inputs set as raw integers allow exact comparisons,
// while inputs in physical units are compared within one or two raw steps where they need
// rounding.
constexpr double kC = 299792458.0;
// One raw unit is 2^-32 of a millisecond of light travel: 288000000000 is about 67.055 ms, or
// roughly 20102.65 km. Results are compared with EXPECT_EQ, so regrouping the factors could change
// the last bit and fail the tests.
double psrOf(double raw) { return raw * kC * (1.0 / 4294967296.0) / 1000.0; }

// ------------------------------------------------------------ acceptance

class FrameAcceptance : public Converter {};

TEST_F(FrameAcceptance, ForeignTypeLeavesTheListAsItWas) {
    lsttblSat_t* lst = feed(frameOf({glo(1, 1), gps(5)}));
    ASSERT_EQ(lst->numGlo, 1u);
    ASSERT_EQ(lst->numGps, 1u);
    // Copied by value because the converter reuses the list; a pointer to the entry would only be
    // compared with itself later.
    const tblSatGlo_t before = lst->glo[0];
    // None of these has 0x0C in its low four bits. The frames hold GPS 7 alone, so unpacking one
    // by mistake would drop numGlo to 0.
    for (int type : {0x0B, 0x0D, 0x00, 0x8B, 0x10}) {
        qelsim::Frame f = frameOf({gps(7)});
        f.header.type = static_cast<std::uint8_t>(type);
        EXPECT_EQ(feed(f), lst);
        EXPECT_EQ(lst->numGlo, 1u) << type;
        EXPECT_EQ(lst->numGps, 1u) << type;
        EXPECT_EQ(lst->glo[0].hdr, before.hdr);
        EXPECT_EQ(gpsUtc()->actual, 1);
    }
}

TEST_F(FrameAcceptance, TypeIsTheLowFourBits) {
    qelsim::Frame f = frameOf({glo(3, -2)});
    // 0x7C & 0x0F is 0x0C, the accepted type, although bits 4 to 6 are all set.
    f.header.type = 0x7C;  // bits 4-6 are not used
    EXPECT_EQ(feed(f)->numGlo, 1u);
}

// Unlike a foreign type, these frames are recognised and replace the previous result with an empty
// list, and the GPS-UTC record loses its actual flag too.
TEST_F(FrameAcceptance, EmptyListCases) {
    struct Case {
        const char* what;
        void (*change)(qelsim::Frame&);
    };
    const Case cases[] = {
        {"do-not-unpack bit", [](qelsim::Frame& f) { f.header.doNotUnpack = true; }},
        {"receiver time 0", [](qelsim::Frame& f) { f.header.receiverTime = 0; }},
        {"block count 0", [](qelsim::Frame& f) { f.blockCount = 0; }},
        {"no block after the header", [](qelsim::Frame& f) { f.blocks.clear(); f.blockCount = 1; }},
    };
    for (const auto& c : cases) {
        // A good frame first fills both lists in every case, so the zeros below must come from the
        // changed frame and not from an untouched converter.
        lsttblSat_t* lst = feed(frameOf({glo(1, 1), gps(5)}));
        ASSERT_EQ(lst->numGlo + lst->numGps, 2u);
        qelsim::Frame f = frameOf({glo(1, 1), gps(5)});
        c.change(f);
        lst = feed(f);
        EXPECT_EQ(lst->numGlo, 0u) << c.what;
        EXPECT_EQ(lst->numGps, 0u) << c.what;
        EXPECT_EQ(gpsUtc()->actual, 0) << c.what;
    }
}

// The do-not-unpack bit acts before the weather fields are converted: -3.0 never reaches the
// record, and 21.5 stays marked as actual. A frame that merely has no blocks does update the
// record.
TEST_F(FrameAcceptance, DoNotUnpackKeepsTheMeteorologicalRecord) {
    qelsim::Frame f = frameOf({glo(1, 1)});
    f.header.temperature = 21.5;
    lsttblSat_t* lst = feed(f);
    ASSERT_EQ(lst->meteo->temp, 21.5);
    qelsim::Frame skip = frameOf({glo(1, 1)});
    skip.header.temperature = -3.0;
    skip.header.doNotUnpack = true;
    feed(skip);
    EXPECT_EQ(lst->meteo->temp, 21.5);
    EXPECT_EQ(lst->meteo->actual, 1);
}

// The record is actual only while the latest frame carries a GPS satellite; the second frame has
// GLONASS alone and so withdraws it.
TEST_F(FrameAcceptance, GpsUtcRecordFollowsTheLastFrame) {
    qelsim::Frame f = frameOf({glo(1, 1), gps(5)});
    f.header.gpsMinusUtc = 18;
    feed(f);
    EXPECT_EQ(gpsUtc()->actual, 1);
    EXPECT_EQ(gpsUtc()->dtGpsUtc, 18u);
    feed(frameOf({glo(1, 1)}));
    EXPECT_EQ(gpsUtc()->actual, 0);
}

TEST_F(FrameAcceptance, TimeTagOfTheList) {
    lsttblSat_t* lst = feed(frameOf({gps(5), glo(1, 1)}, 630720000u + 86400u));
    EXPECT_EQ(getTmQel(lst), 86400u);  // from the GLONASS entry
    lst = feed(frameOf({gps(5)}, 630720000u + 7u));
    EXPECT_EQ(getTmQel(lst), 7u);
    // Receiver time 630720000 is the tag 0, which the calendar refuses.
    lst = feed(frameOf({gps(5)}, 630720000u));
    // Tag 0 is ambiguous: here one satellite is listed and its tag really is 0, whereas the last
    // frame of this test yields 0 because the list is empty.
    ASSERT_EQ(lst->numGps, 1u);
    EXPECT_EQ(getTmQel(lst), 0u);
    unsigned date[6] = {};
    EXPECT_EQ(tmQelToDate(getTmQel(lst), date), 0);
    lst = feed(frameOf({}, 630720000u));
    EXPECT_EQ(getTmQel(lst), 0u);
}

// ------------------------------------------------------------ meteorology

class Meteo : public Converter {};

TEST_F(Meteo, RangeChecks) {
    struct Case {
        std::int16_t temp, press, humid;  // tenths, as on the wire
        int actual;
        double press_hPa;
    };
    // Temperature passes from -60.0 to 60.0 and humidity from 0 to 100.0, ends included; pressure
    // passes from 600.0 up to but not including 1100.0. The alternative range, 60.0 up to but not
    // including 110.0, is tested before scaling: 109.9 becomes about 1446 and still counts as
    // actual. In the last row the bad temperature leaves 76.0 unscaled.
    const Case cases[] = {
        {600, 10999, 1000, 1, 1099.9},
        {600, 11000, 1000, 0, 1100.0},
        {-600, 6000, 0, 1, 600.0},
        {601, 10000, 500, 0, 1000.0},
        {-601, 10000, 500, 0, 1000.0},
        {150, 5999, 500, 0, 599.9},
        {150, 10000, -1, 0, 1000.0},
        {150, 10000, 1001, 0, 1000.0},
        // the alternative pressure range, scaled by 1000/76
        {150, 760, 500, 1, 76.0 * 13.157894736842104},
        {150, 600, 500, 1, 60.0 * 13.157894736842104},
        {150, 1099, 500, 1, 109.9 * 13.157894736842104},
        {150, 1100, 500, 0, 110.0},
        {150, 599, 500, 0, 59.9},
        {700, 760, 500, 0, 76.0},
    };
    for (const auto& c : cases) {
        qelsim::Frame f = frameOf({glo(1, 1)});
        f.header.temperature = Value::raw(c.temp);
        f.header.pressure = Value::raw(c.press);
        f.header.humidity = Value::raw(c.humid);
        const tblMeteo_t* m = feed(f)->meteo;
        EXPECT_EQ(m->actual, c.actual) << c.temp << " " << c.press << " " << c.humid;
        // Rejected readings are still stored, so a reader of the table has to look at actual
        // before using the values.
        EXPECT_DOUBLE_EQ(m->press, c.press_hPa) << c.press;
        EXPECT_DOUBLE_EQ(m->temp, c.temp / 10.0);
        EXPECT_DOUBLE_EQ(m->humid, c.humid / 10.0);
    }
    qelsim::Frame f = frameOf({glo(1, 1)});
    f.header.pressure = Value::raw(760);
    // Raw 760 is 76.0, and 76.0 times 1000/76 is 1000; the tolerance absorbs the rounding of the
    // factor.
    EXPECT_NEAR(feed(f)->meteo->press, 1000.0, 1e-9);
}

// Weather is converted before the missing blocks end the unpacking, so it arrives even when the
// list is empty.
TEST_F(Meteo, CheckedEvenWithoutBlocks) {
    qelsim::Frame f = frameOf({});
    f.header.temperature = Value::raw(-123);
    EXPECT_DOUBLE_EQ(feed(f)->meteo->temp, -12.3);
}

// ------------------------------------------------------------ observations

class Observations : public Converter {};

TEST_F(Observations, ScalingOfEverySignal) {
    struct Case {
        qelsim::System sys;
        std::int64_t psr0, psr2;  // 48-bit raw
        std::int64_t d1, d3;      // 32-bit differences
        std::int32_t dop;
        std::int64_t phase;
        std::uint16_t ampl;
    };
    // The last two rows sit at the limits of the fields. Doppler 2147483644 + 3 is the 32-bit
    // maximum, phase -9223372036854775805 - 3 is the 64-bit minimum, and the third row's
    // pseudoranges are -2^47 and 2^47 - 1. Changing these numbers can overflow the per-signal
    // offsets in the loop.
    const Case cases[] = {
        {qelsim::System::Glonass, 288000000000, 290000000000, -123456789, 2000000000, -1000000, -5000000000000, 40000},
        {qelsim::System::Gps, 300000000000, 1, 7, -2147483647, 2147483644, 9223372036854775807, 65535},
        {qelsim::System::Gps, -140737488355328, 140737488355327, 0, 0, -2147483647 - 1, -9223372036854775807 + 2, 0},
    };
    for (const auto& c : cases) {
        qelsim::Block b = c.sys == qelsim::System::Gps ? qelsim::Block::gps(9) : qelsim::Block::glonass(9, 3);
        b.signal(0).pseudorange = Value::raw(c.psr0);
        b.signal(1).pseudorange = Value::raw(c.d1);
        b.signal(2).pseudorange = Value::raw(c.psr2);
        b.signal(3).pseudorange = Value::raw(c.d3);
        for (int s = 0; s < 4; ++s) {
            b.signal(s).doppler = Value::raw(c.dop + s);
            b.signal(s).phase = Value::raw(c.phase - s);
            // With ampl 0 the cast wraps, giving 0, 65535, 65534 and 65533, so the unsigned 16-bit
            // range is exercised as well.
            b.signal(s).amplitude = static_cast<std::uint16_t>(c.ampl - s);
        }
        lsttblSat_t* lst = feed(frameOf({b}));
        const tblObs_t* o = c.sys == qelsim::System::Gps ? lst->gps[0].obs : lst->glo[0].obs;
        ASSERT_EQ(lst->numGlo + lst->numGps, 1u);
        EXPECT_EQ(o->psvd[0], psrOf(static_cast<double>(c.psr0)));
        // Signals 1 and 3 travel as differences from signals 0 and 2. Each part is converted on
        // its own and then added; converting the raw sum instead could round differently and break
        // the exact comparison.
        EXPECT_EQ(o->psvd[1], psrOf(static_cast<double>(c.psr0)) + psrOf(static_cast<double>(c.d1)));
        EXPECT_EQ(o->psvd[2], psrOf(static_cast<double>(c.psr2)));
        EXPECT_EQ(o->psvd[3], psrOf(static_cast<double>(c.psr2)) + psrOf(static_cast<double>(c.d3)));
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(o->actual[s], 1);
            EXPECT_EQ(o->dop[s], static_cast<double>(c.dop + s) * (1.0 / 16777216.0) * 1000.0);
            // Phase counts 1/65536 of a cycle: -5000000000000 becomes -76293945.3125.
            EXPECT_EQ(o->faze[s], static_cast<double>(c.phase - s) / 65536.0);
            EXPECT_EQ(o->ampl[s], static_cast<unsigned>(static_cast<std::uint16_t>(c.ampl - s)));
        }
        EXPECT_EQ(o->actual[4], 0);
        EXPECT_EQ(o->tmQel, 1300000000u - 630720000u);
    }
}

TEST_F(Observations, PhysicalValuesRoundTrip) {
    qelsim::Block b = qelsim::Block::glonass(2, -7);
    b.signal(0).pseudorange = 19123456.789;
    b.signal(0).doppler = -3456.25;
    b.signal(0).phase = 123456789.5;
    b.signal(1).pseudorange = 19123460.5;
    const tblObs_t* o = feed(frameOf({b}))->glo[0].obs;
    const double mm = 1e-3 * kC / 4294967296.0;  // one raw unit in metres is 0.07 mm
    EXPECT_NEAR(o->psvd[0], 19123456.789, mm);
    // Signal 1 is rebuilt from a reference and a difference, each rounded to a raw unit, hence
    // twice the tolerance.
    EXPECT_NEAR(o->psvd[1], 19123460.5, 2 * mm);
    EXPECT_NEAR(o->dop[0], -3456.25, 1e-4);
    // 123456789.5 is a whole multiple of 1/65536, so it survives exactly.
    EXPECT_EQ(o->faze[0], 123456789.5);
}

TEST_F(Observations, RelativePseudorangeUsesTheStaleReference) {
    // Frame 1 gives signal 0; frame 2 brings signal 1 alone, relative to the
    // value signal 0 still holds from frame 1.
    qelsim::Block b1 = qelsim::Block::gps(3);
    b1.signal(0).pseudorange = Value::raw(300000000000);
    feed(frameOf({b1}));
    qelsim::Block b2 = qelsim::Block::gps(3);
    b2.signal(1).pseudorange = Value::raw(1000);
    // Signal 0 loses its actual flag in this frame, yet its old psvd remains and serves as the
    // reference: 300000000000 + 1000 raw units.
    const tblObs_t* o = feed(frameOf({b2}))->gps[0].obs;
    EXPECT_EQ(o->actual[0], 0);
    EXPECT_EQ(o->actual[1], 1);
    EXPECT_EQ(o->psvd[1], psrOf(300000000000.0) + psrOf(1000.0));
    // Unless sub-block 7 delivers the full value.
    qelsim::Block b3 = b2;
    // The full value replaces the sum, so signal 1 ends at 288000000000 whatever its difference
    // says. The 5 meant for signal 3 is dropped because that signal is absent.
    b3.fullPseudoranges = qelsim::FullPseudoranges{Value::raw(288000000000), Value::raw(5)};
    o = feed(frameOf({b3}))->gps[0].obs;
    EXPECT_EQ(o->psvd[1], psrOf(288000000000.0));
    EXPECT_EQ(o->actual[3], 0);
}

TEST_F(Observations, FullPseudorangesOnlyForSignalsOfThisFrame) {
    qelsim::Block b = qelsim::Block::glonass(4, 0);
    b.signal(0).pseudorange = Value::raw(100);
    b.signal(2).pseudorange = Value::raw(200);
    b.signal(3).pseudorange = Value::raw(10);
    // The value is 2^48 - 1, which a signed 48-bit reading would turn into -1. Signal 3 must show
    // it in place of 200 + 10, while signal 1, absent here, must ignore it.
    b.fullPseudoranges = qelsim::FullPseudoranges{Value::raw(281474976710655), Value::raw(281474976710655)};
    const tblObs_t* o = feed(frameOf({b}))->glo[0].obs;
    EXPECT_EQ(o->actual[1], 0);
    EXPECT_EQ(o->psvd[1], 0.0);  // not written
    EXPECT_EQ(o->psvd[3], psrOf(281474976710655.0));  // unsigned 48 bits
}

// ------------------------------------------------------------ additional information

class AdditionalInfo : public Converter {};

TEST_F(AdditionalInfo, FieldsOfBothSystems) {
    for (qelsim::System sys : {qelsim::System::Glonass, qelsim::System::Gps}) {
        const bool isGps = sys == qelsim::System::Gps;
        qelsim::Block b = isGps ? qelsim::Block::gps(12) : qelsim::Block::glonass(12, -3);
        b.elevation = Value::raw(875);
        b.azimuth = 0xBEEF;
        for (int s = 0; s < 4; ++s) {
            b.signal(s).pseudorange = Value::raw(1000000 * (s % 2 == 0 ? 1000000 : 1));
            b.signal(s).angle = Value::raw(2047 - s);
            b.signal(s).status = static_cast<std::uint8_t>(0xA0 + s);
        }
        b.ident = qelsim::Ident{0x5A, qelsim::kIdentBit7 | qelsim::kIdentBit5};
        lsttblSat_t* lst = feed(frameOf({b}));
        const tblHdr_t* hdr = isGps ? lst->gps[0].hdr : lst->glo[0].hdr;
        const tblAddInf_t* a = isGps ? lst->gps[0].addInf : lst->glo[0].addInf;
        EXPECT_EQ(hdr->sys, isGps ? 1 : 0);
        EXPECT_EQ(hdr->num, 12);
        // Channel -3 is reported as 29, which is -3 modulo 32; code using lit has to undo the wrap
        // for negative channels.
        EXPECT_EQ(hdr->lit, isGps ? 0 : 29);
        EXPECT_DOUBLE_EQ(hdr->elevation, 87.5);
        EXPECT_EQ(hdr->azimuth, 48879.0);
        // No valid high-accuracy string in the GLONASS block; GPS has none at all.
        EXPECT_EQ(hdr->badNavInfVt, isGps ? 0 : QEL_NAV_ABSENT);
        EXPECT_EQ(hdr->badNavInfL3, 0);
        EXPECT_EQ(a->actual, 1);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(a->onSig[s], 1);
            // A full turn has 2048 steps, so raw 2047 is 359.82421875 degrees.
            EXPECT_EQ(a->angle[s], (2047 - s) * 0.00048828125 * 360.0) << s;
            EXPECT_EQ(a->state[s], 0xA0 + s);
        }
        EXPECT_EQ(a->onSig[4], 0);
        EXPECT_EQ(a->keyExt, 0x5A);
        EXPECT_EQ(a->extBit7, 1);
        EXPECT_EQ(a->extBit5, 1);
        // Frees the slot taken by the GLONASS pass, so the GPS pass starts from an empty
        // converter.
        cnvx0c_clear(h);
    }
}

TEST_F(AdditionalInfo, IdentificationKeptWithoutSubBlock10AndOnSigReset) {
    qelsim::Block b = qelsim::Block::glonass(6, 2);
    b.signal(0).pseudorange = 2.0e7;
    b.signal(1).pseudorange = 2.0e7 + 3;
    b.ident = qelsim::Ident{0, qelsim::kIdentBit5};
    const tblAddInf_t* a = feed(frameOf({b}))->glo[0].addInf;
    EXPECT_EQ(a->extBit5, 1);
    EXPECT_EQ(a->extBit7, 0);
    b.ident.reset();
    b.signals[1].reset();
    // Without the identification sub-block the flags of the earlier frame persist, while onSig is
    // rebuilt from the signals present, so signal 1 falls back to 0.
    const tblAddInf_t* a2 = feed(frameOf({b}))->glo[0].addInf;
    EXPECT_EQ(a2, a);  // keyExt 0 in both frames: the same key, the same slot
    EXPECT_EQ(a->extBit5, 1);
    EXPECT_EQ(a->onSig[0], 1);
    EXPECT_EQ(a->onSig[1], 0);
}

TEST_F(AdditionalInfo, SkippedSubBlocksAreStepped) {
    qelsim::Block b = qelsim::Block::gps(21);
    // Filler goes into sub-blocks 4, 5, 8 and 15, which the converter has to step over by their
    // lengths.
    b.filler(4, 9, 0xFF).filler(5, 1).filler(8, 200, 0x11).filler(15, 30, 0x22);
    b.signal(0).pseudorange = Value::raw(123);
    b.signal(3).pseudorange = Value::raw(4);
    b.signal(2).pseudorange = Value::raw(77);
    b.ident = qelsim::Ident{0, 0x80};
    qelsim::Frame f = frameOf({b, gps(22)});
    lsttblSat_t* lst = feed(f);
    ASSERT_EQ(lst->numGps, 2u);
    EXPECT_EQ(lst->gps[0].obs->psvd[3], psrOf(77.0) + psrOf(4.0));
    EXPECT_EQ(lst->gps[0].addInf->extBit7, 1);
    // A wrong step over the filler would misplace the start of the second block, so finding 22
    // here confirms that the whole first block was walked correctly.
    EXPECT_EQ(lst->gps[1].hdr->num, 22);
}

}  // namespace
