#pragma once

#include <wx/string.h>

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

// Where the engine asks the user. Further kinds of question (folder and file
// choices) join as operations of their own, so that an answer always has the
// type the question needs.
class IQuestion
{
public:
    virtual ~IQuestion() = default;
    // The button the user chose (one EButton value); ButtonCancel when the box
    // was closed without a choice.
    virtual int Ask(const SQuestion& question) = 0;
};

} // namespace Kolm::FileManager
