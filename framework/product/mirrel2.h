#pragma once

#include "framework/product/productshared.h"

namespace Kolm::Product {

// Vesk Mirrel 2 (model id 44). The OS and build fix the sample-bank layout
// (mode 0: banks free, a "Transient" partition; 1 and 2: samples grouped in
// banks by synth category) for the whole connection.
class CMirrel2 : public CSampLibProduct
{
public:
    explicit CMirrel2(const SCaps& caps);

    bool HasFirmwareFeature() const override { return true; }
    // Refuses a backup made with another sample-bank layout.
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;

    static int SampleBankMode(const SCaps& caps);

private:
    int m_mode;
};

int CreateMirrel2Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
