#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// What the user picked as the replacement of a piano or sample: an instrument
// file (existing, file) or a file on the computer for the dialog's partition
// (localFile, file.partition).
struct SReplaceChoice
{
    bool existing = false;
    SFileId file{-1, -1, -1};
    CLocalFilePtr localFile;
};

// The kinds of replacement window.
enum EReplaceType : int {
    ReplaceSubstitute = 0,    // a file from the computer
    ReplaceRelinkUsers = 1,   // an instrument file for every user of a piano or sample
    ReplaceRelinkProgram = 2, // an instrument file for one slot of selected programs
};

// The replacement window: what it shows, and the user's choice.
struct SReplaceRequest
{
    Kolm::FileManager::ICommandEx* command = nullptr;
    // Where the window's file choice asks; may be null (no choice then).
    Kolm::FileManager::IQuestion* question = nullptr;
    int partition = -1;
    int type = ReplaceSubstitute;
    wxString oldName;
    // The noun of the selected programs' partition (relinking one slot).
    wxString secondText;
    // Partitions the user may choose between; empty: only the one above.
    std::vector<int> partitionChoices;

    SReplaceChoice choice; // answer

    // Set by the window while it is shown: ends it as cancelled (the
    // instrument went away).
    std::function<void()> cancel;
};

// Which dependency of a program is to be relinked.
struct SDependencyChoiceRequest
{
    Kolm::FileManager::ICommandEx* command = nullptr;
    SFileId program;

    // Answer: the index in the program's dependency list of the chosen row.
    int dependency = -1;

    // Set by the window while it is shown: ends it as cancelled.
    std::function<void()> cancel;
};

} // namespace Kolm::FileManager::Feature
