/*
 * Puts the layout's embedded PNG pictures on the toolbar's tools, which it finds by position
 * through one fixed table. At a display scale of 1 each tool keeps its picture and gets the
 * double-size one beside it; at other scales the pictures are collected in a member list and
 * handed to the static step that resizes them to the toolbar's tool size. Both ways end in one
 * Realize, after the last tool has changed. A picture that can't be loaded, or a position with no
 * tool, is passed over without an error.
 */
#include "src/toolbarbitmaps.h"

#include <memory>

#include <wx/bmpbndl.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include "framework/widget/dpiscale.h"

namespace {

struct SToolImage
{
    const char* file;
    // Separators take a position too, which is why 4, 9, 12 and 15 are missing from the table.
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

namespace {

// A tool image the layout embeds; not Ok when it has none of that name.
wxBitmap EmbeddedToolImage(const wxString& file)
{
    wxFileSystem fs;
    // OpenFile hands over a new object, so the pointer here has to free it.
    std::unique_ptr<wxFSFile> found(fs.OpenFile("memory:XRC_resource/VeskFileManager.cpp$icons_toolbar_" + file));
    if (!found)
        return wxBitmap();
    wxImage image(*found->GetStream(), wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

} // namespace

void CToolbarBitmaps::LoadToolbarBitmaps(wxWindow*)
{
    // 1 on GTK, where the layout's images are used as they are, each with
    // its double-size drawing beside it for a screen of double scale.
    if (Kolm::GetDPIScale() == 1.0) {
        AddDoubleSizeImages();
        return;
    }
    // A second call must not add to the pictures of the first.
    m_bitmaps.clear();
    for (const SToolImage& tool : kToolImages) {
        const wxBitmap bitmap = EmbeddedToolImage(tool.file);
        if (bitmap.IsOk())
            m_bitmaps.emplace_back(bitmap, tool.position);
    }
    ApplyToolBitmaps(m_bitmaps, m_toolBar);
}

void CToolbarBitmaps::AddDoubleSizeImages()
{
    for (const SToolImage& tool : kToolImages) {
        const wxToolBarToolBase* shown = m_toolBar->GetToolByPos(tool.position);
        wxString file = tool.file;
        file.Replace(".png", "@2x.png");
        const wxBitmap twice = EmbeddedToolImage(file);
        if (!shown || !twice.IsOk())
            continue;
        m_toolBar->SetToolNormalBitmap(shown->GetId(), wxBitmapBundle::FromBitmaps(shown->GetNormalBitmap(), twice));
    }
    m_toolBar->Realize();
}

void CToolbarBitmaps::ApplyToolBitmaps(const ToolBitmaps& bitmaps, wxToolBar* toolBar)
{
    const wxSize size = toolBar->GetToolBitmapSize();
    for (const auto& entry : bitmaps) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(entry.second);
        if (!tool)
            continue;
        wxBitmap bitmap = entry.first;
        // The resized picture goes into the local bitmap, so the list keeps its own size for a
        // later call.
        if (bitmap.GetSize() != size)
            bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_BILINEAR));
        toolBar->SetToolNormalBitmap(tool->GetId(), bitmap);
    }
    toolBar->Realize();
}
