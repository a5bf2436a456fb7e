#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/filemanager/feature/bundlecontents.h"

namespace Kolm::Zip {
class IZip;
}

namespace Kolm::FileManager::Feature {

// What a refused bundle operation reports: the status-bar text and the
// message box text.
struct SBundleFailure
{
    wxString status;
    wxString text;
};

// Results of ExtractAndVerifyBundle.
enum EBundleExtract {
    BundleExtractOk = 0,
    BundleExtractCancelled = 1,
    BundleExtractArchiveError = 8, // unreadable archive, or refused by the product
    BundleExtractMetaError = 9,    // manifest unreadable, too new, for another model, or files missing
};

// The manifest's path in a bundle's working folder.
wxString BundleMetaPath(const wxString& folder);

// Writes the manifest of `contents` for the connected instrument: each item of
// kind 0 in order, followed depth first by the selected items it depends on.
bool WriteBundleMeta(const wxString& metaPath, const CBundleContents& contents, int sourceBank,
                     SBundleFailure& failure);

// Reads and checks the manifest of an extracted bundle whose files lie below
// `folder`. On success `contents` holds the bundle's files. An unreadable
// manifest's text names `source` (the bundle's file; empty: the manifest's
// path) and then the cause.
bool ReadBundleMeta(const wxString& metaPath, const wxString& folder, std::unique_ptr<CBundleContents>& contents,
                    int& sourceBank, int& contentVersion, SBundleFailure& failure, const wxString& source = wxString());

// Every item of the contents must be a file below the contents' folder.
bool VerifyBundleFiles(const CBundleContents& contents, SBundleFailure& failure);

// Extracts the archive into the (empty) working folder, reads its manifest
// (content version -1 when the manifest has none) and lets the connected
// product check it. Cancelled leaves the failure empty.
int ExtractAndVerifyBundle(const wxString& bundlePath, const wxString& folder, Zip::IZip* progress, int& sourceBank,
                           std::unique_ptr<CBundleContents>& contents, int& contentVersion, SBundleFailure& failure);

// Archives every file below the working folder (hidden ones left out) into
// the bundle file; the zip layer's result (0 done, 2 cancelled, else failed).
int CreateBundleZip(const wxString& bundlePath, const wxString& folder, Zip::IZip* progress);

} // namespace Kolm::FileManager::Feature
