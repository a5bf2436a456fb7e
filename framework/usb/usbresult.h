#pragma once

#include <cstdint>
#include <exception>

#include <wx/string.h>

namespace Kolm::USB {

// Result codes of the USB layer; texts come from UsbResultText.
enum EUsbResult : int32_t {
    UsbSuccess = 0,
    UsbOpenFailed = 1,
    UsbInUse = 2,
    UsbReadCancelled = 3,
    UsbWriteCancelled = 4,
    UsbReadAlreadyPending = 5,
    UsbEventReadCancelled = 6,
    UsbReadFailed = 7,
    UsbWriteFailed = 8,
    UsbEventReadFailed = 9,
    UsbInternalError = 10,
    UsbNoMatchingIo = 11,
    UsbUndefinedProduct = 12,
    UsbNotSupported = 13,
    UsbPostFailed = 14,
    UsbWaitFailed = 15,
    UsbBuildListFailed = 16,
    UsbRegisterEventFailed = 17,
    UsbUnregisterEventFailed = 18,
    UsbCompletionPortFailed = 19,
    UsbUnknownError = 33,
    UsbResultUnset = 34,
};

struct SUSBResult
{
    int32_t code = UsbResultUnset;
    uint32_t systemError = 0;

    SUSBResult() = default;
    SUSBResult(int32_t c, uint32_t err) : code(c), systemError(err) {}
    bool Ok() const { return code == UsbSuccess; }
};

// The text of a USB result; codes whose text ends in ": " get the system's
// text for the system error appended.
wxString UsbResultText(const SUSBResult& result);

// Thrown by the USB manager's operations only; callers turn it into a
// callback, an event or a port result before it leaves the USB layer.
class XUSBException : public std::exception
{
public:
    XUSBException() = default;
    explicit XUSBException(const SUSBResult& result) : m_result(result) {}
    XUSBException(int32_t code, uint32_t systemError) : m_result(code, systemError) {}

    const SUSBResult& GetResult() const { return m_result; }
    const char* what() const noexcept override { return "USB layer failure"; }

private:
    SUSBResult m_result;
};

} // namespace Kolm::USB
