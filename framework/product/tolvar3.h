#pragma once

#include "framework/filemodel/postinfohook.h"
#include "framework/product/productshared.h"

namespace Kolm::Product {

// Vesk Tolvar 3 (model id 38). Content version 5 regrouped the programs from
// banks of 50 into banks of 25; backups convert in either direction.
class CTolvar3 : public CSampLibProduct, public Kolm::FileManager::IPostInfoHook
{
public:
    explicit CTolvar3(const SCaps& caps);

    bool CanConvertContentVersion(int version) const override;
    bool HasFirmwareFeature() const override;
    int ApplyVariant(int variant) override;
    bool IsContentVersionSupported(int version) const override { return version >= 3 && version <= 5; }
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;
    // Keyboards of variants 3 to 5 label two piano banks "Clav" and "Misc".
    void OrderPartitions(Kolm::FileManager::ICommandEx& command) override;
    SBundleOptions* GetBundleOptions() override;

    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;
    void OnPartitionInfo(Kolm::Protocol::FileTransfer::SPartInfo& info) override;

    // Regroups the backup's "Program" folder for the target content version
    // (4: banks of 50, 5: banks of 25). 0 done, 2 failed with the reason in
    // the last message; a failure puts the original folder back.
    int Backup_ConvertProgramBanks(const wxString& folder, int targetVersion);

private:
    bool m_bankLabels; // keyboard variant 3, 4 or 5
};

int CreateTolvar3Product(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
