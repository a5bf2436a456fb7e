/*
 * Builds the panel for one file and keeps its summary line in step with its list of links. The
 * constructor creates the controls and ends in Update, which can be called again for later
 * refreshes. Update fills the list first, then words the summary from the list's count and error
 * state. It leaves the name and icon alone; those change through SetName and SetIconPartition.
 */
#include "framework/filemanager/view/pnlinfo.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/widget/statictext.h"

namespace Kolm::FileManager::View {

CPnlInfo::CPnlInfo(CInspector* parent, wxWindowID id, CFile* file, ICommandEx* command,
                   const SPartitionViewInfo& viewInfo)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxT("panel")),
      m_iconPartition(file->GetPartition())
{
    const int gap = CInspector::GetGap();
    m_icon = new wxStaticBitmap(this, wxID_ANY, CFileListSimple::GetPartitionBitmap(m_iconPartition));
    m_nameText = new Widget::CStaticText(this, wxID_ANY, file->GetName());
    Widget::SetBold(m_nameText, true);
    m_linkText = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxT("staticText"));

    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(m_nameText, 0, wxEXPAND | wxALL, gap);
    texts->Add(m_linkText, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_icon, 0, wxALL, gap);
    top->Add(texts, 0, 0, 0);

    // The width follows the display scale, with the fraction cut off: at 1.5, 365 becomes 547.
    const wxSize listSize(int(kListWidth * GetContentScaleFactor()), wxDefaultCoord);
    m_links = new CFileListSimple(this, wxID_ANY, listSize, SListSimpleStyle(1), GetFont());

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(top, 0, 0, 0);
    main->Add(m_links, 1, wxEXPAND | wxALL, gap);
    SetSizerAndFit(main);
    Update(file, command, viewInfo);
}

void CPnlInfo::SetIconPartition(int partition)
{
    if (partition == m_iconPartition)
        return;
    m_icon->SetBitmap(CFileListSimple::GetPartitionBitmap(partition));
    m_iconPartition = partition;
}

void CPnlInfo::SetName(const wxString& name)
{
    m_nameText->SetLabel(name);
}

wxString CPnlInfo::GetNameText() const
{
    return m_nameText->GetLabel();
}

wxString CPnlInfo::GetLinkText() const
{
    return m_linkText->GetLabel();
}

void CPnlInfo::Update(CFile* file, ICommandEx* command, const SPartitionViewInfo& viewInfo)
{
    // Users win when both flags are set, giving mode 1; with neither flag the mode is 2. The texts
    // below test the flags in the same order.
    const int mode = viewInfo.hasUsers ? 1 : viewInfo.hasDependencies ? 0 : 2;
    // Must run before the count and error state are read, as both describe the list's latest fill.
    m_links->ShowFileLinks(file, command, mode);

    wxString text;
    const int k = m_links->GetUserCount();
    // One link takes the singular and two or more the plural; the texts for zero links pick their
    // own noun.
    const wxString& noun = k < 2 ? viewInfo.linkNoun : viewInfo.linkNounPlural;
    // Tested first, so that a failed look-up isn't reported as a file without links.
    if (m_links->HasLookupError())
        text = wxT("No information available.");
    else if (viewInfo.hasUsers)
        text = k > 0 ? wxString::Format(wxT("Used by %d %s:"), k, noun)
                     : wxString::Format(wxT("Not used by any %ss."), viewInfo.linkNoun);
    else if (!viewInfo.hasDependencies || viewInfo.linkNounPlural.empty())
        text = wxT("No information available.");
    else
        text = k > 0 ? wxString::Format(wxT("Using %d %s:"), k, noun)
                     : wxString::Format(wxT("Not using any %s."), viewInfo.linkNounPlural);
    m_linkText->SetLabel(text);

    // The new text may differ in width, so the controls are placed again and the panel resized
    // around them.
    Layout();
    Fit();
}

} // namespace Kolm::FileManager::View
