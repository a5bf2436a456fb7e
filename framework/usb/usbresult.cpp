/*
 * Turns a USB result into display text by searching a fixed table for its code and, where the row
 * asks for it, appending the system's message for the stored error number.
 */
#include "framework/usb/usbresult.h"

#include <wx/log.h>

namespace Kolm::USB {

namespace {

struct SResultText
{
    int32_t code;
    const char* text;
    bool withSystemText;
};

// The codes repeat the EUsbResult values as bare numbers, so the two must change together.
// UsbResultUnset has no row, so a default-constructed result reads "Unknown result".
const SResultText kResultTexts[] = {
    {0, "Success", false},
    {1, "Unable to open device: ", true},
    {2, "Device already opened by another application", false},
    {3, "Bulk pipe read cancelled", false},
    {4, "Bulk pipe write cancelled", false},
    {5, "Unable to start an async bulk read: A read already sent out", false},
    {6, "Interrupt pipe read cancelled", false},
    {7, "Bulk pipe read failed: ", true},
    {8, "Bulk pipe write failed: ", true},
    {9, "Interrupt pipe read failed: ", true},
    {10, "Unknown internal error", false},
    {11, "No matching overlapped structure", false},
    {12, "Undefined product type", false},
    {13, "Device not supported", false},
    {14, "PostMessage failed: ", true},
    {15, "WaitForMultiple failed: ", true},
    {16, "BuildDeviceList failed: ", true},
    {17, "RegisterEvent failed: ", true},
    {18, "UnregisterEvent failed: ", true},
    {19, "Unable to create IOCompletionPort: ", true},
    {33, "Unknown error", false},
};

} // namespace

wxString UsbResultText(const SUSBResult& result)
{
    for (const SResultText& row : kResultTexts) {
        if (row.code != result.code)
            continue;
        wxString text = wxString::FromAscii(row.text);
        // wxSysErrorMsgStr takes 0 to mean the system's last error at the time of this call, not
        // "no error".
        if (row.withSystemText)
            text += wxSysErrorMsgStr(static_cast<unsigned long>(result.systemError));
        return text;
    }
    return "Unknown result";
}

} // namespace Kolm::USB
