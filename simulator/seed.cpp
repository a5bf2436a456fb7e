#include "simulator/seed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "framework/codec/sampleformat.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/filetype.h"
#include "framework/filestream/streambase.h"
#include "framework/filesystem/stringhash.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/product/synthcategory.h"
#include "shared/crc/bytesum.h"
#include "simulator/linkrecord.h"
#include "simulator/partitionkind.h"
#include "simulator/samplebuilder.h"

namespace Sim {

namespace P = Kolm::Product;

namespace {

struct SKindGeometry
{
    uint32_t unitSize, overhead, alignment, capacityUnits, locations, banks;
    uint32_t deletedUnits, reservedUnits;
    int files;
    uint32_t minSize, maxSize;
};

const SKindGeometry& Geometry(EPartitionKind kind)
{
    static const SKindGeometry table[KindCount] = {
        // unit   ovh  align capacity loc banks deleted rsv files  min      max
        {256, 32, 4, 2048, 100, 4, 0, 8, 20, 800, 3000},         // programs
        {256, 32, 4, 2048, 100, 2, 0, 8, 8, 600, 2000},          // other user sounds
        {65536, 512, 512, 256, 40, 1, 12, 4, 6, 200000, 600000}, // pianos
        {65536, 512, 512, 384, 64, 2, 20, 4, 12, 40000, 300000}, // samples
        {4096, 64, 16, 128, 16, 1, 2, 2, 3, 6000, 20000},        // pedals
        {4096, 64, 16, 256, 16, 1, 2, 2, 3, 6000, 20000},        // factory sets in flash
        {4096, 64, 16, 1024, 128, 2, 4, 2, 12, 800, 3000},       // sounds in flash by location
        {256, 32, 4, 256, 16, 1, 0, 2, 2, 300, 1200},            // live
        {256, 32, 4, 256, 16, 1, 0, 2, 2, 300, 1200},            // settings
        {256, 32, 4, 256, 16, 1, 0, 2, 2, 300, 1200},            // other internal memory
        {4096, 64, 4, 256, 64, 1, 1, 0, 2, 1000, 8000},          // native views
    };
    return table[kind];
}

// The order in which an instrument lists its partitions: user sounds first,
// raw views last.
int ListRank(EPartitionKind kind)
{
    switch (kind) {
    case KindProgram: return 0;
    case KindUserSounds: return 1;
    case KindPiano: return 2;
    case KindSample:
    case KindROMFlash:
    case KindFlash: return 3;
    case KindPedal: return 4;
    case KindLive:
    case KindSettings:
    case KindHiddenE2P: return 5;
    default: return 6;
    }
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
    EPartitionKind kind;
    uint32_t type;
    uint32_t version;
    std::vector<int32_t> categories;
    uint32_t convertTo = 0;
    int sampleType = 0;            // format type 1 to 4 of its sample files, 0 when it holds none
    std::vector<std::string> uses; // partitions whose files its files use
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

// Name i of a partition: a list name, numbered from the list's second round
// on, cut so that it fits the partition's longest name. Names stay unique.
std::string NameFor(EPartitionKind kind, int i, uint32_t maxLength)
{
    const char* const* list = nullptr;
    int count = 0;
    switch (kind) {
    case KindPiano: list = kPianoNames, count = 6; break;
    case KindSample: list = kSampleNames, count = 12; break;
    case KindProgram:
    case KindUserSounds:
    case KindFlash: list = kProgramNames, count = 20; break;
    case KindPedal: return "Pedal " + std::to_string(i + 1);
    case KindROMFlash: return "Sound Set " + std::to_string(i + 1);
    case KindLive:
    case KindSettings:
    case KindHiddenE2P: return "Settings " + std::to_string(i + 1);
    default: return "File " + std::to_string(i + 1);
    }
    std::string base = list[i % count];
    if (i < count)
        return base.substr(0, maxLength);
    const std::string suffix = " " + std::to_string(i / count + 1);
    return base.substr(0, maxLength > suffix.size() ? maxLength - suffix.size() : 0) + suffix;
}

// Where file i of a partition lies: spread over the banks, with gaps, as a
// used instrument has them.
std::pair<int32_t, int32_t> KeyFor(int i, uint32_t banks)
{
    const uint32_t f = uint32_t(i);
    return {int32_t(f % banks), int32_t((f / banks) * 2 + (f % 3 == 0 ? 1 : 0))};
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

// Pianos (and raw sound files kept in a container) hold a sound file: the
// program reads bank and version from its header and record, so noise in
// their place makes a backed-up piano impossible to put back.
bool HoldsSoundFile(uint32_t type)
{
    return type == Kolm::FileStream::TypePiano.ToInt() || type == Kolm::FileStream::TypeSound.ToInt();
}

void PutBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The bank a sound file records for an instrument bank: one the product's
// converter maps back to that bank when a local copy is opened, the bank
// itself when the converter leaves it. False when no recorded bank maps to
// it (recorded is then the bank itself).
bool FindRecordedBank(Kolm::FileStream::IConvert* converter, uint32_t type, int32_t category, int32_t bank,
                      int32_t location, uint8_t& recorded)
{
    const Kolm::FileStream::SFileType fileType(type);
    const uint8_t own = uint8_t(std::clamp(bank, 0, 255));
    recorded = own;
    if (!converter)
        return true;
    auto mapsTo = [&](int candidate) {
        int newBank = candidate, newLocation = location;
        const int r = converter->Convert(fileType, Kolm::FileStream::KindContainer, category, candidate, location,
                                         &newBank, &newLocation);
        return r != 0 ? candidate == bank : newBank == bank;
    };
    if (mapsTo(own))
        return true;
    for (int candidate = 0; candidate < 256; ++candidate)
        if (mapsTo(candidate)) {
            recorded = uint8_t(candidate);
            return true;
        }
    return false;
}

uint8_t RecordedBank(Kolm::FileStream::IConvert* converter, uint32_t type, int32_t category, int32_t bank,
                     int32_t location)
{
    uint8_t recorded = 0;
    FindRecordedBank(converter, type, category, bank, location, recorded);
    return recorded;
}

// A category under which the product's converter leaves a local copy of the
// file where it lies. A real instrument files such files (samples kept in
// the bank of their category) where their category says; a seeded file the
// converter moved elsewhere would not go back to its place from a backup.
// The partition's categories are tried first, then every packed id. False
// when none keeps the place (kept is then the given category).
bool FindCategoryKeepingPlace(Kolm::FileStream::IConvert* converter, const SSeedPartition& sp, int32_t category,
                              int32_t bank, int32_t location, int32_t& kept)
{
    kept = category;
    if (!converter)
        return true;
    const Kolm::FileStream::SFileType fileType(sp.type);
    auto stays = [&](int32_t c) {
        int newBank = bank, newLocation = location;
        const int r =
            converter->Convert(fileType, Kolm::FileStream::KindContainer, c, bank, location, &newBank, &newLocation);
        return r != 0 || (newBank == bank && newLocation == location);
    };
    if (stays(category))
        return true;
    for (int32_t c : sp.categories)
        if (stays(c)) {
            kept = c;
            return true;
        }
    for (unsigned c = 0; c < 32; ++c)
        for (unsigned sub = 0; sub < 16; ++sub)
            if (stays(P::MakePackedId(c, sub))) {
                kept = P::MakePackedId(c, sub);
                return true;
            }
    return false;
}

int32_t CategoryKeepingPlace(Kolm::FileStream::IConvert* converter, const SSeedPartition& sp, int32_t category,
                             int32_t bank, int32_t location)
{
    int32_t kept = category;
    FindCategoryKeepingPlace(converter, sp, category, bank, location, kept);
    return kept;
}

// A sound file of the given size around the payload noise: header (magic,
// format version, byte sum of everything after it) and a record with bank,
// minor version digit and location, big-endian as the format has them.
void MakeSoundFile(std::vector<uint8_t>& data, uint32_t version, uint8_t bank, int32_t location)
{
    constexpr size_t kHeader = 22, kRecord = 103;
    if (data.size() < kHeader + kRecord)
        data.resize(kHeader + kRecord);
    const uint32_t major = version / 100;
    const uint16_t format = major == 4 ? 0x0440 : major == 6 ? 0x0464 : 0x0450;
    uint8_t* h = data.data();
    std::fill(h, h + kHeader + kRecord, uint8_t(0));
    std::memcpy(h, "MVSP", 4);
    PutBE16(h + 4, format);
    uint8_t* r = h + kHeader;
    PutBE16(r, format);
    r[2] = bank;
    r[4] = uint8_t((version % 100) / 10);
    r[102] = location >= 0 && location < 255 ? uint8_t(location + 1) : 0;
    const uint32_t sum = Pryd::ByteSum(data.data() + kHeader, data.size() - kHeader);
    for (int i = 0; i < 4; ++i)
        h[6 + i] = uint8_t(sum >> (24 - 8 * i));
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
// hundred milliseconds at 22050 Hz, a decaying pair of partials). File i of a
// partition is stereo when i % 4 == 1 and looped (a sustained tail) when
// i % 3 == 0; its pitch follows i. Empty when the encoder refuses the tone.
std::vector<uint8_t> SamplePayload(int type, int i, const std::string& name)
{
    SSampleTone tone;
    tone.format = FormatOfType(type);
    tone.name = name;
    tone.channels = i % 4 == 1 ? 2 : 1;
    tone.looped = i % 3 == 0;
    tone.decays = true;
    tone.frames = tone.rate * (200 + 25 * (i % 5)) / 1000;
    tone.rootKey = 48 + (i * 5) % 36;
    tone.hz = 440.0 * std::pow(2.0, (tone.rootKey - 69) / 12.0);
    const int period = int(std::lround(tone.rate / tone.hz));
    const int loopFrames = std::max(period, (tone.rate / 20 / period) * period);
    tone.loopStart = tone.frames - loopFrames;
    return BuildSampleFile(tone);
}

// What a seeded partition holds and how it is laid out.
struct SPlan
{
    SSeedPartition seed;
    SStoredPartition stored;
    int files = 0;
    std::vector<int> uses;          // indices of the partitions its files use
    std::vector<int32_t> fileBanks; // the banks its files are spread over, in order
};

// Where file i of a partition lies: spread over the banks its files take.
std::pair<int32_t, int32_t> PlaceOf(const SPlan& plan, int i)
{
    const auto key = KeyFor(i, uint32_t(plan.fileBanks.size()));
    return {plan.fileBanks[size_t(key.first)], key.second};
}

// The banks that take a partition's files. A local copy's bank is what the
// product's converter makes of the bank its meta data names (a sound file's
// own record, or the copy's category): a bank that no recorded bank (or no
// category) maps to could not hold such a file on a bank-locked instrument,
// its copy naming another bank, so it is left empty. Every bank when none
// would be left.
std::vector<int32_t> FileBanks(Kolm::FileStream::IConvert* converter, const SSeedPartition& sp, uint32_t banks)
{
    std::vector<int32_t> all, mapped;
    const int32_t category = sp.categories.empty() ? -1 : sp.categories.front();
    for (uint32_t b = 0; b < banks; ++b) {
        all.push_back(int32_t(b));
        uint8_t recorded = 0;
        int32_t kept = 0;
        if (HoldsSoundFile(sp.type) ? FindRecordedBank(converter, sp.type, category, int32_t(b), 0, recorded)
                                    : FindCategoryKeepingPlace(converter, sp, category, int32_t(b), 0, kept))
            mapped.push_back(int32_t(b));
    }
    return mapped.empty() ? all : mapped;
}

std::vector<int> FileCounts(const std::vector<SSeedPartition>& parts, int files)
{
    std::vector<int> counts;
    for (const SSeedPartition& sp : parts)
        counts.push_back(Geometry(sp.kind).files);
    if (files < 0)
        return counts;
    // The usual content's proportions, the rest one by one from the first.
    long long weight = 0;
    for (int c : counts)
        weight += c;
    long long given = 0;
    for (int& c : counts) {
        c = int(weight ? (long long)files * c / weight : 0);
        given += c;
    }
    for (size_t i = 0; given < files && !counts.empty(); i = (i + 1) % counts.size(), ++given)
        ++counts[i];
    return counts;
}

// Files that --files adds are small, so that many of them are quick to write.
constexpr uint32_t kBulkMinSize = 256, kBulkMaxSize = 4096, kBulkSampleBound = 65536;

std::vector<SPlan> PlanPartitions(const std::vector<SSeedPartition>& parts, const SSeedOptions& options,
                                  Kolm::FileStream::IConvert* converter)
{
    const bool bulk = options.files >= 0;
    const std::vector<int> counts = FileCounts(parts, options.files);
    std::vector<SPlan> plans;
    for (size_t i = 0; i < parts.size() && i < 32; ++i) {
        const SSeedPartition& sp = parts[i];
        const SKindGeometry& g = Geometry(sp.kind);
        SPlan plan;
        plan.seed = sp;
        plan.files = counts[i];
        SStoredPartition& p = plan.stored;
        p.name = sp.name;
        p.unitSize = g.unitSize;
        p.overhead = g.overhead;
        p.alignment = g.alignment;
        p.capacityUnits = g.capacityUnits;
        p.reservedUnits = g.reservedUnits;
        p.deletedUnits = g.deletedUnits;
        p.locationsPerBank = g.locations;
        p.convertToVersion = sp.convertTo;
        uint32_t banks = g.banks;
        plan.fileBanks = FileBanks(converter, sp, banks);
        if (bulk) {
            // More banks first, as instruments have them, then longer ones;
            // the gaps between files take every other location.
            const uint32_t n = uint32_t(plan.files);
            banks = std::min<uint32_t>(32, std::max(banks, (2 * n + g.locations - 1) / g.locations));
            plan.fileBanks = FileBanks(converter, sp, banks);
            const uint32_t taking = uint32_t(plan.fileBanks.size());
            p.locationsPerBank = std::max(g.locations, 2 * ((n + taking - 1) / taking) + 2);
            const uint32_t biggest = sp.sampleType > 0 ? kBulkSampleBound : kBulkMaxSize;
            const uint64_t units = uint64_t(n) * p.UnitsFor(biggest);
            p.capacityUnits = uint32_t(
                std::max<uint64_t>(g.capacityUnits, units + units / 4 + g.deletedUnits + g.reservedUnits + 16));
        }
        for (uint32_t b = 0; b < banks; ++b) {
            SStoredBank bank;
            bank.name = banks == 1 ? "Bank"
                : b < 26           ? std::string("Bank ") + char('A' + b)
                                   : "Bank " + std::to_string(b + 1);
            p.banks.push_back(bank);
        }
        plans.push_back(plan);
    }
    for (SPlan& plan : plans) {
        for (const std::string& name : plan.seed.uses)
            for (size_t u = 0; u < plans.size(); ++u)
                if (plans[u].seed.name == name &&
                    std::find(plan.uses.begin(), plan.uses.end(), int(u)) == plan.uses.end())
                    plan.uses.push_back(int(u));
        ApplyKindReport(plan.stored, plan.seed.kind, !plan.uses.empty());
    }
    return plans;
}

SStoredDep DependencyOn(int partition, const std::string& name)
{
    SStoredDep d;
    d.status = 0;
    d.partition = partition;
    d.name = name;
    d.nameHash = int32_t(Kolm::FileSystem::StringHash(d.name));
    return d;
}

// What file f of a partition uses: a piano by name; every other file a
// sample (or another used file) by location; file 7 also a sample the
// instrument no longer has.
std::vector<SStoredDep> DependenciesOf(const SPlan& plan, const std::vector<SPlan>& plans, int f)
{
    std::vector<SStoredDep> deps;
    int samples = -1;
    for (int u : plan.uses) {
        const SPlan& used = plans[size_t(u)];
        const EPartitionKind kind = used.seed.kind;
        if (used.files == 0)
            continue;
        if (kind == KindPiano) {
            const int k = f % used.files;
            deps.push_back(DependencyOn(u, NameFor(kind, k, used.stored.fourth)));
            deps.back().depType = 0;
            continue;
        }
        if (kind == KindSample && samples < 0)
            samples = u;
        if (f % 2 != 0)
            continue;
        const int k = (f / 2) % used.files;
        SStoredDep d = DependencyOn(u, NameFor(kind, k, used.stored.fourth));
        d.depType = 1;
        const auto key = PlaceOf(used, k);
        d.bank = key.first;
        d.location = key.second;
        deps.push_back(d);
    }
    if (f == 7 && samples >= 0) {
        SStoredDep d = DependencyOn(samples, "Lost Sample");
        d.status = 1;
        deps.push_back(d);
    }
    return deps;
}

bool SeedPartitions(CStore& store, const std::vector<SSeedPartition>& parts, const SSeedOptions& options,
                    Kolm::FileStream::IConvert* converter, uint32_t contentVersion, std::string& error)
{
    SRandom rnd{0x2545F491u};
    const uint32_t baseTime = 1704067200; // 2024-01-01
    const bool bulk = options.files >= 0;
    const std::vector<SPlan> plans = PlanPartitions(parts, options, converter);
    // Coding a tone takes a while; many files share the tones of a few.
    std::map<std::pair<int, int>, std::vector<uint8_t>> tones;
    store.BeginFill();
    if (!store.SetContentVersion(contentVersion))
        return error = store.LastError(), false;
    for (size_t index = 0; index < plans.size(); ++index) {
        const SPlan& plan = plans[index];
        const SSeedPartition& sp = plan.seed;
        const SKindGeometry& g = Geometry(sp.kind);
        if (!store.AddPartition(plan.stored))
            return error = store.LastError(), false;
        for (int f = 0; f < plan.files; ++f) {
            SStoredFile meta;
            const auto key = PlaceOf(plan, f);
            meta.bank = key.first;
            meta.location = key.second;
            meta.name = NameFor(sp.kind, f, plan.stored.fourth);
            meta.type = sp.type;
            meta.version = sp.version;
            // A few old files that the instrument can convert.
            if (sp.convertTo && options.oldPrograms && f % 5 == 4)
                meta.version = sp.convertTo > 100 ? sp.convertTo - 100 : 0;
            meta.time = baseTime + uint32_t(f) * 86400u + rnd.Between(0, 86399);
            meta.category = sp.categories.empty() ? -1 : sp.categories[size_t(f) % sp.categories.size()];
            if (!HoldsSoundFile(sp.type))
                meta.category = CategoryKeepingPlace(converter, sp, meta.category, meta.bank, meta.location);
            if (plan.stored.dependency)
                meta.deps = DependenciesOf(plan, plans, f);
            const uint32_t size = bulk ? rnd.Between(kBulkMinSize, kBulkMaxSize) : rnd.Between(g.minSize, g.maxSize);
            std::vector<uint8_t> payload;
            if (sp.sampleType > 0) {
                if (bulk) {
                    std::vector<uint8_t>& tone = tones[{sp.sampleType, f % 24}];
                    if (tone.empty())
                        tone = SamplePayload(sp.sampleType, f % 24, NameFor(sp.kind, f % 24, plan.stored.fourth));
                    payload = tone;
                } else {
                    payload = SamplePayload(sp.sampleType, f, meta.name);
                }
                if (payload.empty())
                    return error = "cannot code the sample \"" + meta.name + "\"", false;
            } else {
                payload = Payload(rnd, size, meta.name);
                if (HoldsSoundFile(sp.type)) {
                    MakeSoundFile(payload, meta.version,
                                  RecordedBank(converter, sp.type, meta.category, meta.bank, meta.location),
                                  meta.location);
                } else {
                    // Content the instrument makes up says its version and
                    // links itself, as its own programs do.
                    PutLinkRecord(payload, meta.version, meta.deps);
                    if (payload.size() > size && size > payload.size() - size)
                        payload.resize(size);
                }
            }
            // What an instrument reports is what the content says.
            uint32_t carried = 0;
            if (VersionOfContent(payload.data(), payload.size(), carried))
                meta.version = carried;
            if (!store.WriteFile(int(index), meta, payload))
                return error = store.LastError(), false;
        }
    }
    if (!store.EndFill())
        return error = store.LastError(), false;
    return true;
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
        {"Program", KindProgram, Tag("vprg"), 100, {}, 200, 0, {"Piano", "Samp Lib"}},
        {"Piano", KindPiano, Tag("vpno"), 100, {}, 0, 0, {}},
        {"Samp Lib", KindSample, Tag("vsmp"), 100, {}, 0, 1, {}},
        {"Settings", KindSettings, Tag("vset"), 100, {}, 0, 0, {}},
    };
}

std::unique_ptr<P::CProductBase> ProductFor(const P::SCaps& caps)
{
    P::CProductBase* product = nullptr;
    if (P::CreateProduct(caps, &product) != P::CreateProductOk || !product)
        product = P::CreateProductForModel(caps.modelId);
    return std::unique_ptr<P::CProductBase>(product);
}

// The partitions whose files the descriptor's files use, by name.
std::vector<std::string> UsedPartitions(const P::SPartition& p)
{
    std::vector<std::string> names;
    const P::SDependencyLayout& layout = p.GetDependencyLayout();
    for (int i = 0; i < layout.sectionCount; ++i) {
        std::vector<wxString> section = layout.sections[i].partitionNames;
        if (section.empty())
            section.push_back(layout.GetSectionName(i));
        for (const wxString& name : section) {
            const std::string n(name.mb_str(wxConvUTF8));
            if (std::find(names.begin(), names.end(), n) == names.end())
                names.push_back(n);
        }
    }
    return names;
}

std::vector<SSeedPartition> PartitionsOf(const P::CProductBase* product)
{
    std::vector<SSeedPartition> parts;
    if (!product)
        return parts;
    // The product knows its partitions by name; the instrument lists them in
    // an order of its own.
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
        if (p->ConvertBelowVersion > 0) {
            sp.convertTo = uint32_t(p->ConvertBelowVersion);
            sp.version = std::max(sp.version, sp.convertTo);
        }
        if (p->fileSpecs.size() && sp.type == Kolm::FileStream::TypeSample.ToInt())
            sp.sampleType = SampleTypeOf(*p->fileSpecs[0]);
        sp.uses = UsedPartitions(*p);
        parts.push_back(sp);
    }
    std::stable_sort(parts.begin(), parts.end(), [](const SSeedPartition& a, const SSeedPartition& b) {
        return ListRank(a.kind) < ListRank(b.kind);
    });
    return parts;
}

bool SeedFrom(CStore& store, P::CProductBase* product, const SSeedOptions& options, std::string& error)
{
    std::vector<SSeedPartition> parts = PartitionsOf(product);
    if (parts.empty())
        parts = FallbackTable();
    // A new instrument holds content its product takes.
    uint32_t content = 0;
    while (product && content < 64 && !product->IsContentVersionSupported(int(content)))
        ++content;
    return SeedPartitions(store, parts, options, product ? product->GetConverter() : nullptr,
                          content < 64 ? content : 0, error);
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

std::vector<int> KnownModels()
{
    std::vector<int> models;
    for (int m = 0; m < 256; ++m)
        if (DescribeModel(m).known)
            models.push_back(m);
    return models;
}

bool SeedStore(CStore& store, const P::SCaps& caps, const SSeedOptions& options, std::string& error)
{
    return SeedFrom(store, ProductFor(caps).get(), options, error);
}

bool SeedStore(CStore& store, int model, std::string& error)
{
    std::unique_ptr<P::CProductBase> product(P::CreateProductForModel(model));
    return SeedFrom(store, product.get(), SSeedOptions(), error);
}

bool UpgradeStore(CStore& store, const P::SCaps& caps, std::string& error)
{
    std::unique_ptr<P::CProductBase> product = ProductFor(caps);
    std::vector<SSeedPartition> known = PartitionsOf(product.get());
    if (known.empty())
        known = FallbackTable();
    auto present = [&](const std::string& name) {
        for (size_t i = 0; i < store.PartitionCount(); ++i)
            if (store.GetPartition(int(i))->name == name)
                return true;
        return false;
    };
    for (size_t i = 0; i < store.PartitionCount(); ++i) {
        SStoredPartition& p = *store.GetPartition(int(i));
        if (!p.kind.empty())
            continue;
        // A partition the product does not name goes by its geometry: flash
        // keeps deleted space, large erase units hold sounds.
        EPartitionKind kind = p.clean ? (p.unitSize >= 65536 ? KindSample : KindNative) : KindUserSounds;
        bool uses = p.dependency;
        for (const SSeedPartition& sp : known)
            if (sp.name == p.name) {
                kind = sp.kind;
                uses = std::any_of(sp.uses.begin(), sp.uses.end(), present);
            }
        ApplyKindReport(p, kind, uses);
        if (!store.SavePartition(int(i)))
            return error = store.LastError(), false;
    }
    return true;
}

} // namespace Sim
