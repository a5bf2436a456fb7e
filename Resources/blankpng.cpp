// Writes a fully transparent square PNG: blankpng FILE SIZE.
// Stands in for a layout image that has not been drawn yet.
#include <wx/image.h>
#include <wx/init.h>
#include <wx/wfstream.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: blankpng FILE SIZE\n");
        return 2;
    }
    wxInitializer init;
    const int size = std::atoi(argv[2]);
    wxImage image(size, size, true);
    image.SetAlpha();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.SetAlpha(x, y, 0);
    wxPNGHandler png;
    wxFileOutputStream out(wxString::FromUTF8(argv[1]));
    if (!out.IsOk() || !png.SaveFile(&image, out, false)) {
        std::fprintf(stderr, "blankpng: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
