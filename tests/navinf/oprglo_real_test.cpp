// Real GLONASS strings 1-4 (u-blox F9, 2019) through the standard-accuracy
// assembler, against RTKLIB's decode_glostr of the same strings recorded
// beside them (state vector, clock, frequency deviation, tb), including the
// two accelerations broadcast as negative zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <vector>

#include "navinf/block.hpp"
#include "navinf/oprglo.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

// The three numbers of an array field such as "pos":[x,y,z].
std::array<double, 3> triple(const std::string& line, const std::string& key) {
    std::array<double, 3> v{};
    // The pattern is a quote, the key, a quote, a colon and a bracket, so the first number starts
    // key.size() + 4 characters further on, 7 for "pos". A key that is not found gives three
    // zeros.
    std::size_t p = line.find("\"" + key + "\":[");
    if (p == std::string::npos) return v;
    const char* c = line.c_str() + p + key.size() + 4;
    for (double& x : v) {
        char* end = nullptr;
        x = std::strtod(c, &end);
        // Steps over the comma, or over the closing bracket after the third number.
        c = end + 1;
    }
    return v;
}

TEST(OprGloCtReal, UbloxStringsEqualRtklibsDecode) {
    const std::string path = qeltest::sharedData("navbits/ubloxrs_glo.jsonl");
    QEL_REQUIRE_DATA(path);
    // One assembler per satellite keeps the strings of different satellites out of each other's
    // sets when they alternate in the file.
    std::map<std::string, qel::OprGloCt_t> assemblers;
    std::map<std::string, std::uint32_t> received;
    std::map<std::string, std::string> ephLine;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const std::string& line : lines) {
        const qeltest::JsonLine row(line);
        const auto type = row.str("type");
        const auto satName = row.str("sat");
        if (!type || !satName) continue;
        // A later record of the same satellite replaces the earlier one. The comparison waits
        // until all strings are fed, so the assembler's final state is held against the last
        // record.
        if (*type == "glo_eph") ephLine[*satName] = line;
        if (*type != "glo_string") continue;
        const std::vector<unsigned char> bytes = qeltest::fromHex(*row.str("hex85"));
        std::array<std::uint8_t, 11> icd{};
        for (std::size_t i = 0; i < icd.size() && i < bytes.size(); ++i) icd[i] = bytes[i];
        qeltest::ComposedBlock cb(qeltest::gloBlock(std::stoi(satName->substr(1)), qelsim::glonassStringFromIcdBytes(icd)));
        // Reception times are made up from the file order: each satellite's strings come 2 s
        // apart, the first at 1002.
        received[*satName] += 2;
        assemblers[*satName].upx0c(cb.block(), 1000u + received[*satName]);
    }
    int compared = 0, negativeZeros = 0;
    for (auto it = assemblers.begin(); it != assemblers.end(); ++it) {
        const std::string sat = it->first;
        qel::OprGloCt_t& a = it->second;
        if (!a.isCmplt() || ephLine.count(sat) == 0) continue;
        tblOprGlo_t t{};
        tblHdr_t h{};
        ASSERT_TRUE(a.getTbl(&t, &h)) << sat;
        const std::string e = ephLine.at(sat);
        const qeltest::JsonLine er(e);
        const auto pos = triple(e, "pos"), vel = triple(e, "vel"), acc = triple(e, "acc");
        const double ours[3][3] = {{t.x, t.y, t.z}, {t.vx, t.vy, t.vz}, {t.ax, t.ay, t.az}};
        for (int k = 0; k < 3; ++k) {
            // RTKLIB's record prints metres with 3 decimals, m/s with 9, m/s^2 with 13 digits.
            EXPECT_NEAR(ours[0][k], pos[k], 5e-4) << sat;
            // Half a unit of the last printed digit, as for the position: 9 decimals give 5e-10.
            EXPECT_NEAR(ours[1][k], vel[k], 5e-10) << sat;
            EXPECT_NEAR(ours[2][k], acc[k], 1e-18) << sat;
            // EXPECT_NEAR takes -0.0 and 0.0 as equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(ours[2][k]), std::signbit(acc[k])) << sat << " acceleration " << k;
            if (acc[k] == 0.0 && std::signbit(acc[k])) ++negativeZeros;
        }
        // The tolerance is relative, so a recorded zero would demand an exact zero.
        EXPECT_NEAR(t.tau, *er.num("taun"), std::abs(*er.num("taun")) * 1e-15) << sat;
        EXPECT_NEAR(t.gamma, *er.num("gamn"), std::abs(*er.num("gamn")) * 1e-15) << sat;
        EXPECT_NEAR(t.dTau, *er.num("dtaun"), std::abs(*er.num("dtaun")) * 1e-15) << sat;
        EXPECT_EQ(t.tb, static_cast<unsigned>(*er.num("tb_iode")) * 900u) << sat;
        ++compared;
    }
    // Satellites without a complete set or a record are skipped above; without this floor the loop
    // could pass having compared nothing.
    EXPECT_GE(compared, 3);
    EXPECT_EQ(negativeZeros, 2);
}

}  // namespace
