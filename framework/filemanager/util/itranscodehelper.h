#pragma once

#include <wx/string.h>

namespace Kolm::FileManager {
class CLocalFileCollection;
}

namespace Kolm::FileManager::Util {

// The owner of a CTranscodeHelper: hears how the sample conversion before a
// download goes. Every call comes on the GUI thread.
class ITranscodeHelper
{
public:
    // The conversion has ended: failed 0 with the files to download (those
    // that needed nothing first, then the converted ones), otherwise 4 with
    // the files that needed nothing.
    virtual void OnConversionDone(int failed, const CLocalFileCollection& files) = 0;
    virtual void ShowStatus(const wxString& text) = 0;
    virtual void OnConversionProgress(int percent) = 0;
    virtual ~ITranscodeHelper() = default;
};

} // namespace Kolm::FileManager::Util
