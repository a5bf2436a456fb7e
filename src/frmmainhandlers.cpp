// The main window's commands: every menu item, tool and page event ends in
// one of these handlers.

#include <wx/app.h>
#include <wx/config.h>
#include <wx/menu.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/selectfiles.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/filemanager/view/pageevents.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "src/dialog/dialogprefs.h"
#include "src/dialog/dialogupload.h"
#include "src/frmmain.h"
#include "src/menucontroller.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "src/tellmemore.h"

using Kolm::FileManager::ICommand;
using Kolm::FileManager::SFileId;
using Kolm::Layout::FindMenuItem;
using Kolm::Layout::FindTool;
namespace View = Kolm::FileManager::View;

namespace {

// wxWidgets hands out one number per name for the whole run and makes a new one for a name it has
// not met. A misspelt name therefore raises no error here: it binds a handler to an identifier
// that nothing sends.
int Id(const char* name)
{
    return wxXmlResource::GetXRCID(name);
}

} // namespace

void CFrmMain::BindHandlers()
{
    struct SCommand
    {
        const char* name;
        // All the table's handlers share this one signature. A handler that takes another event
        // class cannot go in the table and is bound on its own further down.
        void (CFrmMain::*handler)(wxCommandEvent&);
    };
    // Menu items and tools share the command event; the bank commands have
    // identifiers of their own that no item of the layout carries.
    static const SCommand kCommands[] = {
        {"ID_MENUITEM_DELETE", &CFrmMain::OnDelete},
        {"ID_MENUITEM_REPLACE", &CFrmMain::OnSubstitute},
        {"ID_MENUITEM_RELINK", &CFrmMain::OnRelink},
        {"ID_MENUITEM_RENAME", &CFrmMain::OnRename},
        {"ID_MENUITEM_DUPLICATE", &CFrmMain::OnDuplicate},
        {"ID_MENUITEM_BACKUP", &CFrmMain::OnBackup},
        {"ID_MENUITEM_RESTORE", &CFrmMain::OnRestore},
        {"ID_MENUITEM_SOUND_UPLOAD", &CFrmMain::OnSoundUpload},
        {"ID_MENUITEM_SOUND_DOWNLOAD", &CFrmMain::OnSoundDownload},
        {"ID_MENUITEM_BANK_UPLOAD", &CFrmMain::OnSoundUpload},
        {"ID_MENUITEM_BANK_DOWNLOAD", &CFrmMain::OnSoundDownload},
        {"ID_MENUITEM_BUNDLE_UPLOAD", &CFrmMain::OnBundleUpload},
        {"ID_MENUITEM_BUNDLE_DOWNLOAD", &CFrmMain::OnBundleDownload},
        {"ID_MENUITEM_SELECT_ALL", &CFrmMain::OnSelectAll},
        {"ID_MENUITEM_INVERT_SELECTION", &CFrmMain::OnInvertSelection},
        {"ID_MENUITEM_FIND", &CFrmMain::OnFind},
        {"ID_MENUITEM_CLEAN", &CFrmMain::OnClean},
        {"ID_MENUITEM_FORMAT", &CFrmMain::OnFormat},
        {"ID_MENUITEM_EXPORT", &CFrmMain::OnExport},
        {"ID_MENUITEM_SELECT_DEVICE", &CFrmMain::OnSelectDevice},
        {"ID_MENUITEM_DISCONNECT_DEVICE", &CFrmMain::OnDisconnectDevice},
        {"ID_MENUITEM_PREFERENCES", &CFrmMain::OnPreferences},
        {"ID_MENUITEM_INSPECTOR", &CFrmMain::OnInfoMenu},
        {"ID_TOOL_DELETE", &CFrmMain::OnDelete},
        {"ID_TOOL_REPLACE", &CFrmMain::OnSubstitute},
        {"ID_TOOL_RELINK", &CFrmMain::OnRelink},
        {"ID_TOOL_RENAME", &CFrmMain::OnRename},
        {"ID_TOOL_BACKUP", &CFrmMain::OnBackup},
        {"ID_TOOL_RESTORE", &CFrmMain::OnRestore},
        {"ID_TOOL_SOUND_UPLOAD", &CFrmMain::OnSoundUpload},
        {"ID_TOOL_SOUND_DOWNLOAD", &CFrmMain::OnSoundDownload},
        {"ID_TOOL_BANK_UPLOAD", &CFrmMain::OnSoundUpload},
        {"ID_TOOL_BANK_DOWNLOAD", &CFrmMain::OnSoundDownload},
        {"ID_TOOL_BUNDLE_UPLOAD", &CFrmMain::OnBundleUpload},
        {"ID_TOOL_BUNDLE_DOWNLOAD", &CFrmMain::OnBundleDownload},
        {"ID_TOOL_INSPECTOR", &CFrmMain::OnInfoTool},
    };
    // Several names may lead to one handler: OnSoundUpload is reached from four entries. A handler
    // that must know which command it got has to compare event.GetId(), as TextFieldHasFocus does.
    for (const SCommand& command : kCommands)
        Bind(wxEVT_MENU, command.handler, this, Id(command.name));
    // The view modes have a table of their own because their menu item and their tool need
    // different handlers: the item's event carries the new state, while the tool's handler works
    // it out from the page.
    BindViewToggles();

    // No identifier is given for the page events, so one from whichever page reaches the frame is
    // taken. Most of the handlers then work on the current page and not on the sender;
    // OnSelectionChanged is the one that looks at the sender.
    Bind(View::EVT_PARTITION_SELECTION_CHANGED, &CFrmMain::OnSelectionChanged, this);
    Bind(View::EVT_PARTITION_STATUS, &CFrmMain::OnPartitionStatus, this);
    // The same handler serves the menu item, the tool and the page's event. It can do so because
    // it ignores the event and reads the selection from the page.
    Bind(View::EVT_PARTITION_SUBSTITUTE, &CFrmMain::OnSubstitute, this);
    Bind(View::EVT_PARTITION_SUBSTITUTE_FILE, &CFrmMain::OnSubstituteFile, this);
    Bind(View::EVT_PARTITION_RELINK, &CFrmMain::OnRelink, this);
    Bind(View::EVT_PARTITION_RELINK_TO, &CFrmMain::OnRelinkTo, this);
    Bind(View::EVT_PARTITION_NOTICE_BUTTON1, &CFrmMain::OnConvertPrograms, this);
    Bind(View::EVT_PARTITION_NOTICE_BUTTON2, &CFrmMain::OnTellMeMore, this);
    Bind(View::EVT_FILELIST_UPLOAD_BUNDLE, &CFrmMain::OnUploadBundleFromList, this);
    // Three timers send the same event type to the frame. The identifier in each binding is what
    // keeps them apart, so a new timer needs one of its own.
    Bind(wxEVT_TIMER, &CFrmMain::OnInspectorTimer, this, kInspectorTimerId);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { ShowListingProgress(); }, kListingTimerId);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { BuildNextPage(); }, kPageTimerId);
    m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CFrmMain::OnPageChanged, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CFrmMain::OnSysColourChanged, this);
    Bind(wxEVT_CHAR_HOOK, &CFrmMain::OnCharHook, this);
}

void CFrmMain::OnCharHook(wxKeyEvent& event)
{
    // Keys the window takes before the focused control sees them:
    // - Ctrl+I is also the Tab character: a file list that has the focus
    //   takes it for moving the focus before the menu sees it;
    // - Ctrl+Shift+U starts GTK's Unicode entry in the focused control (in a
    //   text field and in the lists alike), which swallows it and the keys
    //   typed after it.
    // Each is the accelerator of its menu item, so it does what the menu
    // says, wherever the focus is.
    static const struct
    {
        int modifiers;
        int key;
        const char* item;
    } kKeys[] = {
        {wxMOD_CONTROL, 'I', "ID_MENUITEM_INSPECTOR"},
        {wxMOD_CONTROL | wxMOD_SHIFT, 'U', "ID_MENUITEM_BUNDLE_UPLOAD"},
    };
    for (const auto& key : kKeys) {
        if (event.GetModifiers() != key.modifiers || event.GetKeyCode() != key.key)
            continue;
        wxMenuItem* item = FindMenuItem(GetMenuBar(), key.item);
        // A disabled command is still the window's key: it must not turn
        // into input.
        if (item->IsEnabled()) {
            // The menu was not used, so its check mark has not moved yet. The event must carry the
            // state the item would have after a click: with the Info panel's item checked it
            // carries 0, and OnInfoMenu, which reads IsChecked(), hides the panel.
            wxCommandEvent command(wxEVT_MENU, item->GetId());
            command.SetEventObject(this);
            if (item->IsCheckable())
                command.SetInt(item->IsChecked() ? 0 : 1);
            ProcessWindowEvent(command);
        }
        return;
    }
    // Lets the other keys go on to the focused control. Without this the window would swallow all
    // typing.
    event.Skip();
}

// --- page commands ----------------------------------------------------------

bool CFrmMain::TextFieldHasFocus(wxCommandEvent& event)
{
    // Menu accelerators reach the window before the focused control does;
    // in a text field Delete, Ctrl+A and Ctrl+F are the field's.
    wxWindow* focus = wxWindow::FindFocus();
    // wxTextEntry is not derived from wxWindow, so the cast goes sideways through the actual
    // control's class. It gives null for a control without text entry and also when nothing has
    // the focus; both return false, and the caller goes on to the page.
    wxTextEntry* text = dynamic_cast<wxTextEntry*>(focus);
    if (!text)
        return false;
    // A read-only field still claims the command. Returning false here would let Delete, pressed
    // in such a field, remove the files selected on the page.
    if (!text->IsEditable())
        return true;
    // Only Delete and Select All are carried out on the field. Find matches neither branch and
    // does nothing there, yet the true at the end still keeps it away from the page.
    if (event.GetId() == Id("ID_MENUITEM_DELETE")) {
        long from = 0;
        long to = 0;
        text->GetSelection(&from, &to);
        // Without a selection Delete takes the character after the caret. With six characters and
        // the caret at 3, the range becomes 3 to 4 and one character goes; at the end, min(7, 6)
        // gives 6, the range stays empty and nothing is removed.
        if (from == to)
            to = std::min(from + 1, text->GetLastPosition());
        if (from != to)
            text->Remove(from, to);
    } else if (event.GetId() == Id("ID_MENUITEM_SELECT_ALL")) {
        text->SelectAll();
    }
    return true;
}

void CFrmMain::OnDelete(wxCommandEvent& event)
{
    // Must come before the page is touched: true means the field has had the command, and going on
    // would delete files as well as text.
    if (TextFieldHasFocus(event))
        return;
    if (CPartitionCtrl* page = CurrentPage())
        page->DeleteSelection();
}

void CFrmMain::OnRename(wxCommandEvent&)
{
    // Having no current page is an ordinary state, for instance without an instrument, and the
    // page commands then do nothing. Each of them asks for the page anew and keeps no pointer to
    // it.
    if (CPartitionCtrl* page = CurrentPage())
        page->RenameSelection();
}

void CFrmMain::OnDuplicate(wxCommandEvent&)
{
    if (CPartitionCtrl* page = CurrentPage())
        page->DuplicateSelection();
}

void CFrmMain::OnSelectAll(wxCommandEvent& event)
{
    if (TextFieldHasFocus(event))
        return;
    if (CPartitionCtrl* page = CurrentPage())
        page->SelectAll(true);
}

void CFrmMain::OnInvertSelection(wxCommandEvent&)
{
    if (CPartitionCtrl* page = CurrentPage())
        page->InvertSelection();
}

void CFrmMain::OnFind(wxCommandEvent& event)
{
    if (TextFieldHasFocus(event))
        return;
    if (CPartitionCtrl* page = CurrentPage())
        page->Find();
}

void CFrmMain::OnClean(wxCommandEvent&)
{
    if (CPartitionCtrl* page = CurrentPage())
        page->Clean();
}

void CFrmMain::OnFormat(wxCommandEvent&)
{
    if (CPartitionCtrl* page = CurrentPage())
        page->Format();
}

// --- instrument-link commands -----------------------------------------------

void CFrmMain::OnBackup(wxCommandEvent&)
{
    // The manager may be absent, in which case these commands end silently. What they do, and the
    // messages about it, is left to the manager.
    if (m_manager)
        m_manager->Backup();
}

void CFrmMain::OnRestore(wxCommandEvent&)
{
    if (m_manager)
        m_manager->Restore();
}

void CFrmMain::OnExport(wxCommandEvent&)
{
    if (m_manager)
        m_manager->ExportSoundLists();
}

void CFrmMain::OnSelectDevice(wxCommandEvent&)
{
    // Choosing and disconnecting a device both need the multiple option as well as a manager. The
    // test stands here too, so that the command has no effect even if its menu item can be
    // reached.
    if (m_manager && m_options.multiple)
        m_manager->SelectDevice();
}

void CFrmMain::OnDisconnectDevice(wxCommandEvent&)
{
    if (m_manager && m_options.multiple)
        m_manager->DisconnectDevice();
}

// Shows the upload dialog and returns true only if the user chose to upload and the link is still
// up. Mode 0 is for bundles and 1 for sounds. The callers read a bank of 0 or more as a whole
// bank, and a negative one as the files in ids. bankLabel may be null, and is written only when a
// bank was chosen and its record is still there.
bool CFrmMain::RunUploadDialog(int mode, CPartitionCtrl* page, std::vector<SFileId>& ids, int& bank,
                               wxString* bankLabel)
{
    const int partition = page->GetPartitionIndex();
    Kolm::FileManager::CPartition* record = m_command->GetPartition(partition);
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    // The index is tested before the cast: -1 would turn into 4294967295 as an unsigned number. A
    // descriptor that is not null also proves that there is a product, so product is used below
    // without another test.
    Kolm::Product::SPartition* descriptor =
        product && partition >= 0 ? product->GetPartitionByIndex(static_cast<unsigned>(partition)) : nullptr;
    if (!record || !descriptor)
        return false;
    std::vector<SFileId> selection;
    page->GetSelection(selection);
    CDialogUpload dialog(this, mode, partition, descriptor->GetNoun(), descriptor->GetDependencyNounPlural(),
                         mode == 0 ? descriptor->GetBundleName() : descriptor->GetNoun(),
                         product->HasPianoOrSampLibPartition());
    // The dialog keeps its own copy of the record: a disconnect while it is
    // open deletes the file manager's records and cancels the dialog.
    dialog.SetSource(*record, selection, page->GetSelectedBank());
    // The record may be deleted while the dialog runs. Clearing the pointer keeps later code from
    // using it; the label below is read from a record that is looked up again.
    record = nullptr;
    // The member points to an object on this function's stack, so it is set only while ShowModal
    // runs and must be null again before the function returns.
    m_uploadDialog = &dialog;
    const int result = dialog.ShowModal();
    m_uploadDialog = nullptr;
    // The connection is checked again because the modal dialog handles events, and the instrument
    // may have gone in the meantime.
    if (result != CDialogUpload::ResultUpload || !m_command->IsConnected())
        return false;
    dialog.GetFiles(ids);
    bank = dialog.GetBank();
    if (bankLabel && bank >= 0) {
        const Kolm::FileManager::CPartition* now = m_command->GetPartition(partition);
        // The bank comes from the dialog, and the upper limit keeps it inside the record's array
        // of banks. If either test fails, the caller's label stays as it was.
        if (now && bank < Kolm::Protocol::FileTransfer::kBankSlotCount)
            *bankLabel = now->GetInfo().banks[bank].GetLabel();
    }
    return true;
}

void CFrmMain::OnSoundUpload(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!m_command || !m_command->IsConnected() || !page)
        return;
    // The partition index is taken before the dialogs open, so the page, which may not outlive
    // them, is not needed afterwards.
    const int partition = page->GetPartitionIndex();
    std::vector<SFileId> ids;
    int bank = -1;
    if (!RunUploadDialog(1, page, ids, bank, nullptr))
        return;

    int result = ICommand::Success;
    // What the user chose in the dialog decides here, not the menu item: the sound and bank
    // commands both arrive in this handler. A whole bank needs a folder to go into, while single
    // files are passed with an empty folder name.
    if (bank >= 0) {
        wxString folder;
        if (!m_ask->ChooseFolder("Please select where the bank folder should be created.", m_command->GetLocalFolder(),
                                 folder))
            return;
        // The folder chooser also handles events while it is open, so the link may have dropped
        // since the last check.
        if (!m_command->IsConnected())
            return;
        // The files go into a folder named after the bank's label.
        result = m_manager->UploadBank(partition, bank, folder, Kolm::FileManager::FolderModeBankLabel);
    } else {
        result = m_command->UploadAsync(ids, Kolm::FileManager::FolderModeFlat, wxString());
    }
    ReportUploadResult(result);
}

// Success and a cancel by the user give no message. Neither does a lost connection, and the order
// of the tests matters: m_command is checked for null before it is asked whether it is connected.
void CFrmMain::ReportUploadResult(int result)
{
    if (result == ICommand::Success || result == ICommand::Cancelled || !m_command || !m_command->IsConnected())
        return;
    SetStatusText(wxString::Format("Unable to upload: %s", m_command->ErrorText(result)), 0);
}

void CFrmMain::OnSoundDownload(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!m_command || !m_command->IsConnected() || !page)
        return;
    Kolm::FileManager::SLocation target;
    // The page's partition and selected bank are only the starting point for the download. The
    // location of -1 names no slot.
    target.partition = page->GetPartitionIndex();
    target.bank = page->GetSelectedBank();
    target.location = -1;
    target.allowOtherBank = 0;
    // An empty collection from a folder: the link's bank download lets the
    // user choose the source folder and the destination.
    Kolm::FileManager::CLocalFileCollection files;
    files.SetFromFolder(true);
    const int result = m_command->DownloadAutoAsync(target, files, Kolm::FileManager::Util::AskReplace);
    if (result == ICommand::Success || result == ICommand::Cancelled)
        return;
    // Nothing to do is not a failure, so it gets a plain status text. Real errors are shown twice:
    // in the status bar from the result code, and in a message box with the command's last error
    // text.
    if (result == ICommand::UpToDate) {
        SetStatusText("All files already downloaded.", 0);
        return;
    }
    SetStatusText(wxString::Format("Bank download failed: %s", m_command->ErrorText(result)), 0);
    ShowMessage(m_command->GetLastErrorText(), "Download Failed");
}

void CFrmMain::OnBundleUpload(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!m_command || !m_command->IsConnected() || !page)
        return;
    std::vector<SFileId> ids;
    int bank = -1;
    wxString label;
    if (!RunUploadDialog(0, page, ids, bank, &label))
        return;
    wxString name = label;
    // A bank's bundle is named after the bank's label. For a selection of files there is no label,
    // so the name is built from the partition's bundle name: "Piano Bundle" would give "Piano
    // Bundle Selection".
    if (bank < 0) {
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        Kolm::Product::SPartition* descriptor =
            product ? product->GetPartitionByIndex(static_cast<unsigned>(page->GetPartitionIndex())) : nullptr;
        if (!descriptor)
            return;
        name = descriptor->GetBundleName() + " Selection";
    }
    ReportUploadResult(m_manager->UploadBundle(ids, bank, name));
}

// The list's own way to a bundle: it takes the current selection as it is, without the upload
// dialog. It passes bank -1 and builds the name in the same way as OnBundleUpload does for a
// selection.
void CFrmMain::OnUploadBundleFromList(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    if (!page || !product || !m_manager)
        return;
    const Kolm::Product::SPartition* descriptor =
        product->GetPartitionByIndex(static_cast<unsigned>(page->GetPartitionIndex()));
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    if (ids.empty())
        return;
    ReportUploadResult(m_manager->UploadBundle(ids, -1, descriptor->GetBundleName() + " Selection"));
}

void CFrmMain::OnBundleDownload(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!page || !m_manager)
        return;
    const int partition = page->GetPartitionIndex();
    Kolm::FileManager::SLocation target;
    target.partition = partition;
    target.bank = -1;
    target.location = -1;
    Kolm::FileManager::CLocalFileCollection files;
    // Leaves both when the box was cancelled and when it returned no file, so that GetAt(0)
    // further down has a file to return.
    if (Kolm::FileManager::Util::SelectFilesForDownload(*m_command, target, files, true, false, *m_ask) != wxID_OK ||
        files.GetCount() == 0)
        return;
    // The page may have gone with the instrument while the box was open.
    page = CurrentPage();
    if (!page || !m_command->IsConnected())
        return;
    // Only the first chosen file is downloaded. The bank is read from the page that was fetched
    // again, so it is the one selected after the box has closed.
    m_manager->DownloadBundle(SFileId(partition, page->GetSelectedBank(), -1), files.GetAt(0));
}

void CFrmMain::OnSubstitute(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!page || !m_manager)
        return;
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    // Substitute works on one file. With several selected, the first in the page's selection is
    // taken and the rest are left alone; with none, nothing happens.
    if (!ids.empty())
        m_manager->Substitute(ids[0]);
}

// Like OnSubstitute, but the replacement is already known: the event's string is the path of the
// local file, so the manager is handed the file with the request.
void CFrmMain::OnSubstituteFile(wxCommandEvent& event)
{
    CPartitionCtrl* page = CurrentPage();
    if (!page || !m_manager)
        return;
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    if (!ids.empty())
        m_manager->SubstituteWith(ids[0], Kolm::FileManager::CLocalFile::Create(event.GetString()));
}

void CFrmMain::OnRelink(wxCommandEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    if (!page || !m_manager)
        return;
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    if (!ids.empty())
        m_manager->Relink(ids[0]);
    // The Info panel shows the new links once the operation has ended.
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Kolm::Product::SPartition* descriptor =
        product ? product->GetPartitionByIndex(static_cast<unsigned>(page->GetPartitionIndex())) : nullptr;
    // The refresh is owed only if the Info panel is open and the partition has dependencies to
    // show; in other cases the flag is left as it is.
    if (IsInspectorShown() && descriptor && descriptor->ProvidesDependencies)
        m_refreshPending = true;
}

// Unlike OnRelink, this takes the whole selection and a target the event already names, in its
// integer.
void CFrmMain::OnRelinkTo(wxCommandEvent& event)
{
    CPartitionCtrl* page = CurrentPage();
    if (!page || !m_manager)
        return;
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    if (!ids.empty())
        m_manager->RelinkFiles(ids, static_cast<unsigned>(event.GetInt()));
}

void CFrmMain::OnConvertPrograms(wxCommandEvent&)
{
    if (m_pendingConversions.empty() || !m_manager)
        return;
    // The list is copied and cleared before the call. A second press of the notice's button then
    // finds it empty and returns, and partitions noted during the conversion are not lost by a
    // later clear.
    const std::vector<int> partitions = m_pendingConversions;
    m_pendingConversions.clear();
    m_manager->ConvertPrograms(partitions);
}

void CFrmMain::OnTellMeMore(wxCommandEvent&)
{
    // The window is made at the first request and shown again at later ones. Its parent is the
    // application's top window, which deletes its children along with itself.
    if (!m_tellMeMore)
        m_tellMeMore = new CTellMeMore(wxTheApp->GetTopWindow());
    m_tellMeMore->Show();
    m_tellMeMore->Raise();
}

void CFrmMain::OnPreferences(wxCommandEvent&)
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    SPreferencesLink link;
    // Without a product there is nothing to ask: the cache counts as not
    // supported.
    link.supported = product && product->SupportsFileCache();
    // The callbacks look at m_manager each time they are called and not once at the start, because
    // it may go while the preferences are open. In that case this one leaves the settings as the
    // caller filled them.
    link.getSettings = [this](Kolm::FileManager::SCacheSettings& settings) {
        if (!m_manager)
            return;
        Kolm::ProtocolManager::CManager::SCacheRecord record;
        m_manager->GetCacheSettings(record);
        settings.folder = record.folder;
        settings.enabled = record.enabled;
        settings.maxMB = static_cast<uint32_t>(record.limitMB);
        // Folder, switch and limit come from the manager's record, but the space in use is known
        // only to a running file manager. Without one usedMB is not touched.
        if (Kolm::FileManager::CFileManager* files = m_manager->GetFileManager()) {
            Kolm::FileManager::SCacheSettings running;
            files->GetCacheSettings(&running);
            settings.usedMB = running.usedMB;
        }
    };
    link.setSettings = [this](const Kolm::FileManager::SCacheSettings& settings) {
        if (!m_manager)
            return false;
        Kolm::ProtocolManager::CManager::SCacheRecord record;
        // The space in use is not copied back, since it is a measured value and not a setting. The
        // result tells the caller whether the manager took the settings; false is also the answer
        // without a manager.
        record.folder = settings.folder;
        record.enabled = settings.enabled;
        record.limitMB = static_cast<int32_t>(settings.maxMB);
        return m_manager->SetCacheSettings(record);
    };
    link.setStatusText = [this](const wxString& text) { SetStatusText(text, 0); };
    // Get(false) does not create a configuration object when none has been set, so the pointer
    // passed on may be null.
    RunPreferencesCommand(this, link, *m_ask, wxConfigBase::Get(false));
}

// --- view state ---------------------------------------------------------------

void CFrmMain::SetToggle(const char* item, const char* tool, bool on)
{
    // ToggleTool sends no event, so setting the tool from here does not start its command again.
    // Both names must be in the layout, because the tool and the item found are used directly.
    m_toolBar->ToggleTool(FindTool(m_toolBar, tool)->GetId(), on);
    FindMenuItem(GetMenuBar(), item)->Check(on);
}

void CFrmMain::SetOrganizeModeAll(bool on)
{
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        // The notebook may hold pages of other kinds; the cast gives null for them and they are
        // passed over.
        if (CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i)))
            page->SetOrganizeMode(on);
    }
}

void CFrmMain::ShowSecondListAll(bool on)
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i));
        if (!page)
            continue;
        Kolm::Product::SPartition* descriptor =
            product ? product->GetPartitionByIndex(static_cast<unsigned>(page->GetPartitionIndex())) : nullptr;
        // A second list is shown only on pages whose partition has DualView, so switching the mode
        // on can leave some pages with one list. Switching it off reaches them all, and so does a
        // missing product.
        page->ShowSecondList(on && descriptor && descriptor->DualView);
    }
}

void CFrmMain::SetAutoSelectAll(bool on)
{
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
        if (CPartitionCtrl* page = dynamic_cast<CPartitionCtrl*>(m_notebook->GetPage(i)))
            page->SetAutoSelect(on);
    }
}

// The view modes that a menu item and a tool both switch, on every page at
// once. The menu item carries its check; the tool asks the shown page.
const CFrmMain::SViewToggle CFrmMain::kViewToggles[] = {
    {"ID_MENUITEM_SHOW_EMPTY", "ID_TOOL_SHOW_EMPTY", &CPartitionCtrl::IsOrganizeMode, &CFrmMain::SetOrganizeModeAll},
    {"ID_MENUITEM_SPLIT_PANE", "ID_TOOL_SPLIT_PANE", &CPartitionCtrl::IsSplit, &CFrmMain::ShowSecondListAll},
    {"ID_MENUITEM_LOADONARROWKEYS", "ID_TOOL_LOADONARROWKEYS", &CPartitionCtrl::IsAutoSelect,
     &CFrmMain::SetAutoSelectAll},
};

void CFrmMain::BindViewToggles()
{
    for (const SViewToggle& toggle : kViewToggles) {
        // The lambdas keep a reference to the table entry. That holds after this function returns
        // because kViewToggles is static. A menu item has already changed its check when its event
        // arrives, so IsChecked() is the state wanted.
        Bind(
            wxEVT_MENU, [this, &toggle](wxCommandEvent& event) { ApplyViewToggle(toggle, event.IsChecked()); },
            Id(toggle.item));
        Bind(
            wxEVT_MENU,
            [this, &toggle](wxCommandEvent&) {
                // The tool's event state is not used. The new state is the opposite of what the
                // shown page reports, and without a page nothing is switched.
                if (CPartitionCtrl* page = CurrentPage())
                    ApplyViewToggle(toggle, !(page->*toggle.isOn)());
            },
            Id(toggle.tool));
    }
}

void CFrmMain::ApplyViewToggle(const SViewToggle& toggle, bool on)
{
    // Sets both controls whichever of them was used, so that menu and toolbar agree, and then
    // applies the mode to the pages.
    SetToggle(toggle.item, toggle.tool, on);
    (this->*toggle.apply)(on);
}

void CFrmMain::OnInfoMenu(wxCommandEvent& event)
{
    // The event says which state is wanted, both from the menu and from the one OnCharHook makes.
    // The tool's handler below turns the panel's present state round instead.
    SetInspectorShown(event.IsChecked());
}

void CFrmMain::OnInfoTool(wxCommandEvent&)
{
    SetInspectorShown(!IsInspectorShown());
}

// Builds the text for the status bar: 3 files, the noun "Program" and 5242880 bytes give "3
// Programs selected (5.0 MB)". The plural is made by adding an "s", so a noun must suit that.
wxString CFrmMain::SelectionText(size_t count, const wxString& noun, bool withSize, uint32_t size)
{
    if (count == 0)
        return wxString();
    wxString text =
        wxString::Format("%lu %s%s selected", static_cast<unsigned long>(count), noun, count > 1 ? "s" : "");
    // 0xFFFFFFFF stands for a size that is not known, and the text then ends without one.
    // Otherwise it would read as 4096.0 MB.
    if (withSize && size != 0xFFFFFFFFu)
        text += wxString::Format(" (%.1f MB)", static_cast<double>(size) / 1024 / 1024);
    return text;
}

void CFrmMain::SelectionChanged(CPartitionCtrl* page)
{
    // Only the shown page may change the menus and the status bar; a change on a page behind it is
    // ignored. Null arrives here when the event's sender was not a partition page.
    if (!page || page != CurrentPage())
        return;
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    const size_t n = ids.size();
    // The selection commands need at least one file and, besides that, either menus that are ready
    // or a page that is a queue list.
    m_menus->UpdateForSelection(n > 0 && (m_menus->IsReady() || page->IsQueueList()));
    const Kolm::FileManager::CPartition* record =
        m_command ? m_command->GetPartition(page->GetPartitionIndex()) : nullptr;
    // The size is left out for partitions that carry the checksum flag. Without a record the flag
    // cannot be asked, and the size is shown.
    const bool withSize = !(record && record->GetFlag(Kolm::FileManager::PartFlagChecksumCompare));
    const wxString text =
        SelectionText(n, page->GetPartitionViewInfo().noun, withSize, n > 0 ? page->GetSelectionSize() : 0xFFFFFFFFu);
    // One Info refresh for a burst of selection changes.
    m_inspectorTimer.StartOnce(50);
    SetStatusText(text, 2);
}

void CFrmMain::OnSelectionChanged(wxCommandEvent& event)
{
    SelectionChanged(dynamic_cast<CPartitionCtrl*>(event.GetEventObject()));
}

void CFrmMain::OnPartitionStatus(wxCommandEvent&)
{
    m_menus->Enable("ID_MENUITEM_SELECT_ALL", nullptr, true);
    m_menus->Enable("ID_MENUITEM_SHOW_EMPTY", "ID_TOOL_SHOW_EMPTY", true);
    CPartitionCtrl* page = m_menus->GetCurrentPage();
    // The download command follows the page's canTransfer and is off without a page. Menu item and
    // tool are named together so that they change together; a null tool name, as for Select All,
    // means there is only a menu item.
    m_menus->Enable("ID_MENUITEM_SOUND_DOWNLOAD", "ID_TOOL_SOUND_DOWNLOAD",
                    page && page->GetPartitionViewInfo().canTransfer);
    m_menus->Enable("ID_MENUITEM_SOUND_UPLOAD", "ID_TOOL_SOUND_UPLOAD", false);
}

void CFrmMain::OnPageChanged(wxBookCtrlEvent& event)
{
    // Lets other handlers of the notebook's event run as well, since this binding sits on the
    // notebook itself.
    event.Skip();
    PageChanged();
}

// Fills the Info panel 50 ms after the last selection change, as each change starts the one-shot
// timer afresh: changes at 0, 20 and 40 ms give one refresh at about 90 ms. The selection is read
// now, so it is the latest one.
void CFrmMain::OnInspectorTimer(wxTimerEvent&)
{
    CPartitionCtrl* page = CurrentPage();
    // The page may have gone or the panel been closed between the start of the timer and its end.
    if (!page || !IsInspectorShown())
        return;
    m_inspector->SetPartitionViewInfo(page->GetPartitionViewInfo());
    std::vector<SFileId> ids;
    page->GetSelection(ids);
    m_inspector->ShowSelection(ids);
}

void CFrmMain::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    // Passes the event on, so that wxWidgets' own handling, which tells the child windows, still
    // takes place.
    event.Skip();
}
