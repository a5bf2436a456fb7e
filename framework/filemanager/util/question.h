#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/product/partition.h"

namespace Kolm::FileManager {

// A question the engine puts to the user: a text, a caption, an icon and the
// buttons to answer with. The engine builds no windows; the application shows
// it as a modal box, and tests answer it.
struct SQuestion
{
    enum EButton : int {
        ButtonOK = 1,
        ButtonCancel = 2,
        ButtonYes = 4,
        ButtonNo = 8,
    };
    enum EIcon : int {
        IconNone = 0,
        IconInformation = 1,
        IconWarning = 2,
        IconError = 3,
        IconQuestion = 4,
    };

    wxString text;
    wxString caption;
    int buttons = ButtonOK; // EButton bits
    int icon = IconNone;
    int defaultButton = 0; // an EButton; 0: the first of the set
};

// A choice of files on the computer: the application's open or save box.
struct SFileChoice
{
    wxString message;
    wxString folder; // where the box opens; empty: wherever the application likes
    wxString file;   // the proposed name (save boxes)
    Product::SFileFilter filter;
    bool save = false;
    bool multiple = false; // open boxes only
};

// Where the engine asks the user. Each kind of question is an operation of its
// own, so that an answer always has the type the question needs.
class IQuestion
{
public:
    virtual ~IQuestion() = default;
    // The button the user chose (one EButton value); ButtonCancel when the box
    // was closed without a choice.
    virtual int Ask(const SQuestion& question) = 0;
    // False when the user cancelled; paths are full paths, one for a save box.
    virtual bool ChooseFiles(const SFileChoice& choice, std::vector<wxString>& paths) = 0;
    // False when the user cancelled.
    virtual bool ChooseFolder(const wxString& message, const wxString& folder, wxString& chosen) = 0;
    // The width in pixels of a text in the screen's default font; 0 where
    // nothing is shown on a screen.
    virtual int TextWidth(const wxString&) { return 0; }
};

// Answers as a user who closes every box: where nothing may be asked, or the
// caller gave no question interface.
class CNoQuestion : public IQuestion
{
public:
    int Ask(const SQuestion&) override { return SQuestion::ButtonCancel; }
    bool ChooseFiles(const SFileChoice&, std::vector<wxString>&) override { return false; }
    bool ChooseFolder(const wxString&, const wxString&, wxString&) override { return false; }
};

} // namespace Kolm::FileManager
