#include "framework/filemanager/feature/backuparchive.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/backupmetadocument.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemodel/uniquename.h"
#include "framework/product/productbase.h"
#include "framework/zip/archive.h"
#include "framework/zip/izip.h"

namespace Kolm::FileManager::Feature {

namespace {

bool IsSkippedName(const wxString& name)
{
    if (name.StartsWith(wxT("._")) || name.CmpNoCase(wxT("desktop.ini")) == 0 ||
        name.CmpNoCase(wxT("Thumbs.db")) == 0 || name.CmpNoCase(wxT(".DS_Store")) == 0)
        return true;
    // The file manager's temporary files: an entry being written
    // (".entry_<n>.temp") and a file being rewritten ("<name>.temp").
    return name.EndsWith(wxT(".temp"));
}

bool IsLink(const wxString& path)
{
    return wxFileName::Exists(path, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW);
}

// Files between two turns of the window while a large copy is listed.
constexpr size_t kFilesPerTurn = 2000;

// False when a report of progress asked to stop. The folder is read as
// wxDir reads it (hidden names too, a link to a folder counted as a folder),
// but an entry's kind is asked of the file system only where the folder's
// listing does not say it: a look at each of near 100,000 files took most
// of the time.
bool CollectFolder(const wxString& folder, wxArrayString& files, Zip::IZip* progress)
{
    DIR* dir = ::opendir(folder.fn_str());
    if (!dir)
        return true;
    std::vector<wxString> folders;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const wxString name(e->d_name, *wxConvFileName);
        const wxString path = folder + wxT("/") + name;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::stat(path.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            if (e->d_type == DT_DIR || !IsLink(path))
                folders.push_back(path);
            continue;
        }
        if (IsSkippedName(name))
            continue;
        files.Add(path);
        if (progress && files.size() % kFilesPerTurn == 0 && progress->OnZipProgress(0.0)) {
            ::closedir(dir);
            return false;
        }
    }
    ::closedir(dir);
    for (const wxString& sub : folders)
        if (!CollectFolder(sub, files, progress))
            return false;
    return true;
}

// A listing's stop asked from another thread.
class CCancelFlag : public Zip::IZip
{
public:
    explicit CCancelFlag(const std::atomic<bool>& cancel) : m_cancel(cancel) {}
    bool OnZipProgress(double) override { return m_cancel.load(); }

private:
    const std::atomic<bool>& m_cancel;
};

EBackupArchiveResult MapZipResult(int result)
{
    switch (result) {
    case 0: return EBackupArchiveResult::Ok;
    case 1: return EBackupArchiveResult::Refused;
    case 2: return EBackupArchiveResult::Cancelled;
    default: return EBackupArchiveResult::Failed;
    }
}

wxString MetaPath(const wxString& folder)
{
    return folder + wxT("/") + wxString::FromUTF8(Zip::ArchiveMetaFileName);
}

} // namespace

const wxString MetaUnreadableCause =
    wxT("meta data not readable (not well-formed, larger or deeper than such a file may "
        "be, or a value missing or of another version)");

SBackupMetaValues MakeBackupMetaValues(const Product::CProductBase& product, int32_t managerVersion,
                                       int32_t managerBuild)
{
    SBackupMetaValues values;
    const Product::SCaps& caps = product.GetCaps();
    values.productId = caps.modelId;
    values.productVersion = caps.osVersion;
    values.productBuild = caps.osBuild;
    values.productContentVersion = product.GetContentVersion();
    values.managerVersion = managerVersion;
    values.managerBuild = managerBuild;
    return values;
}

wxArrayString CollectBackupFiles(const wxString& root)
{
    wxArrayString files;
    CollectBackupFiles(root, nullptr, files);
    return files;
}

bool CollectBackupFiles(const wxString& root, Zip::IZip* progress, wxArrayString& files)
{
    wxString base = root;
    while (base.length() > 1 && base.EndsWith(wxT("/")))
        base.RemoveLast();
    if (!CollectFolder(base, files, progress))
        return false;
    files.Sort();
    return true;
}

EBackupArchiveResult CreateBackupArchive(const wxString& archiveFile, const wxString& root,
                                         const SBackupMetaValues& values, Zip::IZip* progress, wxString* reason)
{
    BackupMetaDocument meta(MetaPath(root));
    meta.SetValue(BackupMetaDocument::BackupFormatVersion, 1);
    meta.SetValue(BackupMetaDocument::ProductId, values.productId);
    meta.SetValue(BackupMetaDocument::ProductVersion, values.productVersion);
    meta.SetValue(BackupMetaDocument::ProductBuild, values.productBuild);
    meta.SetValue(BackupMetaDocument::ProductContentVersion, values.productContentVersion);
    meta.SetValue(BackupMetaDocument::ManagerVersion, values.managerVersion);
    meta.SetValue(BackupMetaDocument::ManagerBuild, values.managerBuild);

    // The document is saved (its bytes forced to the disk) and a whole
    // instrument's copy, near 100,000 files, is listed and sorted on a
    // thread of their own while the window keeps its turns: a disk busy
    // with another program's writes can hold the save's sync for a third of
    // a second and more.
    wxArrayString files;
    bool saved = false;
    bool listed = false;
    const bool cancelled = Zip::RunBesideReports(progress, 0.0, [&](const std::atomic<bool>& cancel) {
        saved = meta.Save();
        if (!saved)
            return;
        CCancelFlag stop(cancel);
        listed = CollectBackupFiles(root, &stop, files);
    });
    if (!saved)
        return EBackupArchiveResult::BadMeta;
    if (cancelled || !listed)
        return EBackupArchiveResult::Cancelled;
    const Zip::CZipArchive archive(archiveFile, progress);
    return MapZipResult(archive.CreateArchive(files, root, reason));
}

EBackupArchiveResult ExtractBackupArchive(const wxString& archiveFile, const wxString& destination,
                                          const SBackupCheck& check, Zip::IZip* progress, int* contentVersion,
                                          wxString* reason)
{
    wxString why;
    if (reason != nullptr)
        reason->clear();
    const auto refuse = [&](EBackupArchiveResult result) {
        if (reason != nullptr)
            *reason = why;
        return result;
    };
    const Zip::CZipArchive archive(archiveFile, progress);
    const EBackupArchiveResult extracted = MapZipResult(archive.ExtractArchive(destination, &why));
    if (extracted != EBackupArchiveResult::Ok)
        return refuse(extracted);

    int version = 0;
    const wxString metaPath = MetaPath(destination);
    const wxString metaName = wxT("\"") + wxString::FromUTF8(Zip::ArchiveMetaFileName) + wxT("\": ");
    if (wxFileName::FileExists(metaPath)) {
        BackupMetaDocument meta(metaPath, true);
        if (!meta.Read()) {
            why = metaName + MetaUnreadableCause;
            return refuse(EBackupArchiveResult::BadMeta);
        }
        const int format = meta.GetValue(BackupMetaDocument::BackupFormatVersion);
        if (format != 1) {
            why = metaName +
                wxString::Format(wxT("backup format version %d, where this Orvanne reads version 1"), format);
            return refuse(EBackupArchiveResult::Refused);
        }
        version = meta.GetValue(BackupMetaDocument::ProductContentVersion);
    }
    if (contentVersion != nullptr)
        *contentVersion = version;

    for (const wxString& folder : check.nameIndexedFolders) {
        if (wxFileName::DirExists(destination + wxT("/") + folder))
            Util::RenameDuplicates(destination, folder);
    }

    if (check.product == nullptr || check.product->CheckBackupArchive(0, destination, version) == 0)
        return EBackupArchiveResult::Ok;
    if (check.question != nullptr) {
        SQuestion box;
        box.text = check.product->GetLastMessage();
        box.caption = wxT("Archive Error");
        box.buttons = SQuestion::ButtonOK;
        box.icon = SQuestion::IconError;
        check.question->Ask(box);
    }
    return EBackupArchiveResult::Refused;
}

} // namespace Kolm::FileManager::Feature
