// Blocks carrying exactly the navigation message a satellite of the
// synthetic scenario broadcasts at a time tag: GPS LNAV subframes, GLONASS
// standard- and high-accuracy strings.  Observations are left to the caller.
#pragma once

#include <cstdint>

#include "qelsim/frame.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/scenario.hpp"

namespace qelbench {

// Each function starts a block for one satellite, asks the timing helpers which string or subframe
// belongs to the tag, samples the scenario's ephemeris at the start of the frame holding it, and
// encodes that one piece. Sampling at the frame start, not at the tag, gives all pieces of a frame
// the same ephemeris time.
inline qelsim::Block glonassNavBlock(const qelsim::Scenario& sc, int slot, std::int64_t tag) {
    qelsim::Block g = qelsim::Block::glonass(static_cast<std::uint8_t>(slot), qelsim::glonassChannelOfSlot(slot));
    const qelsim::GlonassStringSlot sa = qelsim::glonassStringDeliveredAt(tag);
    const qelsim::GloBroadcast bSa =
        qelsim::gloBroadcastFrom(sc.glonassEphemerisAt(slot, sa.frameStart + qelsim::kTimeTagOffset),
                                 sc.glonassTime(), sc.glonassAlmanac(), sa.frame);
    g.glonassString = qelsim::gloStandardStringAt(bSa, tag);
    // High-accuracy strings have their own frame timing, so the slot and ephemeris are worked out
    // again, not reused from sa.
    const qelsim::GloHaStringSlot ha = qelsim::gloHaStringDeliveredAt(tag);
    const qelsim::GloBroadcast bHa = qelsim::gloBroadcastFrom(
        sc.glonassEphemerisAt(slot, ha.frameStart + qelsim::kTimeTagOffset), sc.glonassTime(), sc.glonassAlmanac());
    g.glonassHighAccuracyString = qelsim::gloHighAccuracyStringAt(bHa, tag);
    return g;
}

// The tag is converted to GPS seconds with gpsMinusUtc before the subframe lookup.
inline qelsim::Block gpsNavBlock(const qelsim::Scenario& sc, int prn, std::int64_t tag, int gpsMinusUtc) {
    qelsim::Block p = qelsim::Block::gps(static_cast<std::uint8_t>(prn));
    const qelsim::GpsSubframeSlot sf = qelsim::gpsSubframeEndedBy(qelsim::gpsSecondsFromTimeTag(tag, gpsMinusUtc));
    // Subframe ids count from 1: with six-second subframes, id 3 puts the frame start 12 s before
    // sf.start.
    const std::int64_t frameStart = sf.start - (sf.subframeId - 1) * qelsim::kGpsSubframeSeconds;
    const qelsim::LnavBroadcast lb = qelsim::lnavBroadcastFrom(sc.gpsEphemerisAt(prn, frameStart), sf.week,
                                                               sc.gpsAlmanac(), sc.klobuchar(), sc.gpsUtc());
    p.gpsSubframe = qelsim::lnavEncode(lb, sf).frame();
    return p;
}

}  // namespace qelbench
