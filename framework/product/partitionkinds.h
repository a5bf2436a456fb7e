/*
 * Declares a small hierarchy in which a kind is defined almost wholly by its constructor. Flash,
 * user and hidden bases take an id and a spec, while the versioned piano and sample kinds at the
 * ends take no arguments and fix their own file versions. Only the piano and sample branches
 * override behaviour, and those overrides just format text.
 */
#pragma once

#include "framework/product/partition.h"

namespace Kolm::Product {

// The partition kinds product classes build their partitions from. Each
// constructor sets the kind's specs, checks and flags; a given spec is cloned.

struct SPartitionFlash : public SPartition
{
    SPartitionFlash(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec);
};

struct SPartitionROMFlash : public SPartitionFlash
{
    SPartitionROMFlash(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec);
};

// A raw view of the instrument's file system: any file type.
struct SPartitionNative : public SPartition
{
    explicit SPartitionNative(const wxString& name);
};

struct SPartitionUserE2P : public SPartition
{
    SPartitionUserE2P(int32_t id, const wxString& name, const wxString& noun, const CFileSpec& spec);
};

struct SPartitionHiddenE2P : public SPartition
{
    SPartitionHiddenE2P(int32_t id, const wxString& name, const CFileSpec& spec);
};

struct SPartitionProgram : public SPartitionUserE2P
{
    explicit SPartitionProgram(const CFileSpec& spec);
};

struct SPartitionLive : public SPartitionHiddenE2P
{
    explicit SPartitionLive(const CFileSpec& spec);
};

struct SPartitionSettings : public SPartitionHiddenE2P
{
    SPartitionSettings(const wxString& name, const CFileSpec& spec);
};

struct SPartitionPedal : public SPartitionROMFlash
{
    SPartitionPedal();
};

struct SPartitionPiano : public SPartitionFlash
{
    explicit SPartitionPiano(const CFileSpec& spec);
    wxString FormatName(const wxString& name) const override;
};

struct SPartitionPianoV5 : public SPartitionPiano
{
    SPartitionPianoV5();
};

// Builds on V5 because its specs are extended, not replaced.
struct SPartitionPianoV6 : public SPartitionPianoV5
{
    SPartitionPianoV6();
};

// FormatName and FormatInfo read m_nameMode when called, so a derived kind changes both by
// assigning the field in its constructor, without overriding either.
struct SPartitionSampLib : public SPartitionFlash
{
    explicit SPartitionSampLib(const CFileSpec& spec);
    wxString FormatCategory(int category) const override;
    wxString FormatName(const wxString& name) const override;
    wxString FormatInfo(const wxString& name) const override;

protected:
    int m_nameMode = 0; // 0: older sample names (name_name_vN), 1: newer ones
};

struct SPartitionSampLibV1 : public SPartitionSampLib
{
    SPartitionSampLibV1();
};

// Differs from V1 in the spec range only: version 250 fits here (0 to 299) but not in V1 (0 to
// 199).
struct SPartitionSampLibV2 : public SPartitionSampLib
{
    SPartitionSampLibV2();
};

struct SPartitionSampLibV3 : public SPartitionSampLib
{
    SPartitionSampLibV3();
};

// Derives from V3 for its category flag and name mode; the file specs are replaced.
struct SPartitionSampLibV4 : public SPartitionSampLibV3
{
    SPartitionSampLibV4();
};

} // namespace Kolm::Product
