// Real GPS subframes of tests/data/navbits for the encoder tests, and a bit reader written
// for the tests from IS-GPS-200's bit numbering (not the encoder's field tables).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qelsim/lnav.hpp"
#include "support/jsonl.hpp"

namespace navbits {

// The navbits files with gps_subframe rows.
inline const char* const kGpsFiles[] = {"lea4t.jsonl", "oemv.jsonl", "ubloxrs_gps.jsonl",
                                         "ubloxrs_glo.jsonl"};

// One gps_subframe row, with the almanac the data's independent decoder read from it when the
// file has a gps_alm row for this subframe (the row right after it, naming the same satellite
// and PRN).
struct GpsRow {
  std::string file;
  std::string sat;
  int sfid = 0;
  std::int64_t towNext = 0;
  std::optional<int> svid;
  std::array<std::uint8_t, 30> icd{};  // ten 24-bit words, word 1 first, MSB first
  std::optional<qeltest::JsonLine> alm;
};

// Stream bit positions 0..239 (word 1 bit 1 = position 0), most significant first: the
// numbering RTKLIB's getbitu uses on these buffers.
inline std::uint64_t bitsAt(const std::array<std::uint8_t, 30>& icd, int pos, int len) {
  std::uint64_t v = 0;
  for (int k = 0; k < len; ++k) {
    const int p = pos + k;
    v = v << 1 | ((icd[static_cast<std::size_t>(p / 8)] >> (7 - p % 8)) & 1u);
  }
  return v;
}

inline std::int64_t signedBitsAt(const std::array<std::uint8_t, 30>& icd, int pos, int len) {
  const std::uint64_t v = bitsAt(icd, pos, len);
  const std::uint64_t sign = std::uint64_t{1} << (len - 1);
  return (v & sign) != 0 ? static_cast<std::int64_t>(v) - static_cast<std::int64_t>(sign << 1)
                         : static_cast<std::int64_t>(v);
}

// Data word w (1..10) of a row.
inline std::uint32_t word(const std::array<std::uint8_t, 30>& icd, int w) {
  return static_cast<std::uint32_t>(bitsAt(icd, 24 * (w - 1), 24));
}

inline std::array<std::uint32_t, 10> words(const std::array<std::uint8_t, 30>& icd) {
  std::array<std::uint32_t, 10> out{};
  for (int w = 1; w <= 10; ++w) out[static_cast<std::size_t>(w - 1)] = word(icd, w);
  return out;
}

inline std::vector<GpsRow> readGpsRows(const std::string& path, const std::string& file) {
  std::vector<GpsRow> rows;
  for (const auto& line : qeltest::readJsonLines(path)) {
    const auto type = line.str("type");
    if (type == "gps_subframe") {
      GpsRow r;
      r.file = file;
      r.sat = *line.str("sat");
      r.sfid = static_cast<int>(*line.num("sfid"));
      r.towNext = static_cast<std::int64_t>(*line.num("tow_next"));
      if (const auto s = line.num("svid_page")) r.svid = static_cast<int>(*s);
      const auto bytes = qeltest::fromHex(*line.str("hex"));
      for (std::size_t i = 0; i < 30; ++i) r.icd[i] = bytes.at(i);
      rows.push_back(r);
    } else if (type == "gps_alm" && !rows.empty() && rows.back().svid &&
               line.str("from") == rows.back().sat &&
               static_cast<int>(*line.num("alm_prn")) == *rows.back().svid) {
      rows.back().alm = line;
    }
  }
  return rows;
}

// The header bits of a real subframe that the encoder takes as given: TLM message, integrity and
// reserved bits (IS-GPS-200 20.3.3.1), HOW alert and A-S flags (20.3.3.2).
inline void takeHeader(const GpsRow& r, qelsim::LnavBroadcast& b) {
  b.tlm.message = static_cast<std::uint32_t>(bitsAt(r.icd, 8, 14));
  b.tlm.integrityStatus = bitsAt(r.icd, 22, 1) != 0;
  b.tlm.reserved = bitsAt(r.icd, 23, 1) != 0;
  b.alert = bitsAt(r.icd, 41, 1) != 0;
  b.antiSpoof = bitsAt(r.icd, 42, 1) != 0;
}

// The frame slot of a row: its page follows from the start of its interval (tow_next - 6).
inline qelsim::GpsSubframeSlot slotOf(const GpsRow& r) {
  const std::int64_t start = (r.towNext == 0 ? 604800 : r.towNext) - 6;
  return qelsim::gpsSubframeAt(1500LL * 604800 + start);
}

}  // namespace navbits
