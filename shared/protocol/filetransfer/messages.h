#pragma once

#include <cstdint>

#include "shared/port/msgbase.h"
#include "shared/protocol/filetransfer/depspec.h"

namespace Pryd::Protocol::FileTransfer {

using Port::CProtocolBase;

constexpr uint32_t kProtocolId = 12;
constexpr uint32_t kMinVersion = 3;
constexpr uint32_t kMaxVersion = 10;
constexpr uint32_t kMessageCount = 63;
constexpr int kNameSize = 128; // name fields: at most 127 bytes and a zero
constexpr unsigned kMaxPartitions = 32;
constexpr unsigned kMaxBanks = 32;

// Status codes the instrument reports; the texts are FileTransferStatusText.
enum EStatus : uint32_t {
    StatusSuccess = 0,
    StatusNotFound = 1,
};

// True for the protocol versions this system accepts from an instrument.
bool IsSupportedVersion(uint32_t version);

// A file key: bank and location within the begun partition.
struct SKey
{
    int32_t bank = -1;
    int32_t location = -1;
};

// The str element: a u32 byte count and the bytes, without terminator.
// Writing sends the text up to its first zero byte, at most kNameSize bytes.
bool WriteWireString(CBitStreamO& out, const char* text);
// Reading keeps the first min(n, size - 1) bytes and a terminating zero and
// moves past all n bytes; false when they run past the received bytes.
bool ReadWireString(CBitStreamI& in, char* buffer, uint32_t size);

// Copies at most kNameSize - 1 bytes of text into a name field and
// terminates it.
void SetNameField(char (&field)[kNameSize], const char* text);

// Common frame handling of the catalogue's messages: each class supplies
// its id and body, the header and CRC come from the port.
class CFileTransferMsg : public Port::CMsgBase
{
public:
    using CMsgBase::CMsgBase;

    int Write(CBitStreamO& out) override;
    int Read(CBitStreamI& in) override;

    virtual uint32_t MessageId() const = 0;

protected:
    // false when a block of bytes does not fit the buffer; plain fields
    // report through the stream's overflow flag.
    virtual bool WriteBody(CBitStreamO&) { return true; }
    virtual bool ReadBody(CBitStreamI&) { return true; }
};

// Requests that begin with a file key.
class CReqFile : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    SKey m_key;

protected:
    bool WriteBody(CBitStreamO& out) override;
    bool ReadBody(CBitStreamI& in) override;
};

// Replies that begin with a status and a file key.
class CRpyFile : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    uint32_t m_status = StatusSuccess;
    SKey m_key;

protected:
    bool WriteBody(CBitStreamO& out) override;
    bool ReadBody(CBitStreamI& in) override;
};

// Replies of a status only; they carry their message id as a member.
class CAckBase : public CFileTransferMsg
{
public:
    CAckBase(CProtocolBase& protocol, uint32_t message) : CFileTransferMsg(protocol), m_message(message) {}
    uint32_t MessageId() const override { return m_message; }

    uint32_t m_status = StatusSuccess;
    uint32_t m_message;

protected:
    bool WriteBody(CBitStreamO& out) override;
    bool ReadBody(CBitStreamI& in) override;
};

// The dependency list: the count travels as held, even above
// kMaxDependencies, but only that many entries travel and fit.
class CDepBase
{
public:
    virtual ~CDepBase() = default;

    // Entries actually present: min(count, kMaxDependencies).
    uint32_t EntryCount() const;

    bool ReadDependencies(CBitStreamI& in, uint32_t version);
    bool WriteDependencies(CBitStreamO& out, uint32_t version) const;

    uint32_t m_depCount = 0;
    SDepSpec m_deps[kMaxDependencies];
};

#define ORVANNE_FT_ID(n)                                                                                               \
    static constexpr uint32_t Id = n;                                                                                  \
    uint32_t MessageId() const override                                                                                \
    {                                                                                                                  \
        return Id;                                                                                                     \
    }

#define ORVANNE_FT_BODY                                                                                                \
protected:                                                                                                             \
    bool WriteBody(CBitStreamO& out) override;                                                                         \
    bool ReadBody(CBitStreamI& in) override;                                                                           \
                                                                                                                       \
public:

// --- messages without a body ------------------------------------------------

class CQryPartList : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(0)
};

class CReqEnd : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(6)
};

class CReqEraseAll : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(36)
};

class CQryEraseStatus : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(38)
};

class CQryFileGetFocus : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(49)
};

class CReqEraseCancel : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(55)
};

class CReqReset : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(57)
};

class CQryContentVersion : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(61)
};

// --- partitions and banks --------------------------------------------------

// One partition entry of the partition list.
struct SPartEntry
{
    SPartEntry();
    char name[kNameSize];
    // Erase-unit size, per-file overhead, alignment of block sizes, fourth word.
    uint32_t words[4] = {0, 0, 0, 0};
    bool flags[9] = {};
    bool tenth = false;
    bool clean = false;      // from version 5
    bool dependency = false; // from version 5
    bool crc = false;        // from version 10
};

class CRpyPartList : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(1)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    // Entries held, at most kMaxPartitions; a longer list on the wire is
    // read to its end and its entries beyond the array are dropped.
    uint32_t m_count = 0;
    SPartEntry m_entries[kMaxPartitions];
};

class CQryBankList : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(2)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
};

struct SBankEntry
{
    SBankEntry();
    char name[kNameSize];
    uint32_t word = 0;
};

class CRpyBankList : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(3)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    int32_t m_partition = -1;
    uint32_t m_count = 0; // at most kMaxBanks, as in CRpyPartList
    SBankEntry m_entries[kMaxBanks];
};

class CReqBegin : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(4)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
};

class CAckBegin : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(5)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    int32_t m_partition = -1;
};

class CAckEnd : public CAckBase
{
public:
    explicit CAckEnd(CProtocolBase& p) : CAckBase(p, Id) {}
    static constexpr uint32_t Id = 7;
};

class CQryPartState : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(8)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
};

class CRpyPartState : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(9)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    // File count, free units, used units, deleted units, fifth count.
    uint32_t m_state[5] = {0, 0, 0, 0, 0};
};

// --- files -----------------------------------------------------------------

class CReqFileCreate : public CReqFile
{
public:
    explicit CReqFileCreate(CProtocolBase& p);
    ORVANNE_FT_ID(10)
    ORVANNE_FT_BODY
    uint32_t m_size = 0;
    uint32_t m_type = 0; // four-character tag, first character high
    uint32_t m_time = 0; // seconds since 1970; 0xFFFFFFFF when none
    int32_t m_category = -1;
    char m_name[kNameSize];
};

#define ORVANNE_FT_KEYONLY(Name, Base, n)                                                                              \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        ORVANNE_FT_ID(n)                                                                                               \
    };

ORVANNE_FT_KEYONLY(CAckFileCreate, CRpyFile, 11)
ORVANNE_FT_KEYONLY(CReqFileOpen, CReqFile, 12)
ORVANNE_FT_KEYONLY(CAckFileOpen, CRpyFile, 13)
ORVANNE_FT_KEYONLY(CReqFileClose, CReqFile, 14)
ORVANNE_FT_KEYONLY(CAckFileClose, CRpyFile, 15)

// A data block travels after its count. Reading does not copy: m_data then
// points into the received bytes and is valid only during the handler call.
class CReqFileWrite : public CReqFile
{
public:
    using CReqFile::CReqFile;
    ORVANNE_FT_ID(16)
    ORVANNE_FT_BODY
    uint32_t m_offset = 0;
    uint32_t m_count = 0;
    const uint8_t* m_data = nullptr;
};

ORVANNE_FT_KEYONLY(CAckFileWrite, CRpyFile, 17)

class CReqFileRead : public CReqFile
{
public:
    using CReqFile::CReqFile;
    ORVANNE_FT_ID(18)
    ORVANNE_FT_BODY
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
};

class CAckFileRead : public CRpyFile
{
public:
    using CRpyFile::CRpyFile;
    ORVANNE_FT_ID(19)
    ORVANNE_FT_BODY
    uint32_t m_offset = 0;
    uint32_t m_count = 0;
    const uint8_t* m_data = nullptr;
};

ORVANNE_FT_KEYONLY(CReqFileDelete, CReqFile, 20)
ORVANNE_FT_KEYONLY(CAckFileDelete, CRpyFile, 21)

// Requests and replies that name two files.
class CTwoKeyBase : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    SKey m_first;  // source
    SKey m_second; // target

protected:
    bool WriteBody(CBitStreamO& out) override;
    bool ReadBody(CBitStreamI& in) override;
};

class CTwoKeyAckBase : public CTwoKeyBase
{
public:
    using CTwoKeyBase::CTwoKeyBase;
    uint32_t m_status = StatusSuccess;

protected:
    bool WriteBody(CBitStreamO& out) override;
    bool ReadBody(CBitStreamI& in) override;
};

ORVANNE_FT_KEYONLY(CReqFileCopy, CTwoKeyBase, 22)
ORVANNE_FT_KEYONLY(CAckFileCopy, CTwoKeyAckBase, 23)
ORVANNE_FT_KEYONLY(CReqFileMove, CTwoKeyBase, 24)
ORVANNE_FT_KEYONLY(CAckFileMove, CTwoKeyAckBase, 25)
ORVANNE_FT_KEYONLY(CReqFileSwap, CTwoKeyBase, 26)

// Status only, but not one of the CAckBase replies.
class CAckFileSwap : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(27)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
};

class CReqFileRename : public CReqFile
{
public:
    explicit CReqFileRename(CProtocolBase& p);
    ORVANNE_FT_ID(28)
    ORVANNE_FT_BODY
    char m_name[kNameSize];
};

ORVANNE_FT_KEYONLY(CAckFileRename, CRpyFile, 29)
ORVANNE_FT_KEYONLY(CQryFileInfo, CReqFile, 30)

class CRpyFileInfo : public CRpyFile
{
public:
    explicit CRpyFileInfo(CProtocolBase& p);
    ORVANNE_FT_ID(31)
    ORVANNE_FT_BODY
    uint32_t m_size = 0;
    uint32_t m_type = 0;
    uint32_t m_version = 0; // × 100
    uint32_t m_time = 0;    // seconds since 1970; 0xFFFFFFFF when none
    int32_t m_category = -1;
    char m_name[kNameSize];
    int32_t m_extent = 0;
    int32_t m_fileStatus = 0; // from version 4
    uint32_t m_crc = 0;       // from version 10
};

class CQryFileIterate : public CReqFile
{
public:
    using CReqFile::CReqFile;
    ORVANNE_FT_ID(32)
    ORVANNE_FT_BODY
    uint32_t m_word = 0;
};

ORVANNE_FT_KEYONLY(CRpyFileIterate, CRpyFile, 33)

// --- erasing ---------------------------------------------------------------

class CReqEraseBlock : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(34)
    ORVANNE_FT_BODY
    uint32_t m_units = 0;
};

class CAckEraseBlock : public CAckBase
{
public:
    explicit CAckEraseBlock(CProtocolBase& p) : CAckBase(p, Id) {}
    static constexpr uint32_t Id = 35;
};

class CAckEraseAll : public CAckBase
{
public:
    explicit CAckEraseAll(CProtocolBase& p) : CAckBase(p, Id) {}
    static constexpr uint32_t Id = 37;
};

class CRpyEraseStatus : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(39)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    uint32_t m_total = 0;
    uint32_t m_done = 0;
    uint32_t m_busy = 0; // not 0 while the erase goes on
};

// --- dependencies ----------------------------------------------------------

ORVANNE_FT_KEYONLY(CQryFileGetDependency, CReqFile, 40)

class CRpyFileGetDependency : public CRpyFile, public CDepBase
{
public:
    using CRpyFile::CRpyFile;
    ORVANNE_FT_ID(41)
    ORVANNE_FT_BODY
};

class CReqFileSetDependency : public CReqFile, public CDepBase
{
public:
    using CReqFile::CReqFile;
    ORVANNE_FT_ID(53)
    ORVANNE_FT_BODY
};

// --- notices and invalidation ----------------------------------------------

class CInvalidatePart : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(42)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
};

class CInvalidateBank : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(43)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
    int32_t m_bank = -1;
};

class CInvalidateFile : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(44)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
    int32_t m_bank = -1;
    int32_t m_location = -1;
};

class CReqInvalidateEnable : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(45)
    ORVANNE_FT_BODY
    int32_t m_partition = -1;
    uint32_t m_enable = 1; // on when not 0
};

class CAckInvalidateEnable : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(46)
    ORVANNE_FT_BODY
    uint32_t m_status = StatusSuccess;
    int32_t m_partition = -1;
};

// --- focus, category, conversion, reset, content version -------------------

ORVANNE_FT_KEYONLY(CReqFileSetFocus, CReqFile, 47)
ORVANNE_FT_KEYONLY(CAckFileSetFocus, CRpyFile, 48)
ORVANNE_FT_KEYONLY(CRpyFileGetFocus, CRpyFile, 50)

class CReqFileSetCategory : public CReqFile
{
public:
    using CReqFile::CReqFile;
    ORVANNE_FT_ID(51)
    ORVANNE_FT_BODY
    int32_t m_category = -1;
};

ORVANNE_FT_KEYONLY(CAckFileSetCategory, CRpyFile, 52)
ORVANNE_FT_KEYONLY(CAckFileSetDependency, CRpyFile, 54)

class CAckEraseCancel : public CAckBase
{
public:
    explicit CAckEraseCancel(CProtocolBase& p) : CAckBase(p, Id) {}
    static constexpr uint32_t Id = 56;
};

class CAckReset : public CAckBase
{
public:
    explicit CAckReset(CProtocolBase& p) : CAckBase(p, Id) {}
    static constexpr uint32_t Id = 58;
};

ORVANNE_FT_KEYONLY(CReqFileConvert, CReqFile, 59)
ORVANNE_FT_KEYONLY(CAckFileConvert, CRpyFile, 60)

class CRpyContentVersion : public CFileTransferMsg
{
public:
    using CFileTransferMsg::CFileTransferMsg;
    ORVANNE_FT_ID(62)
    ORVANNE_FT_BODY
    uint32_t m_contentVersion = 0; // no status word
};

#undef ORVANNE_FT_KEYONLY
#undef ORVANNE_FT_BODY
#undef ORVANNE_FT_ID

} // namespace Pryd::Protocol::FileTransfer
