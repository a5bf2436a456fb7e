#include "simulator/seed.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/codec/orostream.h"
#include "framework/codec/progress.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"
#include "framework/codec/vm1encode.h"
#include "framework/filestream/filetype.h"
#include "framework/filesystem/stringhash.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"

namespace Sim {

namespace P = Kolm::Product;

namespace {

enum EKind { KindProgram, KindPerformance, KindPiano, KindSample, KindPedal, KindSettings, KindNative };

struct SKindGeometry
{
    uint32_t unitSize, overhead, alignment, capacityUnits, locations, banks;
    bool clean, dependency;
    uint32_t deletedUnits, reservedUnits;
    int files;
    uint32_t minSize, maxSize;
};

const SKindGeometry& Geometry(EKind kind)
{
    static const SKindGeometry table[] = {
        // unit   ovh  align capacity loc banks clean deps deleted rsv files  min      max
        {256, 32, 4, 2048, 100, 4, false, true, 0, 8, 20, 800, 3000},         // programs
        {256, 32, 4, 2048, 100, 2, false, false, 0, 8, 8, 600, 2000},         // performances
        {65536, 512, 512, 256, 40, 1, true, false, 12, 4, 6, 200000, 600000}, // pianos
        {65536, 512, 512, 384, 64, 2, true, false, 20, 4, 12, 40000, 300000}, // samples
        {4096, 64, 16, 128, 16, 1, true, false, 2, 2, 3, 6000, 20000},        // pedals
        {256, 32, 4, 256, 16, 1, false, false, 0, 2, 2, 300, 1200},           // settings, live
        {4096, 64, 4, 256, 64, 1, true, false, 1, 0, 2, 1000, 8000},          // native views
    };
    return table[kind];
}

// A small deterministic generator, so that a seeded store is the same every
// time.
struct SRandom
{
    uint32_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Next() % (hi - lo + 1); }
};

uint32_t Tag(const char* text)
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
        uint32_t(uint8_t(text[3]));
}

struct SSeedPartition
{
    std::string name;
    EKind kind;
    uint32_t type;
    uint32_t version;
    std::vector<int32_t> categories;
    uint32_t convertTo = 0;
    int sampleType = 0; // format type 1 to 4 of its sample files, 0 when it holds none
};

const char* const kPianoNames[] = {"Concert Grand", "Studio Grand", "Bright Upright",
                                   "Vintage Grand", "Mellow Grand", "Jazz Grand"};
const char* const kSampleNames[] = {"Strings Lush", "Warm Pad",      "Choir Aah",     "Brass Section",
                                    "Vibraphone",   "Nylon Guitar",  "Fretless Bass", "Harp Gliss",
                                    "Bell Tree",    "Organ Drawbar", "Flute Solo",    "Marimba"};
const char* const kProgramNames[] = {"Soft Ballad",  "Rock Stage",   "Layered Pad",  "Dark Cinema",  "Jazz Trio",
                                     "Pop Bright",   "Warm Evening", "Church Choir", "Gospel Night", "Film Score",
                                     "Bass Split",   "Dream Bells",  "Funk Clav",    "Classic Duo",  "Latin Mood",
                                     "Chill Lounge", "Orchestra",    "Retro Keys",   "Ambient",      "Big Hall"};

std::string NameFor(EKind kind, int i)
{
    switch (kind) {
    case KindPiano: return kPianoNames[i % 6];
    case KindSample: return kSampleNames[i % 12];
    case KindProgram:
    case KindPerformance: return kProgramNames[i % 20];
    case KindPedal: return "Pedal " + std::to_string(i + 1);
    case KindSettings: return "Settings " + std::to_string(i + 1);
    default: return "File " + std::to_string(i + 1);
    }
}

std::vector<uint8_t> Payload(SRandom& rnd, uint32_t size, const std::string& name)
{
    std::vector<uint8_t> data(size);
    // A recognisable head, then noise that does not compress away.
    std::string head = "SIM:" + name + ":";
    for (uint32_t i = 0; i < size; ++i)
        data[i] = i < head.size() ? uint8_t(head[i]) : uint8_t(rnd.Next() >> 11);
    return data;
}

namespace C = Kolm::Codec;

// The format the encoder writes for a format type: the usual parameter set
// and revision of each type.
C::SampleFormat FormatOfType(int type)
{
    switch (type) {
    case 2: return C::SampleFormat(2, 0, 1, 0);
    case 3: return C::SampleFormat(3, 0, 2, 12);
    case 4: return C::SampleFormat(4, 0, 2, 5);
    default: return C::SampleFormat(1, 0, 1, 0);
    }
}

// A real sample file of the format type: one short synthesised tone (a few
// hundred milliseconds at 22050 Hz, a decaying pair of partials), coded by
// the product's encoder on this thread. File i of a partition is stereo
// when i % 4 == 1 and looped (a sustained tail) when i % 3 == 0; its pitch
// follows i. Empty when the encoder refuses the tone.
std::vector<uint8_t> SamplePayload(int type, int i, const std::string& name)
{
    const C::SampleFormat format = FormatOfType(type);
    const int rate = 22050;
    const int channels = i % 4 == 1 ? 2 : 1;
    const bool looped = i % 3 == 0;
    const int frames = rate * (200 + 25 * (i % 5)) / 1000;
    const int rootKey = 48 + (i * 5) % 36;
    const double hz = 440.0 * std::pow(2.0, (rootKey - 69) / 12.0);
    // A loop holds whole periods of the tone, so it repeats without a click.
    const int period = int(std::lround(rate / hz));
    const int loopFrames = std::max(period, (rate / 20 / period) * period);
    const int loopStart = frames - loopFrames;
    std::vector<int32_t> values(size_t(frames) * size_t(channels));
    int32_t peak = 0;
    for (int f = 0; f < frames; ++f) {
        // Decays to a sustain level that the loop then holds.
        const double env =
            !looped ? std::exp(-5.0 * f / frames) : 0.35 + 0.65 * std::exp(-6.0 * std::min(f, loopStart) / loopStart);
        const double t = looped && f >= loopStart ? double(loopStart + (f - loopStart) % period) : double(f);
        for (int c = 0; c < channels; ++c) {
            const double phase = 2.0 * M_PI * hz * t / rate;
            const double v = std::sin(phase + c * 0.5) + 0.3 * std::sin(2.0 * phase);
            const int32_t x = int32_t(std::lround(0.6 * 8191.0 / 1.3 * env * v));
            values[size_t(f) * size_t(channels) + size_t(c)] = x;
            if (std::abs(x) > std::abs(peak))
                peak = x;
        }
    }
    C::CSmpStreamMemory samples(values.size());
    samples.StoreAt(0, values.data(), values.size());
    C::SSmpStreamInfo info;
    info.rate = rate;
    info.channels = channels;
    info.bits = 14;
    info.split = 0;
    info.loopStart = looped ? loopStart * channels : 0;
    info.loopEnd = frames * channels;
    info.peak = peak;
    info.peakSample = peak;
    samples.SetInfo(info);

    C::SSmpData model;
    model.noNormalise = 1;
    model.sampleVersion = type == 1 ? 20 : 7;
    model.name1 = name;
    C::SSmpZone zone(rootKey);
    zone.topKey = 127;
    model.map.AddZone(zone);
    C::SSmpLayer layer;
    layer.strokeId = 1;
    model.map.AddLayer(layer);
    C::SSmpStroke stroke;
    stroke.strokeId = 1;
    stroke.rootKey = rootKey;
    stroke.looped = looped;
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

bool SeedPartitions(CStore& store, const std::vector<SSeedPartition>& parts, std::string& error)
{
    SRandom rnd{0x2545F491u};
    const uint32_t baseTime = 1704067200; // 2024-01-01
    int pianoIndex = -1, sampleIndex = -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == KindPiano && pianoIndex < 0)
            pianoIndex = int(i);
        if (parts[i].kind == KindSample && sampleIndex < 0)
            sampleIndex = int(i);
    }
    for (size_t i = 0; i < parts.size() && i < 32; ++i) {
        const SSeedPartition& sp = parts[i];
        const SKindGeometry& g = Geometry(sp.kind);
        SStoredPartition p;
        p.name = sp.name;
        p.unitSize = g.unitSize;
        p.overhead = g.overhead;
        p.alignment = g.alignment;
        p.clean = g.clean;
        p.dependency = g.dependency;
        p.crc = true;
        p.capacityUnits = g.capacityUnits;
        p.reservedUnits = g.reservedUnits;
        p.deletedUnits = g.deletedUnits;
        p.locationsPerBank = g.locations;
        p.convertToVersion = sp.convertTo;
        for (uint32_t b = 0; b < g.banks; ++b) {
            SStoredBank bank;
            bank.word = b;
            bank.name = g.banks == 1 ? "Bank" : std::string("Bank ") + char('A' + b);
            p.banks.push_back(bank);
        }
        if (!store.AddPartition(p))
            return error = store.LastError(), false;
        int index = int(i);
        for (int f = 0; f < g.files; ++f) {
            SStoredFile meta;
            meta.bank = int32_t(uint32_t(f) % g.banks);
            // Spread files over the bank with gaps, as a used instrument has them.
            meta.location = int32_t((uint32_t(f) / g.banks) * 2 + (f % 3 == 0 ? 1 : 0));
            meta.name = NameFor(sp.kind, f);
            meta.type = sp.type;
            meta.version = sp.version;
            // A few old files that the instrument can convert.
            if (sp.convertTo && f % 5 == 4)
                meta.version = sp.convertTo > 100 ? sp.convertTo - 100 : 0;
            meta.time = baseTime + uint32_t(f) * 86400u + rnd.Between(0, 86399);
            meta.category = sp.categories.empty() ? -1 : sp.categories[size_t(f) % sp.categories.size()];
            if (sp.kind == KindProgram) {
                if (pianoIndex >= 0) {
                    SStoredDep d; // a piano by name
                    d.status = 0;
                    d.partition = pianoIndex;
                    d.name = kPianoNames[f % 6];
                    d.nameHash = int32_t(Kolm::FileSystem::StringHash(d.name));
                    d.depType = 0;
                    meta.deps.push_back(d);
                }
                if (sampleIndex >= 0 && f % 2 == 0) {
                    // A sample by location: the seeded sample k sits at bank k % 2.
                    int k = (f / 2) % 12;
                    const SKindGeometry& sg = Geometry(KindSample);
                    SStoredDep d;
                    d.status = 0;
                    d.partition = sampleIndex;
                    d.name = kSampleNames[k];
                    d.nameHash = int32_t(Kolm::FileSystem::StringHash(d.name));
                    d.depType = 1;
                    d.bank = int32_t(uint32_t(k) % sg.banks);
                    d.location = int32_t((uint32_t(k) / sg.banks) * 2 + (k % 3 == 0 ? 1 : 0));
                    meta.deps.push_back(d);
                }
                if (f == 7) {
                    SStoredDep d; // a sample the instrument no longer has
                    d.status = 1;
                    d.partition = sampleIndex;
                    d.name = "Lost Sample";
                    d.nameHash = int32_t(Kolm::FileSystem::StringHash(d.name));
                    meta.deps.push_back(d);
                }
            }
            const uint32_t size = rnd.Between(g.minSize, g.maxSize);
            std::vector<uint8_t> payload;
            if (sp.sampleType > 0) {
                payload = SamplePayload(sp.sampleType, f, meta.name);
                if (payload.empty())
                    return error = "cannot code the sample \"" + meta.name + "\"", false;
            } else {
                payload = Payload(rnd, size, meta.name);
            }
            if (!store.WriteFile(index, meta, payload))
                return error = store.LastError(), false;
        }
    }
    return true;
}

EKind KindOf(P::SPartition* p)
{
    if (dynamic_cast<P::SPartitionNative*>(p))
        return KindNative;
    if (dynamic_cast<P::SPartitionPiano*>(p))
        return KindPiano;
    if (dynamic_cast<P::SPartitionSampLib*>(p))
        return KindSample;
    if (dynamic_cast<P::SPartitionPedal*>(p))
        return KindPedal;
    if (dynamic_cast<P::SPartitionProgram*>(p))
        return KindProgram;
    if (dynamic_cast<P::SPartitionHiddenE2P*>(p))
        return KindSettings;
    if (dynamic_cast<P::SPartitionUserE2P*>(p))
        return KindPerformance;
    if (dynamic_cast<P::SPartitionFlash*>(p))
        return KindSample;
    return KindNative;
}

// The format type of a sample partition's files: the version range says it
// (1.x, 3.x, 4.x); a spec without one goes by its extension.
int SampleTypeOf(const P::CFileSpec& spec)
{
    const int32_t v = spec.GetMinVersion();
    if (v >= 100)
        return std::min(4, int(v / 100));
    const wxString ext = spec.GetExtension();
    if (ext == wxString(Kolm::FileStream::ExtSample4))
        return 4;
    if (ext == wxString(Kolm::FileStream::ExtSample3))
        return 3;
    return 1;
}

std::vector<SSeedPartition> FallbackTable()
{
    return {
        {"Program", KindProgram, Tag("vprg"), 100, {}, 200},
        {"Piano", KindPiano, Tag("vpno"), 100, {}, 0},
        {"Samp Lib", KindSample, Tag("vsmp"), 100, {}, 0, 1},
        {"Settings", KindSettings, Tag("vset"), 100, {}, 0},
    };
}

} // namespace

SModelInfo DescribeModel(int model)
{
    SModelInfo info;
    std::unique_ptr<P::CProductBase> product(P::CreateProductForModel(model));
    if (product && product->GetName() != wxT("Generic")) {
        info.known = true;
        info.productName = std::string(product->GetName().mb_str(wxConvUTF8));
        int lo = 0, hi = 0;
        if (P::GetSupportedOSRange(model, &lo, &hi))
            info.osVersion = lo > 0 ? lo : 100;
    } else {
        info.productName = "Vesk Instrument " + std::to_string(model);
    }
    return info;
}

bool SeedStore(CStore& store, int model, std::string& error)
{
    std::unique_ptr<P::CProductBase> product(P::CreateProductForModel(model));
    std::vector<SSeedPartition> parts;
    if (product) {
        // The product knows its partitions by name; the instrument lists them in
        // an order of its own: user sounds first, raw views last.
        for (const auto& entry : product->GetPartitionMap()) {
            P::SPartition* p = entry.second;
            if (!p || p->GetName().empty())
                continue;
            SSeedPartition sp;
            sp.name = std::string(p->GetName().mb_str(wxConvUTF8));
            sp.kind = KindOf(p);
            sp.type = p->fileSpecs.size() ? p->fileSpecs[0]->GetType().ToInt() : Tag("vfil");
            int32_t minVersion = p->fileSpecs.size() ? p->fileSpecs[0]->GetMinVersion() : -1;
            sp.version = minVersion > 0 ? uint32_t(minVersion) : 100;
            for (const auto& c : p->GetCategories())
                sp.categories.push_back(c.id);
            if (p->ConvertBelowVersion > 0)
                sp.convertTo = uint32_t(p->ConvertBelowVersion);
            if (p->fileSpecs.size() && sp.type == Kolm::FileStream::TypeSample.ToInt())
                sp.sampleType = SampleTypeOf(*p->fileSpecs[0]);
            parts.push_back(sp);
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const SSeedPartition& a, const SSeedPartition& b) { return a.kind < b.kind; });
    }
    if (parts.empty())
        parts = FallbackTable();
    return SeedPartitions(store, parts, error);
}

} // namespace Sim
