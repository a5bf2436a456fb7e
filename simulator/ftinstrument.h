#pragma once

// The instrument's side of the file-transfer protocol: it answers every
// request of the catalogue from the store, as an instrument's file system
// would, and sends the instrument's own change notices while the computer
// has asked for them.
//
// Rules worth knowing:
// - Download blocks get no reply each; the instrument answers once, with
//   CAckFileWrite, when the last byte of the file has arrived (or at once
//   when a block is refused). The blocks go straight to a new content file
//   of the store as they arrive; the file joins the partition (and is safe)
//   only when the last one is there.
// - A file closed before all its bytes arrived is dropped (status 38); its
//   space counts as deleted where the partition keeps deleted space.
// - Download blocks come in whole units of the partition's alignment (the
//   last block excepted); another size is refused with "File write error".
// - Creates are refused with FFSNotEnoughSpace when the free units (deleted
//   units not counted) cannot hold the file.
// - Erases run for a while; status queries report their progress.
// - What a partition's flag bytes forbid is refused and changes nothing:
//   copy, move, swap or rename where its byte is clear ("Not supported"); a
//   name longer than the partition's longest name ("File create error",
//   "Rename error"); a second file of one name where names must be unique
//   (FFSFileExists).
// - A file's version and a program's links come out of its content when it
//   has been written (linkrecord.h); relinking rewrites the program's record.
//   Whether a link's file is there is worked out each time it is asked for.
//
// Threads: every call happens on the instrument's thread, under its lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "shared/protocol/filetransfer/filetransferbase.h"
#include "simulator/store.h"

namespace Sim {

namespace FT = Pryd::Protocol::FileTransfer;

class IInstrumentHooks
{
public:
    virtual ~IInstrumentHooks() {}
    // A failure status injected for a request of that class name; 0 = none.
    virtual uint32_t ForcedStatus(const char* requestName) = 0;
    // Bytes of file content that crossed the link (downloads and uploads).
    virtual void CountTransferBytes(size_t bytes) = 0;
    // Units a clean reclaims beyond what it was asked (negative: fewer).
    virtual int64_t EraseExtraUnits() = 0;
};

class CFileTransferInstrument : public FT::CFileTransferBase
{
public:
    CFileTransferInstrument(Pryd::Port::CPortBase* port, uint32_t version, CStore& store, IInstrumentHooks& hooks);
    ~CFileTransferInstrument() override;

    // Erase speed in units per second (tests make it fast).
    void SetEraseRate(double unitsPerSecond) { m_eraseRate = unitsPerSecond; }

    // Changes made on the instrument's panel. They change the store and send
    // the matching notice when invalidation is on for that partition.
    // Returns false when the file or partition does not exist.
    bool PanelChangeFile(int partition, int32_t bank, int32_t location);
    bool PanelChangeBank(int partition, int32_t bank);
    bool PanelChangePartition(int partition);
    bool IsInvalidationEnabled(int partition) const;

    // Drops half-written files and open files (a reset, or the link closed).
    void DropOpenFiles();
    // The computer went away: open files are dropped, no partition stays
    // begun and no notices go out until the next computer asks for them.
    void EndSession();

    int OnQryPartList(const FT::CQryPartList& msg) override;
    int OnQryBankList(const FT::CQryBankList& msg) override;
    int OnReqBegin(const FT::CReqBegin& msg) override;
    int OnReqEnd(const FT::CReqEnd& msg) override;
    int OnQryPartState(const FT::CQryPartState& msg) override;
    int OnReqFileCreate(const FT::CReqFileCreate& msg) override;
    int OnReqFileOpen(const FT::CReqFileOpen& msg) override;
    int OnReqFileClose(const FT::CReqFileClose& msg) override;
    int OnReqFileWrite(const FT::CReqFileWrite& msg) override;
    int OnReqFileRead(const FT::CReqFileRead& msg) override;
    int OnReqFileDelete(const FT::CReqFileDelete& msg) override;
    int OnReqFileCopy(const FT::CReqFileCopy& msg) override;
    int OnReqFileMove(const FT::CReqFileMove& msg) override;
    int OnReqFileSwap(const FT::CReqFileSwap& msg) override;
    int OnReqFileRename(const FT::CReqFileRename& msg) override;
    int OnQryFileInfo(const FT::CQryFileInfo& msg) override;
    int OnQryFileIterate(const FT::CQryFileIterate& msg) override;
    int OnReqEraseBlock(const FT::CReqEraseBlock& msg) override;
    int OnReqEraseAll(const FT::CReqEraseAll& msg) override;
    int OnQryEraseStatus(const FT::CQryEraseStatus& msg) override;
    int OnReqEraseCancel(const FT::CReqEraseCancel& msg) override;
    int OnQryFileGetDependency(const FT::CQryFileGetDependency& msg) override;
    int OnReqFileSetDependency(const FT::CReqFileSetDependency& msg) override;
    int OnReqInvalidateEnable(const FT::CReqInvalidateEnable& msg) override;
    int OnReqFileSetFocus(const FT::CReqFileSetFocus& msg) override;
    int OnQryFileGetFocus(const FT::CQryFileGetFocus& msg) override;
    int OnReqFileSetCategory(const FT::CReqFileSetCategory& msg) override;
    int OnReqReset(const FT::CReqReset& msg) override;
    int OnReqFileConvert(const FT::CReqFileConvert& msg) override;
    int OnQryContentVersion(const FT::CQryContentVersion& msg) override;

private:
    struct SOpenFile
    {
        bool writing = false;
        SStoredFile meta;
        std::unique_ptr<CContentWriter> content; // a file being written
        std::unique_ptr<CContentReader> reader;  // a file being read
        uint32_t received = 0;
        bool committed = false;
        bool failed = false;
    };
    struct SErase
    {
        bool active = false;
        bool format = false;
        int partition = -1;
        uint32_t total = 0;
        uint32_t done = 0;
        std::chrono::steady_clock::time_point start;
    };

    template <class M> int Reply(M& msg);
    // What every reply starts from: the status a test forces on the request
    // by its name, else "no such partition" where the request needs one and
    // finds none, else success.
    uint32_t StartStatus(const char* request, bool partitionFound = true);
    SStoredPartition* Begun();
    // The file at {bank, location} of partition p, or null with status set
    // (no partition, no such file) unless a status is already there.
    SStoredFile* FindFile(SStoredPartition* p, int32_t bank, int32_t location, uint32_t& status);
    // Resolves a target key: bank -1 → first bank with room, location -1 →
    // first free location. 0 or a status.
    uint32_t ResolveFreeKey(const SStoredPartition& p, int32_t& bank, int32_t& location) const;
    bool ValidKey(const SStoredPartition& p, int32_t bank, int32_t location) const;
    // Longer than the partition's longest name (its fourth word).
    static bool NameTooLong(const SStoredPartition& p, const char* name);
    // True where names must be unique and another file of the partition, or
    // one being downloaded into it, has this name; the file at {bank,
    // location} itself does not count.
    bool NameTaken(const SStoredPartition& p, const std::string& name, int32_t bank, int32_t location) const;
    // A stored link as the instrument reports it: whether its file is there
    // now, and for a link by location the name of what lies there.
    SStoredDep Resolve(const SStoredDep& link) const;
    // The names of a partition's files, for links by name; derived again
    // once the store has changed.
    const std::unordered_set<std::string>& NamesOf(const SStoredPartition& p) const;
    uint32_t ReservedUnits(int partition) const;
    uint32_t FreeUnits(int partition) const;
    // Updates a running erase; finishes it (store changes) when its time is up.
    void AdvanceErase();
    void Notice(int partition, int32_t bank, int32_t location);
    static uint32_t Now();

    CStore& m_store;
    IInstrumentHooks& m_hooks;
    mutable std::map<const SStoredPartition*, std::unordered_set<std::string>> m_names;
    mutable uint64_t m_namesRevision = UINT64_MAX;
    std::vector<uint8_t> m_packet;
    std::vector<uint8_t> m_readBuffer; // the bytes of one read reply
    int m_begun = -1;
    std::map<std::pair<int32_t, int32_t>, SOpenFile> m_open; // of the begun partition
    int m_openPartition = -1;
    SErase m_erase;
    double m_eraseRate = 2000.0;
    std::set<int> m_invalidation; // partitions whose changes are announced
    bool m_invalidateAll = false;
    int32_t m_focusBank = -1, m_focusLocation = -1;
    int m_panelEdits = 0;
};

} // namespace Sim
