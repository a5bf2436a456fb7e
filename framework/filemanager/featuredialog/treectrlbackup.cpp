#include "framework/filemanager/featuredialog/treectrlbackup.h"

#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace Kolm::FileManager::Feature {

namespace {

// The theme draws the tree's buttons from a vector icon, and the first such
// icon of the process loads the image module that reads it, with its
// library: tens of ms, inside the tree's first paint. A thread reads a tiny
// vector image as the first tree is made, so that the paint finds the
// module loaded; the image loader takes its own lock around a module's
// loading. The thread is waited for at exit.
class CVectorModuleLoad
{
public:
    CVectorModuleLoad()
        : m_thread([] {
              GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
              if (!loader)
                  return;
              static const char image[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";
              gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image), sizeof image - 1, nullptr);
              gdk_pixbuf_loader_close(loader, nullptr);
              g_object_unref(loader);
          })
    {}
    ~CVectorModuleLoad() { m_thread.join(); }

private:
    std::thread m_thread;
};

} // namespace

CTreeCtrlBackup::CTreeCtrlBackup(wxWindow* parent, const wxSize& size, long style)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, size, style, wxDefaultValidator, wxT("treeCtrl"))
{
    static CVectorModuleLoad load;
}

} // namespace Kolm::FileManager::Feature
