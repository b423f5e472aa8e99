// Propagation delays of the pseudoranges: the troposphere from the receiver's
// meteorological values (Saastamoinen's dry zenith delay with a fixed wet
// part) and the GPS broadcast ionosphere (IS-GPS-200 20.3.3.5.2.5, the
// Klobuchar model).
#include <cmath>

#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;

// Troposphere.
constexpr double kCelsiusToKelvin = 273.0;     // the model's own offset, not 273.15
constexpr double kDryZenithScale = 2.343;      // m at 1013.25 hPa
constexpr double kStandardPressure = 1013.25;  // hPa
constexpr double kLapseOffset = 4.12;          // K
constexpr double kDryMappingScale = 22.347;    // m/K, dry mapping height term
constexpr double kWetMappingHeight = 1950.0;   // m
constexpr double kWetZenithDelay = 0.15;       // m, constant

// Klobuchar model, IS-GPS-200 Figure 20-4; angles in semicircles.
constexpr double kPsiNum = 0.0137;        // earth-centred angle: 0.0137 / (E + 0.11) - 0.022
constexpr double kPsiElevation = 0.11;
constexpr double kPsiOffset = 0.022;
constexpr double kIppLatLimit = 0.416;    // sub-ionospheric latitude bound
constexpr double kPoleAmplitude = 0.064;  // geomagnetic pole: 0.064 cos(lambda - 1.617)
constexpr double kPoleLongitude = 1.617;
constexpr double kSecondsPerSemicircle = 43200.0;  // local time from longitude
constexpr double kDay = 86400.0;                   // s
constexpr double kPeakTime = 50400.0;              // 14:00 local time, s
constexpr double kMinPeriod = 72000.0;             // s
constexpr double kNightDelay = 5e-9;               // s
constexpr double kPhaseLimit = 1.57;               // rad
constexpr double kObliquityElevation = 0.53;       // obliquity 1 + 16 (0.53 - E)^3
constexpr double kObliquityScale = 16.0;

}  // namespace

double crdsat_t::calcTrop(const tblMeteo_t* meteo, double E, double R) noexcept {
    if (meteo == nullptr || meteo->actual != 1) return 0.0;
    if (E < 0.0) return 0.0;
    const double TK = kCelsiusToKelvin + meteo->temp;
    const double Dd = kDryZenithScale * meteo->press * (TK - kLapseOffset) / (kStandardPressure * TK);
    const double cosE = std::cos(E * kDegToRad);
    const double qd = cosE / (1.0 + kDryMappingScale * (TK - kLapseOffset) / R);
    const double qw = cosE / (1.0 + kWetMappingHeight / R);
    const double md = 1.0 / std::sqrt(1.0 - qd * qd);
    const double mw = 1.0 / std::sqrt(1.0 - qw * qw);
    return Dd * md + kWetZenithDelay * mw;
}

double crdsat_t::calcKlobuchara(const double* alpha, const double* beta, const double* sat, const double* rcv,
                                const double* rcvBlh, unsigned int t) noexcept {
    // Elevation above the geocentric horizon, as calcUm; azimuth in the
    // receiver's local frame.
    double los[3];
    const double E = std::asin(sinElevation(sat, rcv, los)) / kPi;
    double neu[3];
    gcsk_tcsk(rcvBlh, los, neu);
    const double A = std::atan2(neu[2], neu[0]);
    return klobuchar(alpha, beta, E, A, rcvBlh, t);
}

double crdsat_t::klobuchar(const double* alpha, const double* beta, double E, double A, const double* rcvBlh,
                           unsigned int t) noexcept {
    const double phiU = rcvBlh[0] / 180.0;
    const double lamU = rcvBlh[1] / 180.0;
    const double psi = kPsiNum / (E + kPsiElevation) - kPsiOffset;
    double phiI = phiU + psi * std::cos(A);
    if (phiI > kIppLatLimit) phiI = kIppLatLimit;
    if (phiI < -kIppLatLimit) phiI = -kIppLatLimit;
    const double lamI = lamU + psi * std::sin(A) / std::cos(phiI * kPi);
    const double phiM = phiI + kPoleAmplitude * std::cos((lamI - kPoleLongitude) * kPi);

    // Local time in whole seconds (truncated towards zero), then into one
    // day.  t is GPS time in seconds; whole weeks and days drop out.  Kept in
    // floating point so that no sum can overflow an integer conversion.
    double tl = std::fmod(std::trunc(kSecondsPerSemicircle * lamI + static_cast<double>(t)), kDay);
    if (tl < 0.0) tl += kDay;

    const double w = kObliquityElevation - E;
    const double F = 1.0 + kObliquityScale * w * w * w;
    double PER = beta[0] + beta[1] * phiM + beta[2] * phiM * phiM + beta[3] * phiM * phiM * phiM;
    if (PER < kMinPeriod) PER = kMinPeriod;
    double AMP = alpha[0] + alpha[1] * phiM + alpha[2] * phiM * phiM + alpha[3] * phiM * phiM * phiM;
    if (AMP < 0.0) AMP = 0.0;
    const double x = kTwoPi * (tl - kPeakTime) / PER;
    if (std::fabs(x) < kPhaseLimit) {
        const double x2 = x * x;
        return F * (kNightDelay + AMP * (1.0 - x2 / 2.0 + x2 * x2 / 24.0));
    }
    return F * kNightDelay;
}

}  // namespace qel
