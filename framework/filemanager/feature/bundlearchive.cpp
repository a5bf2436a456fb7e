/*
 * Packs a bundle's working folder into an archive and back, and writes or checks the manifest
 * meta.xml that describes it. On the way out WriteBundleMeta turns the selected items into file
 * records and CreateBundleZip packs the folder. On the way in ExtractAndVerifyBundle unpacks,
 * ReadBundleMeta builds the contents and has VerifyBundleFiles compare them with the disk, and the
 * connected product then judges the folder. Failures travel back as a status text and a box text
 * in SBundleFailure; no dialog is shown here.
 */
#include "framework/filemanager/feature/bundlearchive.h"

#include <cstdint>
#include <set>

#include <wx/arrstr.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/bundlemetadocument.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/zip/archive.h"

namespace Kolm::FileManager::Feature {

namespace {

const wxString kNotConnected = wxT("Instrument is not connected");

// One record is written for the item with the names of all its direct dependencies, then the
// selected ones are entered in turn; an unselected one appears only as a name. `onPath` holds the
// items from the root down to this one, so A needing B needing A writes A, then B, and stops. As
// an item leaves the set on return, a file shared by two others gets a record under each of them,
// which the reading constructor of CBundleContents copes with.
void AddFileElements(BundleMetaDocument& document, const SBundleItem* item, std::set<const SBundleItem*>& onPath)
{
    std::vector<wxString> names;
    for (const SBundleItem* dependency : item->dependencies)
        names.push_back(dependency->name);
    document.AddFile(item->name, names);
    onPath.insert(item);
    for (const SBundleItem* dependency : item->dependencies)
        if (dependency->IsSelected() && !onPath.count(dependency))
            AddFileElements(document, dependency, onPath);
    onPath.erase(item);
}

// A product object is created just to ask its name and is freed on return. A model the factory has
// no product for gets the general wording.
wxString ModelName(int modelId)
{
    std::unique_ptr<Product::CProductBase> product(Product::CreateProductForModel(modelId));
    return product ? product->GetName() : wxString(wxT("unknown Vesk instrument"));
}

} // namespace

wxString BundleMetaPath(const wxString& folder)
{
    return folder + wxFileName::GetPathSeparator() + wxT("meta.xml");
}

bool WriteBundleMeta(const wxString& metaPath, const CBundleContents& contents, int sourceBank, SBundleFailure& failure)
{
    const Product::CProductBase* product = Product::GetCurrentProduct();
    if (!product) {
        failure = {kNotConnected, kNotConnected};
        return false;
    }
    BundleMetaDocument document(metaPath, BundleMetaDocument::ForWriting);
    // ReadBundleMeta refuses anything above 1, so a higher number here needs the limit there
    // raised with it.
    document.SetVersion(1);
    document.SetProduct(product->GetCaps().modelId);
    document.SetProductVersion(product->GetCaps().osVersion);
    document.SetContentVersion(product->GetContentVersion());
    document.SetSource(sourceBank);

    // Items of kind 2 are no roots here: they get their record when the walk reaches them below an
    // item that depends on them.
    CBundleContents::ItemList selected;
    contents.Collect(CBundleContents::CollectSelected, selected);
    std::set<const SBundleItem*> onPath;
    for (const SBundleItem* item : selected)
        AddFileElements(document, item, onPath);

    if (!document.Save()) {
        const wxString text = wxString::Format(wxT("Unable to save meta data %s"), metaPath);
        failure = {text, text};
        return false;
    }
    return true;
}

bool ReadBundleMeta(const wxString& metaPath, const wxString& folder, std::unique_ptr<CBundleContents>& contents,
                    int& sourceBank, int& contentVersion, SBundleFailure& failure, const wxString& source)
{
    BundleMetaDocument document(metaPath, BundleMetaDocument::ForReading);
    if (!document.Load()) {
        // The working folder is gone by the time the box is read: the
        // bundle's own file is named, and the cause follows.
        const wxString cause = wxFileName::FileExists(metaPath) ? MetaUnreadableCause : wxT("missing");
        failure = {wxT("Bunde Read Error"),
                   wxString::Format(wxT("An error occured loading program bundle meta data from \"%s\""),
                                    source.empty() ? metaPath : source) +
                       wxT("\n\n\"") + wxFileName(metaPath).GetFullName() + wxT("\": ") + cause};
        return false;
    }
    // Compared unsigned, so a negative version counts as newer too.
    if (static_cast<uint32_t>(document.GetVersion()) > 1) {
        // Versions 0 and 1 pass. A version of -1 compares as 4294967295 and ends up here, while
        // the text prints it as v-1.
        failure = {wxT("Bunde Not Supported"),
                   wxString::Format(wxT("The bundle seems like it is created by a newer version of Orvanne.\nThe "
                                        "bundle version (v%d) is not supported.\n\nPlease update Orvanne, or try "
                                        "another program bundle."),
                                    document.GetVersion())};
        return false;
    }
    // Set before the model check, so the caller has the source bank even when the model is
    // refused. The content version and the contents stay untouched until that check has passed.
    sourceBank = document.GetSource();
    if (document.GetProduct() != Product::GetCurrentModelId()) {
        const Product::CProductBase* connected = Product::GetCurrentProduct();
        const wxString connectedName = connected ? connected->GetName() : wxString(wxT("unknown Vesk instrument"));
        failure = {wxT("Bundle Not Supported"),
                   wxString::Format(wxT("The bundle was uploaded from a %s, downloading it into a %s is not "
                                        "supported.\n\nPlease try another bundle."),
                                    ModelName(document.GetProduct()), connectedName)};
        return false;
    }
    contentVersion = document.GetContentVersion();
    // The contents exist before their files are checked, so a failed check leaves the pointer set;
    // ExtractAndVerifyBundle resets it then.
    contents = std::make_unique<CBundleContents>(document.GetFiles(), folder);
    return VerifyBundleFiles(*contents, failure);
}

// Stops at the first missing file, so the message names one path even when several are absent.
// Names that occur only as a dependency are checked too, because the constructor makes an item for
// each of them. Extra files in the folder go unnoticed.
bool VerifyBundleFiles(const CBundleContents& contents, SBundleFailure& failure)
{
    for (const SBundleItem* item : contents.GetItems()) {
        const wxString path = contents.GetFolder() + wxFileName::GetPathSeparator() + item->name;
        if (!wxFileName::FileExists(path)) {
            failure = {wxT("Bundle archive error"),
                       wxT("Bundle archive error:\nFile '") + path +
                           wxT("' does not exist.\n\nThis is caused by a mismatch between Bundle meta data and actual "
                               "content.")};
            return false;
        }
    }
    return true;
}

int ExtractAndVerifyBundle(const wxString& bundlePath, const wxString& folder, Zip::IZip* progress, int& sourceBank,
                           std::unique_ptr<CBundleContents>& contents, int& contentVersion, SBundleFailure& failure)
{
    // Cleared first, and again on the later failures, so that the caller holds contents only
    // together with BundleExtractOk.
    contents.reset();
    contentVersion = -1;
    wxString reason;
    const int extracted = Zip::SArchive(bundlePath, progress).ExtractArchive(folder, &reason);
    if (extracted == 2)
        return BundleExtractCancelled;
    const wxString shown = wxFileName(bundlePath).GetFullPath();
    if (extracted != 0) {
        const wxString text = wxT("Unable to extract program bundle ") + shown;
        failure = {text + wxT(": ") + reason, text + wxT("\n\n") + reason};
        return BundleExtractArchiveError;
    }
    if (!ReadBundleMeta(BundleMetaPath(folder), folder, contents, sourceBank, contentVersion, failure, shown)) {
        contents.reset();
        return BundleExtractMetaError;
    }
    Product::CProductBase* product = Product::GetCurrentProduct();
    if (!product) {
        contents.reset();
        failure = {wxT("Archive Error"), kNotConnected};
        return BundleExtractArchiveError;
    }
    // Any result but 0 is a refusal, and the product's own last message becomes the box text.
    if (product->CheckBackupArchive(1, folder, contentVersion) != 0) {
        contents.reset();
        failure = {wxT("Archive Error"), product->GetLastMessage()};
        return BundleExtractArchiveError;
    }
    return BundleExtractOk;
}

// The list of files comes from the disk, not from the manifest: a stray file left in the folder
// goes into the bundle, and the manifest has to be saved there before this call.
int CreateBundleZip(const wxString& bundlePath, const wxString& folder, Zip::IZip* progress)
{
    CLocalFileCollection files;
    files.AddPath(folder, 0);
    wxArrayString paths;
    files.GetPaths(paths);
    return Zip::SArchive(bundlePath, progress).CreateArchive(paths, folder);
}

} // namespace Kolm::FileManager::Feature
