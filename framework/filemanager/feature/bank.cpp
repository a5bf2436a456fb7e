/*
 * Runs the bank download window and acts on its answer. DownloadBank fills a request, waits for
 * the window and keeps the chosen bank and files in members. A replacement is queued at once,
 * while an addition returns 1 and leaves the caller to fetch both through the getters.
 */
#include "framework/filemanager/feature/bank.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/bankrequest.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

CBank::CBank(ICommandEx* command, IFeature* owner, IFeatureDialogs* dialogs, IQuestion* question)
    : CFeatureBase(command, owner), m_dialogs(dialogs), m_question(question)
{}

int CBank::DownloadBank(const CLocalFileCollection& files, const SLocation& target)
{
    if (m_command == nullptr || m_dialogs == nullptr)
        return 0;
    SBankDownloadRequest request;
    CPartition* record = m_command->GetPartition(target.partition);
    const Product::CProductBase* product = Product::GetCurrentProduct();
    if (record == nullptr)
        return 0;
    const Product::SPartition* partition = product ? product->GetPartitionByName(record->GetName()) : nullptr;
    request.files = files;
    request.noun = partition ? partition->GetNoun() : wxString(wxT("file"));
    request.command = m_command;
    request.question = m_question;
    request.partition = target.partition;
    request.bank = target.bank;
    request.replacePreset = 0;
    // Lets the open window notice that the instrument is gone. The lambda captures this object, so
    // it may be called only while the object lives.
    request.abandoned = [this] { return IsDisconnected(); };

    bool accepted = false;
    {
        CLoopScope scope(*this);
        accepted = m_dialogs->ShowBankDownload(request);
    }
    // Gone while the window was open: the window ended as cancelled and
    // nothing may reach the instrument any more.
    if (IsDisconnected() || !accepted)
        return 0;

    // Stored before the replace test because the getters serve the result 1. A cancelled window
    // leaves the values of an earlier call in place.
    m_destinationBank = request.destinationBank;
    m_collection = request.toDownload;
    if (!request.replace)
        return 1;

    // The bank is passed on unconverted: -2 still stands for every bank here, whereas
    // GetDestinationBank turns it into -1.
    const int r = m_command->DownloadBankAsync(m_collection, target.partition, m_destinationBank);
    if (r == 0)
        return 0;
    m_owner->SetStatusText(this, wxString::Format(wxT("Bank download failed: %s"), m_command->ErrorText(r)));
    m_owner->ShowMessage(this, m_command->GetLastErrorText(), wxT("Bank Download Failed"));
    return 3;
}

} // namespace Kolm::FileManager::Feature
