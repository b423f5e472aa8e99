// Satellite slots: taken, kept, freed and reused across frames.
#include <set>

#include "unpack/fixture.hpp"

namespace {

using qelsim::Value;
using qeltest::Converter;
using qeltest::frameOf;
using qeltest::glo;
using qeltest::gps;

class Slots : public Converter {};

TEST_F(Slots, KeptWhileListedWithTheSameRecords) {
    lsttblSat_t* lst = feed(frameOf({glo(1, 1), gps(5), glo(2, -1)}));
    ASSERT_EQ(lst->numGlo, 2u);
    ASSERT_EQ(lst->numGps, 1u);
    const tblSatGlo_t g0 = lst->glo[0], g1 = lst->glo[1];
    const tblSatGps_t p0 = lst->gps[0];
    // Another order in the next frame: each satellite keeps its records.
    lst = feed(frameOf({glo(2, -1), gps(5), glo(1, 1)}));
    EXPECT_EQ(lst->glo[0].hdr, g1.hdr);
    EXPECT_EQ(lst->glo[1].hdr, g0.hdr);
    EXPECT_EQ(lst->glo[1].oprGlo[1], g0.oprGlo[1]);
    EXPECT_EQ(lst->gps[0].almGps, p0.almGps);
    EXPECT_EQ(lst->glo[0].hdr->num, 2);
    EXPECT_EQ(lst->glo[0].hdr->lit, 31);
}

TEST_F(Slots, FreedWhenAFrameOmitsTheSatellite) {
    lsttblSat_t* lst = feed(frameOf({glo(1, 1), gps(5)}));
    tblObs_t* obs = lst->gps[0].obs;
    tblAddInf_t* add = lst->gps[0].addInf;
    tblOprGps_t* opr = lst->gps[0].oprGps;
    opr->actual = 1;  // as a decoder would have left it
    ASSERT_EQ(obs->actual[0], 1);
    lst = feed(frameOf({glo(1, 1)}));
    EXPECT_EQ(lst->numGps, 0u);
    EXPECT_EQ(obs->actual[0], 0);
    EXPECT_EQ(obs->psvd[0], 0.0);
    EXPECT_EQ(obs->tmQel, 0u);
    EXPECT_EQ(add->actual, 0);
    EXPECT_EQ(opr->actual, 0);
    // A new satellite takes the freed slot (the first empty one) and its
    // records; the slot's GLONASS neighbour is undisturbed.
    lst = feed(frameOf({glo(1, 1), glo(9, 4)}));
    ASSERT_EQ(lst->numGlo, 2u);
    EXPECT_EQ(lst->glo[1].hdr->num, 9);
    EXPECT_EQ(lst->glo[1].hdr->sys, 0);
}

TEST_F(Slots, NewChannelIsANewSatellite) {
    lsttblSat_t* lst = feed(frameOf({glo(7, 2)}));
    tblHdr_t* old = lst->glo[0].hdr;
    lst = feed(frameOf({glo(7, 3)}));
    ASSERT_EQ(lst->numGlo, 1u);
    EXPECT_NE(lst->glo[0].hdr, old);  // slot 0 was still held in this frame
    EXPECT_EQ(old->badNavInfCt, 0);
    // The old slot was freed at the end of that frame: the next newcomer gets it.
    lst = feed(frameOf({glo(7, 3), glo(8, 1)}));
    EXPECT_EQ(lst->glo[1].hdr, old);
}

TEST_F(Slots, SystemBitKeepsGpsAndGlonassOfOneNumberApart) {
    // GPS PRN 11 with channel byte 0 and no sub-block 10, beside GLONASS
    // slot 11 on channel 0: the blocks differ only in the system bit.
    qelsim::Block asGps = gps(11);
    asGps.channel = 0;
    asGps.signal(0).pseudorange = 2.1e7;
    qelsim::Block asGlo = glo(11, 0);
    asGlo.signal(0).pseudorange = 2.3e7;
    for (const auto& order : {std::vector<qelsim::Block>{asGlo, asGps}, std::vector<qelsim::Block>{asGps, asGlo}}) {
        cnvx0c_clear(h);
        lsttblSat_t* lst = feed(frameOf(order));
        ASSERT_EQ(lst->numGlo, 1u);
        ASSERT_EQ(lst->numGps, 1u);
        EXPECT_NE(static_cast<const void*>(lst->glo[0].hdr), static_cast<const void*>(lst->gps[0].hdr));
        EXPECT_EQ(lst->glo[0].hdr->sys, 0);
        EXPECT_EQ(lst->gps[0].hdr->sys, 1);
        EXPECT_EQ(lst->glo[0].hdr->num, 11);
        EXPECT_EQ(lst->gps[0].hdr->num, 11);
        EXPECT_NEAR(lst->glo[0].obs->psvd[0], 2.3e7, 1e-3);
        EXPECT_NEAR(lst->gps[0].obs->psvd[0], 2.1e7, 1e-3);
        // Each keeps its own slot in the next frame.
        const tblHdr_t* gloHdr = lst->glo[0].hdr;
        const tblHdr_t* gpsHdr = lst->gps[0].hdr;
        lst = feed(frameOf(order));
        EXPECT_EQ(lst->glo[0].hdr, gloHdr);
        EXPECT_EQ(lst->gps[0].hdr, gpsHdr);
    }
}

TEST_F(Slots, SubBlock10ByteIsPartOfTheKey) {
    qelsim::Block b = glo(3, 1);
    lsttblSat_t* lst = feed(frameOf({b}));
    tblHdr_t* first = lst->glo[0].hdr;
    b.ident = qelsim::Ident{0x01, 0};
    lst = feed(frameOf({b}));
    EXPECT_NE(lst->glo[0].hdr, first);
    EXPECT_EQ(lst->glo[0].addInf->keyExt, 1);
}

TEST_F(Slots, AllSlotsHeldThenANewcomer) {
    std::vector<qelsim::Block> full;
    for (std::uint8_t n = 1; n <= 24; ++n) full.push_back(n % 2 ? glo(n, n % 7) : gps(n));
    lsttblSat_t* lst = feed(frameOf(full));
    ASSERT_EQ(lst->numGlo + lst->numGps, 24u);
    // The newcomer comes first: no slot for it, so it and the rest wait.
    std::vector<qelsim::Block> next = {gps(30)};
    next.insert(next.end(), full.begin(), full.end() - 1);
    lst = feed(frameOf(next));
    EXPECT_EQ(lst->numGlo + lst->numGps, 0u);
    // All 24 were unreceived and lost their slots; the next frame unpacks.
    lst = feed(frameOf(next));
    EXPECT_EQ(lst->numGlo + lst->numGps, 24u);
    EXPECT_EQ(lst->gps[0].hdr->num, 30);
}

TEST_F(Slots, NewcomerAfterTheListedOnesWaits) {
    std::vector<qelsim::Block> full;
    for (std::uint8_t n = 1; n <= 24; ++n) full.push_back(glo(n, 1));
    feed(frameOf(full));
    full.push_back(gps(1));
    lsttblSat_t* lst = feed(frameOf(full));
    EXPECT_EQ(lst->numGlo, 24u);
    EXPECT_EQ(lst->numGps, 0u);
}

TEST_F(Slots, ClearEmptiesEverySlot) {
    lsttblSat_t* lst = feed(frameOf({glo(1, 1), glo(2, 2), gps(3)}));  // slots 0, 1, 2
    const tblHdr_t* slot1glo = lst->glo[1].hdr;
    const tblHdr_t* slot2gps = lst->gps[0].hdr;
    tblObs_t* gpsObs = lst->gps[0].obs;
    cnvx0c_clear(h);
    EXPECT_EQ(lst->numGlo, 0u);
    EXPECT_EQ(lst->numGps, 0u);
    EXPECT_EQ(gpsUtc()->actual, 0);
    EXPECT_EQ(gpsObs->actual[0], 0);
    EXPECT_EQ(gpsObs->psvd[0], 0.0);
    // Created anew in slots 0, 1, 2 in block order: the GPS satellite no
    // longer finds its old slot 2, and the first GLONASS one lands in slot 1.
    lst = feed(frameOf({gps(3), glo(5, 1), glo(6, 1)}));
    ASSERT_EQ(lst->numGps, 1u);
    ASSERT_EQ(lst->numGlo, 2u);
    EXPECT_NE(lst->gps[0].hdr, slot2gps);
    EXPECT_EQ(lst->glo[0].hdr, slot1glo);
    EXPECT_EQ(lst->glo[0].hdr->num, 5);
}

TEST_F(Slots, ClearedGpsSlotPassesNoStaleObservations) {
    // A GPS satellite leaves its slot by a clear; the next GPS occupant's
    // relative L2 pseudorange must not refer to the old satellite's L1.
    qelsim::Block a = qelsim::Block::gps(1);
    a.signal(0).pseudorange = Value::raw(300000000000);
    feed(frameOf({a}));
    cnvx0c_clear(h);
    qelsim::Block b = qelsim::Block::gps(2);
    b.signal(1).pseudorange = Value::raw(0);
    lsttblSat_t* lst = feed(frameOf({b}));
    ASSERT_EQ(lst->numGps, 1u);
    EXPECT_EQ(lst->gps[0].obs->psvd[1], 0.0);
    EXPECT_EQ(lst->gps[0].addInf->actual, 1);
}

TEST_F(Slots, BlockWithTheEmptyMarkerAsItsKey) {
    // Number 0, channel byte 0xFF and key byte 0xFF make the key 65535, the
    // value that marks an empty slot; the block must still be created as a
    // satellite of its own system in a slot of its own.
    qelsim::Block odd = qelsim::Block::gps(0);
    odd.channel = 0xFF;
    odd.signal(0).pseudorange = 2.2e7;
    odd.ident = qelsim::Ident{0xFF, 0};
    lsttblSat_t* lst = feed(frameOf({odd}));
    ASSERT_EQ(lst->numGps, 1u);
    EXPECT_EQ(lst->numGlo, 0u);
    EXPECT_EQ(lst->gps[0].hdr->num, 0);
    EXPECT_EQ(lst->gps[0].hdr->lit, 0x7F);
    tblHdr_t* mine = lst->gps[0].hdr;
    // It keeps its slot, and a newcomer does not share it.
    lst = feed(frameOf({odd, glo(4, 1)}));
    ASSERT_EQ(lst->numGps, 1u);
    ASSERT_EQ(lst->numGlo, 1u);
    EXPECT_EQ(lst->gps[0].hdr, mine);
    EXPECT_EQ(lst->glo[0].hdr->num, 4);
    EXPECT_EQ(lst->gps[0].hdr->num, 0);
    // And it loses the slot when absent.
    lst = feed(frameOf({glo(4, 1)}));
    EXPECT_EQ(lst->gps[0].obs->actual[0], 0);
}

TEST_F(Slots, RecordsBuiltWithTheirLengthsAndGpsAlmanacNumbers) {
    std::vector<qelsim::Block> blocks;
    for (std::uint8_t n = 1; n <= 12; ++n) {
        blocks.push_back(glo(n, 1));
        blocks.push_back(gps(n));
    }
    lsttblSat_t* lst = feed(frameOf(blocks));
    ASSERT_EQ(lst->numGlo, 12u);
    ASSERT_EQ(lst->numGps, 12u);
    std::set<const void*> distinct;
    for (unsigned i = 0; i < 12; ++i) {
        const tblSatGlo_t& g = lst->glo[i];
        EXPECT_EQ(g.hdr->length, sizeof(tblHdr_t));
        EXPECT_EQ(g.obs->length, sizeof(tblObs_t));
        EXPECT_EQ(g.addInf->length, sizeof(tblAddInf_t));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(g.oprGlo[k]->length, sizeof(tblOprGlo_t));
            EXPECT_EQ(g.tmPrmGlo[k]->length, sizeof(tblTmPrmGlo_t));
            EXPECT_EQ(g.almGlo[k]->length, sizeof(tblAlmGlo_t));
            EXPECT_EQ(g.oprGlo[k]->actual, 0);
            for (const auto& r : g.almGlo[k]->alm) EXPECT_EQ(r.length, sizeof(tblAlmGloRec_t));
            distinct.insert(g.oprGlo[k]);
        }
        const tblSatGps_t& p = lst->gps[i];
        EXPECT_EQ(p.hdr->sys, 1);
        EXPECT_EQ(p.oprGps->length, sizeof(tblOprGps_t));
        EXPECT_EQ(p.tmPrmGps->length, sizeof(tblTimePrmGps_t));
        EXPECT_EQ(p.ionGps->length, sizeof(tblIonGps_t));
        EXPECT_EQ(p.almGps->length, sizeof(tblAlmGps_t));
        for (unsigned k = 0; k < 32; ++k) {
            EXPECT_EQ(p.almGps->alm[k].num, k + 1);
            EXPECT_EQ(p.almGps->alm[k].length, sizeof(tblAlmGpsRec_t));
        }
        distinct.insert(p.oprGps);
    }
    EXPECT_EQ(distinct.size(), 12u * 3u + 12u);
}

}  // namespace
