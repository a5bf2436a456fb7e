#pragma once

#include <wx/panel.h>

#include "framework/filemodel/partitionviewinfo.h"
#include "framework/protocol/filetransfer/file.h"

class wxStaticBitmap;
class wxStaticText;

namespace Kolm::Widget {
class CStaticText;
}
namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::View {

class CFileListSimple;
class CInspector;

// One selected file in the Info panel: its partition's icon, its name, how
// it is linked to other files and the list of those files. Reads the file's
// record only while it fills; the Info panel refills it on every refresh.
class CPnlInfo : public wxPanel
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;

    CPnlInfo(CInspector* parent, wxWindowID id, CFile* file, ICommandEx* command, const SPartitionViewInfo& viewInfo);

    // Refills the list of linked files and the line that sums them up.
    void Update(CFile* file, ICommandEx* command, const SPartitionViewInfo& viewInfo);
    // The window's own repaint keeps its name too.
    using wxPanel::Update;
    // Shows the icon of the partition unless it shows it already.
    void SetIconPartition(int partition);
    void SetName(const wxString& name);

    int GetIconPartition() const { return m_iconPartition; }
    wxString GetNameText() const;
    wxString GetLinkText() const;
    const wxStaticBitmap* GetIcon() const { return m_icon; }
    const CFileListSimple* GetLinks() const { return m_links; }

    static constexpr int kListWidth = 365;

private:
    wxStaticBitmap* m_icon = nullptr;
    Widget::CStaticText* m_nameText = nullptr;
    wxStaticText* m_linkText = nullptr;
    CFileListSimple* m_links = nullptr;
    int32_t m_iconPartition = -1;
};

} // namespace Kolm::FileManager::View
