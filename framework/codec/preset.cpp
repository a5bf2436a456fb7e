/*
 * Converts sample presets between three forms: nine small legacy codes, a parameter record and the
 * preset's derived fields. InitParams supplies the defaults that LegacyToParams overwrites, and
 * ParamsToLegacy sorts parameter values back into codes.
 */
#include <algorithm>

#include "framework/codec/smpdata.h"

namespace Kolm::Codec {

void InitParams(ParamRecord& p)
{
    p.fill(0);
    p[1] = 127;
    p[2] = 127;
    p[6] = 59;
    p[7] = 127;
    p[8] = 30;
    p[12] = 127;
}

void InitPreset(SSmpPreset& preset)
{
    preset = SSmpPreset();
    InitParams(preset.p);
    InitParams(preset.q);
}

void LegacyToParams(const std::array<int32_t, 9>& l, ParamRecord& p)
{
    InitParams(p);
    if (l[3] == 1) {
        static const int32_t p4[] = {0, 32, 127, 127};
        // A code outside its table leaves the default from InitParams standing.
        if (l[4] >= 0 && l[4] <= 3)
            p[4] = p4[l[4]];
        p[10] = 0;
        p[14] = 3;
        static const int32_t p12[] = {127, 65, 41};
        static const int32_t p16[] = {0, 63, 87};
        if (l[5] >= 0 && l[5] <= 2) {
            p[12] = p12[l[5]];
            p[16] = p16[l[5]];
        }
    }
    static const int32_t p1[] = {127, 102, 75};
    static const int32_t p2[] = {127, 0, 0};
    if (l[0] >= 0 && l[0] <= 2) {
        p[1] = p1[l[0]];
        p[2] = p2[l[0]];
    }
    static const int32_t p3[] = {11, 32, 43, 62};
    if (l[1] >= 0 && l[1] <= 3)
        p[3] = p3[l[1]];
}

void ParamsToLegacy(const ParamRecord& pr, SSmpPreset& preset)
{
    // The unsigned cast makes a negative value large, so it lands in the top class.
    auto p = [&](int i) { return static_cast<uint32_t>(pr[static_cast<size_t>(i)]); };
    auto& l = preset.legacy;
    l.fill(0);
    l[3] = 1;
    l[4] = p(4) < 32 ? 0 : (p(4) < 127 ? 1 : 2);
    l[5] = p(12) > 100 ? 0 : (p(12) > 50 ? 1 : 2);
    l[0] = p(2) == 127 ? 0 : (p(1) > 75 ? 1 : 2);
    // The limits lie between the table values of LegacyToParams: 11, 32, 43 and 62 return as codes
    // 0, 1, 2 and 3.
    l[1] = p(3) < 23 ? 0 : (p(3) < 39 ? 1 : (p(3) < 50 ? 2 : 3));
}

void ParamsToPreset(const ParamRecord& p, SSmpPreset& preset)
{
    preset.q = p;
    if (p[12] == 127) {
        preset.mode = 6;
    } else {
        switch (p[10]) {
        case 0: preset.mode = p[11] == 0 ? 2 : (p[11] == 1 ? 1 : 0); break;
        case 6: preset.mode = 3; break;
        case 7: preset.mode = p[11] == 0 ? 5 : 4; break;
        default: preset.mode = 1; break;
        }
    }
    // Scales 0 to 127 down to 0 to 3: 32 gives 1 and 127 gives 3.
    preset.d1 = p[4] * 4 / 128;
    preset.d0 = p[2] == 0 ? 1 : 0;
    preset.g1 = {p[3], p[3], p[3]};
    preset.g2 = {0, 0, 0};
    const int32_t b = p[14] == 1 ? 4 : (p[14] == 2 ? 8 : (p[14] == 3 ? 12 : 0));
    // Three rising steps capped at 127: p[12] = 65 with p[14] = 3 gives 65, 89, 113.
    preset.g3 = {p[12], std::min(p[12] + 2 * b, 127), std::min(p[12] + 4 * b, 127)};
    preset.f1 = false;
    preset.v1 = 0;
    preset.f2 = false;
}

} // namespace Kolm::Codec
