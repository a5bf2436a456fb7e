/*
 * Converts between the units of the sample model and fixed-point integers: decibels and gain,
 * cents and 1/256 semitones, release seconds and a per-step coefficient, doubles and a mantissa
 * with exponent. The functions keep no state and mostly come in inverse pairs, exact only up to
 * rounding.
 */
#include "framework/codec/conversions.h"

#include <cmath>

namespace Kolm::Codec {

int32_t DbToGain24(double db)
{
    return static_cast<int32_t>(std::pow(10.0, db / 20.0) * 1048576.0 + 0.5);
}

double Gain24ToDb(int32_t gain)
{
    return 20.0 * std::log10(gain * (1.0 / 1048576.0));
}

int32_t CentsToSemitone88(int32_t cents)
{
    // The product is taken in 32 bits, as stored files were made that way.
    return static_cast<int32_t>(static_cast<uint32_t>(cents) * 256u) / 100;
}

int32_t Semitone88ToCents(int32_t v)
{
    const double x = static_cast<int32_t>(static_cast<uint32_t>(v) * 100u) / 256.0;
    // Rounds half away from zero, where the cast alone would truncate: 128 gives 50, and -2 gives
    // -0.78, then -1.
    return static_cast<int32_t>(v >= 0 ? x + 0.5 : x - 0.5);
}

int32_t ReleaseTimeToCoef(double seconds, double rate)
{
    if (seconds <= 0.0)
        return -8388608;
    // The factor's powers reach 0.01 after seconds * rate steps; it is stored negated, with
    // 8388608 as 1.0.
    return static_cast<int32_t>(-8388608.0 * std::pow(0.01, 1.0 / (seconds * rate)));
}

double CoefToReleaseTime(int32_t coef, double rate)
{
    const int32_t m = 16777216 - static_cast<int32_t>(static_cast<uint32_t>(coef) & 0xFFFFFFu);
    // Factor 1.0 has logarithm zero, which would divide by zero below.
    if (m == 8388608)
        return 0.0;
    return 1.0 / ((std::log10(m * (1.0 / 8388608.0)) / std::log10(0.01)) * rate);
}

double PowerOfTwo(int32_t n)
{
    return static_cast<double>(static_cast<int32_t>(1u << ((n - 1) & 31)));
}

void SplitMantissa24(double x, int32_t& mantissa, int32_t& exponent)
{
    exponent = 0;
    if (!std::isfinite(x)) {
        // A damaged level must not spin the normalising loops for ever.
        mantissa = 0;
        return;
    }
    if (x != 0.0) {
        // 3.0 is halved twice to 0.75, giving exponent 2 and mantissa 6291456.
        while (std::fabs(x) >= 1.0) {
            ++exponent;
            x *= 0.5;
        }
        while (std::fabs(x) < 0.5) {
            --exponent;
            x *= 2.0;
        }
    }
    mantissa = static_cast<int32_t>(x * 8388608.0);
}

double Mantissa24ToDouble(int32_t mantissa, int32_t exponent)
{
    return mantissa * (1.0 / 8388608.0) * std::ldexp(1.0, exponent);
}

} // namespace Kolm::Codec
