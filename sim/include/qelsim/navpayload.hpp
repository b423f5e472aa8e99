// Navigation payloads for a scenario's recording: the standard-accuracy and high-accuracy
// GLONASS strings and the GPS LNAV subframe each satellite's block carries at each second.
//
// Which unit a block carries follows the receiver's delivery (navtiming.hpp, glonavha.hpp): the
// GLONASS string that had ended by tag - 1 s (standard accuracy: 2-s strings; high accuracy:
// 1-s strings in 10-s frames), the GPS subframe that had ended by the frame's instant. Each
// unit is encoded from the broadcast data in effect when its frame began, so strings 1-4 of a
// frame, and subframes 1-3 of a frame, always belong to one ephemeris; where that instant lies
// before the scenario's span (the first seconds), the ephemeris of the epoch is used.
//
// Use: scenario.setPayloadProvider(qelsim::navigationPayloadProvider());
#pragma once

#include <vector>

#include "qelsim/atmosphere.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"
#include "qelsim/scenario.hpp"

namespace qelsim {

// The message a scenario's GLONASS satellite broadcasts with this ephemeris. `frame` (1..5)
// sets P3 (1 in frames 1-4, which carry five almanac satellites; 0 in frame 5).
GloBroadcast gloBroadcastFrom(const GloEphemeris& eph, const GloTimeParameters& time,
                              const std::vector<GloAlmanac>& almanac, int frame = 1);
// The LNAV content of a scenario's GPS satellite; `week` is the week of transmission.
LnavBroadcast lnavBroadcastFrom(const GpsEphemeris& eph, int week,
                                const std::vector<GpsAlmanac>& almanac,
                                const KlobucharParameters& klobuchar, const GpsUtcParameters& utc);

// Fill Block::glonassString and Block::glonassHighAccuracyString (GLONASS) or
// Block::gpsSubframe with parityStatus 0 (GPS).
void fillGlonassNavigation(const PayloadRequest& req, Block& block);
void fillGpsNavigation(const PayloadRequest& req, Block& block);

// Both of the above, by the block's system.
PayloadProvider navigationPayloadProvider();

}  // namespace qelsim
