#pragma once

#include <functional>

#include <wx/colour.h>
#include <wx/string.h>

#include "framework/filemanager/view/filelistoptions.h"
#include "framework/filemodel/partitionviewinfo.h"

namespace Kolm::Protocol::FileTransfer {
class CFile;
}

namespace Kolm::FileManager::View {

class CItem;
class IFileListCtrl;

// The row styles of a file list.
enum class ERowStyle {
    Normal,
    Broken,
    MissingDependency,
    Transferring,
    QueueIdle,
    DropHighlight,
    Disabled,
};

// The colours every file list shares; the text colour follows the system's
// dark appearance.
struct SListColourScheme
{
    bool dark = false;
    wxColour text;
    wxColour broken;
    wxColour missingDependency;
    wxColour dropHighlight;

    static SListColourScheme Make(bool dark);
    // The one scheme of the process, made on first use from the system's
    // setting; Rebuild replaces it when that setting changed.
    static const SListColourScheme& Get();
    static void Rebuild(bool dark);
};

// The texts and style choices of a file list's rows, kept apart from the
// window. It reads the list's settings by reference, so it always sees the
// current ones.
class CFileListText
{
public:
    static constexpr int kColumnCount = 9;

    CFileListText(IFileListCtrl* owner, const SPartitionViewInfo& viewInfo, const SFileListOptions& options)
        : m_owner(owner), m_viewInfo(viewInfo), m_options(options)
    {}

    // The Bank column is filled and shown.
    bool ShowsBankColumn() const;
    wxString GetCellText(CItem& row, int column, bool enabled) const;
    // The Status column text; made and stored in the row only while the list
    // is enabled, so a disabled list shows the file status of queued files.
    wxString GetStatusText(CItem& row, bool enabled) const;
    // The owner's text about a record's links, with its count.
    using LinkText = std::function<wxString(int& count)>;
    // The same text made afresh for a file's record and stored nowhere, the
    // owner's texts about its links asked of `missingText` and `usedByText`;
    // `missing` is the missing-dependency count, -1 where it was not asked.
    wxString MakeStatusText(const Kolm::Protocol::FileTransfer::CFile& file, bool enabled, int& missing,
                            const LinkText& missingText, const LinkText& usedByText) const;
    // The owner's missing-dependency count, taken from the row while its
    // status text is stored.
    int GetMissingCount(CItem& row, bool enabled) const;
    ERowStyle ChooseStyle(CItem& row, int position, bool enabled, bool queueList, int highlightFirst,
                          int highlightCount) const;

    static wxString FileStatusText(int status);
    static wxString NonAsciiAdvice();

private:
    IFileListCtrl* m_owner;
    const SPartitionViewInfo& m_viewInfo;
    const SFileListOptions& m_options;
};

} // namespace Kolm::FileManager::View
