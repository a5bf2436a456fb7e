/*
 * Declares the Quennel product classes, the partition types that write their location text, and
 * the functions that create them. A caller passes the instrument's reported capabilities to a
 * Create function and receives a product already filled with partitions. The product is also its
 * own file converter: GetConverter returns the object itself, and Convert changes the bank of
 * piano files. The partition types differ from their bases only in how a location is shown, so
 * stored locations are the same plain numbers throughout.
 */
#pragma once

#include "framework/filestream/convert.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"

namespace Kolm::Product {

// Quennel 3 programs: two per number, 1A 1B 2A ...
struct CPartitionProgramQ3 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override;
};

// Quennel 3 HP and 4 programs: four per page, 01:1 to 01:4, 02:1 ...
struct CPartitionProgramQ3HP : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override;
};

// Adds nothing to the numbering it inherits; a change to the HP format changes the Quennel 4 as
// well.
struct CPartitionProgramQ4 : public CPartitionProgramQ3HP
{
    using CPartitionProgramQ3HP::CPartitionProgramQ3HP;
};

// Quennel 5 samples: 1 to 99, then A0 to A9, B0 ...
struct SPartitionSampLibQuennel5_V2 : public SPartitionSampLibV2
{
    wxString FormatLocation(int location) const override;
};

// Quennel 6 programs: 11 to 14, 21 to 24, ...
struct SPartitionProgramVQ6 : public SPartitionProgram
{
    using SPartitionProgram::SPartitionProgram;
    wxString FormatLocation(int location) const override;
};

// Vesk Quennel 3 (model id 7): the OS decides which variant serves.
class CQuennel3Base : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    int ApplyVariant(int variant) override;
    // The converter is the product itself, so it must not be deleted separately or used after the
    // product is gone.
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    // Returns 0 when the file was handled and 1 when not; in the second case newBank and
    // newLocation are not written.
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
    bool HasFirmwareFeature() const override { return true; }

protected:
    // Protected, so that an instance is always one of the derived classes, which complete the
    // setup with OS range and piano versions.
    explicit CQuennel3Base(const SCaps& caps);
};

// Takes piano files of versions 400 to 599 and is the first choice of CreateQuennel3Product.
class CQuennel3 : public CQuennel3Base
{
public:
    explicit CQuennel3(const SCaps& caps);
};

// Used when the OS is below the minimum of CQuennel3; takes piano versions 400 to 499 only.
class CQuennel3_PreVPNOv5 : public CQuennel3Base
{
public:
    explicit CQuennel3_PreVPNOv5(const SCaps& caps);
};

// Vesk Quennel 3 HP (model id 11).
class CQuennel3HP : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CQuennel3HP(const SCaps& caps);
    int ApplyVariant(int variant) override;
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
    bool HasFirmwareFeature() const override { return true; }
};

// Vesk Quennel 4 (model id 35), keyboard variants 1 to 3.
class CQuennel4 : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CQuennel4(const SCaps& caps);
    int ApplyVariant(int variant) override;
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
    bool HasFirmwareFeature() const override { return true; }
};

// Vesk Quennel 5 (model id 39).
class CQuennel5 : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CQuennel5(const SCaps& caps);
    bool HasUniqueFileNames() const override { return true; }
    bool HasFirmwareFeature() const override { return true; }
    int ApplyVariant(int variant) override;
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    // Version 0 is accepted here but not by the Quennel 6.
    bool IsContentVersionSupported(int version) const override { return version == 0 || version == 1; }
    // Moves the old set-list bank folders to their current names.
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;
    // Returns a shared object that the caller does not own.
    SBundleOptions* GetBundleOptions() override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// Vesk Quennel 6 (model id 41).
class CQuennel6 : public CSampLibProduct
{
public:
    explicit CQuennel6(const SCaps& caps);
    // Depends on the reported OS version and build, while the other Quennel classes always answer
    // true.
    bool HasFirmwareFeature() const override;
    int ApplyVariant(int variant) override;
    bool IsContentVersionSupported(int version) const override { return version == 1; }
    SBundleOptions* GetBundleOptions() override;
    // GetConverter comes from CSampLibProduct, but the conversion itself has to be supplied here.
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// The caller owns the product placed in out. A result other than 0 means there is none and out is
// null.
int CreateQuennel3Product(const SCaps& caps, CProductBase** out);
bool GetQuennel3OSRange(int modelId, int* minimum, int* maximum);
int CreateQuennel3HPProduct(const SCaps& caps, CProductBase** out);
int CreateQuennel4Product(const SCaps& caps, CProductBase** out);
int CreateQuennel5Product(const SCaps& caps, CProductBase** out);
int CreateQuennel6Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
