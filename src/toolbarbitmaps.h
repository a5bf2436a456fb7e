#pragma once

#include <utility>
#include <vector>

#include <wx/bitmap.h>

class wxToolBar;
class wxWindow;

// Keeps the main window's toolbar and the tool images made for it. At a
// display scale other than 1 the layout's images are replaced by images
// scaled to the toolbar's tool size; at 1 (GTK) each tool also gets its
// double-size drawing, which GTK shows on a screen of double scale.
class CToolbarBitmaps
{
public:
    // An image and the position of its tool, separators counted.
    using ToolBitmaps = std::vector<std::pair<wxBitmap, int>>;

    explicit CToolbarBitmaps(wxToolBar* toolBar);

    wxToolBar* GetToolBar() const { return m_toolBar; }
    void LoadToolbarBitmaps(wxWindow* window);
    static void ApplyToolBitmaps(const ToolBitmaps& bitmaps, wxToolBar* toolBar);

private:
    void AddDoubleSizeImages();

    wxToolBar* m_toolBar;
    ToolBitmaps m_bitmaps;
};
