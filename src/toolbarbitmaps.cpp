#include "src/toolbarbitmaps.h"

#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include "framework/widget/dpiscale.h"

namespace {

struct SToolImage
{
    const char* file;
    int position;
};

// The tool images of the layout, by their toolbar position.
const SToolImage kToolImages[] = {
    {"Info Light.png", 0},        {"Organize Light.png", 1},   {"Dual View Light.png", 2},
    {"Auto Select Light.png", 3}, {"Rename Light.png", 5},     {"Delete Light.png", 6},
    {"Substitute Light.png", 7},  {"Relink Light.png", 8},     {"Sound Up Light.png", 10},
    {"Sound Down Light.png", 11}, {"Bundle Up Light.png", 13}, {"Bundle Down Light.png", 14},
    {"Backup Light.png", 16},     {"Restore Light.png", 17},
};

} // namespace

CToolbarBitmaps::CToolbarBitmaps(wxToolBar* toolBar) : m_toolBar(toolBar) {}

void CToolbarBitmaps::LoadToolbarBitmaps(wxWindow*)
{
    // 1 on GTK, where the layout's images are used as they are.
    if (Kolm::GetDPIScale() == 1.0)
        return;
    m_bitmaps.clear();
    wxFileSystem fs;
    for (const SToolImage& tool : kToolImages) {
        wxFSFile* file = fs.OpenFile(wxString("memory:XRC_resource/VeskFileManager.cpp$icons_toolbar_") + tool.file);
        if (!file)
            continue;
        wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
        delete file;
        if (image.IsOk())
            m_bitmaps.emplace_back(wxBitmap(image), tool.position);
    }
    ApplyToolBitmaps(m_bitmaps, m_toolBar);
}

void CToolbarBitmaps::ApplyToolBitmaps(const ToolBitmaps& bitmaps, wxToolBar* toolBar)
{
    const wxSize size = toolBar->GetToolBitmapSize();
    for (const auto& entry : bitmaps) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(entry.second);
        if (!tool)
            continue;
        wxBitmap bitmap = entry.first;
        if (bitmap.GetSize() != size)
            bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_BILINEAR));
        toolBar->SetToolNormalBitmap(tool->GetId(), bitmap);
    }
    toolBar->Realize();
}
