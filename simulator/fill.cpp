#include "simulator/fill.h"

#include <algorithm>

#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"
#include "simulator/partitionkind.h"
#include "simulator/linkrecord.h"
#include "simulator/samplebuilder.h"

namespace Sim {

namespace {

namespace C = Kolm::Codec;

constexpr uint32_t kSampleTag = 0x76736D70; // "vsmp"

// One long mono tone (a slowly beating pair of partials, so that the coder
// cannot shrink it to nothing) coded as a sample file in the given format.
std::vector<uint8_t> LongTone(const C::SampleFormat& format, int seconds)
{
    SSampleTone tone;
    tone.format = format;
    tone.name = "Long Tone";
    tone.frames = tone.rate * seconds;
    tone.detune = 1.0013;
    return BuildSampleFile(tone);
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
