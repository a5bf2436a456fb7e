/*
 * Turns the numeric codes of file commands into texts and classes. A finished job's status goes
 * through ResultClassOfStatus, and ResultText joins that class with the name from CommandTypeName.
 * ErrorText covers the separate EResult codes.
 */
#include "framework/filemodel/command.h"

namespace Kolm::FileManager {

int ICommand::ConvertAsync(const FileIdList&)
{
    return GenericError;
}

wxString ErrorText(int code)
{
    // Indexed directly by EResult, so a new code needs its text at the same position.
    // NotCarriedOut, 20, lies one past the end and gets the unknown text.
    static const char* const texts[] = {
        "Success",
        "Instrument is not ready",
        "Instrument is up to date",
        "Cancelled by user",
        "Generic error",
        "Input argument error",
        "File already exists",
        "Unable to access local file",
        "File has invalid checksum",
        "File has unsupported version",
        "Unable to access local folder",
        "File is not of the required type",
        "File operations over several partitions not permitted",
        "File system is too small for files",
        "Bank is too small for files",
        "File system is full",
        "Partition is not registered",
        "Partition list is full",
        "Operation is not allowed",
        "Instrument is not connected",
    };
    constexpr int count = static_cast<int>(sizeof texts / sizeof texts[0]);
    if (code < 0 || code >= count)
        return wxT("Unknown error");
    return texts[code];
}

wxString CommandTypeName(int type)
{
    // Indexed by ECommandType. The two null entries keep places 11 and 12, so that 13 still finds
    // "Get dependency"; the check below must test for them before a name is used.
    static const char* const names[] = {
        "Begin",  "End",          "Download",     "Upload",         "Upload (cached)",
        "Delete", "Swap",         "Move",         "Rename",         "Clean",
        "Format", nullptr,        nullptr,        "Get dependency", "Set dependency",
        "Select", "Get Selected", "Set category", "Copy",           "Convert",
    };
    constexpr int count = static_cast<int>(sizeof names / sizeof names[0]);
    if (type < 0 || type >= count || !names[type])
        return wxT("Unknown command");
    return names[type];
}

int ResultClassOfStatus(int status)
{
    // The statuses are numbered differently from the classes: status 1 becomes class 2, for
    // example. ResultLocalFileError is not produced here.
    switch (status) {
    case 0:
    case 5: return ResultDone;
    case 2: return ResultCancelled;
    case 1: return ResultFailed;
    default: return ResultFailedOther;
    }
}

wxString ResultText(int type, int resultClass, const wxString& text)
{
    wxString out = CommandTypeName(type);
    if (resultClass == ResultDone)
        return out + wxT(" completed successfully.");
    if (resultClass == ResultCancelled)
        return out + wxT(" cancelled.");
    wxString reason = text;
    // A failure without a reason gets one from its class: type 5 with ResultFailed and an empty
    // text reads "Delete failed: Unknown error".
    if (reason.empty()) {
        if (resultClass == ResultFailed)
            reason = wxT("Unknown error");
        else if (resultClass == ResultLocalFileError)
            reason = wxT("Local file error");
        else
            reason = wxT("Unknown result");
    }
    return out + wxString::Format(wxT(" failed: %s"), reason);
}

} // namespace Kolm::FileManager
