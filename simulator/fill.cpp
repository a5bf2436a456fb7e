#include "simulator/fill.h"

#include <algorithm>
#include <cmath>

#include "framework/codec/orostream.h"
#include "framework/codec/progress.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"
#include "framework/codec/vm1encode.h"
#include "simulator/partitionkind.h"
#include "simulator/linkrecord.h"

namespace Sim {

namespace {

namespace C = Kolm::Codec;

constexpr uint32_t kSampleTag = 0x76736D70; // "vsmp"

// One long mono tone (a slowly beating pair of partials, so that the coder
// cannot shrink it to nothing) coded as a sample file in the given format.
std::vector<uint8_t> LongTone(const C::SampleFormat& format, int seconds)
{
    const int rate = 22050;
    const int frames = rate * seconds;
    const int rootKey = 60;
    const double hz = 261.6256;
    std::vector<int32_t> values(size_t(frames), 0);
    int32_t peak = 0;
    for (int f = 0; f < frames; ++f) {
        const double phase = 2.0 * M_PI * hz * f / rate;
        const double v = std::sin(phase) + 0.3 * std::sin(2.0 * phase * 1.0013);
        const int32_t x = int32_t(std::lround(0.6 * 8191.0 / 1.3 * v));
        values[size_t(f)] = x;
        if (std::abs(x) > std::abs(peak))
            peak = x;
    }
    C::CSmpStreamMemory samples(values.size());
    samples.StoreAt(0, values.data(), values.size());
    C::SSmpStreamInfo info;
    info.rate = rate;
    info.channels = 1;
    info.bits = 14;
    info.split = 0;
    info.loopEnd = frames;
    info.peak = peak;
    info.peakSample = peak;
    samples.SetInfo(info);

    C::SSmpData model;
    model.noNormalise = 1;
    model.sampleVersion = format.type == 1 ? 20 : 7;
    model.name1 = "Long Tone";
    C::SSmpZone zone(rootKey);
    zone.topKey = 127;
    model.map.AddZone(zone);
    C::SSmpLayer layer;
    layer.strokeId = 1;
    model.map.AddLayer(layer);
    C::SSmpStroke stroke;
    stroke.strokeId = 1;
    stroke.rootKey = rootKey;
    stroke.level = -3.0f;
    try {
        C::CProgress progress;
        C::VM1::CEncode encoder(format, C::SEncodeOptions{14, 0, 0, 2}, progress);
        encoder.BuildHeadSections(model);
        encoder.EncodeStroke(stroke, samples);
        C::ROroStreamMemory out;
        encoder.WriteSampleFile(out);
        return out.CopyData();
    } catch (...) {
        return {};
    }
}

} // namespace

bool FillSamplePartition(CStore& store, uint32_t megabytes, std::string& error)
{
    // The partition and the format of the samples seeded into it.
    int index = -1;
    C::SampleFormat format;
    for (size_t i = 0; i < store.PartitionCount() && index < 0; ++i) {
        const SStoredPartition& p = *store.GetPartition(int(i));
        if (p.tenth || p.banks.empty())
            continue;
        for (const auto& f : p.files) {
            if (f.second.type != kSampleTag)
                continue;
            std::vector<uint8_t> payload;
            if (!store.ReadPayload(int(i), f.first.first, f.first.second, payload))
                return error = store.LastError(), false;
            C::ROroStreamMemory stream;
            stream.Adopt(std::move(payload));
            format = C::PeekSampleFormat(stream);
            index = int(i);
            break;
        }
    }
    if (index < 0)
        return error = "the store has no sample partition counted in bytes", false;

    const std::vector<uint8_t> tone = LongTone(format, 30);
    if (tone.empty())
        return error = "cannot code a long sample", false;
    const uint64_t target = uint64_t(megabytes) << 20;
    const uint32_t count = uint32_t((target + tone.size() - 1) / tone.size());

    // Room for them: the new files take every location after the seeded
    // ones, bank by bank.
    SStoredPartition& p = *store.GetPartition(index);
    const uint32_t banks = uint32_t(p.banks.size());
    uint32_t used = 0;
    for (const auto& f : p.files)
        used = std::max(used, uint32_t(f.first.second) + 1);
    p.locationsPerBank = std::max(p.locationsPerBank, used + (count + banks - 1) / banks);
    for (SStoredBank& bank : p.banks)
        bank.word = p.locationsPerBank;
    const uint64_t units = uint64_t(count) * p.UnitsFor(uint32_t(tone.size()));
    p.capacityUnits =
        uint32_t(std::max<uint64_t>(p.capacityUnits, p.UsedUnits() + units + p.deletedUnits + p.reservedUnits + 16));
    if (!store.SavePartition(index))
        return error = store.LastError(), false;

    const SStoredFile& model = p.files.begin()->second;
    // What an instrument reports is what the content says.
    uint32_t version = model.version;
    VersionOfContent(tone.data(), tone.size(), version);
    store.BeginFill();
    for (uint32_t n = 0; n < count; ++n) {
        SStoredFile meta;
        meta.bank = int32_t(n % banks);
        meta.location = int32_t(used + n / banks);
        meta.name = ("Long " + std::to_string(n + 1)).substr(0, p.fourth ? p.fourth : std::string::npos);
        meta.type = model.type;
        meta.version = version;
        meta.time = model.time;
        meta.category = model.category;
        if (!store.WriteFile(index, meta, tone))
            return error = store.LastError(), false;
    }
    if (!store.EndFill())
        return error = store.LastError(), false;
    return true;
}

} // namespace Sim
