/*
 * Turns the fields of each message into frame bytes and back. CFileTransferMsg::Write and Read
 * frame the work: the header comes first, then the class's own WriteBody or ReadBody, then the
 * port's finishing step. Derived bodies call their base body, so shared fields such as the key or
 * the status are coded in one place. The order of the calls is the wire format, so a change in a
 * writer needs the same change in its reader. Fields that came with later versions are guarded by
 * the version on both sides.
 */
#include "shared/protocol/filetransfer/messages.h"

#include <algorithm>
#include <cstring>

#include "shared/crc/bitstream.h"

namespace Pryd::Protocol::FileTransfer {

using Port::PutBytes;
using Port::TakeBytes;

// Both ends count: 3 and 10 pass, 2 and 11 do not. The version tests in the bodies build on this
// range; a test for version 4, for example, is false only for version 3.
bool IsSupportedVersion(uint32_t version)
{
    return version >= kMinVersion && version <= kMaxVersion;
}

// A null text goes out as count 0, the same as an empty one. The text "ab" takes six bytes: the
// count 2 in four bytes, then the two letters.
bool WriteWireString(CBitStreamO& out, const char* text)
{
    // A full-length name travels without a terminator.
    const uint32_t n = text ? static_cast<uint32_t>(strnlen(text, kNameSize)) : 0;
    out.WriteU32(n);
    return PutBytes(out, text, n);
}

bool ReadWireString(CBitStreamI& in, char* buffer, uint32_t size)
{
    // Clearing the whole buffer first leaves an empty text, not an old one, when the read fails,
    // and it supplies the terminator for the copy below.
    if (size > 0)
        std::memset(buffer, 0, size);
    const uint32_t n = in.ReadU32();
    // Take all n bytes so that the next field is read from its own place.
    const uint8_t* bytes = in.IsOverflow() ? nullptr : TakeBytes(in, n);
    // Covers both a count that could not be read and a block that could not be taken.
    if (!bytes)
        return false;
    // With size 0, size - 1 would wrap to a huge number, hence the guard. A full name of 128 bytes
    // read into a 128-byte field keeps 127 bytes, and the last byte stays zero.
    if (size > 0)
        std::memcpy(buffer, bytes, std::min(n, size - 1));
    return true;
}

// The field is cleared before the copy, so text must not point into the field itself. A null text
// leaves the field empty.
void SetNameField(char (&field)[kNameSize], const char* text)
{
    std::memset(field, 0, sizeof(field));
    // strncpy adds no terminator when the text fills the limit; the zero in the last byte comes
    // from the memset.
    if (text)
        std::strncpy(field, text, kNameSize - 1);
}

namespace {

// Bank goes before location. Signed values travel as their 32-bit pattern, so the default -1 is
// sent as 0xFFFFFFFF and ReadKey gets -1 back.
void WriteKey(CBitStreamO& out, const SKey& key)
{
    out.WriteU32(static_cast<uint32_t>(key.bank));
    out.WriteU32(static_cast<uint32_t>(key.location));
}

void ReadKey(CBitStreamI& in, SKey& key)
{
    key.bank = in.ReadS32();
    key.location = in.ReadS32();
}

// Sends exactly 0 or 1. The dependency reader takes only 1 as set, so another non-zero value would
// arrive there as false.
void WriteFlag(CBitStreamO& out, bool flag)
{
    out.WriteU8(flag ? 1 : 0);
}

} // namespace

// --- frame handling --------------------------------------------------------

int CFileTransferMsg::Write(CBitStreamO& out)
{
    // The body is not written when the header fails. Either failure ends in the same way, with
    // nothing finished.
    if (!WriteHeader(out, MessageId()) || !WriteBody(out)) {
        // Moves back to the start so that a half-written frame does not stay in the stream.
        out.SetPos(0);
        return -1;
    }
    // A true result from WriteBody covers only blocks of bytes; plain fields that did not fit show
    // in the stream's overflow flag.
    return FinishWrite(out);
}

int CFileTransferMsg::Read(CBitStreamI& in)
{
    // Bodies store straight into the members, so after -1 the message may hold a mix of new and
    // old values and must not be used.
    if (!ReadHeader(in, MessageId()) || !ReadBody(in))
        return -1;
    return FinishRead(in);
}

bool CReqFile::WriteBody(CBitStreamO& out)
{
    WriteKey(out, m_key);
    return true;
}

// Returns true even when the stream ran out. Derived readers ignore this result and rely on the
// stream's overflow flag instead.
bool CReqFile::ReadBody(CBitStreamI& in)
{
    ReadKey(in, m_key);
    return true;
}

// The status leads and the key follows, 12 bytes in all, and derived replies add their fields
// after them.
bool CRpyFile::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    WriteKey(out, m_key);
    return true;
}

bool CRpyFile::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    ReadKey(in, m_key);
    return true;
}

bool CAckBase::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    return true;
}

bool CAckBase::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    return true;
}

// --- dependency list -------------------------------------------------------

uint32_t CDepBase::EntryCount() const
{
    // Limits the loops to the array while m_depCount itself keeps the larger number.
    return std::min<uint32_t>(m_depCount, kMaxDependencies);
}

// The version is a parameter because this class is not a message and has no Version() of its own;
// the two messages that use it pass theirs.
bool CDepBase::WriteDependencies(CBitStreamO& out, uint32_t version) const
{
    out.WriteU32(m_depCount);
    for (uint32_t i = 0; i < EntryCount(); ++i) {
        const SDepSpec& d = m_deps[i];
        WriteFlag(out, d.flag);
        out.WriteU32(static_cast<uint32_t>(d.status));
        out.WriteU32(static_cast<uint32_t>(d.partition));
        out.WriteU32(static_cast<uint32_t>(d.nameHash));
        if (!WriteWireString(out, d.name))
            return false;
        // At version 8 an entry ends with its name; from version 9 three more words follow. A
        // wrong version here would shift each later entry.
        if (version >= 9) {
            out.WriteU32(static_cast<uint32_t>(d.depType));
            out.WriteU32(static_cast<uint32_t>(d.bank));
            out.WriteU32(static_cast<uint32_t>(d.location));
        }
    }
    return true;
}

bool CDepBase::ReadDependencies(CBitStreamI& in, uint32_t version)
{
    m_depCount = in.ReadU32();
    for (uint32_t i = 0; i < EntryCount(); ++i) {
        SDepSpec& d = m_deps[i];
        // A reused message may hold an older list. The reset also gives the last three fields
        // their defaults when the version is below 9 and they are not sent.
        d = SDepSpec();
        // Only the byte 1 means set here, unlike the partition flags.
        d.flag = in.ReadU8() == 1;
        d.status = in.ReadS32();
        d.partition = in.ReadS32();
        d.nameHash = in.ReadS32();
        if (!ReadWireString(in, d.name, sizeof(d.name)))
            return false;
        if (version >= 9) {
            d.depType = in.ReadS32();
            d.bank = in.ReadS32();
            d.location = in.ReadS32();
        }
        // Checked once per entry, so a short frame ends the loop early. Entries read so far stay,
        // and m_depCount still holds the count from the wire.
        if (in.IsOverflow())
            return false;
    }
    return true;
}

// --- partitions and banks --------------------------------------------------

SPartEntry::SPartEntry()
{
    // The name has no initializer of its own, unlike the other members; zeros make it an empty
    // text.
    std::memset(name, 0, sizeof(name));
}

SBankEntry::SBankEntry()
{
    std::memset(name, 0, sizeof(name));
}

bool CRpyPartList::WriteBody(CBitStreamO& out)
{
    // Keeps the loop inside m_entries and lets the count fit its single byte: a count of 40 is
    // sent as 32, with 32 entries.
    const uint32_t n = std::min<uint32_t>(m_count, kMaxPartitions);
    out.WriteU32(m_status);
    out.WriteU8(n);
    for (uint32_t i = 0; i < n; ++i) {
        const SPartEntry& e = m_entries[i];
        if (!WriteWireString(out, e.name))
            return false;
        for (uint32_t w : e.words)
            out.WriteU32(w);
        for (bool f : e.flags)
            WriteFlag(out, f);
        WriteFlag(out, e.tenth);
        // The same version rules as the reader, so that both sides agree.
        if (Version() >= 5) {
            WriteFlag(out, e.clean);
            WriteFlag(out, e.dependency);
        }
        // With an empty name an entry takes 30 bytes at versions 3 and 4, 32 from version 5 and 33
        // at version 10.
        if (Version() >= 10)
            WriteFlag(out, e.crc);
    }
    return true;
}

bool CRpyPartList::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    // Kept apart from m_count because the loop has to cover what was sent: with 40 on the wire, 32
    // entries are stored and 8 are passed over.
    const uint32_t n = in.ReadU8();
    m_count = std::min<uint32_t>(n, kMaxPartitions);
    for (uint32_t i = 0; i < n; ++i) {
        // Entries beyond the array are read and dropped.
        SPartEntry spare;
        SPartEntry& e = i < kMaxPartitions ? m_entries[i] : spare;
        // Clears what an earlier read left, so that flags the version does not carry are false.
        e = SPartEntry();
        if (!ReadWireString(in, e.name, sizeof(e.name)))
            return false;
        for (uint32_t& w : e.words)
            w = in.ReadU32();
        // Any non-zero byte counts as set.
        for (bool& f : e.flags)
            f = in.ReadU8() != 0;
        e.tenth = in.ReadU8() != 0;
        if (Version() >= 5) {
            e.clean = in.ReadU8() != 0;
            e.dependency = in.ReadU8() != 0;
        }
        if (Version() >= 10)
            e.crc = in.ReadU8() != 0;
        // m_count was set before the loop, so after this failure it can cover entries that were
        // never read.
        if (in.IsOverflow())
            return false;
    }
    return true;
}

bool CQryBankList::WriteBody(CBitStreamO& out)
{
    out.WriteU32(static_cast<uint32_t>(m_partition));
    return true;
}

bool CQryBankList::ReadBody(CBitStreamI& in)
{
    m_partition = in.ReadS32();
    return true;
}

// The partition goes between the status and the count byte, unlike in the partition list.
bool CRpyBankList::WriteBody(CBitStreamO& out)
{
    const uint32_t n = std::min<uint32_t>(m_count, kMaxBanks);
    out.WriteU32(m_status);
    out.WriteU32(static_cast<uint32_t>(m_partition));
    out.WriteU8(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!WriteWireString(out, m_entries[i].name))
            return false;
        out.WriteU32(m_entries[i].word);
    }
    return true;
}

bool CRpyBankList::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    m_partition = in.ReadS32();
    const uint32_t n = in.ReadU8();
    m_count = std::min<uint32_t>(n, kMaxBanks);
    for (uint32_t i = 0; i < n; ++i) {
        SBankEntry spare;
        // No reset is needed as in the partition list: ReadWireString clears the name and the word
        // is overwritten at every version.
        SBankEntry& e = i < kMaxBanks ? m_entries[i] : spare;
        if (!ReadWireString(in, e.name, sizeof(e.name)))
            return false;
        e.word = in.ReadU32();
        if (in.IsOverflow())
            return false;
    }
    return true;
}

// Bodies of a single 32-bit field. Writer and Reader are named separately because a signed field
// is written as its unsigned pattern but must be read back with ReadS32 to keep its sign.
#define ORVANNE_FT_WORD_BODY(Class, field, Writer, Reader)                                                             \
    bool Class::WriteBody(CBitStreamO& out)                                                                            \
    {                                                                                                                  \
        out.Writer(static_cast<uint32_t>(field));                                                                      \
        return true;                                                                                                   \
    }                                                                                                                  \
    bool Class::ReadBody(CBitStreamI& in)                                                                              \
    {                                                                                                                  \
        field = in.Reader();                                                                                           \
        return true;                                                                                                   \
    }

ORVANNE_FT_WORD_BODY(CReqBegin, m_partition, WriteU32, ReadS32)
ORVANNE_FT_WORD_BODY(CQryPartState, m_partition, WriteU32, ReadS32)
ORVANNE_FT_WORD_BODY(CReqEraseBlock, m_units, WriteU32, ReadU32)
ORVANNE_FT_WORD_BODY(CAckFileSwap, m_status, WriteU32, ReadU32)
ORVANNE_FT_WORD_BODY(CInvalidatePart, m_partition, WriteU32, ReadS32)
ORVANNE_FT_WORD_BODY(CRpyContentVersion, m_contentVersion, WriteU32, ReadU32)

#undef ORVANNE_FT_WORD_BODY

bool CAckBegin::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    out.WriteU32(static_cast<uint32_t>(m_partition));
    return true;
}

bool CAckBegin::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    m_partition = in.ReadS32();
    return true;
}

// The array's length fixes the number of words on the wire, five after the status, so resizing
// m_state changes the format.
bool CRpyPartState::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    for (uint32_t w : m_state)
        out.WriteU32(w);
    return true;
}

bool CRpyPartState::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    for (uint32_t& w : m_state)
        w = in.ReadU32();
    return true;
}

// --- files -----------------------------------------------------------------

CReqFileCreate::CReqFileCreate(CProtocolBase& p) : CReqFile(p)
{
    // Without this, writing a message whose name was not set would send whatever bytes the memory
    // held.
    std::memset(m_name, 0, sizeof(m_name));
}

bool CReqFileCreate::WriteBody(CBitStreamO& out)
{
    // The result can be ignored because the base body returns true in every case.
    CReqFile::WriteBody(out);
    out.WriteU32(m_size);
    out.WriteU32(m_type);
    out.WriteU32(m_time);
    out.WriteU32(static_cast<uint32_t>(m_category));
    return WriteWireString(out, m_name);
}

bool CReqFileCreate::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    m_size = in.ReadU32();
    m_type = in.ReadU32();
    m_time = in.ReadU32();
    m_category = in.ReadS32();
    return ReadWireString(in, m_name, sizeof(m_name));
}

// m_data must point to at least m_count bytes until Write returns. The key, offset and count take
// 16 bytes ahead of the data.
bool CReqFileWrite::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    out.WriteU32(m_offset);
    out.WriteU32(m_count);
    return PutBytes(out, m_data, m_count);
}

bool CReqFileWrite::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    m_offset = in.ReadU32();
    m_count = in.ReadU32();
    // A count that could not be read is not used, and the null replaces any pointer from an
    // earlier read. After a failure m_count may still be non-zero, so it does not show that data
    // is there.
    m_data = in.IsOverflow() ? nullptr : TakeBytes(in, m_count);
    return m_data != nullptr;
}

bool CReqFileRead::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    out.WriteU32(m_offset);
    out.WriteU32(m_length);
    return true;
}

bool CReqFileRead::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    m_offset = in.ReadU32();
    m_length = in.ReadU32();
    return true;
}

// Same layout as CReqFileWrite with the status in front, so the data begins 20 bytes into the
// body.
bool CAckFileRead::WriteBody(CBitStreamO& out)
{
    CRpyFile::WriteBody(out);
    out.WriteU32(m_offset);
    out.WriteU32(m_count);
    return PutBytes(out, m_data, m_count);
}

bool CAckFileRead::ReadBody(CBitStreamI& in)
{
    CRpyFile::ReadBody(in);
    m_offset = in.ReadU32();
    m_count = in.ReadU32();
    m_data = in.IsOverflow() ? nullptr : TakeBytes(in, m_count);
    return m_data != nullptr;
}

// m_first must stay in front: swapping the two on one side only would exchange source and target.
bool CTwoKeyBase::WriteBody(CBitStreamO& out)
{
    WriteKey(out, m_first);
    WriteKey(out, m_second);
    return true;
}

bool CTwoKeyBase::ReadBody(CBitStreamI& in)
{
    ReadKey(in, m_first);
    ReadKey(in, m_second);
    return true;
}

// The status is a member of this derived class but travels before the keys, so the base body is
// called last here, not first.
bool CTwoKeyAckBase::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    return CTwoKeyBase::WriteBody(out);
}

bool CTwoKeyAckBase::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    return CTwoKeyBase::ReadBody(in);
}

CReqFileRename::CReqFileRename(CProtocolBase& p) : CReqFile(p)
{
    std::memset(m_name, 0, sizeof(m_name));
}

bool CReqFileRename::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    return WriteWireString(out, m_name);
}

bool CReqFileRename::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    return ReadWireString(in, m_name, sizeof(m_name));
}

CRpyFileInfo::CRpyFileInfo(CProtocolBase& p) : CRpyFile(p)
{
    std::memset(m_name, 0, sizeof(m_name));
}

// The name has a variable length, so the fields after it have no fixed place and can be found only
// by reading in order.
bool CRpyFileInfo::WriteBody(CBitStreamO& out)
{
    CRpyFile::WriteBody(out);
    out.WriteU32(m_size);
    out.WriteU32(m_type);
    out.WriteU32(m_version);
    out.WriteU32(m_time);
    out.WriteU32(static_cast<uint32_t>(m_category));
    if (!WriteWireString(out, m_name))
        return false;
    out.WriteU32(static_cast<uint32_t>(m_extent));
    // The same version rules as the reader, so that both sides agree.
    if (Version() >= 4)
        out.WriteU32(static_cast<uint32_t>(m_fileStatus));
    // Version 3 ends with the extent, versions 4 to 9 add the file status, and version 10 adds the
    // CRC as well.
    if (Version() >= 10)
        out.WriteU32(m_crc);
    return true;
}

bool CRpyFileInfo::ReadBody(CBitStreamI& in)
{
    CRpyFile::ReadBody(in);
    m_size = in.ReadU32();
    m_type = in.ReadU32();
    m_version = in.ReadU32();
    m_time = in.ReadU32();
    m_category = in.ReadS32();
    // Stops here because the place of the later fields is not known once the name fails.
    if (!ReadWireString(in, m_name, sizeof(m_name)))
        return false;
    m_extent = in.ReadS32();
    // When the version does not carry a field, the member keeps its value, which is 0 in a new
    // message.
    if (Version() >= 4)
        m_fileStatus = in.ReadS32();
    if (Version() >= 10)
        m_crc = in.ReadU32();
    return true;
}

bool CQryFileIterate::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    out.WriteU32(m_word);
    return true;
}

bool CQryFileIterate::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    m_word = in.ReadU32();
    return true;
}

// --- erasing ---------------------------------------------------------------

bool CRpyEraseStatus::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    out.WriteU32(m_total);
    out.WriteU32(m_done);
    out.WriteU32(m_busy);
    return true;
}

bool CRpyEraseStatus::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    m_total = in.ReadU32();
    m_done = in.ReadU32();
    m_busy = in.ReadU32();
    return true;
}

// --- dependencies ----------------------------------------------------------

bool CRpyFileGetDependency::WriteBody(CBitStreamO& out)
{
    CRpyFile::WriteBody(out);
    return WriteDependencies(out, Version());
}

bool CRpyFileGetDependency::ReadBody(CBitStreamI& in)
{
    CRpyFile::ReadBody(in);
    return ReadDependencies(in, Version());
}

// Uses the same list code as the reply, so a change to the entry layout affects both messages.
bool CReqFileSetDependency::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    return WriteDependencies(out, Version());
}

bool CReqFileSetDependency::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    return ReadDependencies(in, Version());
}

// --- notices and invalidation ----------------------------------------------

bool CInvalidateBank::WriteBody(CBitStreamO& out)
{
    out.WriteU32(static_cast<uint32_t>(m_partition));
    out.WriteU32(static_cast<uint32_t>(m_bank));
    return true;
}

bool CInvalidateBank::ReadBody(CBitStreamI& in)
{
    m_partition = in.ReadS32();
    m_bank = in.ReadS32();
    return true;
}

// The partition leads, which a file key does not hold, so WriteKey alone would not do. The three
// invalidation notices grow by one word each: 4 bytes for a partition, 8 for a bank, 12 for a
// file.
bool CInvalidateFile::WriteBody(CBitStreamO& out)
{
    out.WriteU32(static_cast<uint32_t>(m_partition));
    out.WriteU32(static_cast<uint32_t>(m_bank));
    out.WriteU32(static_cast<uint32_t>(m_location));
    return true;
}

bool CInvalidateFile::ReadBody(CBitStreamI& in)
{
    m_partition = in.ReadS32();
    m_bank = in.ReadS32();
    m_location = in.ReadS32();
    return true;
}

// The enable value travels as a full word, not through WriteFlag, so a value other than 0 or 1
// arrives unchanged.
bool CReqInvalidateEnable::WriteBody(CBitStreamO& out)
{
    out.WriteU32(static_cast<uint32_t>(m_partition));
    out.WriteU32(m_enable);
    return true;
}

bool CReqInvalidateEnable::ReadBody(CBitStreamI& in)
{
    m_partition = in.ReadS32();
    m_enable = in.ReadU32();
    return true;
}

bool CAckInvalidateEnable::WriteBody(CBitStreamO& out)
{
    out.WriteU32(m_status);
    out.WriteU32(static_cast<uint32_t>(m_partition));
    return true;
}

bool CAckInvalidateEnable::ReadBody(CBitStreamI& in)
{
    m_status = in.ReadU32();
    m_partition = in.ReadS32();
    return true;
}

// The category follows the key; its default -1 survives the trip through the unsigned cast and
// ReadS32.
bool CReqFileSetCategory::WriteBody(CBitStreamO& out)
{
    CReqFile::WriteBody(out);
    out.WriteU32(static_cast<uint32_t>(m_category));
    return true;
}

bool CReqFileSetCategory::ReadBody(CBitStreamI& in)
{
    CReqFile::ReadBody(in);
    m_category = in.ReadS32();
    return true;
}

} // namespace Pryd::Protocol::FileTransfer
