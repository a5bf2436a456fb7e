/*
 * Reads and writes the map section: levels, tunes, zones and layers. Read picks a layout by format
 * type: ReadOld for types 1 and 2, a flat list of layers whose top keys go to the registry, and
 * ReadNew for types 3 and 4, where each zone is followed by its own layers. Both fill m_data.map
 * directly, so a failed read can leave it partly filled. Write takes the chunk version from the
 * target format, not from the file once read. It does not test the limits itself, so a caller must
 * ask Fits and LayersFit first.
 */
#include "framework/codec/sectionmap.h"

#include <algorithm>

#include "framework/codec/conversions.h"

namespace Kolm::Codec::VM1 {

namespace {

// Levels are stored as unsigned 24-bit gains and held in the model as decibels.
double ReadLevel(ROroStream& s)
{
    return Gain24ToDb(static_cast<int32_t>(s.GetU24()));
}
// Unlike levels, tunes are read with their sign, since a tune can lie below zero.
int32_t ReadTune(ROroStream& s)
{
    return Semitone88ToCents(s.GetI24());
}
void WriteLevel(ROroStream& s, double db)
{
    s.PutU24(static_cast<uint32_t>(DbToGain24(db)));
}
// The cast keeps the two's complement bits, so the low 24 bits of a small negative tune, such as
// 0xFFFFFF for -1, come back through the signed read in ReadTune.
void WriteTune(ROroStream& s, int32_t cents)
{
    s.PutU24(static_cast<uint32_t>(CentsToSemitone88(cents)));
}

// The layers a zone is written with: its own count, within those left.
size_t ZoneLayers(const SSmpZone& zone, size_t left)
{
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // With 6 layers and zones that count 3 and 5, the calls give 3 and 3, so the caller's running
    // index cannot pass the end and "size - next" cannot wrap.
    return std::min(static_cast<size_t>(std::max(zone.layerCount, 0)), left);
}

} // namespace

bool CSectionMap::Fits(const SampleFormat& format, const SSmpMap& map)
{
    // The other types store no zone table, so the number of zones does not limit them.
    return (format.type != 3 && format.type != 4) || map.zones.size() <= kMaxZones;
}

bool CSectionMap::LayersFit(const SampleFormat& format, const SSmpMap& map)
{
    if (format.type != 3 && format.type != 4)
        return true;
    // The layers each zone is written with, as the writer hands them out.
    size_t next = 0;
    for (const SSmpZone& zone : map.zones) {
        // This must hand out layers just as WriteNew does, or the answer would not match what is
        // written. Layers left over after the last zone are not counted, because WriteNew does not
        // write them either.
        const size_t count = ZoneLayers(zone, map.layers.size() - next);
        if (count > kMaxZoneLayers)
            return false;
        next += count;
    }
    return true;
}

int CSectionMap::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    SectionReader reader(stream, format.type);
    int r;
    switch (format.type) {
    case 1:
        // A section that is not found has two causes: the data ends too early, which is a size
        // error, or the section is simply absent.
        if (!reader.Find(kIdMap))
            return reader.IsCut() ? kSectionWrongSize : kSectionMissing;
        if (reader.Header().version != 8 && reader.Header().version != 9)
            return kSectionWrongVersion;
        r = ReadOld(format, reader);
        break;
    case 2:
        r = AcceptSection(reader, SelectChunkVersion(ESection::Map, format));
        if (r == kSectionOk)
            r = ReadOld(format, reader);
        break;
    case 3:
    case 4:
        if (!reader.Find(kIdMap))
            return reader.IsCut() ? kSectionWrongSize : kSectionMissing;
        // The range is accepted as a whole here, and ReadNew then branches on the version at 13,
        // 14 and 21.
        if (reader.Header().version < 12 || reader.Header().version > 21)
            return kSectionWrongVersion;
        r = ReadNew(reader.Header().version, reader);
        break;
    default: return kSectionTypeNotHandled;
    }
    // Padding is skipped only after success; on an error the stream stays where reading stopped.
    if (r == kSectionOk)
        SkipPadding(stream, params);
    return r;
}

// Reads the global pair, the per-key pairs and then one flat list of layers. No zones are built
// here: the top key, and for type 2 the mode, reach the model only through the registry.
int CSectionMap::ReadOld(const SampleFormat& format, SectionReader& reader)
{
    ROroStream& s = reader.Stream();
    SSmpMap& m = m_data.map;
    m.globalLevel = ReadLevel(s);
    m.globalTune = ReadTune(s);
    // These nine bytes are dropped, and WriteOld puts zeros in their place. They must still be
    // consumed, or every later field would shift.
    for (int i = 0; i < 9; ++i)
        s.GetU8();
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        m.keyLevel[k] = ReadLevel(s);
        m.keyTune[k] = ReadTune(s);
    }
    const uint64_t count = s.GetU24();
    // Bytes per layer: 3 for the id, 3 level, 3 tune, 1 top key and 2 split make 12; type 2 adds a
    // mode byte and two unused bytes for 15. Change this together with the loop below, since the
    // size check relies on it.
    const uint64_t entry = format.type == 1 ? 12 : 15;
    // A count that cannot fit in what is left of the section is damage.
    if (count * entry > reader.Remaining())
        return kSectionWrongSize;
    for (uint64_t i = 0; i < count; ++i) {
        SSmpLayer layer;
        layer.strokeId = static_cast<int32_t>(s.GetU24());
        layer.level = ReadLevel(s);
        layer.tune = ReadTune(s);
        // The top key sits between tune and split in the file, so it is read here although
        // SSmpLayer does not take it. Without a registry it is dropped.
        const int32_t top = static_cast<int32_t>(s.GetU8());
        layer.split = static_cast<int32_t>(s.GetU16());
        if (format.type == 2) {
            const int32_t mode = static_cast<int32_t>(s.GetU8());
            s.GetU16();
            if (m_registry != nullptr)
                m_registry->AddType2(layer.strokeId, top, mode);
        } else if (m_registry != nullptr) {
            m_registry->AddType1(layer.strokeId, top);
        }
        m.AddLayer(layer);
    }
    return kSectionOk;
}

// Reads the zoned layout, whose fields grow with the version: 13 adds bottom key and value, 14
// adds the zone flag and layer ranges, 21 adds the extra key and global values. Layer level and
// tune are not part of this layout and keep their initial values.
int CSectionMap::ReadNew(int v, SectionReader& reader)
{
    ROroStream& s = reader.Stream();
    SSmpMap& m = m_data.map;
    m.globalLevel = ReadLevel(s);
    m.globalTune = ReadTune(s);
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        m.keyLevel[k] = ReadLevel(s);
        m.keyTune[k] = ReadTune(s);
        if (v >= 21) {
            m.keyA[k] = static_cast<int32_t>(s.GetU8());
            m.keyB[k] = static_cast<int32_t>(s.GetU8());
            m.keyC[k] = static_cast<int32_t>(s.GetU8());
            m.keyD[k] = static_cast<int32_t>(s.GetU8());
        }
    }
    // The widths are mixed, one or two bytes, so this order must stay in step with the block in
    // WriteNew.
    if (v >= 21) {
        m.GlobalValue(1) = static_cast<int32_t>(s.GetU8());
        m.GlobalValue(2) = static_cast<int32_t>(s.GetU8());
        m.GlobalValue(3) = static_cast<int32_t>(s.GetU16());
        m.GlobalValue(4) = static_cast<int32_t>(s.GetU16());
        m.GlobalValue(5) = static_cast<int32_t>(s.GetU8());
        m.GlobalValue(6) = static_cast<int32_t>(s.GetU16());
        m.GlobalValue(7) = static_cast<int32_t>(s.GetU8());
        m.GlobalValue(8) = static_cast<int32_t>(s.GetU16());
        m.GlobalValue(9) = static_cast<int32_t>(s.GetU8());
        for (int n = 10; n <= 13; ++n)
            m.GlobalValue(n) = static_cast<int32_t>(s.GetU8());
        for (double& level : m.globalLevels)
            level = ReadLevel(s);
        m.GlobalValue(14) = static_cast<int32_t>(s.GetU8());
        m.globalFlag = s.GetU8() != 0;
    }
    const uint64_t zoneCount = s.GetU8();
    // Zone header bytes with the two-byte layer count: root, top, mode and count make 5; bottom
    // key and value make 7; the flag makes 8.
    const uint64_t zoneSize = v >= 14 ? 8 : (v >= 13 ? 7 : 5);
    // Four bytes of id and two of split, plus two range bytes from version 14.
    const uint64_t layerSize = v >= 14 ? 8 : 6;
    // This covers the zone headers only. The layer counts are not known yet, so each is tested
    // when its zone is read.
    if (zoneCount * zoneSize > reader.Remaining())
        return kSectionWrongSize;
    for (uint64_t z = 0; z < zoneCount; ++z) {
        SSmpZone zone(static_cast<int32_t>(s.GetU8()));
        zone.topKey = static_cast<int32_t>(s.GetU8());
        if (v >= 13)
            zone.bottomKey = static_cast<int32_t>(s.GetU8());
        zone.mode = static_cast<int32_t>(s.GetU8());
        if (v >= 13)
            zone.value = static_cast<int32_t>(s.GetU8());
        if (v >= 14)
            zone.flag = s.GetU8() != 0;
        const uint64_t layers = s.GetU16();
        if (layers * layerSize > reader.Remaining())
            return kSectionWrongSize;
        // The zone goes in before its layers, since the order of these calls is what ties the
        // layers to it.
        m.AddZone(zone);
        for (uint64_t i = 0; i < layers; ++i) {
            SSmpLayer layer;
            layer.strokeId = static_cast<int32_t>(s.GetU32());
            layer.split = static_cast<int32_t>(s.GetU16());
            if (v >= 14) {
                layer.rangeLow = static_cast<int32_t>(s.GetU8());
                layer.rangeHigh = static_cast<int32_t>(s.GetU8());
            }
            m.AddLayer(layer);
        }
    }
    // This tail is optional. More than 4 bytes must remain, enough for the 32-bit flag and the
    // value byte behind it; otherwise value 15 stays as it was.
    if (v >= 21 && reader.Remaining() > 4) {
        if (s.GetU32() != 0)
            m.GlobalValue(15) = static_cast<int32_t>(s.GetU8());
    }
    if (v == 12) {
        // Version 12 stores no bottom keys: zones follow each other downwards.
        std::stable_sort(m.zones.begin(), m.zones.end(), [](const SSmpZone& a, const SSmpZone& b) {
            return static_cast<uint32_t>(a.rootKey) > static_cast<uint32_t>(b.rootKey);
        });
        // Top keys 96, 72 and 48 give bottom keys 73 and 49, and the last zone keeps the bottom
        // key it was built with. Testing i + 1 instead of size - 1 keeps an empty list from
        // wrapping.
        for (size_t i = 0; i + 1 < m.zones.size(); ++i)
            m.zones[i].bottomKey = m.zones[i + 1].topKey + 1;
    }
    return kSectionOk;
}

void CSectionMap::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    const SChunkVersion* rec = SelectChunkVersion(ESection::Map, format);
    SectionWriter writer(stream, params, format, rec);
    if (!writer.Begin())
        return;
    if (format.type == 1 || format.type == 2)
        WriteOld(format, stream);
    else
        WriteNew(rec->version, stream);
    writer.End();
}

void CSectionMap::WriteOld(const SampleFormat& format, ROroStream& s)
{
    const SSmpMap& m = m_data.map;
    WriteLevel(s, m.globalLevel);
    WriteTune(s, m.globalTune);
    s.PutZeros(9);
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        WriteLevel(s, m.keyLevel[k]);
        WriteTune(s, m.keyTune[k]);
    }
    s.PutU24(static_cast<uint32_t>(m.layers.size()));
    for (size_t i = 0; i < m.layers.size(); ++i) {
        const SSmpLayer& layer = m.layers[i];
        // The old layout has no zone table, so each layer carries a copy of its zone's top key,
        // and for type 2 its mode. The zone's root and bottom keys are not stored.
        const SSmpZone zone = m.ZoneOfLayer(i);
        s.PutU24(static_cast<uint32_t>(layer.strokeId));
        WriteLevel(s, layer.level);
        WriteTune(s, layer.tune);
        s.PutU8(static_cast<uint32_t>(zone.topKey));
        s.PutU16(static_cast<uint32_t>(layer.split));
        if (format.type == 2) {
            s.PutU8(static_cast<uint32_t>(zone.mode));
            s.PutU16(0);
        }
    }
}

void CSectionMap::WriteNew(int v, ROroStream& s)
{
    const SSmpMap& m = m_data.map;
    auto u = [](int32_t x) { return static_cast<uint32_t>(x); };
    WriteLevel(s, m.globalLevel);
    WriteTune(s, m.globalTune);
    for (size_t k = 0; k < SSmpMap::kKeys; ++k) {
        WriteLevel(s, m.keyLevel[k]);
        WriteTune(s, m.keyTune[k]);
        if (v >= 21) {
            s.PutU8(u(m.keyA[k]));
            s.PutU8(u(m.keyB[k]));
            s.PutU8(u(m.keyC[k]));
            s.PutU8(u(m.keyD[k]));
        }
    }
    if (v >= 21) {
        // The same field order as the reader takes, so a file read and
        // written again keeps this block unchanged.
        s.PutU8(u(m.GlobalValue(1)));
        s.PutU8(u(m.GlobalValue(2)));
        s.PutU16(u(m.GlobalValue(3)));
        s.PutU16(u(m.GlobalValue(4)));
        s.PutU8(u(m.GlobalValue(5)));
        s.PutU16(u(m.GlobalValue(6)));
        s.PutU8(u(m.GlobalValue(7)));
        s.PutU16(u(m.GlobalValue(8)));
        s.PutU8(u(m.GlobalValue(9)));
        for (int n = 10; n <= 13; ++n)
            s.PutU8(u(m.GlobalValue(n)));
        for (double level : m.globalLevels)
            WriteLevel(s, level);
        s.PutU8(u(m.GlobalValue(14)));
        s.PutU8(m.globalFlag ? 1 : 0);
    }
    s.PutU8(u(static_cast<int32_t>(m.zones.size())));
    // Runs on across zones: the layers lie in one list in zone order, and the inner loop advances
    // this index.
    size_t next = 0;
    for (const SSmpZone& zone : m.zones) {
        s.PutU8(u(zone.rootKey));
        s.PutU8(u(zone.topKey));
        if (v >= 13)
            s.PutU8(u(zone.bottomKey));
        s.PutU8(u(zone.mode));
        if (v >= 14)
            s.PutU8(u(zone.value));
        if (v >= 14)
            s.PutU8(zone.flag ? 1 : 0);
        // The count stored is the number of layers really written, not zone.layerCount, so a count
        // that is negative or too large cannot put the reader out of step.
        const size_t count = ZoneLayers(zone, m.layers.size() - next);
        s.PutU16(static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i, ++next) {
            const SSmpLayer& layer = m.layers[next];
            s.PutU32(u(layer.strokeId));
            s.PutU16(u(layer.split));
            if (v >= 14) {
                s.PutU8(u(layer.rangeLow));
                s.PutU8(u(layer.rangeHigh));
            }
        }
    }
    // The nonzero flag tells ReadNew that value 15 follows; the five bytes together satisfy its
    // test for more than 4 remaining.
    if (v >= 21) {
        s.PutU32(1);
        s.PutU8(u(m.GlobalValue(15)));
    }
}

} // namespace Kolm::Codec::VM1
