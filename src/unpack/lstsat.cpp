#include "unpack/lstsat.hpp"

#include <bit>
#include <cstring>

#include "common/x0c.hpp"
#include "common/tmqel.hpp"

namespace qel {

namespace {

// Sub-block offsets (bytes from the sub-block's length byte).
// Sub-blocks 0 and 2: 48-bit pseudorange, Doppler, phase, amplitude.
constexpr std::size_t kPsr48 = 1, kDop0 = 7, kPhase0 = 11, kAmpl0 = 19;
// Sub-blocks 1 and 3: pseudorange difference to signal 0 (resp. 2).
constexpr std::size_t kPsrDiff = 1, kDop1 = 5, kPhase1 = 9, kAmpl1 = 17, kAngle1 = 19, kState1 = 21;
// Sub-block 0, the fields after the navigation data: elevation, azimuth
// field, angle, status byte.
constexpr std::size_t kElevGlo = 34, kStateGlo0 = 40;
constexpr std::size_t kElevGps = 51, kStateGps0 = 59;
// Sub-block 2, angle and status after the high-accuracy string (GLONASS).
constexpr std::size_t kAngleGlo2 = 29, kAngleGps2 = 21;
// Sub-block 7: full pseudoranges of signals 1 and 3.
constexpr std::size_t kFullPsr1 = 1, kFullPsr3 = 7;
// Sub-block 10: third key byte, flag byte.
constexpr std::size_t kKeyExt = 1, kExtFlags = 3;

constexpr unsigned kSbSig0 = 0, kSbSig1 = 1, kSbSig2 = 2, kSbSig3 = 3, kSbL3 = 6, kSbFullPsr = 7, kSbIdent = 10;

// raw in units of 2^-32 ms
double psrMetres(double raw) noexcept { return raw * sat_t::kC * sat_t::K2_32 / 1000.0; }

// Sizes of the sub-blocks as the receiver writes them, length byte
// included, by system (GLONASS, GPS); 0 for the kinds read by length only.
constexpr std::size_t kFullSize[2][x0c::kNumSubBlocks] = {
    {41, 22, 32, 22, 0, 0, 73, 13, 0, 0, 4, 0, 0, 0, 0, 0},
    {60, 22, 24, 22, 0, 0, 73, 13, 0, 0, 4, 0, 0, 0, 0, 0},
};

// The present sub-blocks in increasing order.  A sub-block as long as its
// layout is read directly; a shorter one through the bounded reader, whose
// reads past its end give 0.
template <class Fn>
void forEachSubBlock(const x0c::Block& block, bool gps, Fn&& fn) noexcept {
    for (unsigned m = block.mask; m != 0; m &= m - 1) {
        const auto i = static_cast<unsigned>(std::countr_zero(m));
        const Bytes sb = block.bytes.sub(block.off[i], block.bytes.u8(block.off[i]));
        if (sb.size() >= kFullSize[gps ? 1 : 0][i]) {
            fn(i, CheckedSpan(sb.data()));
        } else {
            fn(i, sb);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- sat_t

sat_t::sat_t()
    : glo_(std::make_unique<GloRecords>()),
      gps_(std::make_unique<GpsRecords>()),
      tblGlo(std::make_unique<tblSatGlo_t>()),
      tblGps(std::make_unique<tblSatGps_t>()),
      navInf(std::make_unique<NavInf_t>()) {
    GloRecords& g = *glo_;
    g.hdr.length = sizeof(tblHdr_t);
    g.hdr.sys = QEL_SYS_GLO;
    g.obs.length = sizeof(tblObs_t);
    g.addInf.length = sizeof(tblAddInf_t);
    for (int k = 0; k < 3; ++k) {
        g.opr[k].length = sizeof(tblOprGlo_t);
        g.tmPrm[k].length = sizeof(tblTmPrmGlo_t);
        g.alm[k].length = sizeof(tblAlmGlo_t);
        for (auto& rec : g.alm[k].alm) rec.length = sizeof(tblAlmGloRec_t);
    }
    *tblGlo = tblSatGlo_t{&g.hdr, &g.obs, &g.addInf,
                          {&g.opr[0], &g.opr[1], &g.opr[2]},
                          {&g.tmPrm[0], &g.tmPrm[1], &g.tmPrm[2]},
                          {&g.alm[0], &g.alm[1], &g.alm[2]}};

    GpsRecords& p = *gps_;
    p.hdr.length = sizeof(tblHdr_t);
    p.hdr.sys = QEL_SYS_GPS;
    p.obs.length = sizeof(tblObs_t);
    p.addInf.length = sizeof(tblAddInf_t);
    p.opr.length = sizeof(tblOprGps_t);
    p.tmPrm.length = sizeof(tblTimePrmGps_t);
    p.alm.length = sizeof(tblAlmGps_t);
    for (unsigned i = 0; i < 32; ++i) {
        p.alm.alm[i].length = sizeof(tblAlmGpsRec_t);
        p.alm.alm[i].num = static_cast<unsigned char>(i + 1);
    }
    p.ion.length = sizeof(tblIonGps_t);
    *tblGps = tblSatGps_t{&p.hdr, &p.obs, &p.addInf, &p.opr, &p.tmPrm, &p.alm, &p.ion};
}

sat_t::~sat_t() {
    navInf.reset();
    tblGps.reset();
    tblGlo.reset();
    gps_.reset();
    glo_.reset();
}

std::uint32_t sat_t::getKeyx0c(const x0c::Block& block) noexcept {
    const std::uint32_t ext = block.has(kSbIdent) ? block.sub(kSbIdent).u8(kKeyExt) : 0u;
    return (static_cast<std::uint32_t>(block.bytes.u8(0)) << 16) |
           (static_cast<std::uint32_t>(block.bytes.u8(1)) << 8) | ext;
}

std::size_t sat_t::getOffsetx0c(Bytes rest) noexcept { return x0c::blockLength(rest); }

void sat_t::create(const x0c::Block& block) noexcept {
    const std::uint8_t b0 = block.bytes.u8(0);
    tblHdr_t& hdr = (b0 & 0x80u) != 0 ? gps_->hdr : glo_->hdr;
    hdr.num = static_cast<unsigned char>(b0 & 0x7Fu);
    hdr.lit = static_cast<unsigned char>(block.bytes.u8(1) & 0x7Fu);
    tblActual = (b0 & 0x80u) != 0 ? 1u : 0u;
    key = getKeyx0c(block);
    occupied_ = true;
}

void sat_t::clearGloSet() noexcept {
    GloRecords& g = *glo_;
    tblHdr_clear(g.hdr);
    tblObs_clear(g.obs);
    tblAddInf_clear(g.addInf);
    for (int k = 0; k < 2; ++k) tblNav_clear(g.opr[k]);
    for (int k = 0; k < 2; ++k) tblNav_clear(g.tmPrm[k]);
    for (int k = 0; k < 2; ++k) tblNav_clear(g.alm[k]);
}

void sat_t::clearGpsSet() noexcept {
    GpsRecords& p = *gps_;
    tblHdr_clear(p.hdr);
    tblObs_clear(p.obs);
    tblAddInf_clear(p.addInf);
    tblNav_clear(p.opr);
    tblNav_clear(p.tmPrm);
    tblNav_clear(p.alm);
    tblNav_clear(p.ion);
}

void sat_t::remove() noexcept {
    if (!occupied_ || resived != 0) return;
    key = kEmptyKey;
    occupied_ = false;
    if (tblActual == 0) {
        clearGloSet();
    } else {
        clearGpsSet();
    }
    navInf->clear();
}

void sat_t::clear() noexcept {
    key = kEmptyKey;
    occupied_ = false;
    // Both sets in full: a GPS header, observations and additional
    // information left standing would pass to the next occupant (its
    // pseudorange differences would refer to the old satellite).
    clearGloSet();
    clearGpsSet();
    navInf->clear();
}

void sat_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    resived = 1;
    if (tblActual == 0) {
        tblHdr_upx0c(block, tm, glo_->hdr);
        tblObs_upx0c(block, tm, glo_->obs);
        tblAddInf_upx0c(block, glo_->hdr, glo_->addInf);
    } else {
        tblHdr_upx0c(block, tm, gps_->hdr);
        tblObs_upx0c(block, tm, gps_->obs);
        tblAddInf_upx0c(block, gps_->hdr, gps_->addInf);
    }
    refreshTables(block, tm);
}

void sat_t::tblObs_upx0c(const x0c::Block& block, std::uint32_t tm, tblObs_t& obs) noexcept {
    for (int s = 0; s < 4; ++s) obs.actual[s] = 0;
    obs.tmQel = tm;
    // The observation fields sit at the same offsets in both systems.
    forEachSubBlock(block, false, [&obs](unsigned i, const auto& sb) {
        switch (i) {
            case kSbSig0:
            case kSbSig2: {
                const unsigned s = i;
                obs.actual[s] = 1;
                obs.psvd[s] = psrMetres(static_cast<double>(sb.s48(kPsr48)));
                obs.dop[s] = static_cast<double>(sb.s32(kDop0)) * K2_24 * 1000.0;
                obs.faze[s] = static_cast<double>(sb.s64(kPhase0)) * K2_16;
                obs.ampl[s] = sb.u16(kAmpl0);
                break;
            }
            case kSbSig1:
            case kSbSig3: {
                const unsigned s = i;
                obs.actual[s] = 1;
                // relative to the value the reference signal holds now,
                // which is the previous frame's when its sub-block is absent
                obs.psvd[s] = obs.psvd[s - 1] + psrMetres(static_cast<double>(sb.s32(kPsrDiff)));
                obs.dop[s] = static_cast<double>(sb.s32(kDop1)) * K2_24 * 1000.0;
                obs.faze[s] = static_cast<double>(sb.s64(kPhase1)) * K2_16;
                obs.ampl[s] = sb.u16(kAmpl1);
                break;
            }
            case kSbFullPsr:
                if (obs.actual[1] == 1) obs.psvd[1] = psrMetres(static_cast<double>(sb.u48(kFullPsr1)));
                if (obs.actual[3] == 1) obs.psvd[3] = psrMetres(static_cast<double>(sb.u48(kFullPsr3)));
                break;
            default:
                break;
        }
    });
}

void sat_t::tblAddInf_upx0c(const x0c::Block& block, tblHdr_t& hdr, tblAddInf_t& addInf) noexcept {
    const bool gps = hdr.sys == QEL_SYS_GPS;
    addInf.actual = 1;
    for (int s = 0; s < 4; ++s) addInf.onSig[s] = 0;
    forEachSubBlock(block, gps, [&](unsigned i, const auto& sb) {
        switch (i) {
            case kSbSig0: {
                const std::size_t a = gps ? kElevGps : kElevGlo;
                addInf.onSig[0] = 1;
                hdr.elevation = sb.u16(a) * 0.1;
                hdr.azimuth = sb.u16(a + 2);
                addInf.angle[0] = sb.u16(a + 4) * kAngleUnit;
                addInf.state[0] = sb.u8(gps ? kStateGps0 : kStateGlo0);
                break;
            }
            case kSbSig2: {
                const std::size_t a = gps ? kAngleGps2 : kAngleGlo2;
                addInf.onSig[2] = 1;
                addInf.angle[2] = sb.u16(a) * kAngleUnit;
                addInf.state[2] = sb.u8(a + 2);
                break;
            }
            case kSbSig1:
            case kSbSig3:
                addInf.onSig[i] = 1;
                addInf.angle[i] = sb.u16(kAngle1) * kAngleUnit;
                addInf.state[i] = sb.u8(kState1);
                break;
            case kSbIdent: {
                const std::uint8_t flags = sb.u8(kExtFlags);
                addInf.keyExt = sb.u8(kKeyExt);
                addInf.extBit7 = static_cast<unsigned char>((flags >> 7) & 1u);
                addInf.extBit5 = static_cast<unsigned char>((flags >> 5) & 1u);
                break;
            }
            default:
                break;
        }
    });
}

void sat_t::tblHdr_clear(tblHdr_t& hdr) noexcept {
    hdr.badNavInfCt = 0;
    hdr.badNavInfVt = 0;
}

void sat_t::tblObs_clear(tblObs_t& obs) noexcept {
    obs.tmQel = 0;
    for (int s = 0; s < QEL_NUM_SIG; ++s) {
        obs.actual[s] = 0;
        obs.ampl[s] = 0;
        obs.psvd[s] = 0.0;
        obs.dop[s] = 0.0;
        obs.faze[s] = 0.0;
    }
}

void sat_t::tblAddInf_clear(tblAddInf_t& addInf) noexcept {
    addInf.actual = 0;
    for (int s = 0; s < 4; ++s) addInf.onSig[s] = 0;
}

// ---- navigation data: status bytes and table refresh ----------------------

namespace {

constexpr std::uint8_t kAbsent = QEL_NAV_ABSENT;
constexpr std::uint8_t kWrongNum = QEL_NAV_WRONGNUM;
constexpr std::uint8_t kUnhealthy = QEL_NAV_UNHEALTHY;
constexpr std::uint8_t kFlagged = QEL_NAV_UNHEALTHY | QEL_NAV_FLAGBIT;  // a one-bit flag raised

// ICD bit n of a stored standard-accuracy string.
unsigned ctBit(const std::uint8_t* s, unsigned n) noexcept {
    return static_cast<unsigned>(NavInfStr_t::GetValueCT(s, static_cast<std::int32_t>(n), 1, false, 1.0));
}

}  // namespace

void sat_t::tblHdr_upx0c(const x0c::Block& block, std::uint32_t tm, tblHdr_t& hdr) noexcept {
    NavInfStr_t s;
    if (hdr.sys == QEL_SYS_GPS) {
        if (!s.createFromx0c(NavInfStr_t::kGps, block, 0)) {
            hdr.badNavInfCt = kAbsent;
            return;
        }
        hdr.badNavInfCt = 0;
        // Subframe 1: the summary bit of the 6-bit SV health (word 3 bit 17).
        if (s.getNum() == 1 && (s.getData()[21] & 0x80u) != 0) hdr.badNavInfCt |= kUnhealthy;
        return;
    }

    // Standard accuracy: the string must be the one sent in this second of
    // the 30-s frame.
    if (!s.createFromx0c(NavInfStr_t::kGloCt, block, 0)) {
        hdr.badNavInfCt = kAbsent;
    } else {
        hdr.badNavInfCt = 0;
        std::uint32_t expected = ((tm - 1u) % 30u) / 2u;
        if (expected == 0) expected = 15;
        const unsigned m = s.getNum();
        if (m != expected) {
            hdr.badNavInfCt |= kWrongNum;
            return;  // the other status bytes keep the previous frame's values
        }
        const std::uint8_t* d = s.getData();
        if (m == 2) {
            const auto bn = static_cast<std::uint8_t>(NavInfStr_t::GetValueCT(d, 78, 3, false, 1.0));
            hdr.badNavInfCt = bn > 3 ? static_cast<std::uint8_t>(bn | kUnhealthy) : bn;
        }
        // ln: bit 65 of string 3, bit 9 of strings 5, 7, ..., 15.
        if ((m == 3 && ctBit(d, 65) != 0) || (m >= 5 && m % 2 == 1 && ctBit(d, 9) != 0))
            hdr.badNavInfCt |= kFlagged;
    }

    // High accuracy.
    if (!s.createFromx0c(NavInfStr_t::kGloVt, block, 0)) {
        hdr.badNavInfVt = kAbsent;
    } else {
        hdr.badNavInfVt = 0;
        const std::uint8_t* d = s.getData();
        const unsigned m = s.getNum();
        if (m == 2) hdr.badNavInfVt |= static_cast<std::uint8_t>(NavInfStr_t::Round(NavInfStr_t::GetValueVT(d, 44, 2, false, 1.0)));
        if ((m == 2 || m == 6) && NavInfStr_t::Round(NavInfStr_t::GetValueVT(d, 46, 1, false, 1.0)) > 0)
            hdr.badNavInfVt |= kFlagged;
    }

    // L3, when the block carries its sub-block.
    hdr.badNavInfL3 = 0;
    if (block.has(kSbL3)) {
        if (!s.createFromx0c(NavInfStr_t::kGloL3, block, 0)) {
            hdr.badNavInfL3 |= kAbsent;
        } else {
            const std::uint8_t* d = s.getData();
            if (s.getNum() == 2)
                hdr.badNavInfL3 |= static_cast<std::uint8_t>(NavInfStr_t::Round(NavInfStr_t::GetValueL3(d, 56, 2, false, 1.0)));
            hdr.badNavInfL3 |= static_cast<std::uint8_t>(36 * NavInfStr_t::Round(NavInfStr_t::GetValueL3(d, 40, 1, false, 1.0)));
        }
    }
}

void sat_t::refreshTables(const x0c::Block& block, std::uint32_t tm) noexcept {
    if (tblActual == 0) {
        GloRecords& g = *glo_;
        if ((g.hdr.badNavInfCt & (kWrongNum | kAbsent)) != 0) {
            g.opr[0].actual = 0;
            g.tmPrm[0].actual = 0;
            g.alm[0].actual = 0;
        }
        if (g.hdr.badNavInfVt != 0 && g.hdr.badNavInfVt != 1) {
            g.opr[1].actual = 0;
            g.tmPrm[1].actual = 0;
            g.alm[1].actual = 0;
        }
        navInf->upx0c(block, tm, g.hdr);
        for (unsigned e = 0; e < 2; ++e)
            if (!navInf->getTbl(tblGlo->oprGlo, &g.hdr, e)) g.opr[e].actual = 0;
        for (unsigned e = 0; e < 2; ++e)
            if (!navInf->getTbl(tblGlo->tmPrmGlo, &g.hdr, e)) g.tmPrm[e].actual = 0;
        for (unsigned e = 0; e < 2; ++e)
            if (!navInf->getTbl(tblGlo->almGlo, &g.hdr, e)) g.alm[e].actual = 0;
        return;
    }
    GpsRecords& p = *gps_;
    if (p.hdr.badNavInfCt != 0) {
        p.opr.actual = 0;
        p.tmPrm.actual = 0;
        p.alm.actual = 0;
        p.ion.actual = 0;
        return;
    }
    navInf->upx0c(block, tm, p.hdr);
    navInf->getTbl(&p.opr);
    navInf->getTbl(&p.tmPrm);
    navInf->getTbl(&p.alm);
    navInf->getTbl(&p.ion);
}

// ---------------------------------------------------------------- lstsat_t

lstsat_t::lstsat_t()
    : sat(std::make_unique<sat_t[]>(QEL_NUM_SLOTS)),
      lstTbl(std::make_unique<lsttblSat_t>()),
      gloEntries_(std::make_unique<tblSatGlo_t[]>(QEL_NUM_SLOTS)),
      gpsEntries_(std::make_unique<tblSatGps_t[]>(QEL_NUM_SLOTS)),
      meteo_(std::make_unique<tblMeteo_t>()),
      tblGpsUtc(std::make_unique<tblGpsUtc_t>()) {
    *lstTbl = lsttblSat_t{gloEntries_.get(), 0, gpsEntries_.get(), 0, meteo_.get()};
}

void sat_t::assign(const sat_t& o) noexcept {
    // The records are plain tables; the table sets keep pointing at this slot's own records.
    *glo_ = *o.glo_;
    *gps_ = *o.gps_;
    navInf->assign(*o.navInf);
    resived = o.resived;
    key = o.key;
    tblActual = o.tblActual;
    occupied_ = o.occupied_;
}

void lstsat_t::assign(const lstsat_t& o) noexcept {
    for (unsigned k = 0; k < QEL_NUM_SLOTS; ++k) sat[k].assign(o.sat[k]);
    // An entry of the other list is a copy of one of its slots' table sets: take this
    // converter's set of the same slot.
    const auto slotOf = [&o](const tblHdr_t* hdr, bool gps) -> unsigned {
        for (unsigned k = 0; k < QEL_NUM_SLOTS; ++k)
            if ((gps ? o.sat[k].tblGpsSet().hdr : o.sat[k].tblGloSet().hdr) == hdr) return k;
        return QEL_NUM_SLOTS;
    };
    lstTbl->numGlo = 0;
    for (unsigned i = 0; i < o.lstTbl->numGlo && i < QEL_NUM_SLOTS; ++i) {
        const unsigned k = slotOf(o.lstTbl->glo[i].hdr, false);
        if (k < QEL_NUM_SLOTS) lstTbl->glo[lstTbl->numGlo++] = sat[k].tblGloSet();
    }
    lstTbl->numGps = 0;
    for (unsigned i = 0; i < o.lstTbl->numGps && i < QEL_NUM_SLOTS; ++i) {
        const unsigned k = slotOf(o.lstTbl->gps[i].hdr, true);
        if (k < QEL_NUM_SLOTS) lstTbl->gps[lstTbl->numGps++] = sat[k].tblGpsSet();
    }
    *meteo_ = *o.meteo_;
    *tblGpsUtc = *o.tblGpsUtc;
    std::memcpy(slotHint_, o.slotHint_, sizeof slotHint_);
}

lstsat_t::~lstsat_t() {
    sat.reset();  // the slots, in reverse index order
    gloEntries_.reset();
    gpsEntries_.reset();
    meteo_.reset();
    lstTbl.reset();
    tblGpsUtc.reset();
}

void lstsat_t::meteo(Bytes frame, tblMeteo_t& m) noexcept {
    m.actual = 0;
    m.temp = frame.s16(x0c::kHdrTemp) / 10.0;
    m.press = frame.s16(x0c::kHdrPress) / 10.0;
    m.humid = frame.s16(x0c::kHdrHumid) / 10.0;
    const bool tempOk = m.temp >= -60.0 && m.temp <= 60.0;
    const bool humidOk = m.humid >= 0.0 && m.humid <= 100.0;
    if (tempOk && humidOk && m.press >= 600.0 && m.press < 1100.0) {
        m.actual = 1;
    } else if (tempOk && humidOk && m.press >= 60.0 && m.press < 110.0) {
        // the same pressure in the alternative range, scaled by 1000/76
        m.actual = 1;
        m.press *= 13.157894736842104;
    }
}

lsttblSat_t* lstsat_t::upx0c(void* framePtr) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(framePtr);
    if ((p[x0c::kHdrType] & 0x0Fu) != x0c::kFrameType) return lstTbl.get();

    tblGpsUtc->actual = 0;
    lstTbl->numGlo = 0;
    lstTbl->numGps = 0;
    if ((p[x0c::kHdrType] & 0x80u) != 0) return lstTbl.get();

    const std::size_t length = static_cast<std::size_t>(p[1]) | (static_cast<std::size_t>(p[2]) << 8);
    const Bytes frame(p, length);
    if (!frame.has(0, x0c::kHdrFixed)) return lstTbl.get();

    const std::uint32_t rsvr = frame.u32(x0c::kHdrRsvrTime);
    const std::uint8_t gpsUtc = frame.u8(x0c::kHdrGpsUtc);
    const unsigned count = frame.u8(x0c::kHdrNumBlocks);
    const std::size_t first = frame.u8(x0c::kHdrFirstBlock);

    meteo(frame, *meteo_);

    if (first >= length || rsvr == 0 || count == 0) return lstTbl.get();

    const std::uint32_t tm = TmQel::tmRsvrTotmQel(rsvr);
    for (int i = 0; i < QEL_NUM_SLOTS; ++i) sat[i].clearResived();
    walk(frame, first, count, tm);
    for (int i = 0; i < QEL_NUM_SLOTS; ++i) sat[i].remove();

    if (lstTbl->numGps != 0) {
        tblGpsUtc->actual = 1;
        tblGpsUtc->dtGpsUtc = gpsUtc;
    }
    return lstTbl.get();
}

void lstsat_t::walk(Bytes frame, std::size_t first, unsigned count, std::uint32_t tm) noexcept {
    std::size_t off = first;
    x0c::Block block;
    for (unsigned n = 0; n < count; ++n) {
        // A block that would reach past the frame ends the walk.
        if (!x0c::parseBlock(frame.sub(off, frame.size() - off), block)) return;
        const std::size_t len = block.bytes.size();
        const std::uint32_t blockKey = sat_t::getKeyx0c(block);

        // Satellites mostly keep their order from frame to frame: try the
        // slot this block position found last time before searching.
        sat_t* slot = nullptr;
        const unsigned hint = slotHint_[n];
        if (hint < QEL_NUM_SLOTS && sat[hint].thisSat(blockKey)) slot = &sat[hint];
        for (int i = 0; i < QEL_NUM_SLOTS && slot == nullptr; ++i)
            if (sat[i].thisSat(blockKey)) slot = &sat[i];
        const bool found = slot != nullptr;
        for (int i = 0; i < QEL_NUM_SLOTS && slot == nullptr; ++i)
            if (sat[i].empty()) slot = &sat[i];
        // No slot for it: this block and the rest of the frame wait for a
        // later frame, after the slots of absent satellites were freed.
        if (slot == nullptr) return;

        // A key named again in this frame: its satellite has its entry from
        // the first block already.  The block is passed over, so that each
        // slot gives at most one entry and numGlo + numGps stays within the
        // 24 slots.
        if (found && slot->resived != 0) {
            off += len;
            continue;
        }
        const bool gps = found ? slot->getTblActual() == 1 : (block.bytes.u8(0) & 0x80u) != 0;
        // Neither array grows past its 24 entries (with one entry per slot
        // this cannot happen; kept as the arrays' own guard).
        if ((gps ? lstTbl->numGps : lstTbl->numGlo) >= QEL_NUM_SLOTS) return;

        if (!found) slot->create(block);
        slotHint_[n] = static_cast<std::uint8_t>(slot - sat.get());
        slot->upx0c(block, tm);
        if (gps) {
            lstTbl->gps[lstTbl->numGps++] = slot->tblGpsSet();
        } else {
            lstTbl->glo[lstTbl->numGlo++] = slot->tblGloSet();
        }
        off += len;
    }
}

void lstsat_t::clear() noexcept {
    for (int i = 0; i < QEL_NUM_SLOTS; ++i) sat[i].clear();
    lstTbl->numGlo = 0;
    lstTbl->numGps = 0;
    tblGpsUtc->actual = 0;
}

}  // namespace qel
