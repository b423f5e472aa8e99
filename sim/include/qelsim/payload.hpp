// Byte order of the navigation payloads inside the 0x0C frame.
//
// The frame carries the messages in the receiver's own order, not in the order the ICDs write
// them; these helpers turn the ICD order into the frame order. They do not encode message
// contents or compute check bits.
#pragma once

#include <array>
#include <cstdint>

namespace qelsim {

// GPS subframe (IS-GPS-200, 20.3.2): ten 30-bit words; the frame keeps the 24 data bits of
// each word without the parity. Data bit p (1..240, word 1 first, most significant bit of each
// word first) is bit (240 - p) mod 8 of frame byte (240 - p) div 8: word 10 comes first, each
// word least significant byte first, the TLM word (word 1) in bytes 27-29, the HOW in 24-26.

// words[0] is word 1 (TLM); each holds its 24 data bits in bits 23..0 (throws
// std::out_of_range for a value above 0xFFFFFF).
std::array<std::uint8_t, 30> gpsSubframeFromWords(const std::array<std::uint32_t, 10>& words);
// icd holds the 240 data bits in transmission order, most significant bit first (word 1 first);
// the frame order is its full byte reversal.
std::array<std::uint8_t, 30> gpsSubframeFromIcdBytes(const std::array<std::uint8_t, 30>& icd);
// The 24-bit data word w (1..10) of a subframe in frame order.
std::uint32_t gpsSubframeWord(const std::array<std::uint8_t, 30>& frameOrder, int w);

// GLONASS standard-accuracy string (GLONASS ICD, 4.3): 85 bits numbered 85 (idle bit, sent
// first) down to 1 (last Hamming check bit). The frame's 11 bytes hold 88 bits, three zero
// padding bits first: bit j (0 = least significant) of byte b is ICD bit 81 - 8b + j.

// icd holds ICD bits 85..1 most significant bit first with three zero bits at the end of byte
// 10; the frame order is that bit string shifted right by three.
std::array<std::uint8_t, 11> glonassStringFromIcdBytes(const std::array<std::uint8_t, 11>& icd);
// ICD bit n (1..88) of a string in frame order, 0 or 1.
int glonassStringBit(const std::array<std::uint8_t, 11>& frameOrder, int n);

}  // namespace qelsim
