/*
 * Compares two SSmpData values and reports differences as test failures under the caller's label.
 * The check runs from the plain numbers and names through the key map, the zones and the layers to
 * the four optional records. Most fields use EXPECT, so one run can show several differences at
 * once. Zone and layer counts and the presence of a record use ASSERT, because the code after them
 * indexes or dereferences both models.
 */
#pragma once

// Field-by-field comparison of two sample models, for round-trip tests.

#include <string>

#include <gtest/gtest.h>

#include "framework/codec/smpdata.h"

namespace Kolm::Codec::Test {

// The function must return void, as the ASSERT macros leave it with a plain return. A fatal
// failure ends this function but not the calling test, so a caller that cannot go on has to ask
// for the failure itself. It is inline so that several test files can include the header.
inline void ExpectModelEqual(const SSmpData& a, const SSmpData& b, const std::string& label)
{
    SCOPED_TRACE(label);
    EXPECT_EQ(a.number0, b.number0);
    EXPECT_EQ(a.number1, b.number1);
    EXPECT_EQ(a.noNormalise, b.noNormalise);
    EXPECT_EQ(a.number3, b.number3);
    EXPECT_EQ(a.sampleVersion, b.sampleVersion);
    EXPECT_EQ(a.name1, b.name1);
    EXPECT_EQ(a.name2, b.name2);
    EXPECT_EQ(a.name3, b.name3);
    EXPECT_EQ(a.flags, b.flags);

    const SSmpMap& ma = a.map;
    const SSmpMap& mb = b.map;
    // Levels are compared with a tolerance here and below, so that a conversion on the way to the
    // file and back may cost the last digits. Tunes must match exactly.
    EXPECT_NEAR(ma.globalLevel, mb.globalLevel, 1e-9);
    EXPECT_EQ(ma.globalTune, mb.globalTune);
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        EXPECT_NEAR(ma.keyLevel[k], mb.keyLevel[k], 1e-9) << "key " << k;
        EXPECT_EQ(ma.keyTune[k], mb.keyTune[k]) << "key " << k;
    }
    EXPECT_EQ(ma.keyA, mb.keyA);
    EXPECT_EQ(ma.keyB, mb.keyB);
    EXPECT_EQ(ma.keyC, mb.keyC);
    EXPECT_EQ(ma.keyD, mb.keyD);
    EXPECT_EQ(ma.globalValue, mb.globalValue);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(ma.globalLevels[i], mb.globalLevels[i], 1e-9);
    EXPECT_EQ(ma.globalFlag, mb.globalFlag);
    // A different count stops the comparison here; the loop is bounded by the first model alone
    // and would run past the end of a shorter second one.
    ASSERT_EQ(ma.zones.size(), mb.zones.size());
    for (size_t i = 0; i < ma.zones.size(); ++i) {
        const SSmpZone& za = ma.zones[i];
        const SSmpZone& zb = mb.zones[i];
        EXPECT_EQ(za.rootKey, zb.rootKey) << "zone " << i;
        EXPECT_EQ(za.topKey, zb.topKey) << "zone " << i;
        EXPECT_EQ(za.bottomKey, zb.bottomKey) << "zone " << i;
        EXPECT_EQ(za.mode, zb.mode) << "zone " << i;
        EXPECT_EQ(za.value, zb.value) << "zone " << i;
        EXPECT_EQ(za.flag, zb.flag) << "zone " << i;
        EXPECT_EQ(za.layerCount, zb.layerCount) << "zone " << i;
    }
    ASSERT_EQ(ma.layers.size(), mb.layers.size());
    for (size_t i = 0; i < ma.layers.size(); ++i) {
        const SSmpLayer& la = ma.layers[i];
        const SSmpLayer& lb = mb.layers[i];
        EXPECT_EQ(la.strokeId, lb.strokeId) << "layer " << i;
        EXPECT_NEAR(la.level, lb.level, 1e-9) << "layer " << i;
        EXPECT_EQ(la.tune, lb.tune) << "layer " << i;
        EXPECT_EQ(la.split, lb.split) << "layer " << i;
        EXPECT_EQ(la.rangeLow, lb.rangeLow) << "layer " << i;
        EXPECT_EQ(la.rangeHigh, lb.rangeHigh) << "layer " << i;
    }

    ASSERT_EQ(a.HasCategory(), b.HasCategory());
    // Asking one model is enough, since the line above has established that both have the record
    // or neither does. The other three records follow the same pattern.
    if (a.HasCategory()) {
        const SSmpCategory& ca = *a.GetCategory();
        const SSmpCategory& cb = *b.GetCategory();
        EXPECT_EQ(ca.category, cb.category);
        EXPECT_EQ(ca.subCategory, cb.subCategory);
        EXPECT_EQ(ca.byte1, cb.byte1);
        EXPECT_EQ(ca.byte2, cb.byte2);
        EXPECT_EQ(ca.byte3, cb.byte3);
        EXPECT_EQ(ca.text1, cb.text1);
        EXPECT_EQ(ca.text2, cb.text2);
    }
    ASSERT_EQ(a.HasProgram(), b.HasProgram());
    if (a.HasProgram()) {
        EXPECT_EQ(a.GetProgram()->name, b.GetProgram()->name);
        EXPECT_EQ(a.GetProgram()->values, b.GetProgram()->values);
        EXPECT_EQ(a.GetProgram()->block, b.GetProgram()->block);
    }
    ASSERT_EQ(a.HasPreset(), b.HasPreset());
    if (a.HasPreset()) {
        const SSmpPreset& pa = *a.GetPreset();
        const SSmpPreset& pb = *b.GetPreset();
        EXPECT_EQ(pa.legacy, pb.legacy);
        EXPECT_EQ(pa.p, pb.p);
        EXPECT_EQ(pa.q, pb.q);
        EXPECT_EQ(pa.d0, pb.d0);
        EXPECT_EQ(pa.d1, pb.d1);
        EXPECT_EQ(pa.mode, pb.mode);
        EXPECT_EQ(pa.v0, pb.v0);
        EXPECT_EQ(pa.w, pb.w);
        EXPECT_EQ(pa.t, pb.t);
        EXPECT_EQ(pa.u, pb.u);
        EXPECT_EQ(pa.x, pb.x);
        EXPECT_EQ(pa.g1, pb.g1);
        EXPECT_EQ(pa.g2, pb.g2);
        EXPECT_EQ(pa.g3, pb.g3);
        EXPECT_EQ(pa.f1, pb.f1);
        EXPECT_EQ(pa.v1, pb.v1);
        EXPECT_EQ(pa.f2, pb.f2);
        EXPECT_EQ(pa.f3, pb.f3);
        EXPECT_EQ(pa.h1, pb.h1);
        EXPECT_EQ(pa.h2, pb.h2);
        EXPECT_EQ(pa.h3, pb.h3);
    }
    ASSERT_EQ(a.HasMeta(), b.HasMeta());
    if (a.HasMeta()) {
        EXPECT_EQ(a.GetMeta()->kind, b.GetMeta()->kind);
        EXPECT_EQ(a.GetMeta()->contentLength, b.GetMeta()->contentLength);
        EXPECT_EQ(a.GetMeta()->reserve, b.GetMeta()->reserve);
    }
}

} // namespace Kolm::Codec::Test
