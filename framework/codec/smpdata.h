#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kolm::Codec {

struct SSmpCategory
{
    int32_t category = 14;
    uint8_t subCategory = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    int32_t byte3 = 0;
    std::string text1; // 8-bit texts
    std::string text2;
};

struct SSmpZone
{
    int32_t rootKey = 0;
    int32_t topKey = 0;
    int32_t bottomKey = 0;
    int32_t mode = 0;
    int32_t value = 0;
    bool flag = false;
    int32_t layerCount = 0;

    SSmpZone() = default;
    explicit SSmpZone(int32_t root) : rootKey(root) {}
};

struct SSmpLayer
{
    int32_t strokeId = 0;
    double level = 0.0; // dB
    int32_t tune = 0;   // cents
    int32_t split = 0x7FFF;
    int32_t rangeLow = 0;
    int32_t rangeHigh = 127;
};

struct SSmpMap
{
    static constexpr int kKeys = 128;

    double globalLevel = 0.0;
    int32_t globalTune = 0;
    std::array<double, kKeys> keyLevel{};
    std::array<int32_t, kKeys> keyTune{};
    std::array<int32_t, kKeys> keyA{};
    std::array<int32_t, kKeys> keyB{};
    std::array<int32_t, kKeys> keyC{};
    std::array<int32_t, kKeys> keyD{};
    // Global values 1 to 15 at index value - 1.
    std::array<int32_t, 15> globalValue{};
    std::array<double, 4> globalLevels{};
    bool globalFlag = false;
    std::vector<SSmpZone> zones;
    std::vector<SSmpLayer> layers;

    SSmpMap();

    int32_t& GlobalValue(int n) { return globalValue[static_cast<size_t>(n - 1)]; }
    int32_t GlobalValue(int n) const { return globalValue[static_cast<size_t>(n - 1)]; }

    void AddZone(const SSmpZone& zone) { zones.push_back(zone); }
    // The layer joins the last zone, if there is one.
    void AddLayer(const SSmpLayer& layer);
    size_t LayerCount() const { return layers.size(); }
    size_t ZoneCount() const { return zones.size(); }
    // The zone owning layer i, or a zone of zeros beyond all zones.
    SSmpZone ZoneOfLayer(size_t i) const;
};

struct SSmpProgram
{
    std::array<uint8_t, 33> name{};
    std::array<int32_t, 6> values{{0, 0, -1, -1, 0, 0}};
    std::vector<uint8_t> block;

    SSmpProgram();
    void SetProgramBlock(const uint8_t* bytes, size_t n) { block.assign(bytes, bytes + n); }
};

struct SSmpMeta
{
    uint32_t kind = 0;
    uint32_t contentLength = 0;
    uint32_t reserve = 0;
};

constexpr int kParamCount = 24;
using ParamRecord = std::array<int32_t, kParamCount>;

struct SSmpPreset
{
    std::array<int32_t, 9> legacy{};
    ParamRecord p{};
    ParamRecord q{};
    int32_t d0 = 0;
    int32_t d1 = 0;
    int32_t mode = 6;
    int32_t v0 = 0;
    std::array<int32_t, 37> w{};
    std::array<uint32_t, 3> t{};
    std::array<uint32_t, 3> u{};
    std::array<uint32_t, 3> x{};
    std::array<int32_t, 3> g1{};
    std::array<int32_t, 3> g2{};
    std::array<int32_t, 3> g3{};
    bool f1 = false;
    int32_t v1 = 0;
    bool f2 = false;
    bool f3 = false;
    std::array<int32_t, 3> h1{};
    std::array<int32_t, 3> h2{};
    std::array<int32_t, 3> h3{};
};

// Preset defaults and the conversions between the three preset layouts.
void InitParams(ParamRecord& p);
void InitPreset(SSmpPreset& preset);
void LegacyToParams(const std::array<int32_t, 9>& legacy, ParamRecord& p);
void ParamsToLegacy(const ParamRecord& p, SSmpPreset& preset);
void ParamsToPreset(const ParamRecord& p, SSmpPreset& preset);

// One stroke's record, kept by the owner of the stroke's stream.
struct SSmpStroke
{
    int32_t strokeId = -1;
    int32_t strokeByte = 0;
    int32_t rootKey = 64;
    int32_t tune = 0; // cents
    float level = 0.0f;
    bool looped = false;
    float releaseTime = 0.0f;
    bool hasRelease = false;
    uint32_t extraValue = 0;
    uint8_t extraByte = 0;
};

// Positions count sample values (frames x channels) from the stream start.
struct SSmpStreamInfo
{
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t split = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t peak = 0;
    int32_t peakSample = 0;
};

// Word addresses of a stroke's coded data and its gain fields.
struct SStrokeLayout
{
    uint32_t dataStart = 0;
    uint32_t split = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int32_t peak = 0;
    int32_t gainExponent = 0;
    int32_t gainMantissa = 0;
    int32_t shift = 0;
    int32_t extra = 0;
};

// The header part of a sample.
struct SSmpHeader
{
    int32_t number0 = 0;
    int32_t number1 = 0;
    int32_t noNormalise = 0;
    int32_t number3 = 0;
    int32_t sampleVersion = 0;
    std::string name1; // 8-bit texts
    std::string name2;
    std::string name3;
    int32_t flags = 0;
};

// What a sample file means once decoded, and what the encoder writes back.
struct SSmpData : SSmpHeader
{
    SSmpMap map;

    SSmpData() = default;
    SSmpData(const SSmpData&) = delete;
    SSmpData& operator=(const SSmpData&) = delete;

    SSmpCategory& CreateCategory();
    SSmpProgram& CreateProgram();
    SSmpPreset& CreatePreset();
    SSmpMeta& CreateMeta();
    bool HasCategory() const { return m_category != nullptr; }
    bool HasProgram() const { return m_program != nullptr; }
    bool HasPreset() const { return m_preset != nullptr; }
    bool HasMeta() const { return m_meta != nullptr; }
    SSmpCategory* GetCategory() const { return m_category.get(); }
    SSmpProgram* GetProgram() const { return m_program.get(); }
    SSmpPreset* GetPreset() const { return m_preset.get(); }
    SSmpMeta* GetMeta() const { return m_meta.get(); }

    void SetNoNormaliseAndNumber3(int32_t noNorm, int32_t n3)
    {
        noNormalise = noNorm;
        number3 = n3;
    }
    bool GetFlag0() const { return (flags & 1) != 0; }
    void SetFlag0(bool on) { flags = on ? (flags | 1) : (flags & ~1); }
    // Bits 1 and 2 of the flags tell the format type of the preset read.
    void SetPresetFormat(int formatType);

private:
    std::unique_ptr<SSmpCategory> m_category;
    std::unique_ptr<SSmpProgram> m_program;
    std::unique_ptr<SSmpPreset> m_preset;
    std::unique_ptr<SSmpMeta> m_meta;
};

} // namespace Kolm::Codec
