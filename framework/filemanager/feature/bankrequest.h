#pragma once

#include <functional>

#include <wx/string.h>

#include "framework/filemodel/localfilecollection.h"

namespace Kolm::FileManager {
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// What the bank download window is opened with, and what it answers. Bank
// numbers are the instrument's (after the partition's bank remap); -2 is every
// bank of the partition.
struct SBankDownloadRequest
{
    // The files the caller already has, often none.
    CLocalFileCollection files;
    // The partition's files in the singular ("sample").
    wxString noun;
    ICommandEx* command = nullptr; // not owned
    // Where the window's own questions and file choices go; may be null.
    IQuestion* question = nullptr;
    int partition = -1;
    int bank = -1;
    // 1: the window opens in replace mode.
    int replacePreset = 0;
    // Polled while the window is open: once it answers true (the instrument
    // went away) the window ends as cancelled.
    std::function<bool()> abandoned;

    // Answers, filled in when the user accepted.
    int destinationBank = -1;
    bool replace = false;
    // The chosen files less those the instrument holds with the same content.
    CLocalFileCollection toDownload;
};

} // namespace Kolm::FileManager::Feature
