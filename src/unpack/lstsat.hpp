// The frame unpacker: the 0x0C frame, its 24 satellite slots and the
// satellite list handed to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/bytes.hpp"
#include "common/x0c.hpp"
#include "navinf/navinf.hpp"
#include "qel.h"

namespace qel {

// One satellite slot.  It owns a GLONASS and a GPS table set for its whole
// life; the system of the satellite occupying it selects the set in use.
class sat_t {
public:
    static constexpr std::uint32_t kEmptyKey = 65535u;
    static constexpr double K2_32 = 1.0 / 4294967296.0;  // 2^-32
    static constexpr double K2_24 = 1.0 / 16777216.0;    // 2^-24
    static constexpr double K2_16 = 1.0 / 65536.0;       // 2^-16
    static constexpr double kC = 299792458.0;            // speed of light, m/s
    static constexpr double kAngleUnit = 0.00048828125 * 360.0;  // 360/2048 degree

    sat_t();
    ~sat_t();
    sat_t(const sat_t&) = delete;
    sat_t& operator=(const sat_t&) = delete;

    // The 24-bit satellite key of a block: byte 0 (system bit and number),
    // the channel byte and the third key byte of sub-block 10 (0 without
    // it).  The system bit keeps GPS PRN n and GLONASS slot n on channel 0
    // apart when a receiver sends neither a channel byte nor sub-block 10.
    static std::uint32_t getKeyx0c(const x0c::Block& block) noexcept;
    // Length of the block at the start of `rest`; 0 when it does not fit.
    static std::size_t getOffsetx0c(Bytes rest) noexcept;

    // Whether the slot holds the satellite of the given block key.
    bool thisSat(std::uint32_t blockKey) const noexcept { return occupied_ && key == blockKey; }
    bool empty() const noexcept { return !occupied_; }
    void create(const x0c::Block& block) noexcept;
    void clearResived() noexcept { resived = 0; }
    std::uint32_t getTblActual() const noexcept { return tblActual; }
    void remove() noexcept;
    void clear() noexcept;
    // Makes the slot's state (occupant, tables, navigation set) a copy of the other's.
    void assign(const sat_t& other) noexcept;

    // Unpacks one block (already known to lie inside the frame) into the
    // set in use; the caller copies the set returned by tblGloSet/tblGpsSet.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    const tblSatGlo_t& tblGloSet() const noexcept { return *tblGlo; }
    const tblSatGps_t& tblGpsSet() const noexcept { return *tblGps; }
    // The slot's navigation information set, for diagnostic dumps.
    const NavInf_t& navInfSet() const noexcept { return *navInf; }

    // Status bytes of the navigation data the block carries.
    static void tblHdr_upx0c(const x0c::Block& block, std::uint32_t tm, tblHdr_t& hdr) noexcept;
    static void tblObs_upx0c(const x0c::Block& block, std::uint32_t tm, tblObs_t& obs) noexcept;
    static void tblAddInf_upx0c(const x0c::Block& block, tblHdr_t& hdr, tblAddInf_t& addInf) noexcept;

    static void tblHdr_clear(tblHdr_t& hdr) noexcept;
    static void tblObs_clear(tblObs_t& obs) noexcept;
    static void tblAddInf_clear(tblAddInf_t& addInf) noexcept;
    template <class Tbl>
    static void tblNav_clear(Tbl& tbl) noexcept { tbl.actual = 0; }

    std::uint8_t resived = 0;
    std::uint32_t key = kEmptyKey;
    std::uint32_t tblActual = 0;  // 0 GLONASS (tblGlo), 1 GPS (tblGps)

private:
    // The key 65535 marks an empty slot, yet a real block (number 0,
    // channel byte 0xFF, key byte 0xFF) also has it: occupancy is kept
    // apart so that such a block never lands in an empty slot unannounced.
    bool occupied_ = false;

    void clearGloSet() noexcept;
    void clearGpsSet() noexcept;
    // Marks stale tables, feeds the navigation set, refreshes the tables.
    void refreshTables(const x0c::Block& block, std::uint32_t tm) noexcept;

    // Records of the GLONASS set, in field order.
    struct GloRecords {
        tblHdr_t hdr{};
        tblObs_t obs{};
        tblAddInf_t addInf{};
        tblOprGlo_t opr[3]{};
        tblTmPrmGlo_t tmPrm[3]{};
        tblAlmGlo_t alm[3]{};
    };
    struct GpsRecords {
        tblHdr_t hdr{};
        tblObs_t obs{};
        tblAddInf_t addInf{};
        tblOprGps_t opr{};
        tblTimePrmGps_t tmPrm{};
        tblAlmGps_t alm{};
        tblIonGps_t ion{};
    };

    std::unique_ptr<GloRecords> glo_;
    std::unique_ptr<GpsRecords> gps_;
    std::unique_ptr<tblSatGlo_t> tblGlo;
    std::unique_ptr<tblSatGps_t> tblGps;
    std::unique_ptr<NavInf_t> navInf;
};

class lstsat_t {
public:
    lstsat_t();
    ~lstsat_t();
    lstsat_t(const lstsat_t&) = delete;
    lstsat_t& operator=(const lstsat_t&) = delete;

    // Unpacks one frame; `frame` points at its first byte, bytes 1-2 give
    // its length, and nothing at or past that length is read.
    lsttblSat_t* upx0c(void* frame) noexcept;
    void clear() noexcept;
    // Makes this converter's whole state a copy of the other's: its slots with their
    // navigation assemblers, its tables and its list, whose entries then point into this
    // converter's own slots. A fuzz target restarts every input from one warmed-up state so.
    void assign(const lstsat_t& other) noexcept;
    tblGpsUtc_t* getTblGpsUtc() noexcept { return tblGpsUtc.get(); }
    lsttblSat_t* getLstTbl() noexcept { return lstTbl.get(); }
    // Slot i of 0..QEL_NUM_SLOTS-1, for diagnostic dumps.
    const sat_t& slot(unsigned i) const noexcept { return sat[i]; }

private:
    static void meteo(Bytes frame, tblMeteo_t& m) noexcept;
    void walk(Bytes frame, std::size_t first, unsigned count, std::uint32_t tm) noexcept;

    std::unique_ptr<sat_t[]> sat;
    std::unique_ptr<lsttblSat_t> lstTbl;
    std::unique_ptr<tblSatGlo_t[]> gloEntries_;
    std::unique_ptr<tblSatGps_t[]> gpsEntries_;
    std::unique_ptr<tblMeteo_t> meteo_;
    std::unique_ptr<tblGpsUtc_t> tblGpsUtc;
    std::uint8_t slotHint_[256] = {};  // slot found last frame at each block position
};

}  // namespace qel
