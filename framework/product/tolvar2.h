#pragma once

#include "framework/filestream/convert.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// Tolvar 2 pianos: one character per location, 1 to 9, then A, B, ...
struct CPartitionPnoV5 : public SPartitionPianoV5
{
    wxString FormatLocation(int location) const override;
};

struct CPartitionPnoV6 : public SPartitionPianoV6
{
    wxString FormatLocation(int location) const override;
};

// Tolvar 2 programs: five per page, 01:1 to 01:5, 02:1 ...
struct CPartitionProgramVT2 : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    wxString FormatLocation(int location) const override;
};

// Vesk Tolvar 2 (model id 33). Content version 1 moved the Wurlitzer pianos
// from the second to the first electric-piano bank.
class CTolvar2 : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CTolvar2(const SCaps& caps);

    bool HasFirmwareFeature() const override { return true; }
    int ApplyVariant(int variant) override;
    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    bool IsContentVersionSupported(int version) const override;
    int SetContentVersion(int version) override;
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;

    // Version 0 to 1: the Wurlitzers of the "EPiano2" piano folder get bank 2
    // and a free location of the EPiano1 bank. False with the reason in the
    // last message.
    bool ConvertBackupArchive(const wxString& folder);

private:
    int m_wurlitzerBank = 2;
};

int CreateTolvar2Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
