/*
 * Dispatches file transfer messages through a table of functions indexed by message id, and turns
 * status codes into text. The default handlers, the table and its compile-time id checks are all
 * generated from the one catalogue macro, so a new message has to be added there. A frame with a
 * supported version and a known id is read into its message class and handed to the matching
 * handler, whose result goes back to the port.
 */
#include "shared/protocol/filetransfer/filetransferbase.h"

namespace Pryd::Protocol::FileTransfer {

wxString FileTransferStatusText(uint32_t status)
{
    // The position is the status code, so an entry may not be inserted or removed without shifting
    // the codes behind it. The four nulls hold the places of 34 to 37, which have no text and give
    // the same answer as a code from 52 up. Entries 39 to 45 follow the order of the frame-layer
    // codes 1 to 7.
    static const char* const texts[] = {
        "Success",
        "Not found",
        "Partition error",
        "File error",
        "File exists",
        "File create error",
        "File open error",
        "File close error",
        "File read error",
        "File write error",
        "File delete error",
        "Erase error",
        "Copy error",
        "Move error",
        "Swap error",
        "Add error",
        "Remove error",
        "Iterate error",
        "Internal error",
        "Too many dependencies error",
        "Rename error",
        "Not supported",
        "FFSFail",
        "FFSInitiationFail",
        "FFSFileExists",
        "FFSNotEnoughSpace",
        "FFSFailedToWriteFile",
        "FFSFileDoesNotExist",
        "FFSFileIsNotOpen",
        "FFSFileIsAlreadyOpen",
        "FFSEraseInProgress",
        "FFSNotEnoughDeletedBlocks",
        "FFSEraseSectorFailed",
        "FFSChecksumError",
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "File close error (File incomplete)",
        "USB error",
        "USB CRC error",
        "USB size error",
        "USB unknown protocol",
        "USB unregistered protocol",
        "USB send error",
        "USB unknown message",
        "USB handle data error",
        "USB disconnected",
        "USB timeout",
        "USB overflow",
        "USB reset",
        "USB unknown error",
    };
    static_assert(sizeof(texts) / sizeof(texts[0]) == 52, "status codes 0 to 51");
    if (status < sizeof(texts) / sizeof(texts[0]) && texts[status])
        return wxString::FromAscii(texts[status]);
    return wxString::FromAscii("Unknown error");
}

CFileTransferBase::CFileTransferBase(Port::CPortBase* port, uint32_t version) : CProtocolBase(port, version) {}

// Gives each catalogue message a handler that ignores it and returns 0.
#define ORVANNE_FT_SLOT(id, name)                                                                                      \
    int CFileTransferBase::On##name(const C##name&)                                                                    \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }
ORVANNE_FT_CATALOGUE(ORVANNE_FT_SLOT)
#undef ORVANNE_FT_SLOT

namespace {

using Deliver = int (*)(CFileTransferBase&, CBitStreamI&);

// Having the handler as a template argument gives every message a plain function of the same
// signature, which is what lets them share one array.
template <class M, int (CFileTransferBase::*Slot)(const M&)> int DeliverAs(CFileTransferBase& protocol, CBitStreamI& in)
{
    M msg(protocol);
    if (msg.Read(in) < 0)
        return Port::kDispatchMalformed;
    // The handler's own result is returned, whereas DeliverMsg returns 0 here. A handler must not
    // use the value of kDispatchMalformed for anything else, since the USB port would report the
    // frame as an unknown message.
    return (protocol.*Slot)(msg);
}

// Indexed by message id; the catalogue rows keep id and class together.
#define ORVANNE_FT_ROW(id, name) &DeliverAs<C##name, &CFileTransferBase::On##name>,
// An entry's index is its place in the catalogue, so the rows have to run in ascending id from 0
// without gaps.
const Deliver kCatalogue[] = {ORVANNE_FT_CATALOGUE(ORVANNE_FT_ROW)};
#undef ORVANNE_FT_ROW

#define ORVANNE_FT_CHECK(id, name) static_assert(C##name::Id == id, #name " id");
// Stops the build when a row's id differs from the Id of its class.
ORVANNE_FT_CATALOGUE(ORVANNE_FT_CHECK)
#undef ORVANNE_FT_CHECK

static_assert(sizeof(kCatalogue) / sizeof(kCatalogue[0]) == kMessageCount, "catalogue size");

} // namespace

int CFileTransferBase::Dispatch(CBitStreamI& in, const Port::SMsgHeader& header)
{
    // The id must be checked before it is used as an index; being unsigned, it needs only the
    // upper bound.
    if (!IsSupportedVersion(header.version) || header.message >= kMessageCount)
        return 0;
    return kCatalogue[header.message](*this, in);
}

} // namespace Pryd::Protocol::FileTransfer
