// Byte order of the navigation payloads; see qelsim/payload.hpp.
#include "qelsim/payload.hpp"

#include <stdexcept>
#include <string>

namespace qelsim {

// Words fill the frame from its end: word 1 goes to bytes 27 to 29 and word 10 to bytes 0 to 2.
// With words[0] = 0x8B0000, out[29] becomes 0x8B.
std::array<std::uint8_t, 30> gpsSubframeFromWords(const std::array<std::uint32_t, 10>& words) {
  std::array<std::uint8_t, 30> out{};
  for (std::size_t w = 0; w < 10; ++w) {
    // The byte casts below would silently drop anything above bit 23, so a wider word is refused.
    if (words[w] > 0xFFFFFFu) {
      throw std::out_of_range("qelsim: GPS word " + std::to_string(w + 1) +
                              " has more than 24 data bits");
    }
    // Word w + 1 occupies frame bytes 3 * (9 - w) .. + 2, least significant byte first.
    const std::size_t base = 3 * (9 - w);
    for (std::size_t k = 0; k < 3; ++k) out[base + k] = static_cast<std::uint8_t>(words[w] >> (8 * k));
  }
  return out;
}

// Reversing all 30 bytes gives the order of gpsSubframeFromWords: the first ICD byte, the top of
// word 1, lands in byte 29.
std::array<std::uint8_t, 30> gpsSubframeFromIcdBytes(const std::array<std::uint8_t, 30>& icd) {
  std::array<std::uint8_t, 30> out{};
  for (std::size_t i = 0; i < 30; ++i) out[i] = icd[29 - i];
  return out;
}

// Undoes gpsSubframeFromWords for one word, counted from 1; the top eight bits of the result are
// zero.
std::uint32_t gpsSubframeWord(const std::array<std::uint8_t, 30>& frameOrder, int w) {
  if (w < 1 || w > 10) throw std::out_of_range("qelsim: GPS word number " + std::to_string(w));
  const std::size_t base = 3 * static_cast<std::size_t>(10 - w);
  return static_cast<std::uint32_t>(frameOrder[base]) |
         static_cast<std::uint32_t>(frameOrder[base + 1]) << 8 |
         static_cast<std::uint32_t>(frameOrder[base + 2]) << 16;
}

std::array<std::uint8_t, 11> glonassStringFromIcdBytes(const std::array<std::uint8_t, 11>& icd) {
  if ((icd[10] & 0x07u) != 0) {
    throw std::invalid_argument("qelsim: the last three bits after ICD bit 1 must be zero");
  }
  std::array<std::uint8_t, 11> out{};
  for (std::size_t b = 0; b < 11; ++b) {
    // The string moves right by three bits, so the low three bits of each byte become the top
    // three of the next: icd[0] = 0x05 puts 0xA0 into out[1].
    const unsigned hi = b == 0 ? 0u : static_cast<unsigned>(icd[b - 1]) << 5;
    out[b] = static_cast<std::uint8_t>((hi | static_cast<unsigned>(icd[b]) >> 3) & 0xFFu);
  }
  return out;
}

int glonassStringBit(const std::array<std::uint8_t, 11>& frameOrder, int n) {
  if (n < 1 || n > 88) throw std::out_of_range("qelsim: GLONASS string bit " + std::to_string(n));
  // ICD bit n sits in byte (88 - n) div 8 at bit (n - 1) mod 8.
  const auto byte = static_cast<std::size_t>((88 - n) / 8);
  return (frameOrder[byte] >> ((n - 1) % 8)) & 1;
}

}  // namespace qelsim
