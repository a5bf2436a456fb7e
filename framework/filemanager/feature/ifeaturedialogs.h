#pragma once

namespace Kolm::FileManager::Feature {

// What each window needs and answers; each is declared beside the feature
// that opens it.
struct SBackupContentsRequest;
struct SBundleDownloadRequest;
struct SBankDownloadRequest;
struct SReplaceRequest;
struct SDependencyChoiceRequest;

// The modal windows the features open. Features are engine code and build no
// windows: the application shows them (tests answer them). Each answers true
// when the user accepted, having filled in the request's answer fields, and
// false when the window was cancelled or closed. An operation a caller does
// not provide answers false, as a window the user closed would.
class IFeatureDialogs
{
public:
    virtual ~IFeatureDialogs() = default;

    virtual bool ShowBackupContents(SBackupContentsRequest&) { return false; }
    virtual bool ShowBundleDownload(SBundleDownloadRequest&) { return false; }
    virtual bool ShowBankDownload(SBankDownloadRequest&) { return false; }
    virtual bool ShowReplace(SReplaceRequest&) { return false; }
    virtual bool ChooseDependency(SDependencyChoiceRequest&) { return false; }
};

} // namespace Kolm::FileManager::Feature
