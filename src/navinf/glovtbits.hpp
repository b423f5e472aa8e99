// Fields of a stored GLONASS high-accuracy string: 7 bytes, bit p (1-56)
// is bit (p - 1) mod 8 of byte (p - 1) div 8.  A field is given by its
// lowest bit and its width, weights increasing upwards; a signed field is
// sign-magnitude with the sign in its highest bit, like every GLONASS
// navigation field.  Bits 1-7 are the check bits, 47-50 the string number.
#pragma once

#include <cstdint>

#include "navinf/navinf.hpp"

namespace qel::glovt {

// Time of day of the frame, string 1.
inline constexpr std::int32_t kTens = 30, kTensW = 3;        // 10-s steps within the minute
inline constexpr std::int32_t kMinutes = 33, kMinutesW = 6;
inline constexpr std::int32_t kHours = 39, kHoursW = 5;

inline constexpr std::uint32_t kStepsPerMinute = 6;  // 10-s steps

// Unsigned integer field, read as a value of scale 1 and rounded.
inline std::uint32_t u(const std::uint8_t* img, std::int32_t pos, std::int32_t width) noexcept {
    return static_cast<std::uint32_t>(NavInfStr_t::Round(NavInfStr_t::GetValue(img, pos, width, false, 1.0)));
}
// Sign-magnitude field times its scale; a set sign with zero magnitude
// gives -0.0.
inline double s(const std::uint8_t* img, std::int32_t pos, std::int32_t width, double scale) noexcept {
    return NavInfStr_t::GetValue(img, pos, width, true, scale);
}
// Unsigned field times its scale.
inline double us(const std::uint8_t* img, std::int32_t pos, std::int32_t width, double scale) noexcept {
    return NavInfStr_t::GetValue(img, pos, width, false, scale);
}

}  // namespace qel::glovt
