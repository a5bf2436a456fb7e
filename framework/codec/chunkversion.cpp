/*
 * Finds the id, version and body size a section carries in a given sample format. The section and
 * the format's type, plus its variant for type 3 maps and strokes, become a row number, and the
 * caller gets that row of one constant table, or null where the format has no such section.
 */
#include "framework/codec/chunkversion.h"

namespace Kolm::Codec {

namespace {

// Index addresses these rows by literal number, so inserting or reordering one shifts the answers
// for other sections. Append new rows at the end and raise kChunkVersionCount with them.
const SChunkVersion kTable[kChunkVersionCount] = {
    {kIdVMS, 8, 0},   {kIdVMS, 11, 0},  {kIdVSMP, 30, 4}, {kIdVSMP, 30, 0}, {kIdVSMP, 40, 4}, {kIdHdr, 8, -1},
    {kIdHdr, 9, -1},  {kIdHdr, 10, -1}, {kIdHdr, 11, -1}, {kIdMap, 9, -1},  {kIdMap, 10, -1}, {kIdMap, 12, -1},
    {kIdMap, 11, -1}, {kIdMap, 13, -1}, {kIdMap, 14, -1}, {kIdMap, 15, -1}, {kIdMap, 16, -1}, {kIdMap, 17, -1},
    {kIdMap, 18, -1}, {kIdMap, 19, -1}, {kIdMap, 20, -1}, {kIdMap, 21, -1}, {kIdStk, 8, -1},  {kIdStk, 9, -1},
    {kIdStk, 10, -1}, {kIdStk, 11, -1}, {kIdPar, 9, -1},  {kIdSty, 5, -1},  {kIdSty, 5, -1},  {kIdSty, 6, -1},
    {kIdSty, 7, -1},  {kIdSty, 7, -1},  {kIdSty, 8, -1},  {kIdSty, 9, -1},  {kIdSty, 10, -1}, {kIdSty, 11, -1},
    {kIdSty, 12, -1}, {kIdSty, 13, -1}, {kIdSty, 14, -1}, {kIdSty, 15, -1}, {kIdSty, 16, -1}, {kIdSty, 17, -1},
    {kIdCat, 4, -1},  {kIdCat, 5, -1},  {kIdCat, 7, -1},  {kIdCat, 6, -1},  {kIdCat, 6, -1},  {kIdMeta, 1, -1},
};

int Index(ESection section, const SampleFormat& f)
{
    const int t = f.type;
    const bool v1 = f.variant != 0;
    switch (section) {
    case ESection::Magic: {
        static const int idx[] = {-1, 0, 1, 2, 4};
        return t >= 1 && t <= 4 ? idx[t] : -1;
    }
    // Type 1 lands on row 5, version 8, and type 4 on row 8, version 11.
    case ESection::Hdr: return t >= 1 && t <= 4 ? 4 + t : -1;
    case ESection::Map:
        switch (t) {
        case 1: return 9;
        case 2: return 10;
        // Row numbers are not versions: row 11 holds map version 12, while row 14 holds version
        // 14.
        case 3: return v1 ? 14 : 11;
        case 4: return 21;
        default: return -1;
        }
    case ESection::Stk:
        switch (t) {
        case 1: return 22;
        case 2: return 23;
        case 3: return v1 ? 25 : 24;
        case 4: return 25;
        default: return -1;
        }
    case ESection::Par: return t == 1 ? 26 : -1;
    case ESection::Sty:
        switch (t) {
        case 1: return 27;
        case 2: return 28;
        case 3: return 31;
        case 4: return 41;
        default: return -1;
        }
    case ESection::Cat:
        switch (t) {
        case 1: return 42;
        case 2: return 43;
        case 3:
        case 4: return 44;
        default: return -1;
        }
    case ESection::Meta: return t == 3 || t == 4 ? 47 : -1;
    }
    return -1;
}

} // namespace

const SChunkVersion* SelectChunkVersion(ESection section, const SampleFormat& format)
{
    const int i = Index(section, format);
    // The row has static storage, so the pointer stays valid and must not be freed.
    return i < 0 ? nullptr : &kTable[i];
}

} // namespace Kolm::Codec
