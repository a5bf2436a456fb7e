#pragma once

#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Mirrel (model id 5).
class CMirrel : public CProductBase
{
public:
    explicit CMirrel(const SCaps& caps);

    bool HasFirmwareFeature() const override { return true; }
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;

    // Brings an archive written with the older folder names ("Samples",
    // "Programs", sample files ending in "vmi") to the current ones.
    bool MigrateBackupFolders(const wxString& folder);
};

int CreateMirrelProduct(const SCaps& caps, CProductBase** out);

} // namespace Kolm::Product
