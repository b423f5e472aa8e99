// Frames whose lengths, offsets or counts disagree with their bytes.  Each
// frame sits flush against an inaccessible page, so a read past its
// declared length faults in any build.
#include <random>

#include "unpack/fixture.hpp"

namespace {

using qeltest::Converter;
using qeltest::frameOf;
using qeltest::glo;
using qeltest::gps;

class Bounds : public Converter {
protected:
    // Three satellites held from a good frame.
    void SetUp() override {
        Converter::SetUp();
        lsttblSat_t* lst = feed(good());
        ASSERT_EQ(lst->numGlo, 2u);
        ASSERT_EQ(lst->numGps, 1u);
        aObs = lst->glo[0].obs;
        bObs = lst->gps[0].obs;
        cObs = lst->glo[1].obs;
    }
    static qelsim::Frame good() { return frameOf({glo(1, 1, 2.1e7), gps(2, 2.2e7), glo(3, -4, 2.3e7)}); }
    static std::vector<std::uint8_t> composed(const qelsim::Frame& f, qelsim::Layout* layout = nullptr) {
        return qelsim::compose(f, layout);
    }
    // The frame cut to `len` bytes, its length field saying so.
    static std::vector<std::uint8_t> cutTo(qelsim::Frame f, std::size_t len) {
        f.frameLength = static_cast<std::uint16_t>(len);
        f.truncate = len;
        return composed(f);
    }
    qelsim::Layout layoutOfGood() {
        qelsim::Layout l;
        composed(good(), &l);
        return l;
    }
    void expectOnlyFirstKept(lsttblSat_t* lst, const char* what) {
        EXPECT_EQ(lst->numGlo, 1u) << what;
        EXPECT_EQ(lst->numGps, 0u) << what;
        EXPECT_EQ(lst->glo[0].obs, aObs) << what;
        // The satellites not received in this frame lost their slots.
        EXPECT_EQ(bObs->actual[0], 0) << what;
        EXPECT_EQ(cObs->actual[0], 0) << what;
        EXPECT_EQ(gpsUtc()->actual, 0) << what;
    }
    tblObs_t* aObs = nullptr;
    tblObs_t* bObs = nullptr;
    tblObs_t* cObs = nullptr;
};

TEST_F(Bounds, HeaderCutShortGivesAnEmptyListAndKeepsTheSlots) {
    for (std::size_t len : {3u, 10u, 24u}) {
        lsttblSat_t* lst = feedBytes(cutTo(good(), len));
        EXPECT_EQ(lst->numGlo + lst->numGps, 0u) << len;
        EXPECT_EQ(aObs->psvd[0], lst->glo[0].obs->psvd[0]);
        EXPECT_NE(aObs->psvd[0], 0.0) << "slot freed by a frame of " << len << " bytes";
    }
    // Declared lengths below 3: only the type and length bytes are read.
    for (int declared : {0, 1, 2}) {
        qelsim::Frame f = good();
        f.frameLength = static_cast<std::uint16_t>(declared);
        f.truncate = 3;
        EXPECT_EQ(feedBytes(composed(f))->numGlo, 0u);
    }
    EXPECT_NE(aObs->psvd[0], 0.0);
}

TEST_F(Bounds, FirstBlockOffsetPastTheEnd) {
    qelsim::Frame f = good();
    f.headerLength = 255;
    f.frameLength = 150;
    f.truncate = 150;
    lsttblSat_t* lst = feedBytes(composed(f));
    EXPECT_EQ(lst->numGlo + lst->numGps, 0u);
    EXPECT_NE(aObs->psvd[0], 0.0);
}

TEST_F(Bounds, WalkEndsWhereABlockWouldLeaveTheFrame) {
    const qelsim::Layout l = layoutOfGood();
    const std::size_t second = l.blocks[1].offset;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"frame ends inside the block head", cutTo(good(), second + 2)});
    cases.push_back({"frame ends on the sub-block length byte", cutTo(good(), second + 4)});
    cases.push_back({"frame ends inside a sub-block", cutTo(good(), second + l.blocks[1].size - 1)});
    {
        qelsim::Frame f = good();
        f.blocks[1].sub[0].lengthByte = 250;
        cases.push_back({"sub-block length reaches past the frame", composed(f)});
    }
    {
        qelsim::Frame f = good();
        f.blocks[1].sub[0].lengthByte = 0;
        cases.push_back({"sub-block length 0", composed(f)});
    }
    {
        qelsim::Frame f = good();
        f.blocks[1].mask = 0xFFFF;  // sixteen sub-blocks announced, one written
        cases.push_back({"mask announces absent sub-blocks", cutTo(f, l.blocks[1].offset + l.blocks[1].size)});
    }
    for (const auto& c : cases) {
        TearDown();  // a fresh converter holding the three satellites
        SetUp();
        expectOnlyFirstKept(feedBytes(c.bytes), c.what);
    }
}

TEST_F(Bounds, BlockCountBeyondTheBlocks) {
    qelsim::Frame f = good();
    f.blockCount = 200;
    lsttblSat_t* lst = feedBytes(composed(f));
    EXPECT_EQ(lst->numGlo, 2u);
    EXPECT_EQ(lst->numGps, 1u);
    // Bytes after the last block that look like nothing: the walk stops.
    f.padding = {0x00, 0x00, 0x01, 0x00, 0x00};
    lst = feedBytes(composed(f));
    EXPECT_EQ(lst->numGlo + lst->numGps, 3u);
}

TEST_F(Bounds, BytesAfterTheDeclaredLengthAreNotRead) {
    // The declared length ends the frame before its third block, whose bytes
    // are not in the buffer at all.
    const qelsim::Layout l = layoutOfGood();
    lsttblSat_t* lst = feedBytes(cutTo(good(), l.blocks[2].offset));
    EXPECT_EQ(lst->numGlo, 1u);
    EXPECT_EQ(lst->numGps, 1u);
}

// A key named in several blocks of one frame keeps the entry of its first
// block; the repeats are passed over and the blocks after them still count,
// so that numGlo + numGps never exceeds the 24 slots.
TEST_F(Bounds, OneEntryPerKeyAndFrame) {
    struct Case {
        const char* name;
        std::vector<qelsim::Block> blocks;
        unsigned numGlo, numGps;
        bool firstGps;
    };
    std::vector<qelsim::Block> both(24, gps(1, 2.2e7));
    for (int i = 0; i < 24; ++i) both.push_back(glo(2, 1, 2.1e7));
    std::vector<qelsim::Block> interleaved;
    for (int i = 0; i < 30; ++i) interleaved.push_back(i % 2 ? glo(5, 1, 2.1e7) : gps(6, 2.2e7));
    interleaved.push_back(glo(7, 2, 2.1e7));
    std::vector<qelsim::Block> distinct;
    for (std::uint8_t n = 1; n <= 24; ++n) distinct.push_back(n % 2 ? glo(n, 1, 2.1e7) : gps(n, 2.2e7));
    distinct.push_back(gps(2, 2.2e7));  // a repeat after 24 satellites
    const Case cases[] = {
        {"40 blocks of one GLONASS key", std::vector<qelsim::Block>(40, glo(5, 1, 2.1e7)), 1, 0, false},
        {"24 of GPS PRN 1, then 24 of GLONASS slot 2", both, 1, 1, true},
        {"two keys interleaved, then a third", interleaved, 2, 1, true},
        {"24 distinct keys and a repeat", distinct, 12, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cnvx0c_clear(h);  // all 24 slots free
        // Twice: the second frame finds the slots the first one took.
        for (int round = 0; round < 2; ++round) {
            std::vector<qelsim::Block> blocks = c.blocks;
            // The repeats carry other ranges: the first block's stand.
            for (std::size_t i = 0; i < blocks.size(); ++i)
                blocks[i].signal(qelsim::kSigC1).pseudorange = 2.0e7 + 1000.0 * static_cast<double>(i);
            lsttblSat_t* lst = feed(frameOf(blocks, 1300000000u + static_cast<std::uint32_t>(round)));
            EXPECT_EQ(lst->numGlo, c.numGlo);
            EXPECT_EQ(lst->numGps, c.numGps);
            EXPECT_LE(lst->numGlo + lst->numGps, 24u);
            const tblObs_t* first = c.firstGps ? lst->gps[0].obs : lst->glo[0].obs;
            EXPECT_NEAR(first->psvd[0], 2.0e7, 1e-3);
        }
    }
}

TEST_F(Bounds, MutatedFramesNeverReadOutside) {
    // Deterministic byte mutations of valid frames, each in a guarded buffer
    // cut to its own length field.
    std::mt19937 rng(20261218);
    std::vector<qelsim::Block> blocks;
    for (std::uint8_t n = 1; n <= 8; ++n) {
        qelsim::Block b = n % 2 ? glo(n, n - 4) : gps(n);
        b.signal(1).pseudorange = (n % 2 ? 2.1e7 : 2.2e7) + n;
        if (n % 3 == 0) b.signal(2).pseudorange = 2.1e7 - n;
        if (n % 4 == 0) b.fullPseudoranges = qelsim::FullPseudoranges{qelsim::Value::raw(5), qelsim::Value::raw(6)};
        if (n % 5 == 0) b.ident = qelsim::Ident{n, 0xA0};
        blocks.push_back(b);
    }
    const std::vector<std::uint8_t> base = composed(frameOf(blocks));
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<std::uint8_t> m = base;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < flips; ++k) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
        m[0] = static_cast<std::uint8_t>((m[0] & 0x70) | 0x0C);
        const std::size_t len = std::min<std::size_t>(m.size(), m[1] | (m[2] << 8));
        m.resize(std::max<std::size_t>(len, 3));
        m[1] = static_cast<std::uint8_t>(m.size());
        m[2] = static_cast<std::uint8_t>(m.size() >> 8);
        lsttblSat_t* lst = feedBytes(m);
        ASSERT_LE(lst->numGlo, 24u);
        ASSERT_LE(lst->numGps, 24u);
        ASSERT_LE(lst->numGlo + lst->numGps, 24u);
    }
}

}  // namespace
