#pragma once

#include <wx/string.h>

// The command-line switches, as the main window reads them.
struct SCmdLineOptions
{
    bool all = false;      // show the partition pages that are otherwise hidden
    bool generic = false;  // generic product support
    bool rate = false;     // transfer rate in the progress text
    bool multiple = false; // several instruments, with the device commands
    // Letters of the set switches among a, g, r, m, always in that order.
    wxString switchLetters;
};
