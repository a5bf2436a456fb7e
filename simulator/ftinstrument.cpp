/*
 * Plays the instrument's side of the file-transfer protocol on top of a CStore. Most handlers take
 * a first status from StartStatus, run further checks while it is still 0, change the store and
 * answer through Reply. They share the begun partition (m_begun), the open files of one partition
 * (m_open, m_openPartition) and a single erase (m_erase), which moves on by the clock when
 * AdvanceErase is called. A partition is begun first; then files are created, written and closed,
 * or opened, read and closed. The Panel methods change the store as a player would and report it
 * through Notice.
 */
#include "simulator/ftinstrument.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "framework/filesystem/stringhash.h"
#include "shared/crc/bitstream.h"
#include "simulator/linkrecord.h"

namespace Sim {

namespace {
// These go out in the replies' m_status, where 0 is success. Some handlers also send codes that
// are not in this list (10, 12, 13 and 18) as plain numbers.
enum : uint32_t {
    StOk = 0,
    StNotFound = 1,
    StPartition = 2,
    StExists = 4,
    StCreate = 5,
    StClose = 7,
    StRead = 8,
    StWrite = 9,
    StSwap = 14,
    StTooManyDeps = 19,
    StRename = 20,
    StNotSupported = 21,
    StNameExists = 24, // FFSFileExists: the name is already taken
    StNotEnoughSpace = 25,
    StWriteFailed = 26,
    StNotOpen = 28,
    StAlreadyOpen = 29,
    StEraseInProgress = 30,
    StIncomplete = 38,
};

// Flag bytes of a partition record that say what the computer may do.
enum : int {
    // Positions in SStoredPartition::flags. A zero byte makes the matching request fail with
    // StNotSupported; at FlagDuplicateNames, zero turns on the name check in NameTaken.
    FlagCopy = 3,
    FlagMove = 4,
    FlagSwap = 5,
    FlagRename = 6,
    FlagDuplicateNames = 7,
};

// Payload room of a read reply: the frame minus header, CRC, status, key,
// offset and count.
constexpr uint32_t kReadReplyOverhead = 16 + 2 + 4 + 8 + 4 + 4;
} // namespace

// Replies and notices share one buffer of the port's largest frame size, or 0xC000 (49152) bytes
// when the port reports 0. The read handler derives its block size from it.
CFileTransferInstrument::CFileTransferInstrument(Pryd::Port::CPortBase* port, uint32_t version, CStore& store,
                                                 IInstrumentHooks& hooks)
    : CFileTransferBase(port, version), m_store(store), m_hooks(hooks),
      m_packet(port->GetMaxFrameSize() ? port->GetMaxFrameSize() : 0xC000)
{
    port->Register(this);
}

CFileTransferInstrument::~CFileTransferInstrument()
{
    // The port was given a bare pointer to this object and has to let go of it before the object
    // is gone.
    if (m_port)
        m_port->Unregister(this);
}

// Serialises msg into m_packet and sends it; the stream counts its room in bits, hence the factor
// 8. Returns -1 when the message cannot be written, otherwise the result of Send. Because m_packet
// is overwritten here, a message must not point into it for its data.
template <class M> int CFileTransferInstrument::Reply(M& msg)
{
    Pryd::CBitStreamO out(m_packet.data(), int(m_packet.size() * 8));
    if (msg.Write(out) < 0)
        return -1;
    return Send(out);
}

uint32_t CFileTransferInstrument::Now()
{
    return uint32_t(std::time(nullptr));
}

// Handlers count on null here when no partition is begun: StartStatus or FindFile then turns it
// into StPartition.
SStoredPartition* CFileTransferInstrument::Begun()
{
    return m_store.GetPartition(m_begun);
}

// A status forced by the hooks wins over the partition check. A handler may therefore hold a null
// partition with a status other than StPartition, and must test the status before it uses the
// pointer.
uint32_t CFileTransferInstrument::StartStatus(const char* request, bool partitionFound)
{
    if (const uint32_t forced = m_hooks.ForcedStatus(request))
        return forced;
    return partitionFound ? StOk : StPartition;
}

// Fills in status only where it is still 0, so an earlier error, forced or not, is the one
// reported. After the call a status of 0 means that both the partition and the returned file
// exist.
SStoredFile* CFileTransferInstrument::FindFile(SStoredPartition* p, int32_t bank, int32_t location, uint32_t& status)
{
    if (!p) {
        if (!status)
            status = StPartition;
        return nullptr;
    }
    auto it = p->files.find({bank, location});
    if (it == p->files.end()) {
        if (!status)
            status = StNotFound;
        return nullptr;
    }
    return &it->second;
}

// Checks the range only; the place may be empty.
bool CFileTransferInstrument::ValidKey(const SStoredPartition& p, int32_t bank, int32_t location) const
{
    return bank >= 0 && size_t(bank) < p.banks.size() && location >= 0 && uint32_t(location) < p.locationsPerBank;
}

bool CFileTransferInstrument::NameTooLong(const SStoredPartition& p, const char* name)
{
    // Names travel one byte per character; a partition reporting no limit
    // takes any name that fits the field.
    return p.fourth != 0 && strnlen(name, FT::kNameSize) > p.fourth;
}

// The file at (bank, location) itself does not count, so renaming a file to the name it already
// has passes. Where the partition allows duplicate names nothing is searched.
bool CFileTransferInstrument::NameTaken(const SStoredPartition& p, const std::string& name, int32_t bank,
                                        int32_t location) const
{
    if (p.flags[FlagDuplicateNames])
        return false;
    for (const auto& f : p.files)
        if (f.second.name == name && f.first != std::make_pair(bank, location))
            return true;
    // A file still being downloaded has its name already.
    if (m_openPartition == m_begun && &p == m_store.GetPartition(m_begun))
        for (const auto& o : m_open)
            if (o.second.writing && !o.second.committed && !o.second.failed && o.second.meta.name == name &&
                o.first != std::make_pair(bank, location))
                return true;
    return false;
}

// A negative bank or location leaves the choice to the instrument, and the place found is written
// back to the caller's variables. The search goes bank by bank, lowest location first. With 2
// banks of 3 locations and bank 0 full, (-1, -1) becomes (1, 0), while (0, -1) gives StCreate. A
// given location needs a given bank, and gives StExists when it is taken.
uint32_t CFileTransferInstrument::ResolveFreeKey(const SStoredPartition& p, int32_t& bank, int32_t& location) const
{
    auto taken = [&](int32_t b, int32_t l) {
        // A file still being written is not yet in the partition's table, so open files have to
        // count as well.
        return p.files.count({b, l}) || (m_openPartition == m_begun && m_open.count({b, l}));
    };
    int32_t firstBank = bank < 0 ? 0 : bank, lastBank = bank < 0 ? int32_t(p.banks.size()) - 1 : bank;
    if (firstBank >= int32_t(p.banks.size()))
        return StCreate;
    if (location >= 0) {
        if (uint32_t(location) >= p.locationsPerBank || bank < 0)
            return StCreate;
        return taken(bank, location) ? StExists : StOk;
    }
    for (int32_t b = firstBank; b <= lastBank; ++b)
        for (uint32_t l = 0; l < p.locationsPerBank; ++l)
            if (!taken(b, int32_t(l))) {
                bank = b;
                location = int32_t(l);
                return StOk;
            }
    return StCreate;
}

// Counts the announced size of uncommitted files, not what has arrived, so that two creates in a
// row are not promised the same space. A refused file keeps its share until it is closed or
// dropped.
uint32_t CFileTransferInstrument::ReservedUnits(int partition) const
{
    const SStoredPartition* p = m_store.GetPartition(partition);
    if (!p || partition != m_openPartition)
        return 0;
    uint32_t units = 0;
    for (const auto& o : m_open)
        if (o.second.writing && !o.second.committed)
            units += p->UnitsFor(o.second.meta.size);
    return units;
}

uint32_t CFileTransferInstrument::FreeUnits(int partition) const
{
    const SStoredPartition* p = m_store.GetPartition(partition);
    if (!p)
        return 0;
    uint32_t free = p->FreeUnits(), reserved = ReservedUnits(partition);
    // Unsigned, so the difference has to be guarded: 10 free with 12 reserved gives 0, not a
    // number near 4 billion.
    return free > reserved ? free - reserved : 0;
}

// Forgets the open files without committing them. It has to run before m_openPartition changes,
// because the units already written are charged to the partition it names.
void CFileTransferInstrument::DropOpenFiles()
{
    SStoredPartition* p = m_store.GetPartition(m_openPartition);
    for (const auto& o : m_open) {
        // Flash that was written for a dropped file stays used until a clean.
        if (p && o.second.writing && !o.second.committed && p->clean && o.second.received) {
            // What arrived is charged, not the announced size: a file dropped after 100 of 1000
            // bytes costs the units of 100.
            p->deletedUnits += p->UnitsFor(o.second.received);
            m_store.SavePartition(m_openPartition);
        }
    }
    m_open.clear();
    m_openPartition = -1;
}

// Returns the protocol state to that of a fresh connection. A running erase is not touched and
// goes on by the clock.
void CFileTransferInstrument::EndSession()
{
    DropOpenFiles();
    m_begun = -1;
    m_invalidation.clear();
    m_invalidateAll = false;
}

// --- partitions -------------------------------------------------------------

int CFileTransferInstrument::OnQryPartList(const FT::CQryPartList&)
{
    FT::CRpyPartList r(*this);
    r.m_status = StartStatus("CQryPartList");
    if (!r.m_status) {
        // Partitions past kMaxPartitions are left out of the reply.
        r.m_count = uint32_t(std::min<size_t>(m_store.PartitionCount(), FT::kMaxPartitions));
        for (uint32_t i = 0; i < r.m_count; ++i) {
            const SStoredPartition& p = *m_store.GetPartition(int(i));
            FT::SPartEntry& e = r.m_entries[i];
            FT::SetNameField(e.name, p.name.c_str());
            e.words[0] = p.unitSize;
            e.words[1] = p.overhead;
            e.words[2] = p.alignment;
            e.words[3] = p.fourth;
            // The nine flag bytes go out as stored; those named by the Flag constants steer the
            // handlers here as well.
            std::copy(p.flags, p.flags + 9, e.flags);
            e.tenth = p.tenth;
            e.clean = p.clean;
            e.dependency = p.dependency;
            e.crc = p.crc;
        }
    }
    return Reply(r);
}

// The partition comes from the message, so it need not be begun. Banks past kMaxBanks are left
// out.
int CFileTransferInstrument::OnQryBankList(const FT::CQryBankList& msg)
{
    FT::CRpyBankList r(*this);
    r.m_partition = msg.m_partition;
    const SStoredPartition* p = m_store.GetPartition(msg.m_partition);
    r.m_status = StartStatus("CQryBankList", p != nullptr);
    if (!r.m_status) {
        r.m_count = uint32_t(std::min<size_t>(p->banks.size(), FT::kMaxBanks));
        for (uint32_t i = 0; i < r.m_count; ++i) {
            FT::SetNameField(r.m_entries[i].name, p->banks[i].name.c_str());
            r.m_entries[i].word = p->banks[i].word;
        }
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqBegin(const FT::CReqBegin& msg)
{
    FT::CAckBegin r(*this);
    r.m_partition = msg.m_partition;
    r.m_status = StartStatus("CReqBegin", m_store.GetPartition(msg.m_partition) != nullptr);
    if (!r.m_status) {
        // Beginning the partition that the open files belong to keeps them, so an end followed by
        // a begin of the same partition lets them carry on. Beginning a different one drops them.
        if (msg.m_partition != m_openPartition)
            DropOpenFiles();
        m_begun = msg.m_partition;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqEnd(const FT::CReqEnd&)
{
    FT::CAckEnd r(*this);
    r.m_status = StartStatus("CReqEnd");
    // Open files are kept, but with m_begun at -1 it no longer matches m_openPartition, so write,
    // read and close refuse them until their partition is begun again.
    if (!r.m_status)
        m_begun = -1;
    return Reply(r);
}

int CFileTransferInstrument::OnQryPartState(const FT::CQryPartState& msg)
{
    // Books an erase whose time has run out first, so that the figures below already show its
    // result.
    AdvanceErase();
    FT::CRpyPartState r(*this);
    const SStoredPartition* p = m_store.GetPartition(msg.m_partition);
    r.m_status = StartStatus("CQryPartState", p != nullptr);
    if (!r.m_status) {
        r.m_state[0] = uint32_t(p->files.size());
        // Room promised to files being written is taken off the free figure and added to the used
        // one, so the computer sees the space go as soon as a create succeeds.
        r.m_state[1] = FreeUnits(msg.m_partition);
        r.m_state[2] = p->UsedUnits() + ReservedUnits(msg.m_partition);
        r.m_state[3] = p->deletedUnits;
        r.m_state[4] = p->reservedUnits;
    }
    return Reply(r);
}

// --- writing files ----------------------------------------------------------

int CFileTransferInstrument::OnReqFileCreate(const FT::CReqFileCreate& msg)
{
    // An erase whose time is up must be booked first; otherwise this create would be refused as
    // erase in progress, and the space gained would be missing from the check below.
    AdvanceErase();
    FT::CAckFileCreate r(*this);
    r.m_key = msg.m_key;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileCreate", p != nullptr);
    if (!r.m_status && m_erase.active)
        r.m_status = StEraseInProgress;
    if (!r.m_status && (msg.m_name[0] == 0 || NameTooLong(*p, msg.m_name)))
        r.m_status = StCreate;
    int32_t bank = msg.m_key.bank, location = msg.m_key.location;
    // The place is settled before the name is checked, because NameTaken needs the final key to
    // leave that place out of its search.
    if (!r.m_status)
        r.m_status = ResolveFreeKey(*p, bank, location);
    if (!r.m_status && NameTaken(*p, msg.m_name, bank, location))
        r.m_status = StNameExists;
    // FreeUnits already has the files still being written taken off, so this compares with space
    // nobody else was promised.
    if (!r.m_status && p->UnitsFor(msg.m_size) > FreeUnits(m_begun))
        r.m_status = StNotEnoughSpace;
    if (!r.m_status) {
        // Files of another partition were already dropped by OnReqBegin, so m_openPartition is -1
        // here when it differs, and takes the begun partition.
        if (m_openPartition != m_begun) {
            DropOpenFiles();
            m_openPartition = m_begun;
        }
        SOpenFile& f = m_open[{bank, location}];
        f = SOpenFile();
        f.writing = true;
        f.meta.bank = bank;
        f.meta.location = location;
        f.meta.name = msg.m_name;
        f.meta.type = msg.m_type;
        f.meta.time = msg.m_time;
        f.meta.category = msg.m_category;
        f.meta.size = msg.m_size;
        // The version and links come out of the content once it has arrived.
        f.meta.version = 100;
        f.content = m_store.NewContent(m_begun);
        // The entry has to go again, or its key, name and reserved units would stay taken by a
        // file that cannot be written.
        if (!f.content) {
            m_open.erase({bank, location});
            r.m_status = StCreate;
        }
        // Sends back the place chosen for negative values; the computer needs this key for its
        // writes and the close.
        r.m_key.bank = bank;
        r.m_key.location = location;
    }
    return Reply(r);
}

// Takes one block of a file being written. Blocks that fit are taken in silence; a reply goes out
// when the last one has been committed or when a block is refused.
int CFileTransferInstrument::OnReqFileWrite(const FT::CReqFileWrite& msg)
{
    auto it = m_open.find({msg.m_key.bank, msg.m_key.location});
    uint32_t status = StartStatus("CReqFileWrite");
    if (!status && (it == m_open.end() || !it->second.writing || m_openPartition != m_begun))
        status = StNotOpen;
    // Stays null when a status is already set, so the checks below and the marking at the end do
    // not touch the file.
    SOpenFile* f = status ? nullptr : &it->second;
    if (f && f->failed)
        return 0; // refused once already; the computer is closing
    // Blocks must follow each other without gap or overlap: after 4096 received bytes the next
    // offset has to be 4096. The sum is made in 64 bits so that a huge count cannot wrap round to
    // below the file's size.
    if (f && (f->committed || msg.m_offset != f->received || uint64_t(f->received) + msg.m_count > f->meta.size))
        status = StWrite;
    // Blocks are written in whole alignment units; only the last may be short.
    SStoredPartition* p = Begun();
    // With an alignment of 4, a file of 10 bytes may come as 4, 4 and 2; a first block of 3 is
    // refused.
    if (f && !status && p && p->alignment > 1 && msg.m_count % p->alignment != 0 &&
        f->received + msg.m_count != f->meta.size)
        status = StWrite;
    if (!status && !f->content->Append(msg.m_data, msg.m_count))
        status = StWriteFailed;
    if (!status) {
        f->received += msg.m_count;
        m_hooks.CountTransferBytes(msg.m_count);
        if (f->received < f->meta.size)
            return 0; // blocks stream in without a reply
        // The last byte has arrived. The metadata is taken from the head of the content before the
        // commit, so that the store records the file with the values found there.
        ReadContentInto(f->meta, f->content->Head().data(), f->content->Head().size());
        if (!m_store.Commit(m_begun, f->meta, *f->content))
            status = StWriteFailed;
        else
            f->committed = true;
        f->content.reset();
    }
    // From now on further blocks of this file are swallowed above, so blocks already on their way
    // do not each bring another refusal.
    if (status && f)
        f->failed = true;
    FT::CAckFileWrite r(*this);
    r.m_status = status;
    r.m_key = msg.m_key;
    return Reply(r);
}

// A reader or a committed file just loses its entry. An uncommitted write is either an empty file,
// which is committed here because it needs no block to complete it, or one cut short, which is
// answered with StIncomplete.
int CFileTransferInstrument::OnReqFileClose(const FT::CReqFileClose& msg)
{
    FT::CAckFileClose r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CReqFileClose");
    auto it = m_open.find({msg.m_key.bank, msg.m_key.location});
    if (!r.m_status && (it == m_open.end() || m_openPartition != m_begun))
        r.m_status = StClose;
    if (!r.m_status) {
        SOpenFile& f = it->second;
        if (f.writing && !f.committed) {
            if (f.meta.size == 0 && !f.failed && f.content)
                ReadContentInto(f.meta, f.content->Head().data(), f.content->Head().size());
            if (f.meta.size == 0 && !f.failed && f.content && m_store.Commit(m_begun, f.meta, *f.content)) {
                f.committed = true;
            } else {
                SStoredPartition* p = Begun();
                // Where the partition needs cleaning, the units written for the abandoned file
                // stay in use as deleted space.
                if (p->clean && f.received) {
                    p->deletedUnits += p->UnitsFor(f.received);
                    m_store.SavePartition(m_begun);
                }
                r.m_status = StIncomplete;
            }
        }
        // The entry goes for an incomplete file too, which frees its place, its name and its
        // reserved units.
        m_open.erase(it);
    }
    return Reply(r);
}

// --- reading files ----------------------------------------------------------

int CFileTransferInstrument::OnReqFileOpen(const FT::CReqFileOpen& msg)
{
    FT::CAckFileOpen r(*this);
    r.m_key = msg.m_key;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileOpen", p != nullptr);
    std::pair<int32_t, int32_t> key{msg.m_key.bank, msg.m_key.location};
    if (!r.m_status && !p->files.count(key))
        r.m_status = StNotFound;
    // Applies to a finished write as well: until it is closed its entry still says writing, and
    // the file cannot be read. Opening a file that is already open for reading is allowed and
    // replaces the reader.
    if (!r.m_status && m_openPartition == m_begun && m_open.count(key) && m_open[key].writing)
        r.m_status = StAlreadyOpen;
    if (!r.m_status) {
        if (m_openPartition != m_begun) {
            DropOpenFiles();
            m_openPartition = m_begun;
        }
        // Built aside and moved into m_open once the reader exists, so a failed open leaves an
        // earlier reader of the same file in place.
        SOpenFile f;
        f.meta = p->files[key];
        f.reader = m_store.OpenContent(m_begun, key.first, key.second);
        if (!f.reader)
            r.m_status = StRead;
        else
            m_open[key] = std::move(f);
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileRead(const FT::CReqFileRead& msg)
{
    FT::CAckFileRead r(*this);
    r.m_key = msg.m_key;
    r.m_offset = msg.m_offset;
    r.m_status = StartStatus("CReqFileRead");
    auto it = m_open.find({msg.m_key.bank, msg.m_key.location});
    if (!r.m_status && (it == m_open.end() || it->second.writing || m_openPartition != m_begun))
        r.m_status = StNotOpen;
    const CContentReader* reader = r.m_status ? nullptr : it->second.reader.get();
    // An offset equal to the size is accepted and reads 0 bytes; one byte further is an error.
    if (reader && msg.m_offset > reader->Size())
        r.m_status = StRead;
    if (!r.m_status) {
        uint32_t room = uint32_t(m_packet.size()) - kReadReplyOverhead;
        // The block is cut to what was asked, what is left and what fits the frame. With a packet
        // of 49152 bytes the room is 49114, so a request for 60000 bytes at the start of a
        // 100000-byte file returns 49114, and the computer has to go by the count in the reply.
        r.m_count = std::min<uint32_t>({msg.m_length, reader->Size() - msg.m_offset, room});
        m_readBuffer.resize(room);
        if (!reader->Read(msg.m_offset, m_readBuffer.data(), r.m_count)) {
            r.m_status = StRead;
            r.m_count = 0;
        } else {
            // Reply reads the data through this pointer while it fills m_packet, which is why the
            // block lies in a buffer of its own.
            r.m_data = m_readBuffer.data();
            m_hooks.CountTransferBytes(r.m_count);
        }
    }
    return Reply(r);
}

// --- file operations --------------------------------------------------------

int CFileTransferInstrument::OnReqFileDelete(const FT::CReqFileDelete& msg)
{
    AdvanceErase();
    FT::CAckFileDelete r(*this);
    r.m_key = msg.m_key;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileDelete", p != nullptr);
    if (!r.m_status && m_erase.active)
        r.m_status = StEraseInProgress;
    std::pair<int32_t, int32_t> key{msg.m_key.bank, msg.m_key.location};
    if (!r.m_status && !p->files.count(key))
        r.m_status = StNotFound;
    // A reader blocks the delete as much as a writer does; the file has to be closed first.
    if (!r.m_status && m_openPartition == m_begun && m_open.count(key))
        r.m_status = StAlreadyOpen;
    if (!r.m_status && !m_store.DeleteFile(m_begun, key.first, key.second))
        r.m_status = 10; // File delete error
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileCopy(const FT::CReqFileCopy& msg)
{
    AdvanceErase();
    FT::CAckFileCopy r(*this);
    r.m_first = msg.m_first;
    r.m_second = msg.m_second;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileCopy", p != nullptr);
    if (!r.m_status && !p->flags[FlagCopy])
        r.m_status = StNotSupported;
    if (!r.m_status && m_erase.active)
        r.m_status = StEraseInProgress;
    // Without a partition the iterator is only a placeholder: the status is then set, and the
    // checks below stop before it is used.
    auto src = p ? p->files.find({msg.m_first.bank, msg.m_first.location}) : decltype(p->files.end())();
    if (!r.m_status && src == p->files.end())
        r.m_status = StNotFound;
    int32_t bank = msg.m_second.bank, location = msg.m_second.location;
    // StCreate is the resolver's word for having no usable place and is replaced by the copy's own
    // code; StExists goes through unchanged.
    if (!r.m_status && (r.m_status = ResolveFreeKey(*p, bank, location)) == StCreate)
        r.m_status = 12; // Copy error
    // The copy keeps its source's name, so in a partition that forbids duplicate names the source
    // itself makes this check fail.
    if (!r.m_status && NameTaken(*p, src->second.name, bank, location))
        r.m_status = StNameExists;
    if (!r.m_status && p->UnitsFor(src->second.size) > FreeUnits(m_begun))
        r.m_status = StNotEnoughSpace;
    if (!r.m_status) {
        SStoredFile meta = src->second;
        meta.bank = bank;
        meta.location = location;
        if (!m_store.CopyFile(m_begun, src->first.first, src->first.second, meta))
            r.m_status = 12;
        r.m_second.bank = bank;
        r.m_second.location = location;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileMove(const FT::CReqFileMove& msg)
{
    // A move adds no file and no name, so unlike a copy it checks neither the name nor the free
    // space.
    FT::CAckFileMove r(*this);
    r.m_first = msg.m_first;
    r.m_second = msg.m_second;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileMove", p != nullptr);
    if (!r.m_status && !p->flags[FlagMove])
        r.m_status = StNotSupported;
    if (!r.m_status && !p->files.count({msg.m_first.bank, msg.m_first.location}))
        r.m_status = StNotFound;
    int32_t bank = msg.m_second.bank, location = msg.m_second.location;
    // The file's own place counts as taken too, so a move onto itself is answered with StExists.
    if (!r.m_status && (r.m_status = ResolveFreeKey(*p, bank, location)) == StCreate)
        r.m_status = 13; // Move error
    if (!r.m_status && !m_store.MoveFile(m_begun, msg.m_first.bank, msg.m_first.location, bank, location))
        r.m_status = 13;
    if (!r.m_status) {
        r.m_second.bank = bank;
        r.m_second.location = location;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileSwap(const FT::CReqFileSwap& msg)
{
    FT::CAckFileSwap r(*this);
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileSwap", p != nullptr);
    if (!r.m_status && !p->flags[FlagSwap])
        r.m_status = StNotSupported;
    // Both places must lie within the partition. Whether they hold files is not looked at here;
    // that is left to SwapFiles.
    if (!r.m_status &&
        (!ValidKey(*p, msg.m_first.bank, msg.m_first.location) ||
         !ValidKey(*p, msg.m_second.bank, msg.m_second.location)))
        r.m_status = StSwap;
    if (!r.m_status &&
        !m_store.SwapFiles(m_begun, msg.m_first.bank, msg.m_first.location, msg.m_second.bank, msg.m_second.location))
        r.m_status = StSwap;
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileRename(const FT::CReqFileRename& msg)
{
    FT::CAckFileRename r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CReqFileRename");
    SStoredPartition* p = Begun();
    // The partition was not passed to StartStatus, so it may be null with a status of 0 here;
    // FindFile below reports that case.
    if (!r.m_status && p && !p->flags[FlagRename])
        r.m_status = StNotSupported;
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    if (!r.m_status && (msg.m_name[0] == 0 || NameTooLong(*p, msg.m_name)))
        r.m_status = StRename;
    if (!r.m_status && NameTaken(*p, msg.m_name, msg.m_key.bank, msg.m_key.location))
        r.m_status = StNameExists;
    if (!r.m_status) {
        // The change is made on a copy and handed to the store, so the live entry is not altered
        // here if the update is refused.
        SStoredFile meta = *file;
        meta.name = msg.m_name;
        if (!m_store.UpdateMeta(m_begun, meta))
            r.m_status = StRename;
    }
    return Reply(r);
}

// Answers from the partition's table; the content is not read.
int CFileTransferInstrument::OnQryFileInfo(const FT::CQryFileInfo& msg)
{
    FT::CRpyFileInfo r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CQryFileInfo");
    SStoredPartition* p = Begun();
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    if (!r.m_status) {
        const SStoredFile& f = *file;
        r.m_size = f.size;
        r.m_type = f.type;
        r.m_version = f.version;
        r.m_time = f.time;
        r.m_category = f.category;
        FT::SetNameField(r.m_name, f.name.c_str());
        r.m_extent = f.extent;
        r.m_fileStatus = f.fileStatus;
        r.m_crc = f.crc;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnQryFileIterate(const FT::CQryFileIterate& msg)
{
    FT::CRpyFileIterate r(*this);
    r.m_key = msg.m_key;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CQryFileIterate", p != nullptr);
    if (!r.m_status) {
        // The next file of the same bank after the given location.
        auto it = p->files.upper_bound({msg.m_key.bank, msg.m_key.location});
        // The table is ordered by bank, then location, so a walk starts with a negative location
        // and goes on with the key of the last reply. With files at 0 and 3 of a bank, -1 gives 0,
        // 0 gives 3, and 3 gives StNotFound, as the next entry, if there is one, lies in another
        // bank.
        if (msg.m_key.location < 0)
            it = p->files.lower_bound({msg.m_key.bank, 0});
        if (it == p->files.end() || it->first.first != msg.m_key.bank) {
            r.m_status = StNotFound;
        } else {
            r.m_key.bank = it->first.first;
            r.m_key.location = it->first.second;
        }
    }
    return Reply(r);
}

// --- erasing ----------------------------------------------------------------

void CFileTransferInstrument::AdvanceErase()
{
    // The erase has no timer or thread of its own: it moves on when a handler calls this. Handlers
    // that depend on its outcome therefore call it before they look at m_erase or at the
    // partition's space.
    if (!m_erase.active)
        return;
    // Progress is worked out from the start time on each call, not added up, so it does not matter
    // how often this runs. At 1000 units a second, a clean of 500 stands at 200 after 0.2 s and
    // ends at 0.5 s.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_erase.start).count();
    double done = seconds * m_eraseRate;
    // Compared as a double first, because after a long pause the product may be too large for 32
    // bits.
    m_erase.done = done >= m_erase.total ? m_erase.total : uint32_t(done);
    if (m_erase.done < m_erase.total)
        return;
    // The store is changed here in one step, at the end of the run; until then the partition still
    // shows its former content.
    m_erase.active = false;
    if (m_erase.format)
        m_store.Format(m_erase.partition);
    else
        m_store.EraseDeleted(m_erase.partition, m_erase.total);
}

int CFileTransferInstrument::OnReqEraseBlock(const FT::CReqEraseBlock& msg)
{
    AdvanceErase();
    FT::CAckEraseBlock r(*this);
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqEraseBlock", p != nullptr);
    if (!r.m_status && m_erase.active)
        r.m_status = StEraseInProgress;
    if (!r.m_status) {
        m_erase = SErase();
        m_erase.active = true;
        m_erase.partition = m_begun;
        // Added up in 64 bits, as the extra may be negative. With 50 deleted units, a request for
        // 100 and an extra of -30 gives 70 and is cut to 50; an extra of -120 gives -20 and
        // becomes 0.
        const int64_t asked = int64_t(msg.m_units) + m_hooks.EraseExtraUnits();
        m_erase.total = uint32_t(std::clamp<int64_t>(asked, 0, p->deletedUnits));
        m_erase.start = std::chrono::steady_clock::now();
        // Lets a clean of 0 units end at once, so that it does not show as busy or block other
        // requests.
        AdvanceErase();
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqEraseAll(const FT::CReqEraseAll&)
{
    AdvanceErase();
    FT::CAckEraseAll r(*this);
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqEraseAll", p != nullptr);
    if (!r.m_status && m_erase.active)
        r.m_status = StEraseInProgress;
    if (!r.m_status) {
        // Open files would not outlast the format, so they are dropped now; the partition itself
        // is emptied when the time for its whole capacity has passed.
        DropOpenFiles();
        m_erase = SErase();
        m_erase.active = true;
        m_erase.format = true;
        m_erase.partition = m_begun;
        m_erase.total = p->capacityUnits;
        m_erase.start = std::chrono::steady_clock::now();
    }
    return Reply(r);
}

int CFileTransferInstrument::OnQryEraseStatus(const FT::CQryEraseStatus&)
{
    AdvanceErase();
    FT::CRpyEraseStatus r(*this);
    r.m_status = StartStatus("CQryEraseStatus");
    if (!r.m_status) {
        // The figures stay after the erase has ended, with busy at 0, until the next one replaces
        // them. After a full run done equals total; after a cancel it shows how far it got.
        r.m_total = m_erase.total;
        r.m_done = m_erase.done;
        r.m_busy = m_erase.active ? 1 : 0;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqEraseCancel(const FT::CReqEraseCancel&)
{
    // Brings m_erase.done up to date, since a cancelled clean is booked by it. An erase that has
    // just run out is completed here, and the cancel then succeeds without doing anything.
    AdvanceErase();
    FT::CAckEraseCancel r(*this);
    r.m_status = StartStatus("CReqEraseCancel");
    if (!r.m_status && m_erase.active) {
        m_erase.active = false;
        // A clean keeps what it erased so far; a format changes nothing until
        // it has run through.
        if (!m_erase.format)
            m_store.EraseDeleted(m_erase.partition, m_erase.done);
    }
    return Reply(r);
}

// --- dependencies, focus, category, conversion -------------------------------

const std::unordered_set<std::string>& CFileTransferInstrument::NamesOf(const SStoredPartition& p) const
{
    // A listing asks for every program's links: one pass over the table
    // instead of one for every link.
    if (m_namesRevision != m_store.Revision()) {
        // The sets are kept by the partition's address and hold for one revision of the store, so
        // a change in the store has to change Revision() or old names would still be found. A
        // returned reference must not be kept across such a change.
        m_names.clear();
        m_namesRevision = m_store.Revision();
    }
    auto it = m_names.find(&p);
    if (it == m_names.end()) {
        it = m_names.emplace(&p, std::unordered_set<std::string>()).first;
        it->second.reserve(p.files.size());
        for (const auto& f : p.files)
            it->second.insert(f.second.name);
    }
    return it->second;
}

// Returns a copy of the link with its status, name and hash as they are now; the stored link does
// not change. A link by location takes the name of the file it finds there, other links are looked
// up by name. A status other than resolved or missing is passed through as it is.
SStoredDep CFileTransferInstrument::Resolve(const SStoredDep& link) const
{
    SStoredDep out = link;
    // Present or missing is what the instrument finds now: a program may
    // have been written before the sounds it uses arrived.
    if (link.status != FT::DepResolved && link.status != FT::DepMissing)
        return out;
    // Missing is assumed until the file is found, which also covers a link to a partition that
    // does not exist.
    out.status = FT::DepMissing;
    const SStoredPartition* target = m_store.GetPartition(link.partition);
    if (target && link.depType == FT::DepByLocation) {
        auto it = target->files.find({link.bank, link.location});
        if (it != target->files.end()) {
            out.status = FT::DepResolved;
            out.name = it->second.name;
        }
    } else if (target && NamesOf(*target).count(link.name)) {
        out.status = FT::DepResolved;
    }
    // Worked out after the lookup, because a link by location may just have taken a new name.
    out.nameHash = int32_t(Kolm::FileSystem::StringHash(out.name));
    return out;
}

int CFileTransferInstrument::OnQryFileGetDependency(const FT::CQryFileGetDependency& msg)
{
    FT::CRpyFileGetDependency r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CQryFileGetDependency");
    SStoredPartition* p = Begun();
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    if (!r.m_status) {
        const auto& deps = file->deps;
        r.m_depCount = uint32_t(deps.size());
        for (size_t i = 0; i < deps.size() && i < size_t(FT::kMaxDependencies); ++i) {
            const SStoredDep link = Resolve(deps[i]);
            FT::SDepSpec& d = r.m_deps[i];
            d.flag = link.flag;
            d.status = link.status;
            d.partition = link.partition;
            d.nameHash = link.nameHash;
            d.SetName(link.name.c_str());
            d.depType = link.depType;
            d.bank = link.bank;
            d.location = link.location;
        }
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileSetDependency(const FT::CReqFileSetDependency& msg)
{
    FT::CAckFileSetDependency r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CReqFileSetDependency");
    SStoredPartition* p = Begun();
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    // Checked before the loop below, which trusts the count to index m_deps.
    if (!r.m_status && msg.m_depCount > uint32_t(FT::kMaxDependencies))
        r.m_status = StTooManyDeps;
    if (!r.m_status) {
        SStoredFile meta = *file;
        meta.deps.clear();
        for (uint32_t i = 0; i < msg.m_depCount; ++i) {
            const FT::SDepSpec& d = msg.m_deps[i];
            SStoredDep s;
            s.flag = d.flag;
            // Whether the target is there is found out by Resolve when the links are asked for, so
            // a missing link is stored as resolved too; DepNone is kept, as Resolve leaves it
            // alone.
            s.status = d.status == FT::DepNone ? FT::DepNone : FT::DepResolved;
            s.partition = d.partition;
            s.name = d.name;
            s.depType = d.depType;
            s.bank = d.bank;
            s.location = d.location;
            // A link by location names what lies there now.
            const SStoredPartition* target = m_store.GetPartition(d.partition);
            if (s.depType == FT::DepByLocation && target) {
                auto it = target->files.find({s.bank, s.location});
                if (it != target->files.end())
                    s.name = it->second.name;
            }
            s.nameHash = int32_t(Kolm::FileSystem::StringHash(s.name));
            meta.deps.push_back(s);
        }
        // A program carries its links: relinking rewrites the program. The
        // memory that holds programs keeps no dates, so its date stays.
        std::vector<uint8_t> payload;
        bool ok = true;
        // In a partition with dependencies the links are also part of the content, so the payload
        // is read, given the new link record and written back with the metadata. Elsewhere the
        // table entry is enough.
        if (p->dependency) {
            ok = m_store.ReadPayload(m_begun, meta.bank, meta.location, payload);
            if (ok) {
                PutLinkRecord(payload, meta.version, meta.deps);
                ok = m_store.WriteFile(m_begun, meta, payload);
            }
        } else {
            ok = m_store.UpdateMeta(m_begun, meta);
        }
        if (!ok)
            r.m_status = 18; // Internal error
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqInvalidateEnable(const FT::CReqInvalidateEnable& msg)
{
    FT::CAckInvalidateEnable r(*this);
    r.m_partition = msg.m_partition;
    // Partition -1 stands for all partitions and needs no lookup.
    bool all = msg.m_partition == -1;
    r.m_status = StartStatus("CReqInvalidateEnable", all || m_store.GetPartition(msg.m_partition));
    if (!r.m_status) {
        // Switching all off also clears the partitions enabled one by one; switching all on leaves
        // them as they are.
        if (all) {
            m_invalidateAll = msg.m_enable != 0;
            if (!m_invalidateAll)
                m_invalidation.clear();
        } else if (msg.m_enable) {
            m_invalidation.insert(msg.m_partition);
        } else {
            m_invalidation.erase(msg.m_partition);
        }
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileSetFocus(const FT::CReqFileSetFocus& msg)
{
    FT::CAckFileSetFocus r(*this);
    r.m_key = msg.m_key;
    SStoredPartition* p = Begun();
    r.m_status = StartStatus("CReqFileSetFocus", p != nullptr);
    // The focus can be set only to a file that exists in the begun partition.
    if (!r.m_status && !p->files.count({msg.m_key.bank, msg.m_key.location}))
        r.m_status = StNotFound;
    if (!r.m_status) {
        m_focusBank = msg.m_key.bank;
        m_focusLocation = msg.m_key.location;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnQryFileGetFocus(const FT::CQryFileGetFocus&)
{
    FT::CRpyFileGetFocus r(*this);
    r.m_status = StartStatus("CQryFileGetFocus");
    // A negative bank means that no focus has been set, which is reported as StNotFound.
    if (!r.m_status && m_focusBank < 0)
        r.m_status = StNotFound;
    r.m_key.bank = m_focusBank;
    r.m_key.location = m_focusLocation;
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileSetCategory(const FT::CReqFileSetCategory& msg)
{
    FT::CAckFileSetCategory r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CReqFileSetCategory");
    SStoredPartition* p = Begun();
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    if (!r.m_status) {
        // Only the category changes: the date and the content stay as they were.
        SStoredFile meta = *file;
        meta.category = msg.m_category;
        if (!m_store.UpdateMeta(m_begun, meta))
            r.m_status = 18;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqReset(const FT::CReqReset&)
{
    FT::CAckReset r(*this);
    r.m_status = StartStatus("CReqReset");
    if (!r.m_status) {
        // Ends the transfer state, but unlike EndSession it keeps the invalidation notices the
        // computer has enabled.
        DropOpenFiles();
        m_begun = -1;
        AdvanceErase();
    }
    return Reply(r);
}

int CFileTransferInstrument::OnReqFileConvert(const FT::CReqFileConvert& msg)
{
    FT::CAckFileConvert r(*this);
    r.m_key = msg.m_key;
    r.m_status = StartStatus("CReqFileConvert");
    SStoredPartition* p = Begun();
    SStoredFile* file = FindFile(p, msg.m_key.bank, msg.m_key.location, r.m_status);
    // A target version of 0 marks a partition that has no conversion.
    if (!r.m_status && p->convertToVersion == 0)
        r.m_status = StNotSupported;
    // A file already at the target version or above is answered with success and left alone: with
    // a target of 120, version 100 is converted, while 120 keeps its date.
    if (!r.m_status && file->version < p->convertToVersion) {
        SStoredFile meta = *file;
        meta.version = p->convertToVersion;
        meta.time = Now();
        // The converted program says its new version itself.
        std::vector<uint8_t> payload;
        uint32_t version = 0;
        std::vector<SStoredDep> links;
        size_t length = 0;
        bool ok = m_store.ReadPayload(m_begun, meta.bank, meta.location, payload);
        // A payload that carries a link record gets the new version written into it, with its
        // links kept. One without a record changes in the table alone. When the payload cannot be
        // read, neither branch runs and the reply carries 18.
        if (ok && ReadLinkRecord(payload.data(), payload.size(), version, links, length)) {
            PutLinkRecord(payload, meta.version, links);
            ok = m_store.WriteFile(m_begun, meta, payload);
        } else if (ok) {
            ok = m_store.UpdateMeta(m_begun, meta);
        }
        if (!ok)
            r.m_status = 18;
    }
    return Reply(r);
}

int CFileTransferInstrument::OnQryContentVersion(const FT::CQryContentVersion&)
{
    FT::CRpyContentVersion r(*this);
    r.m_contentVersion = m_store.GetContentVersion();
    return Reply(r);
}

// --- the instrument's own changes --------------------------------------------

bool CFileTransferInstrument::IsInvalidationEnabled(int partition) const
{
    // Either switch is enough: with all partitions on, a partition gets its notices even if it was
    // never enabled by itself.
    return m_invalidateAll || m_invalidation.count(partition) != 0;
}

// The arguments set the scope: a location of 0 or more names a file, otherwise a bank of 0 or more
// names a bank, and with both negative the whole partition is meant. Nothing is sent for a
// partition the computer has not enabled.
void CFileTransferInstrument::Notice(int partition, int32_t bank, int32_t location)
{
    if (!IsInvalidationEnabled(partition))
        return;
    if (location >= 0) {
        FT::CInvalidateFile n(*this);
        n.m_partition = partition;
        n.m_bank = bank;
        n.m_location = location;
        Reply(n);
    } else if (bank >= 0) {
        FT::CInvalidateBank n(*this);
        n.m_partition = partition;
        n.m_bank = bank;
        Reply(n);
    } else {
        FT::CInvalidatePart n(*this);
        n.m_partition = partition;
        Reply(n);
    }
}

bool CFileTransferInstrument::PanelChangeFile(int partition, int32_t bank, int32_t location)
{
    SStoredPartition* p = m_store.GetPartition(partition);
    if (!p || !p->files.count({bank, location}))
        return false;
    // The player edited and saved the sound: new content, new date.
    std::vector<uint8_t> payload;
    if (!m_store.ReadPayload(partition, bank, location, payload))
        return false;
    // Flipping bits in the last byte gives different content of the same size. A second call flips
    // them back, so after two edits the content is the first one again, with a newer date. An
    // empty file gets just the date.
    if (!payload.empty())
        payload.back() ^= 0x5A;
    SStoredFile meta = p->files[{bank, location}];
    meta.time = Now();
    if (!m_store.WriteFile(partition, meta, payload))
        return false;
    // Sent after the store has the change, so a computer that reads the file on this notice gets
    // the new content.
    Notice(partition, bank, location);
    return true;
}

bool CFileTransferInstrument::PanelChangeBank(int partition, int32_t bank)
{
    SStoredPartition* p = m_store.GetPartition(partition);
    if (!p || bank < 0 || size_t(bank) >= p->banks.size())
        return false;
    // The player renamed the bank.
    p->banks[size_t(bank)].name += "*";
    // Saved before the notice goes out; if saving fails, the computer is told nothing.
    if (!m_store.SavePartition(partition))
        return false;
    Notice(partition, bank, -1);
    return true;
}

bool CFileTransferInstrument::PanelChangePartition(int partition)
{
    SStoredPartition* p = m_store.GetPartition(partition);
    if (!p)
        return false;
    // The player saved a new sound from the panel into the first free place.
    int32_t bank = -1, location = -1;
    // The new sound is a copy of the partition's first file, so an empty partition has nothing to
    // copy from. Both values go in as -1 and come back as the free place.
    if (!p->files.empty() && ResolveFreeKey(*p, bank, location) == StOk) {
        const auto& src = *p->files.begin();
        // Space reserved for files being downloaded is respected here too.
        if (p->UnitsFor(src.second.size) <= FreeUnits(partition)) {
            SStoredFile meta = src.second;
            meta.bank = bank;
            meta.location = location;
            // The counter goes up with each sound made this way, so the names within one run
            // differ.
            meta.name = "Panel Edit " + std::to_string(++m_panelEdits);
            meta.time = Now();
            m_store.CopyFile(partition, src.first.first, src.first.second, meta);
        }
    }
    // Sent even when there was no file to copy or no room for it; the computer then lists the
    // partition again and finds it unchanged.
    Notice(partition, -1, -1);
    return true;
}

} // namespace Sim
