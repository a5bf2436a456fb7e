#pragma once

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/filemodel/localfilecollection.h"

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

class IFeatureDialogs;

// Fills one bank of a partition, or all of its banks, with sound files from
// the computer. The window gathers and checks the files; replacing a bank's
// contents is queued here as a bank download, adding is handed back to the
// caller as an ordinary download. The feature never reports itself running:
// what it queues is followed by the protocol manager's usual reporting.
class CBank : public CFeatureBase, public IBankFeature
{
public:
    // dialogs and question are not owned and may be null (every window then
    // counts as cancelled).
    CBank(ICommandEx* command, IFeature* owner, IFeatureDialogs* dialogs, IQuestion* question);

    // 0: nothing more to do (cancelled, or the bank download was queued);
    // 1: the caller downloads GetCollection to GetDestinationBank;
    // 3: the bank download was refused and the failure reported.
    int DownloadBank(const CLocalFileCollection& files, const SLocation& target) override;
    int GetDestinationBank() override { return m_destinationBank == -2 ? -1 : m_destinationBank; }
    CLocalFileCollection& GetCollection() override { return m_collection; }

private:
    IFeatureDialogs* m_dialogs; // not owned
    IQuestion* m_question;      // not owned
    int m_destinationBank = -1; // -2: every bank
    CLocalFileCollection m_collection;
};

} // namespace Kolm::FileManager::Feature
