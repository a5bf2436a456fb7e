// The main window as the instrument link's partner: its reports, the
// progress display and the program-conversion offers.

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/toolbar.h>

#include "framework/application/layout.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "src/dialog/dialogupload.h"
#include "src/frmmain.h"
#include "src/menucontroller.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "src/progresstext.h"

using Kolm::Layout::FindMenuItem;
using Kolm::Layout::FindTool;
using Kolm::FileManager::View::SPartitionNotice;
using Kolm::FileManager::View::SPartitionViewInfo;

CFrmMain::CPartitionCtrl* CFrmMain::CurrentPage() const
{
    if (!m_notebook || m_notebook->GetPageCount() == 0 || m_notebook->GetSelection() < 0)
        return nullptr;
    return dynamic_cast<CPartitionCtrl*>(m_notebook->GetCurrentPage());
}

void CFrmMain::PageChanged()
{
    if (!m_initialised || !m_menus)
        return;
    CPartitionCtrl* page = CurrentPage();
    m_menus->SetCurrentPage(page);
    m_menus->UpdateForPage(m_menus->IsReady());
    if (page) {
        page->FocusActiveList();
        SelectionChanged(page);
    }
}

void CFrmMain::ShowBoxLater(const wxString& text, const wxString& caption, long style)
{
    // Never inside the report: a modal loop there would let the instrument
    // link run nested work, or go, under its own feet.
    CallAfter([this, text, caption, style] { wxMessageBox(text, caption, style, this); });
}

void CFrmMain::OnPartitionListReady()
{
    m_inspector->SetCommandEx(m_command);
    // A build of pages for an earlier list is over: its pages go.
    StopBuildingPages();
    Freeze();
    m_buildingPages = true;
    m_fileTransferVersion = m_manager ? m_manager->GetFileTransferVersion() : 0;
    m_previousPage = m_notebook->GetPageCount() ? m_notebook->GetSelection() : -1;
    // Pages point at the partition records that are about to be replaced.
    m_menus->SetCurrentPage(nullptr);
    m_inspector->ShowSelection({});
    m_notebook->DeleteAllPages();

    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    m_menus->SetExportAllowed(m_fileTransferVersion >= 6);
    m_menus->SetBundlesAllowed(m_fileTransferVersion >= 6);
    m_menus->SetDependencyPartitions(product && product->HasPianoOrSampLibPartition());

    m_anyUses = false;
    m_pagesToBuild.clear();
    for (int i = 0; m_command && product && i < m_command->GetPartitionCount(); ++i) {
        Kolm::FileManager::CPartition* record = m_command->GetPartition(i);
        const Kolm::Product::SPartition* descriptor = product->GetPartitionByIndex(static_cast<unsigned>(i));
        if (!record)
            continue;
        // Links exist where files use others or are used by them.
        m_anyUses = m_anyUses || descriptor->dependencySpecs.size() > 0 || descriptor->UsedAsDependency;
        if (record->GetFlag(0) && !m_options.all)
            continue;
        m_pagesToBuild.push_back(i);
    }
    // One page a turn of the loop, so that the window answers meanwhile; the
    // listing waits for the pages that hear it.
    if (m_manager)
        m_manager->HoldListing();
    BuildNextPage();
}

void CFrmMain::BuildNextPage()
{
    if (!m_buildingPages)
        return;
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    if (!m_pagesToBuild.empty() && m_command && product) {
        const int i = m_pagesToBuild.front();
        m_pagesToBuild.erase(m_pagesToBuild.begin());
        Kolm::FileManager::CPartition* record = m_command->GetPartition(i);
        const Kolm::Product::SPartition* descriptor = product->GetPartitionByIndex(static_cast<unsigned>(i));
        if (record && descriptor) {
            const bool split = FindMenuItem(GetMenuBar(), "ID_MENUITEM_SPLIT_PANE")->IsChecked();
            const bool arrows = FindMenuItem(GetMenuBar(), "ID_MENUITEM_LOADONARROWKEYS")->IsChecked();
            CPartitionCtrl* page =
                new CPartitionCtrl(true, m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
            page->SetCommand(m_command, i);
            page->SetCommandEx(m_command);
            page->SetProgress(this);
            page->SetQuestion(m_ask);
            UpdatePageOptions(page);
            if (page->GetPartitionViewInfo().multiLocation)
                m_manager->SetStreamCheckPartition(i);
            m_manager->SetPartitionBankLock(i, descriptor->AnyBank);
            page->SetAutoSelect(m_fileTransferVersion >= 4 && arrows);
            if (descriptor->BankRemap)
                page->SetLocationSortOrder(descriptor->BankRemapTable, 6);
            page->ShowSecondList(split && descriptor->DualView);
            page->SetOrganizeMode(false);
            m_notebook->AddPage(page, record->GetName(), false);
            if (descriptor->Hidden && !m_options.all)
                m_notebook->ShowPage(page, false);
        }
        if (!m_pagesToBuild.empty()) {
            m_pageTimer.StartOnce(1);
            return;
        }
    }
    m_pagesToBuild.clear();
    m_buildingPages = false;

    const int shown = static_cast<int>(m_notebook->GetPageCount());
    if (m_previousPage > 0 && m_previousPage < shown) {
        m_notebook->SetSelection(m_previousPage);
    } else {
        for (int i = 0; i < shown; ++i) {
            if (m_notebook->GetPageText(i) == "Program") {
                m_notebook->SetSelection(i);
                break;
            }
        }
    }
    if (!m_anyUses)
        SetInspectorShown(false);
    PageChanged();
    Thaw();
    // The file lists are read next; a large instrument takes a while.
    m_browsable = 0;
    m_listingTimer.Start(kListingIntervalMs);
    if (m_manager)
        m_manager->ResumeListing();
}

void CFrmMain::StopBuildingPages()
{
    if (!m_buildingPages)
        return;
    m_pageTimer.Stop();
    m_pagesToBuild.clear();
    m_buildingPages = false;
    Thaw();
}

void CFrmMain::ShowListingProgress()
{
    const Kolm::FileManager::SListingProgress progress =
        m_manager ? m_manager->GetListingProgress() : Kolm::FileManager::SListingProgress();
    if (!progress.running) {
        // Between the batch's entries, or the listing is over.
        if (m_listingShown)
            EndListingProgress();
        return;
    }
    std::vector<wxWindow*> pages;
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i)
        pages.push_back(m_notebook->GetPage(i));
    for (const auto& hidden : m_notebook->GetHiddenPages())
        pages.push_back(hidden.first);
    for (wxWindow* window : pages) {
        auto* page = dynamic_cast<CPartitionCtrl*>(window);
        const int index = page ? page->GetPartitionIndex() : -1;
        const uint32_t bit = index >= 0 && index < 32 ? 1u << index : 0;
        if ((progress.listed & bit) && !(m_browsable & bit)) {
            m_browsable |= bit;
            page->AllowBrowsing();
        }
    }
    if (progress.fileCount == 0)
        return;
    m_listingShown = true;
    m_listingText = ListingProgressText(progress.filesRead, progress.fileCount);
    SetStatusText(m_listingText, 0);
    m_gauge->SetValue(GaugeValue(m_gauge->GetRange(), 100.0 * double(progress.filesRead) / double(progress.fileCount)));
}

void CFrmMain::EndListingProgress()
{
    m_listingTimer.Stop();
    // A failure's text that took the place of the count stays.
    if (m_listingShown && GetStatusBar() && GetStatusBar()->GetStatusText(0) == m_listingText)
        SetStatusText(wxString(), 0);
    m_listingShown = false;
    m_listingText.clear();
}

void CFrmMain::OnSyncFinished(int result)
{
    EndListingProgress();
    if (result == 0)
        SetStatusText(wxString(), 0);
    m_menus->SetConnected(true);
}

void CFrmMain::OnDisconnected()
{
    StopBuildingPages();
    EndListingProgress();
    SetStatusText(wxString(), 0);
    SetStatusText(wxString(), 1); // no time is left of a run that went
    SetStatusText(wxString(), 2);
    m_menus->SetConnected(false);
    if (m_options.multiple)
        FindMenuItem(GetMenuBar(), "ID_MENUITEM_SELECT_DEVICE")->Enable(true);
    wxMenuItem* organize = FindMenuItem(GetMenuBar(), "ID_MENUITEM_SHOW_EMPTY");
    if (organize->IsChecked()) {
        organize->Check(false);
        m_toolBar->ToggleTool(FindTool(m_toolBar, "ID_TOOL_SHOW_EMPTY")->GetId(), false);
        for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
            if (CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i)))
                page->SetOrganizeMode(false);
        }
    }
    m_pendingConversions.clear();
    std::fill(std::begin(m_offered), std::end(m_offered), false);
    m_restricted = false;
    m_inspector->ShowSelection({});
    // The upload dialog works on a record of the instrument that went.
    if (m_uploadDialog)
        m_uploadDialog->CancelForDisconnect();
    // The operation that ran is over: the system may sleep, the progress
    // ends and closing is no longer refused.
    KeepSystemAwake(true);
    ForgetCancelRequest();
    m_gauge->SetValue(0);
    m_closeRefusals = 0;
}

void CFrmMain::ShowProtocolError(const wxString& text)
{
    ShowBoxLater(text, "Protocol Not Supported", wxOK | wxICON_WARNING);
}

void CFrmMain::OnIdle(int)
{
    ForgetCancelRequest();
    KeepSystemAwake(true);
    m_closeRefusals = 0;
    CPartitionCtrl* page = CurrentPage();
    if (page)
        page->FocusActiveList();
    if (m_refreshPending && page)
        PageChanged();
    m_refreshPending = false;
    m_menus->SetConnected(true);
    const bool anyOffered = std::find(std::begin(m_offered), std::end(m_offered), true) != std::end(m_offered);
    if (anyOffered) {
        UpdateViews(false);
        m_menus->SetConnected(true);
    } else if (m_restricted) {
        m_restricted = false;
        UpdateViews(true);
        m_menus->SetConnected(true);
    }
    m_restricted = anyOffered;
}

void CFrmMain::OnBusy()
{
    // A press that came too late for the operation before is not this one's.
    ForgetCancelRequest();
    KeepSystemAwake(false);
    m_menus->SetConnected(false);
    SetStatusText(wxString(), 2);
}

void CFrmMain::SetStatusText(const wxString& text, int field)
{
    wxFrame::SetStatusText(text, field);
}

void CFrmMain::SetStatusText(const wxString& text)
{
    wxFrame::SetStatusText(text, 0);
}

void CFrmMain::OnInstrumentEvent(int) {}

void CFrmMain::ShowMessage(const wxString& text, const wxString& caption)
{
    if (text.empty() || caption.empty())
        return;
    ShowBoxLater(text, caption, wxOK | wxICON_ERROR | wxCENTRE);
}

void CFrmMain::OfferProgramConversion(int partition, int state, const wxString& text)
{
    if (partition < 0 || partition >= 32)
        return;
    CPartitionCtrl* page = nullptr;
    for (size_t i = 0; i < m_notebook->GetPageCount() && !page; ++i) {
        CPartitionCtrl* p = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i));
        if (p && p->GetPartitionIndex() == partition)
            page = p;
    }
    for (const auto& hidden : m_notebook->GetHiddenPages()) {
        if (page)
            break;
        CPartitionCtrl* p = dynamic_cast<CPartitionCtrl*>(hidden.first);
        if (p && p->GetPartitionIndex() == partition)
            page = p;
    }
    if (!page)
        return;
    m_offered[partition] = state == 2;
    if (state == 2 &&
        std::find(m_pendingConversions.begin(), m_pendingConversions.end(), partition) == m_pendingConversions.end())
        m_pendingConversions.push_back(partition);

    SPartitionNotice notice;
    notice.kind = state == 0 ? 0 : (state == 2 ? 1 : 2);
    notice.text = text;
    notice.refreshLists = state != 2;
    notice.showButton1 = notice.showButton2 = state == 2;
    if (state == 2) {
        notice.button1Label = "Convert";
        notice.button2Label = "Tell me more";
    }
    page->SetNotice(notice);
    if (state != 0) {
        m_notebook->ShowPage(page, true);
        PageChanged();
    }
}

void CFrmMain::UpdateViews(bool full)
{
    bool allowed = false;
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i));
        if (!page)
            continue;
        if (full) {
            UpdatePageOptions(page);
        } else {
            SPartitionViewInfo info = page->GetPartitionViewInfo();
            if (info.hasDependencies || info.hasUsers) {
                info.hasDependencies = info.hasUsers = false;
                page->SetPartitionViewInfo(info);
            }
        }
    }
    if (full)
        allowed = m_fileTransferVersion >= 6;
    m_menus->SetBundlesAllowed(allowed);
    if (IsInspectorShown())
        ShowInspector(allowed);
}

void CFrmMain::EndProgress(bool enable)
{
    // Pages and features call this for every file of a run. A Cancel the user
    // pressed stays asked for until the operation has ended (OnIdle), or the
    // instrument went, and the button stays grey meanwhile: the run stops at
    // its next progress report, whenever the press came.
    m_cancel->Enable(enable && !m_cancelRequest);
}

void CFrmMain::ForgetCancelRequest()
{
    m_cancelRequest = false;
    m_cancel->Enable(false);
}

void CFrmMain::SelectFiles(const Kolm::FileManager::FileIdList& files)
{
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i));
        if (!page)
            continue;
        std::vector<CPartitionCtrl::SFileId> mine;
        for (const auto& id : files) {
            if (id.partition == page->GetPartitionIndex())
                mine.push_back(id);
        }
        if (!mine.empty())
            page->SelectFiles(mine);
    }
}

void CFrmMain::SelectFile(int partition, int bank)
{
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i));
        if (page && page->GetPartitionIndex() == partition) {
            m_notebook->SetSelection(i);
            page->SelectBank(bank);
            return;
        }
    }
}

bool CFrmMain::ShowProgress(const Kolm::WindowApi::SProgressRecord& report)
{
    // One clock for the whole run: the first time text comes after a second
    // of estimates, and at most one a second follows, across operations.
    static wxStopWatch* clock = nullptr;
    static long last = 0;
    if (report.percent == 100.0) {
        SetStatusText(wxString(), 1);
    } else if (report.estimateValid && !m_cancelRequest) {
        if (!clock)
            clock = new wxStopWatch();
        const long now = clock->Time();
        if (now > last + 1000) {
            last = clock->Time();
            SetStatusText(ProgressTimeText(report.secondsLeft, report.rateKBs, m_options.rate), 1);
        }
    }
    // The listing's own count moves the gauge, not the batch's few entries;
    // the batch's end fills it.
    if (!m_listingShown || report.percent >= 100.0)
        m_gauge->SetValue(GaugeValue(m_gauge->GetRange(), report.percent));
    return m_cancelRequest;
}

void CFrmMain::OnCancelButton(wxCommandEvent&)
{
    m_cancelRequest = true;
    m_cancel->Enable(false);
    // The run stops at its next report, which on a slow link can be seconds
    // away: the press is acknowledged at once, and the time left is no
    // longer the operation's.
    SetStatusText(wxString::FromUTF8("Cancelling\u2026"), 0);
    SetStatusText(wxString(), 1);
}
