#pragma once

#include "framework/filestream/convert.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"
#include "framework/product/productshared.h"

namespace Kolm::Product {

// Dorrin 2 programs: five per page, 01:1 to 01:5, 02:1 ...
struct CPartitionProgramVD2 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override;
};

// Dorrin 3 programs: 01 to 05, 11 to 15, ... (the page counts from 0).
struct CPartitionProgramVD3 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override;
};

// Dorrin 4 and 5 programs: 11 to 15, 21 to 25, ...
struct SPartitionProgramVD4 : public SPartitionProgram
{
    using SPartitionProgram::SPartitionProgram;
    wxString FormatLocation(int location) const override;
};

struct SPartitionProgramVD5 : public SPartitionProgramVD4
{
    using SPartitionProgramVD4::SPartitionProgramVD4;
};

// The Dorrin digital pianos; each converter moves piano files to the bank of
// the kind recorded in them.
class CDorrinPianoBase : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    Kolm::FileStream::IConvert* GetConverter() override { return this; }

protected:
    using CProductBase::CProductBase;
};

// Vesk Dorrin (model id 32).
class CDorrin : public CDorrinPianoBase
{
public:
    explicit CDorrin(const SCaps& caps);
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// Vesk Dorrin 2 (model id 34).
class CDorrin2 : public CDorrinPianoBase
{
public:
    explicit CDorrin2(const SCaps& caps);
    bool HasFirmwareFeature() const override { return true; }
    int ApplyVariant(int variant) override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// Vesk Dorrin 3 (model id 40).
class CDorrin3 : public CDorrinPianoBase
{
public:
    explicit CDorrin3(const SCaps& caps);
    bool HasFirmwareFeature() const override { return true; }
    bool IsContentVersionSupported(int version) const override { return version == 0 || version == 1; }
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// Vesk Dorrin 4 (model id 42).
class CDorrin4 : public CSampLibProduct
{
public:
    explicit CDorrin4(const SCaps& caps);
    bool HasFirmwareFeature() const override;
    int ApplyVariant(int variant) override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

// Vesk Dorrin 5 (model id 45). Samples go to the bank of their synth category.
class CDorrin5 : public CSampLibProduct
{
public:
    explicit CDorrin5(const SCaps& caps);
    bool HasFirmwareFeature() const override { return true; }
    int ApplyVariant(int variant) override;
    // Refuses a backup whose sample folders belong to the older bank layout.
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
};

int CreateDorrinProduct(const SCaps& caps, CProductBase** out);
int CreateDorrin2Product(const SCaps& caps, CProductBase** out);
int CreateDorrin3Product(const SCaps& caps, CProductBase** out);
int CreateDorrin4Product(const SCaps& caps, CProductBase** out);
int CreateDorrin5Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
