/*
 * Takes an instrument from connection to a synchronised state and tears everything down when it
 * goes. OnConnected picks the product, checks the protocol versions, creates the protocol handlers
 * and posts a batch of requests; notices that arrive during the batch move it on or lead to a
 * rejection. m_generation rises on connecting and on disconnecting, and code that resumes after a
 * box, a callback or a deferred call compares it to learn whether its instrument is still there.
 * Batch entries hold plain pointers to the handlers, so the runner has to be deleted before them.
 */
#include "framework/protocolmanager/manager.h"

#include <algorithm>

#include <wx/filename.h>

#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/port/portusb.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/protocolmanager/uientries.h"
#include "framework/protocolmanager/notifyer.h"
#include "framework/protocolmanager/portmanager.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::SQuestion;

namespace {

constexpr int kFileTransferId = 12;
constexpr int kUIId = 6;
constexpr int kMIDIXId = 13;
constexpr int kInstrCtrlId = 10;
// Both ends are accepted: versions 3 and 10 pass, 2 and 11 do not.
constexpr int kFileTransferMin = 3;
constexpr int kFileTransferMax = 10;

wxString UpdateAdvice()
{
    return wxT("The latest software is available from ") + Product::MakerWebAddress() + wxT(".");
}

Product::SCaps CapsOf(const USB::SInstrumentInfo& info)
{
    Product::SCaps caps;
    caps.modelId = info.GetProductId();
    caps.osVersion = int32_t(info.GetOSVersion());
    caps.osBuild = int32_t(info.GetOSBuild());
    caps.fileTransferVersion = info.GetProtocolVersion(kFileTransferId);
    caps.keyboardVariant = int32_t(info.GetKeyboardVariant());
    return caps;
}

// The box that tells why the product factory refused an instrument. Its
// caption names the reason, and also marks the instrument in the list of
// instruments: an OS that is too old is not an unknown product.
void ProductRefusal(int result, const wxString& productName, wxString& caption, wxString& text)
{
    caption =
        result == Product::CreateProductOSTooOld ? wxT("Instrument OS Not Supported") : wxT("Product Not Supported");
    text = Product::CreateProductResultText(result, productName) + wxT("\n\n") + UpdateAdvice();
}

std::unique_ptr<CPortManagerBase> MakeBuiltIn(IPortManager* manager, const USB::SDeviceFilter& filter, int mode)
{
    // The several-instrument port manager is not part of this build: mode 1
    // has no port manager until it is, as any unknown mode.
    if (mode == 0)
        return std::make_unique<CPortManager>(manager, filter);
    return nullptr;
}

} // namespace

CManager::CManager(const USB::SDeviceFilter& filter, const int* requiredProtocols, const int* featureMask,
                   WindowApi::ICallback* callback, WindowApi::IProgress* progress,
                   const Kolm::FileManager::SFileManagerOptions& options, int mode,
                   Kolm::FileManager::IQuestion* question, PortManagerMaker maker, const FeatureMakerTable& features)
    : m_progress(progress), m_callback(callback), m_options(options), m_mode(mode), m_filter(filter),
      m_required(requiredProtocols ? *requiredProtocols : kMainWindowProtocols), m_question(question)
{
    m_features = std::make_unique<CFeatureHandler>(uint32_t(featureMask ? *featureMask : kMainWindowFeatures),
                                                   static_cast<IFeatureHandler*>(this), features);
    m_features->SetQuestion(question);
    m_invalidate = std::make_unique<CInvalidate>(static_cast<IInvalidate*>(this));
    m_names = Kolm::FileManager::KnownNameTable::GetInstance();
    // Made last, because OnConnected uses m_invalidate and m_features without testing them. A
    // maker replaces the built-in choice altogether. The result may be null, which OnConnected,
    // RejectNow and GetFileTransferVersion test for.
    m_portManager = maker ? maker(this, m_filter, mode) : MakeBuiltIn(this, m_filter, mode);
}

CManager::~CManager()
{
    // The batch and the connection's objects go before the features, so that
    // nothing they report on their way out finds the feature handler gone.
    m_runner.reset();
    m_firstFailure = false;
    DeletePerConnection();
    m_features.reset();
    m_portManager.reset();
    m_invalidate.reset();
}

// --- connection ------------------------------------------------------------

void CManager::OnConnected()
{
    if (!m_portManager)
        return;
    ++m_generation;
    m_rejectPending = false;
    m_invalidate->Reset();
    // A batch or features left from an instrument that was never reported
    // gone would reach objects this connection replaces.
    m_runner.reset();
    m_state = StateIdle;
    m_downloadPartitions.clear();
    m_features->DeleteFeatures();
    const USB::SInstrumentInfo& info = m_portManager->GetInstrumentInfo();
    // The product has to be chosen before CheckProtocols runs, since a file manager option is
    // taken from it.
    const int product = Product::SetCurrentProduct(CapsOf(info));
    if (product != Product::CreateProductOk) {
        wxString caption, text;
        ProductRefusal(product, info.GetProductName(), caption, text);
        if (m_mode == 1) {
            // The rejection brings the list of instruments back, which must
            // not come up over the box: the reason is shown and answered
            // first (the port manager connects from a timer or a posted
            // call, never from inside a report).
            const unsigned generation = m_generation;
            Ask(text, caption, SQuestion::ButtonOK, SQuestion::IconError);
            // The instrument may leave or another may connect while the box is open; both raise
            // the number, and the rejection would then strike the wrong connection.
            if (generation == m_generation)
                Reject(caption);
            return;
        }
        if (m_progress)
            m_progress->ShowMessage(text, caption);
        Reject(caption);
        return;
    }
    // Also creates the protocol handlers that StartSync puts into its queue entries, so it has to
    // run first.
    if (!CheckProtocols()) {
        Reject(wxT("Protocols Not Supported"));
        return;
    }
    if (m_callback) {
        m_callback->SetStatusText(ConnectionText(info.GetProductName(), info.GetOSVersion(), info.GetOSBuild()), 3);
        m_callback->SetStatusText(wxT("Synchronizing..."), 0);
    }
    StartSync();
}

// Judges the product alone: caption and text are filled in on a refusal and left untouched
// otherwise. Protocol versions are not compared, so an instrument that passes here can still be
// rejected by CheckProtocols after connecting.
bool CManager::Refuses(const USB::SInstrumentInfo& info, wxString& caption, wxString& text)
{
    const int result = Product::CreateProduct(CapsOf(info), nullptr);
    if (result == Product::CreateProductOk)
        return false;
    ProductRefusal(result, info.GetProductName(), caption, text);
    return true;
}

wxString CManager::ConnectionText(const wxString& productName, int osVersion, int osBuild)
{
    wxString text = wxString::Format(wxT("Connected to %s v%.02f"), productName, osVersion / 100.0);
    // The version counts in hundredths, and an odd one also shows its build: 251 with build 7
    // reads "v2.51 b7", while 250 reads "v2.50".
    if (osVersion & 1)
        text += wxString::Format(wxT(" b%d"), osBuild);
    return text;
}

// Appends a message for each failed requirement to the caller's text and goes on after a failure,
// so that one box lists them all. required is a bit mask: a protocol whose bit is clear is not
// looked at, and a mask of 0 gives true.
bool CManager::CheckProtocolsText(const USB::SInstrumentInfo& info, int required, wxString& text)
{
    bool ok = true;
    if (required & RequireFileTransfer) {
        const int v = info.GetProtocolVersion(kFileTransferId);
        if (!info.HasProtocol(kFileTransferId)) {
            text += wxT("FileTransfer protocol is not supported.\n");
            ok = false;
        } else if (v < kFileTransferMin || v > kFileTransferMax) {
            text += wxString::Format(wxT("FileTransfer protocol v%d (or minimum V%d) is required, v%d was found.\n"),
                                     kFileTransferMax, kFileTransferMin, v);
            text +=
                v > kFileTransferMax ? wxT("(Orvanne seems outdated)\n") : wxT("(Vesk instrument OS seems outdated)\n");
            ok = false;
        }
    }
    if (required & RequireUI) {
        const int v = info.GetProtocolVersion(kUIId);
        if (!info.HasProtocol(kUIId)) {
            text += wxT("UI Protocol is not supported");
            ok = false;
        } else if (v != 1) {
            text += wxString::Format(wxT("UI protocol v%d is required, v%d was found.\n"), 1, v);
            ok = false;
        }
    }
    if (required & RequireMIDIX) {
        const int v = info.GetProtocolVersion(kMIDIXId);
        // Version 0 is the one accepted here, so a missing protocol has to be recognised by
        // HasProtocol and not by its version number.
        if (!info.HasProtocol(kMIDIXId)) {
            text += wxT("MIDIX protocol is not supported.\n");
            ok = false;
        } else if (v != 0) {
            text += wxString::Format(wxT("MIDIX protocol v%d is required, v%d was found.\n"), 0, v);
            ok = false;
        }
    }
    if (required & RequireInstrCtrl) {
        const int v = info.GetProtocolVersion(kInstrCtrlId);
        if (!info.HasProtocol(kInstrCtrlId)) {
            text += wxT("Instrument Protocol is not supported");
            ok = false;
        } else if (v != 2 && v != 3) {
            text += wxString::Format(wxT("Instrument Protocol v%d is not supported"), v);
            ok = false;
        }
    }
    return ok;
}

// Works in two passes over the same bits: CheckProtocolsText writes the messages, then the blocks
// below create the handlers. A version range changed in one has to be changed in the other, or a
// protocol could pass without getting the handler that StartSync needs.
bool CManager::CheckProtocols()
{
    const USB::SInstrumentInfo& info = m_portManager->GetInstrumentInfo();
    wxString text = wxString::Format(wxT("The connected %s (v%.2f) does not support required protocols:\n\n"),
                                     info.GetProductName(), info.GetOSVersion() / 100.0);
    const bool ok = CheckProtocolsText(info, m_required, text);
    Pryd::Port::CPortBase* base = m_portManager->GetPort();
    // Handlers exist for every protocol that passed; a failure leaves them
    // for the rejection's disconnect to delete.
    if ((m_required & RequireFileTransfer) && info.HasProtocol(kFileTransferId)) {
        const int v = info.GetProtocolVersion(kFileTransferId);
        if (v >= kFileTransferMin && v <= kFileTransferMax) {
            // Destroys an earlier file manager before the new one is built; assigning the new one
            // directly would construct it while the old one still existed.
            m_fileManager.reset();
            Product::CProductBase* product = Product::GetCurrentProduct();
            // Set before construction, because the file manager receives the options in its
            // constructor. With no current product the names count as not unique.
            m_options.uniqueNames = product && product->HasUniqueFileNames();
            m_fileManager = std::make_unique<Kolm::FileManager::CFileManager>(base, m_options);
            m_fileManager->SetHook(this);
            m_fileManager->SetQuestion(m_question);
            m_fileManager->SetLocalFolder(m_workingFolder);
            if (v != kFileTransferMax)
                m_fileManager->SetProtocolVersion(uint32_t(v));
            m_notifier = std::make_unique<CNotifyer>(m_progress);
        }
    }
    if ((m_required & RequireUI) && info.HasProtocol(kUIId) && info.GetProtocolVersion(kUIId) == 1 && base) {
        m_ui.reset();
        m_ui = std::make_unique<Kolm::UIManager::CUIManager>(base);
        m_ui->SetCallback(this);
    }
    if ((m_required & RequireMIDIX) && info.HasProtocol(kMIDIXId) && info.GetProtocolVersion(kMIDIXId) == 0 && base) {
        m_midix.reset();
        m_midix = std::make_unique<Kolm::Protocol::MIDIX::CMIDIX>(base, this);
    }
    if ((m_required & RequireInstrCtrl) && info.HasProtocol(kInstrCtrlId) && base) {
        const int v = info.GetProtocolVersion(kInstrCtrlId);
        if (v == 2 || v == 3) {
            m_instrCtrl.reset();
            m_instrCtrl = std::make_unique<Kolm::Protocol::InstrCtrl::CInstrCtrl>(base, uint32_t(v), this);
        }
    }
    if (!ok) {
        text += wxT("\n\n") + UpdateAdvice();
        if (m_callback)
            m_callback->ShowProtocolError(text);
    }
    return ok;
}

// Queues requests by the same bits that CheckProtocols used to create the handlers.
// OnPartitionListReady and OnContentVersion call ContinueBatch, which gives the window and the
// product their say before the remaining entries run.
void CManager::StartSync()
{
    OwningQueue queue;
    if (m_required & RequireUI) {
        queue.PushBack(new CUIReqInfo(m_ui.get()));
        queue.PushBack(new CUIReqBegin(m_ui.get()));
        queue.PushBack(new CUIReqText(m_ui.get(), wxT("Synchronizing...")));
    }
    if (m_required & RequireFileTransfer) {
        queue.PushBack(new CFTReqPartList(m_fileManager.get()));
        queue.PushBack(new CFTQryContentVersion(m_fileManager.get()));
        queue.PushBack(new CFTReqInvalidateEnable(m_fileManager.get(), true));
        queue.PushBack(new CFTReqPartCounts(m_fileManager.get()));
        queue.PushBack(new CFTReqPartStates(m_fileManager.get()));
    }
    if (m_required & RequireInstrCtrl)
        queue.PushBack(new CInstrCtrlEnable(m_instrCtrl.get(), true));
    if (m_required & RequireMIDIX)
        queue.PushBack(new CMIDIXEnable(m_midix.get(), true));
    if (m_required & RequireUI)
        queue.PushBack(new CUIReqEnd(m_ui.get()));
    // Set before the batch is posted, because the partition list and content version notices are
    // ignored in another state. Below protocol version 8 the content version arrives from inside
    // the request itself, so a notice can come very early.
    m_state = StateSync;
    PostBatch(std::move(queue));
}

void CManager::Reject(const wxString& reason)
{
    // The objects of this connection are still on the call stack (the file
    // manager reporting a content version, the port manager reporting the
    // connection); the refusal runs once they have returned.
    if (m_rejectPending)
        return;
    // The first reason stands: while the mark is set, a further refusal is dropped.
    m_rejectPending = true;
    m_rejectReason = reason;
    const unsigned generation = m_generation;
    m_deferred.CallAfter([this, generation] {
        // A connect or disconnect in the meantime clears the mark and raises the number. The mark
        // alone would not do: a new connection may have set it again for a rejection of its own,
        // which has its own deferred call.
        if (generation != m_generation || !m_rejectPending)
            return;
        m_rejectPending = false;
        RejectNow();
    });
}

void CManager::RejectNow()
{
    if (!m_portManager)
        return;
    if (m_mode == 1) {
        // The list comes back with the refused instrument marked, so that it
        // is not offered again as if nothing had happened.
        m_portManager->MarkRefused(m_rejectReason);
        m_portManager->Disconnect();
        m_portManager->SelectDevice();
        return;
    }
    // With no open port there is no closing to be reported, so OnDisconnected is then called
    // directly and the cleanup runs in both cases.
    Port::CPortUSB* port = m_portManager->GetPort();
    // The port reports the device closed, which runs the disconnect path.
    if (port && port->IsOpen())
        port->ResetPort();
    else
        OnDisconnected();
}

// The runner must be gone before this is called. m_invalidate itself outlives a connection and
// loses just its keys and its timer here, so the destructor has to delete it after this call.
// Running it with nothing connected does no harm, as resetting an empty pointer has no effect.
void CManager::DeletePerConnection()
{
    m_invalidate->Reset();
    m_fileManager.reset();
    m_notifier.reset();
    m_ui.reset();
    m_instrCtrl.reset();
    m_midix.reset();
}

void CManager::OnDisconnected()
{
    ++m_generation;
    m_rejectPending = false;
    m_state = StateIdle;
    // The batch holds pointers to the objects deleted next.
    m_runner.reset();
    m_firstFailure = false;
    m_downloadPartitions.clear();
    // Transfers cut off outside a feature are told here, once; a feature
    // tells its own.
    const bool featureTells = m_featureHeardDisconnect || m_features->IsFeatureRunning();
    m_featureHeardDisconnect = false;
    // Fetched now because DeletePerConnection destroys the file manager that knows it; the text is
    // shown further down.
    const wxString cut = m_fileManager && !featureTells ? m_fileManager->GetCutTransfersText() : wxString();
    DeletePerConnection();
    if (m_callback) {
        m_callback->SetStatusText(wxT("Not connected"), 3);
        m_callback->OnDisconnected();
        // Told after the window's own disconnect handling, so that a status text set there does
        // not replace it.
        if (!cut.empty())
            m_callback->SetStatusText(cut, 0);
    }
    // The callback ran since the last reset, so keys listed in the meantime are dropped as well.
    m_invalidate->Reset();
    m_features->OnDisconnect();
}

void CManager::SetStatusText(const wxString& text)
{
    if (m_callback)
        m_callback->SetStatusText(text, 0);
}

void CManager::ShowPortMessage(const wxString& text, const wxString& caption)
{
    Ask(text, caption, SQuestion::ButtonOK, SQuestion::IconWarning);
}

int CManager::Ask(const wxString& text, const wxString& caption, int buttons, int icon)
{
    // Without a question handler no box appears and the answer is Cancel, so a caller must not
    // take the return as proof that the user saw the text.
    if (!m_question)
        return SQuestion::ButtonCancel;
    SQuestion q;
    q.text = text;
    q.caption = caption;
    q.buttons = buttons;
    q.icon = icon;
    return m_question->Ask(q);
}

// --- synchronisation notices -------------------------------------------------

void CManager::OnPartitionListReady()
{
    if (m_state != StateSync || !m_fileManager)
        return;
    const unsigned generation = m_generation;
    if (Product::CProductBase* product = Product::GetCurrentProduct())
        product->OrderPartitions(*this);
    // Drops a hold left from an earlier list. The mark set next limits HoldListing to calls made
    // from inside the callback.
    m_listingHeld = false;
    m_tellingListReady = true;
    if (m_callback)
        m_callback->OnPartitionListReady();
    m_tellingListReady = false;
    // The batch moves on at once unless the callback asked for a hold; ResumeListing then does it
    // later. The callback may also have ended the connection, in which case the batch that was
    // waiting is gone.
    if (StillConnected(generation) && m_state == StateSync && !m_listingHeld)
        ContinueBatch();
}

void CManager::HoldListing()
{
    if (!m_tellingListReady)
        return;
    m_listingHeld = true;
    m_heldGeneration = m_generation;
}

void CManager::ResumeListing()
{
    if (!m_listingHeld)
        return;
    // Cleared before the test, so a second call returns early and cannot continue the batch twice.
    m_listingHeld = false;
    // A listing of an instrument that went is not resumed.
    if (StillConnected(m_heldGeneration) && m_state == StateSync)
        ContinueBatch();
}

void CManager::OnContentVersion(int version)
{
    if (m_state != StateSync)
        return;
    Product::CProductBase* product = Product::GetCurrentProduct();
    if (!product)
        return;
    // Stored before the support test, so the product has the version even when the instrument is
    // then rejected.
    product->SetContentVersion(version);
    if (product->IsContentVersionSupported(version)) {
        ContinueBatch();
        return;
    }
    // The batch stays where it is: the rejection's disconnect deletes it.
    // The reason is shown and answered first: in multi-device mode the
    // rejection brings the list of instruments back, which must not come up
    // over the box.
    const unsigned generation = m_generation;
    ShowPortMessage(wxT("This version of Orvanne cannot handle the content layout of the connected Vesk "
                        "instrument.\n\nPlease upgrade Orvanne from ") +
                        Product::MakerWebAddress() + wxT("."),
                    wxT("Orvanne Is Outdated"));
    if (StillConnected(generation))
        Reject(wxT("Orvanne Is Outdated"));
}

// --- services ----------------------------------------------------------------

Kolm::FileManager::SListingProgress CManager::GetListingProgress() const
{
    return m_fileManager ? m_fileManager->GetListingProgress() : Kolm::FileManager::SListingProgress();
}

int CManager::GetFileTransferVersion() const
{
    // Without a port manager the answer is 0, which lies below the lowest accepted version, 3, and
    // so cannot pass for a supported one.
    return m_portManager ? m_portManager->GetInstrumentInfo().GetProtocolVersion(kFileTransferId) : 0;
}

// Pads a name to a common column: two tabs, and one more for each limit the width stays below. A
// width of 30 is below 72 and 48 and gets four tabs, 80 gets two, and exactly 48 gets three, as
// the comparison is strict.
wxString CManager::ProductNameTabs(int width)
{
    wxString tabs = wxT("\t\t");
    for (int limit : {72, 48, 24})
        if (width < limit)
            tabs += wxT("\t");
    return tabs;
}

// Overwrites text with a heading and a line for each product id of the filter that is not
// excluded. OS versions are in hundredths, so a lowest value of 120 prints as v1.20;
// withRecommended adds the highest supported version as a further column.
void CManager::GetSupportedProductsText(wxString& text, bool withRecommended, const std::vector<int>& excluded) const
{
    text = withRecommended ? wxT("Supported Products (and OS Versions):\n\nProduct\t\t\tMininum\tRecommended\n")
                           : wxT("Supported Products (OS Versions):\n\nProduct\t\t\tMininum\n");
    for (int32_t id : m_filter.GetProductIds()) {
        if (std::find(excluded.begin(), excluded.end(), id) != excluded.end())
            continue;
        std::unique_ptr<Product::CProductBase> product(Product::CreateProductForModel(id));
        int lowest = 0;
        int highest = 0;
        // An id without a product or without a supported OS range gets no line.
        if (!product || !Product::GetSupportedOSRange(id, &lowest, &highest))
            continue;
        const wxString name = product->GetName();
        // With no question handler to measure by, the width counts as 0 and the name gets all five
        // tabs.
        const wxString tabs = ProductNameTabs(m_question ? m_question->TextWidth(name) : 0);
        if (withRecommended)
            text += wxString::Format(wxT(" %s%s v%.2f\t v%.2f\n"), name, tabs, lowest / 100.0, highest / 100.0);
        else
            text += wxString::Format(wxT(" %s%s v%.2f\n"), name, tabs, lowest / 100.0);
    }
}

void CManager::GetCacheSettings(SCacheRecord& record) const
{
    // A running file manager is asked first, as it holds the settings in force. Otherwise the
    // answer comes from m_options, from which the next connection's file manager is built.
    if (m_fileManager) {
        Kolm::FileManager::SCacheSettings settings;
        m_fileManager->GetCacheSettings(&settings);
        record.folder = settings.folder;
        record.enabled = settings.enabled;
        record.limitMB = int32_t(settings.maxMB);
        return;
    }
    record.folder = m_options.cacheFolder;
    record.enabled = m_options.cacheOn;
    record.limitMB = m_options.cacheLimitMB;
}

bool CManager::SetCacheSettings(const SCacheRecord& record)
{
    // The cast comes before the cap, so a negative limit also ends at kCacheLimitMB: -1 becomes
    // 4294967295 and is then cut down.
    const uint32_t limit = std::min<uint32_t>(uint32_t(record.limitMB), kCacheLimitMB);
    // Nothing is remembered without a file manager: the call answers false and m_options stays as
    // it is.
    if (!m_fileManager)
        return false;
    Kolm::FileManager::SCacheSettings settings;
    settings.folder = record.folder;
    settings.enabled = record.enabled;
    settings.maxMB = limit;
    if (!m_fileManager->SetCacheSettings(settings))
        return false;
    // Only settings the file manager took are kept for the next connection.
    m_options.cacheOn = record.enabled;
    m_options.cacheFolder = record.folder;
    // Keeps the capped limit and not the caller's number, so the next file manager starts with the
    // value this one took.
    m_options.cacheLimitMB = int32_t(limit);
    return true;
}

} // namespace Kolm::ProtocolManager
