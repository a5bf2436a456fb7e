#pragma once

#include <cstdint>

namespace Kolm::Codec {

// Unit conversions between the sample model (dB, cents, seconds) and the
// fixed-point values stored in sample files. 2^20 is gain 1.0.
int32_t DbToGain24(double db);
double Gain24ToDb(int32_t gain);
int32_t CentsToSemitone88(int32_t cents);
int32_t Semitone88ToCents(int32_t v);
int32_t ReleaseTimeToCoef(double seconds, double rate);
double CoefToReleaseTime(int32_t coef, double rate);
double PowerOfTwo(int32_t n);
void SplitMantissa24(double x, int32_t& mantissa, int32_t& exponent);
double Mantissa24ToDouble(int32_t mantissa, int32_t exponent);

// The rate constant the sections use for release times.
constexpr double kReleaseRate = 21700.0;

} // namespace Kolm::Codec
