// File-transfer messages: every layout against bytes written by hand from
// the message tables, round trips through the frame layer at the versions
// where fields change, the dispatcher's filters and the size limits.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "shared/port/loopbackport.h"
#include "shared/protocol/filetransfer/filetransferbase.h"

using namespace OrvanneTest;
using namespace Pryd;
using namespace Pryd::Port;
using namespace Pryd::Protocol::FileTransfer;

namespace {

// Keeps a copy of every message that reaches a handler slot.
class CRecorder : public CFileTransferBase
{
public:
    CRecorder(CPortBase* port, uint32_t version) : CFileTransferBase(port, version) {}

// Expands to one handler override per catalogue entry. Each notes the id from the catalogue and
// replaces last with a copy, so the message can be examined after the receive call has ended. A
// message added to the catalogue gets its recorder without a change here.
#define RECORD(id, name)                                                                                               \
    int On##name(const C##name& m) override                                                                            \
    {                                                                                                                  \
        ids.push_back(id);                                                                                             \
        last.reset(new C##name(m));                                                                                    \
        return 0;                                                                                                      \
    }
    ORVANNE_FT_CATALOGUE(RECORD)
#undef RECORD

    template <class M> const M& Last() const
    {
        // The cast gives null both for a message of another type and when nothing has arrived yet.
        // Throwing then ends the test, where a plain dereference would crash the whole run.
        const M* m = dynamic_cast<const M*>(last.get());
        if (!m)
            throw std::runtime_error("unexpected message");
        return *m;
    }

    // Grows with each dispatched message, while last keeps only the newest; clearing ids leaves
    // last in place.
    std::vector<uint32_t> ids;
    std::unique_ptr<CFileTransferMsg> last;
};

// A port with a file-transfer protocol of a given version on it.
struct SSide
{
    explicit SSide(uint32_t version) : protocol(&port, version) { port.Register(&protocol); }
    // Takes the protocol out of the port's table while both still exist.
    ~SSide() { port.Unregister(&protocol); }
    // Must stay ahead of protocol: members are built in this order, and the protocol is given the
    // port's address and registered on it.
    CLoopbackPort port;
    CRecorder protocol;
};

// The 0xEE filling exposes bytes the writer skipped. An empty result means the message did not
// fit, since even a frame without a body has 18 bytes.
Bytes Write(CFileTransferMsg& msg, size_t capacity = 4096)
{
    Bytes buf(capacity, 0xEE);
    CBitStreamO out(buf.data(), int(capacity) * 8);
    const int n = msg.Write(out);
    if (n < 0)
        return {};
    buf.resize(size_t(n));
    return buf;
}

// Strips the 16 header bytes and the 2 CRC bytes. A frame too short to hold them gives an empty
// body, which also covers the empty result of a failed Write.
Bytes BodyOf(const Bytes& frame)
{
    return frame.size() < 18 ? Bytes() : Bytes(frame.begin() + 16, frame.end() - 2);
}

using Maker = std::function<std::unique_ptr<CFileTransferMsg>(CProtocolBase&)>;

// Returns a factory instead of a message, because a message is tied to a protocol and takes its
// version from there. One row can so be built again for different sides and versions. The fill
// function is captured by value and must not refer to locals that are gone when the factory runs.
template <class M, class F> Maker Make(F fill)
{
    return [fill](CProtocolBase& p) {
        auto m = std::make_unique<M>(p);
        fill(*m);
        return std::unique_ptr<CFileTransferMsg>(std::move(m));
    };
}

template <class M> Maker Make()
{
    return Make<M>([](M&) {});
}

void Key(SKey& k, int32_t bank, int32_t location)
{
    k.bank = bank;
    k.location = location;
}

// Fills one dependency entry. The last three arguments travel only from version 9 on; below that
// the reader puts its defaults in their place.
void Dep(SDepSpec& d, bool flag, int status, int partition, int hash, const char* name, int type, int bank,
         int location)
{
    d.flag = flag;
    d.status = status;
    d.partition = partition;
    d.nameHash = hash;
    // The hash is set independently of the name: the rows expect 11223344 unchanged next to the
    // name Grand.
    d.SetName(name);
    d.depType = type;
    d.bank = bank;
    d.location = location;
}

// Several rows may share an id to cover different versions, but labels must stay unique, since
// RowBody finds a row by its label.
struct SRow
{
    const char* label;
    uint32_t id;
    uint32_t version;
    Maker make;
    const char* body; // written by hand from the message tables
};

// One fill serves the rows for versions 4, 5 and 10. It sets the newer fields in every case, and
// the writer has to leave out those that the version does not have.
const auto fillPartList = [](CRpyPartList& m) {
    m.m_count = 1;
    SPartEntry& e = m.m_entries[0];
    std::strcpy(e.name, "Program");
    e.words[0] = 0x1000;
    e.words[1] = 0x20;
    e.words[2] = 0x200;
    e.words[3] = 7;
    // Three of nine flags are set, unevenly spaced, to give 01 00 01 00 00 00 00 00 01 and show a
    // shifted or reversed order.
    e.flags[0] = e.flags[2] = e.flags[8] = true;
    e.tenth = true;
    // The dependency flag after this one stays false, so the two version-5 bytes are 01 00 and an
    // exchange of them would be noticed.
    e.clean = true;
    e.crc = true;
};

// Shared by the rows for versions 3, 4, 9 and 10. The version value 520 appears as 00000208.
const auto fillFileInfo = [](CRpyFileInfo& m) {
    Key(m.m_key, 3, 9);
    m.m_size = 0x1234;
    m.m_type = 0x76706E6F; // "vpno"
    m.m_version = 520;
    m.m_time = 0x01020304;
    m.m_category = 7;
    std::strcpy(m.m_name, "Grand");
    m.m_extent = 4;
    // Travels from version 4 on; the v3 row ends with the extent.
    m.m_fileStatus = 2;
    // Travels only from version 10 on, as the last field.
    m.m_crc = 0xCAFEBABE;
};

// The two entries cover opposite cases: a set flag with a name and a real reference, then a clear
// flag with an empty name and -1 for bank and location, which is written as FFFFFFFF.
const auto fillGetDeps = [](CRpyFileGetDependency& m) {
    Key(m.m_key, 1, 2);
    m.m_depCount = 2;
    Dep(m.m_deps[0], true, 0, 1, 0x11223344, "Grand", 1, 0, 3);
    Dep(m.m_deps[1], false, 1, 2, 0x55, "", 0, -1, -1);
};

const auto fillSetDeps = [](CReqFileSetDependency& m) {
    Key(m.m_key, 2, 3);
    m.m_depCount = 1;
    Dep(m.m_deps[0], true, 0, 4, 0, "S", 1, 1, 2);
};

// The messages hold only a pointer to their data. These arrays have static storage, so the pointer
// stays valid after the fill function has returned.
const uint8_t kData3[] = {0xDE, 0xAD, 0xBE};
const uint8_t kData2[] = {0x01, 0x02};

// Builds the table once, on first use, and shares it between the tests. The rows hold factories
// rather than messages, so a test cannot change what the next one sees.
const std::vector<SRow>& Rows()
{
    static const std::vector<SRow> rows = {
        {"QryPartList", 0, 10, Make<CQryPartList>(), ""},
        {"RpyPartList v10", 1, 10, Make<CRpyPartList>(fillPartList),
         "00000000 01 00000007 50726F6772616D 00001000 00000020 00000200 00000007"
         " 01 00 01 00 00 00 00 00 01  01  01 00  01"},
        {"RpyPartList v5", 1, 5, Make<CRpyPartList>(fillPartList),
         "00000000 01 00000007 50726F6772616D 00001000 00000020 00000200 00000007"
         " 01 00 01 00 00 00 00 00 01  01  01 00"},
        {"RpyPartList v4", 1, 4, Make<CRpyPartList>(fillPartList),
         "00000000 01 00000007 50726F6772616D 00001000 00000020 00000200 00000007"
         " 01 00 01 00 00 00 00 00 01  01"},
        {"QryBankList", 2, 10, Make<CQryBankList>([](auto& m) { m.m_partition = 3; }), "00000003"},
        {"RpyBankList", 3, 10, Make<CRpyBankList>([](auto& m) {
             m.m_partition = 2;
             // This count takes a single byte, 02, unlike the 4-byte partition before it. The
             // second entry has no name, so its length is 0 and its word follows at once.
             m.m_count = 2;
             std::strcpy(m.m_entries[0].name, "A/B");
             m.m_entries[0].word = 5;
             m.m_entries[1].word = 10;
         }),
         "00000000 00000002 02  00000003 412F42 00000005  00000000 0000000A"},
        {"ReqBegin", 4, 10, Make<CReqBegin>([](auto& m) { m.m_partition = 31; }), "0000001F"},
        {"AckBegin", 5, 10, Make<CAckBegin>([](auto& m) {
             m.m_status = 2;
             m.m_partition = 4;
         }),
         "00000002 00000004"},
        {"ReqEnd", 6, 10, Make<CReqEnd>(), ""},
        {"AckEnd", 7, 10, Make<CAckEnd>([](auto& m) { m.m_status = 1; }), "00000001"},
        {"QryPartState", 8, 10, Make<CQryPartState>([](auto& m) { m.m_partition = 1; }), "00000001"},
        {"RpyPartState", 9, 10, Make<CRpyPartState>([](auto& m) {
             // The values 10 to 50 become 0A, 14, 1E, 28 and 32 after a status word of 0.
             for (int i = 0; i < 5; ++i)
                 m.m_state[i] = uint32_t(10 * (i + 1));
         }),
         "00000000 0000000A 00000014 0000001E 00000028 00000032"},
        {"ReqFileCreate", 10, 10, Make<CReqFileCreate>([](auto& m) {
             // The category is left alone, so the FFFFFFFF before the name length is its default
             // of -1.
             Key(m.m_key, 1, 2);
             m.m_size = 0x100;
             m.m_type = 0x76736D70; // "vsmp"
             m.m_time = 0x5F5E1000;
             std::strcpy(m.m_name, "Bell");
         }),
         "00000001 00000002 00000100 76736D70 5F5E1000 FFFFFFFF 00000004 42656C6C"},
        {"AckFileCreate", 11, 10, Make<CAckFileCreate>([](auto& m) { Key(m.m_key, 1, 3); }),
         "00000000 00000001 00000003"},
        {"ReqFileOpen", 12, 10, Make<CReqFileOpen>([](auto& m) { Key(m.m_key, 0, 5); }), "00000000 00000005"},
        {"AckFileOpen", 13, 10, Make<CAckFileOpen>([](auto& m) {
             m.m_status = 6;
             Key(m.m_key, 0, 5);
         }),
         "00000006 00000000 00000005"},
        {"ReqFileClose", 14, 10, Make<CReqFileClose>([](auto& m) { Key(m.m_key, 2, 0); }), "00000002 00000000"},
        {"AckFileClose", 15, 10, Make<CAckFileClose>([](auto& m) {
             m.m_status = 38;
             Key(m.m_key, 2, 0);
         }),
         "00000026 00000002 00000000"},
        {"ReqFileWrite", 16, 10, Make<CReqFileWrite>([](auto& m) {
             Key(m.m_key, 1, 1);
             m.m_offset = 0x200;
             // Count and pointer are set separately; the count must not exceed the three bytes in
             // the array.
             m.m_count = 3;
             m.m_data = kData3;
         }),
         "00000001 00000001 00000200 00000003 DEADBE"},
        {"AckFileWrite", 17, 10, Make<CAckFileWrite>([](auto& m) { Key(m.m_key, 1, 1); }),
         "00000000 00000001 00000001"},
        {"ReqFileRead", 18, 10, Make<CReqFileRead>([](auto& m) {
             Key(m.m_key, 4, 4);
             m.m_offset = 0x400;
             m.m_length = 0x800;
         }),
         "00000004 00000004 00000400 00000800"},
        {"AckFileRead", 19, 10, Make<CAckFileRead>([](auto& m) {
             Key(m.m_key, 4, 4);
             m.m_offset = 0x400;
             // The count is written after the offset and directly before the data, so the reader
             // knows how many bytes follow.
             m.m_count = 2;
             m.m_data = kData2;
         }),
         "00000000 00000004 00000004 00000400 00000002 0102"},
        {"ReqFileDelete", 20, 10, Make<CReqFileDelete>([](auto& m) { Key(m.m_key, 7, 8); }), "00000007 00000008"},
        {"AckFileDelete", 21, 10, Make<CAckFileDelete>([](auto& m) {
             m.m_status = 10;
             Key(m.m_key, 7, 8);
         }),
         "0000000A 00000007 00000008"},
        {"ReqFileCopy", 22, 10, Make<CReqFileCopy>([](auto& m) {
             Key(m.m_first, 1, 2);
             // A different pair from the first key, so exchanged source and target keys would
             // change the bytes.
             Key(m.m_second, 3, 4);
         }),
         "00000001 00000002 00000003 00000004"},
        {"AckFileCopy", 23, 10, Make<CAckFileCopy>([](auto& m) {
             Key(m.m_first, 1, 2);
             // The location differs from the 4 in the request row, and the status is left at its
             // default of 0.
             Key(m.m_second, 3, 5);
         }),
         "00000000 00000001 00000002 00000003 00000005"},
        {"ReqFileMove", 24, 10, Make<CReqFileMove>([](auto& m) {
             Key(m.m_first, 0, 1);
             Key(m.m_second, 0, 2);
         }),
         "00000000 00000001 00000000 00000002"},
        {"AckFileMove", 25, 10, Make<CAckFileMove>([](auto& m) {
             m.m_status = 13;
             Key(m.m_first, 0, 1);
             Key(m.m_second, 0, 2);
         }),
         "0000000D 00000000 00000001 00000000 00000002"},
        {"ReqFileSwap", 26, 10, Make<CReqFileSwap>([](auto& m) {
             Key(m.m_first, 5, 6);
             Key(m.m_second, 7, 8);
         }),
         "00000005 00000006 00000007 00000008"},
        {"AckFileSwap", 27, 10, Make<CAckFileSwap>([](auto& m) { m.m_status = 14; }), "0000000E"},
        {"ReqFileRename", 28, 10, Make<CReqFileRename>([](auto& m) {
             Key(m.m_key, 1, 0);
             // The length 5 counts the blank and no terminator: 50 61 64 20 32.
             std::strcpy(m.m_name, "Pad 2");
         }),
         "00000001 00000000 00000005 5061642032"},
        {"AckFileRename", 29, 10, Make<CAckFileRename>([](auto& m) { Key(m.m_key, 1, 0); }),
         "00000000 00000001 00000000"},
        {"QryFileInfo", 30, 10, Make<CQryFileInfo>([](auto& m) { Key(m.m_key, 3, 9); }), "00000003 00000009"},
        {"RpyFileInfo v10", 31, 10, Make<CRpyFileInfo>(fillFileInfo),
         "00000000 00000003 00000009 00001234 76706E6F 00000208 01020304 00000007"
         " 00000005 4772616E64 00000004 00000002 CAFEBABE"},
        {"RpyFileInfo v9", 31, 9, Make<CRpyFileInfo>(fillFileInfo),
         "00000000 00000003 00000009 00001234 76706E6F 00000208 01020304 00000007"
         " 00000005 4772616E64 00000004 00000002"},
        {"RpyFileInfo v4", 31, 4, Make<CRpyFileInfo>(fillFileInfo),
         "00000000 00000003 00000009 00001234 76706E6F 00000208 01020304 00000007"
         " 00000005 4772616E64 00000004 00000002"},
        {"RpyFileInfo v3", 31, 3, Make<CRpyFileInfo>(fillFileInfo),
         "00000000 00000003 00000009 00001234 76706E6F 00000208 01020304 00000007"
         " 00000005 4772616E64 00000004"},
        {"QryFileIterate", 32, 10, Make<CQryFileIterate>([](auto& m) { Key(m.m_key, 0, -1); }),
         "00000000 FFFFFFFF 00000000"},
        {"RpyFileIterate", 33, 10, Make<CRpyFileIterate>([](auto& m) {
             m.m_status = 1;
             Key(m.m_key, 2, 7);
         }),
         "00000001 00000002 00000007"},
        {"ReqEraseBlock", 34, 10, Make<CReqEraseBlock>([](auto& m) { m.m_units = 0x40; }), "00000040"},
        {"AckEraseBlock", 35, 10, Make<CAckEraseBlock>(), "00000000"},
        {"ReqEraseAll", 36, 10, Make<CReqEraseAll>(), ""},
        {"AckEraseAll", 37, 10, Make<CAckEraseAll>([](auto& m) { m.m_status = 11; }), "0000000B"},
        {"QryEraseStatus", 38, 10, Make<CQryEraseStatus>(), ""},
        {"RpyEraseStatus", 39, 10, Make<CRpyEraseStatus>([](auto& m) {
             m.m_total = 100;
             m.m_done = 50;
             // Three distinct values show the order on the wire: total, done, busy.
             m.m_busy = 1;
         }),
         "00000000 00000064 00000032 00000001"},
        {"QryFileGetDependency", 40, 10, Make<CQryFileGetDependency>([](auto& m) { Key(m.m_key, 1, 2); }),
         "00000001 00000002"},
        {"RpyFileGetDependency v9", 41, 9, Make<CRpyFileGetDependency>(fillGetDeps),
         "00000000 00000001 00000002 00000002"
         " 01 00000000 00000001 11223344 00000005 4772616E64 00000001 00000000 00000003"
         " 00 00000001 00000002 00000055 00000000 00000000 FFFFFFFF FFFFFFFF"},
        {"RpyFileGetDependency v8", 41, 8, Make<CRpyFileGetDependency>(fillGetDeps),
         "00000000 00000001 00000002 00000002"
         " 01 00000000 00000001 11223344 00000005 4772616E64"
         " 00 00000001 00000002 00000055 00000000"},
        {"InvalidatePart", 42, 10, Make<CInvalidatePart>([](auto& m) { m.m_partition = 5; }), "00000005"},
        {"InvalidateBank", 43, 10, Make<CInvalidateBank>([](auto& m) {
             m.m_partition = 5;
             m.m_bank = 6;
         }),
         "00000005 00000006"},
        {"InvalidateFile", 44, 10, Make<CInvalidateFile>([](auto& m) {
             m.m_partition = 5;
             m.m_bank = 6;
             m.m_location = 7;
         }),
         "00000005 00000006 00000007"},
        {"ReqInvalidateEnable", 45, 10, Make<CReqInvalidateEnable>([](auto& m) {
             m.m_partition = 2;
             // The default is 1, so writing 0 proves that the value set here is the one sent.
             m.m_enable = 0;
         }),
         "00000002 00000000"},
        {"AckInvalidateEnable", 46, 10, Make<CAckInvalidateEnable>([](auto& m) {
             m.m_status = 21;
             m.m_partition = 2;
         }),
         "00000015 00000002"},
        {"ReqFileSetFocus", 47, 10, Make<CReqFileSetFocus>([](auto& m) { Key(m.m_key, 0, 0); }), "00000000 00000000"},
        {"AckFileSetFocus", 48, 10, Make<CAckFileSetFocus>([](auto& m) { Key(m.m_key, 0, 0); }),
         "00000000 00000000 00000000"},
        {"QryFileGetFocus", 49, 10, Make<CQryFileGetFocus>(), ""},
        {"RpyFileGetFocus", 50, 10, Make<CRpyFileGetFocus>([](auto& m) { Key(m.m_key, 3, 1); }),
         "00000000 00000003 00000001"},
        {"ReqFileSetCategory", 51, 10, Make<CReqFileSetCategory>([](auto& m) {
             Key(m.m_key, 1, 1);
             // Larger than 16 bits, so a category cut to a short would lose its upper half.
             m.m_category = 0x20003;
         }),
         "00000001 00000001 00020003"},
        {"AckFileSetCategory", 52, 10, Make<CAckFileSetCategory>([](auto& m) { Key(m.m_key, 1, 1); }),
         "00000000 00000001 00000001"},
        {"ReqFileSetDependency v9", 53, 9, Make<CReqFileSetDependency>(fillSetDeps),
         "00000002 00000003 00000001"
         " 01 00000000 00000004 00000000 00000001 53 00000001 00000001 00000002"},
        {"ReqFileSetDependency v8", 53, 8, Make<CReqFileSetDependency>(fillSetDeps),
         "00000002 00000003 00000001  01 00000000 00000004 00000000 00000001 53"},
        {"AckFileSetDependency", 54, 10, Make<CAckFileSetDependency>([](auto& m) {
             m.m_status = 19;
             Key(m.m_key, 2, 3);
         }),
         "00000013 00000002 00000003"},
        {"ReqEraseCancel", 55, 10, Make<CReqEraseCancel>(), ""},
        {"AckEraseCancel", 56, 10, Make<CAckEraseCancel>(), "00000000"},
        {"ReqReset", 57, 10, Make<CReqReset>(), ""},
        {"AckReset", 58, 10, Make<CAckReset>([](auto& m) { m.m_status = 18; }), "00000012"},
        {"ReqFileConvert", 59, 10, Make<CReqFileConvert>([](auto& m) { Key(m.m_key, 6, 6); }), "00000006 00000006"},
        {"AckFileConvert", 60, 10, Make<CAckFileConvert>([](auto& m) { Key(m.m_key, 6, 6); }),
         "00000000 00000006 00000006"},
        {"QryContentVersion", 61, 10, Make<CQryContentVersion>(), ""},
        {"RpyContentVersion", 62, 10, Make<CRpyContentVersion>([](auto& m) { m.m_contentVersion = 500; }), "000001F4"},
    };
    return rows;
}

// Lets a test reuse a hand-written body by its row label. The label must match exactly, and a
// missing one throws instead of returning an empty body that could pass unnoticed.
const char* RowBody(const std::string& label)
{
    for (const auto& r : Rows())
        if (label == r.label)
            return r.body;
    throw std::runtime_error("no row " + label);
}

} // namespace

TEST(FileTransferMessages, CatalogueIsCoveredByTheTable)
{
    // One mark per message id. A row whose id lies beyond the catalogue makes at() throw, so the
    // table and kMessageCount cannot drift apart in either direction.
    std::vector<bool> seen(kMessageCount, false);
    for (const auto& r : Rows())
        seen.at(r.id) = true;
    for (uint32_t id = 0; id < kMessageCount; ++id)
        EXPECT_TRUE(seen[id]) << "no row for message " << id;
}

TEST(FileTransferMessages, LayoutsMatchHandWrittenBytes)
{
    for (const auto& r : Rows()) {
        SCOPED_TRACE(r.label);
        // The side takes the row's version, because the writer reads the version from its protocol
        // when it chooses the optional fields.
        SSide sender(r.version);
        auto msg = r.make(sender.protocol);
        EXPECT_EQ(msg->MessageId(), r.id);
        const Bytes frame = Write(*msg);
        // Frame builds the length, header and CRC without the message classes, so a mistake in the
        // writer cannot cancel itself out. 12 is the file-transfer protocol id.
        const Bytes expected = Frame(12, r.version, r.id, Hex(r.body));
        EXPECT_EQ(frame, expected);

        // The hand-written frame parses into a message that writes the
        // same bytes back: the reader takes every field from its place.
        SSide receiver(r.version);
        EXPECT_EQ(receiver.port.ReceiveBytes(expected), PortSuccess);
        // Stops the test here on a mismatch, since the next check dereferences the recorded
        // message.
        ASSERT_EQ(receiver.protocol.ids, std::vector<uint32_t>{r.id});
        EXPECT_EQ(Write(*receiver.protocol.last), expected);
    }
}

TEST(FileTransferMessages, WholeFramesMatchHandComputedBytes)
{
    // CRCs computed outside this code base.
    SSide v10(10), v3(3);
    CRpyContentVersion content(v10.protocol);
    content.m_contentVersion = 500;
    // 0x16 is 22 bytes, 3E is message 62 and 000001F4 is 500; the last two bytes are the CRC.
    EXPECT_EQ(Write(content), Hex("00 00 00 16 00 00 00 0C 00 00 00 0A 00 00 00 3E 00 00 01 F4 34 76"));
    CQryPartList query(v3.protocol);
    EXPECT_EQ(Write(query), Hex("00 00 00 12 00 00 00 0C 00 00 00 03 00 00 00 00 AD BA"));
    CReqBegin begin(v10.protocol);
    begin.m_partition = 31;
    EXPECT_EQ(Write(begin), Hex("00 00 00 16 00 00 00 0C 00 00 00 0A 00 00 00 04 00 00 00 1F 01 42"));
}

// Uses the fill functions of the table at five versions and ignores the version and body stored in
// each row. It proves that writer and reader agree at every one of them, while the hand-written
// bodies prove the layout itself.
TEST(FileTransferMessages, RoundTripAtEveryVersionWhereFieldsChange)
{
    for (uint32_t version : {3u, 4u, 5u, 9u, 10u}) {
        for (const auto& r : Rows()) {
            SCOPED_TRACE(std::string(r.label) + " at version " + std::to_string(version));
            SSide sender(version), receiver(version);
            auto msg = r.make(sender.protocol);

            Bytes buf(4096);
            CBitStreamO out(buf.data(), int(buf.size()) * 8);
            const int n = msg->Write(out);
            // A failed write must end the test here, because an empty stream would leave nothing
            // in sent to index.
            ASSERT_GT(n, 0);
            // The loopback port returns the index of the stored frame, 0 for the first; a negative
            // value means it was refused.
            EXPECT_GE(sender.protocol.Send(out), 0);
            ASSERT_EQ(sender.port.sent.size(), 1u);
            const Bytes& frame = sender.port.sent[0];
            // The length field counts the whole frame, its own four bytes and the CRC included.
            EXPECT_EQ(GetU32(frame, 0), frame.size());
            EXPECT_EQ(GetU32(frame, 8), version);
            // The CRC covers everything before itself and is stored high byte first, so it is put
            // together from the last two bytes and compared with a fresh calculation.
            EXPECT_EQ(uint32_t(frame[frame.size() - 2] << 8 | frame.back()), Crc16(frame.data(), frame.size() - 2));

            ASSERT_EQ(receiver.port.ReceiveBytes(frame), PortSuccess);
            ASSERT_EQ(receiver.protocol.ids, std::vector<uint32_t>{r.id});
            // Field values lost at an older version do not matter here: the copy is written at the
            // same version, which leaves out the same fields.
            EXPECT_EQ(Write(*receiver.protocol.last), frame);
        }
    }
}

TEST(FileTransferMessages, VersionDecidesOptionalFields)
{
    // File information: status word from version 4, CRC from version 10.
    struct Row
    {
        uint32_t version;
        int32_t fileStatus;
        uint32_t crc;
    };
    // The sender sets status 2 and the CRC in all four cases. An expected 0 therefore means that
    // the field did not travel and the receiver kept its default.
    for (const Row& r : {Row{3, 0, 0}, Row{4, 2, 0}, Row{9, 2, 0}, Row{10, 2, 0xCAFEBABE}}) {
        SSide sender(r.version), receiver(r.version);
        CRpyFileInfo msg(sender.protocol);
        fillFileInfo(msg);
        ASSERT_EQ(receiver.port.ReceiveBytes(Write(msg)), PortSuccess);
        const auto& got = receiver.protocol.Last<CRpyFileInfo>();
        EXPECT_EQ(got.m_fileStatus, r.fileStatus) << r.version;
        EXPECT_EQ(got.m_crc, r.crc) << r.version;
        // The extent lies behind the name and before the optional fields, so it must arrive at all
        // four versions.
        EXPECT_EQ(got.m_extent, 4) << r.version;
        EXPECT_STREQ(got.m_name, "Grand");
        EXPECT_EQ(got.m_key.bank, 3);
        EXPECT_EQ(got.m_key.location, 9);
    }

    // Partition entries: version-5 bytes from 5, the CRC byte from 10.
    struct PRow
    {
        uint32_t version;
        bool clean, crc;
    };
    // The same entry is sent three times with both flags set; what arrives depends on the version
    // alone.
    for (const PRow& r : {PRow{4, false, false}, PRow{5, true, false}, PRow{10, true, true}}) {
        SSide sender(r.version), receiver(r.version);
        CRpyPartList msg(sender.protocol);
        fillPartList(msg);
        ASSERT_EQ(receiver.port.ReceiveBytes(Write(msg)), PortSuccess);
        const auto& e = receiver.protocol.Last<CRpyPartList>().m_entries[0];
        EXPECT_EQ(e.clean, r.clean) << r.version;
        EXPECT_EQ(e.crc, r.crc) << r.version;
        // The tenth flag has no version limit, so it arrives even at version 4.
        EXPECT_TRUE(e.tenth);
        EXPECT_EQ(e.words[2], 0x200u);
    }

    // Dependencies below version 9 read with the reference defaults.
    SSide v8(8);
    // Feeds the hand-written bytes in directly, so the result does not depend on the writer.
    ASSERT_EQ(v8.port.ReceiveBytes(Frame(12, 8, 41, Hex(RowBody("RpyFileGetDependency v8")))), PortSuccess);
    const auto& deps = v8.protocol.Last<CRpyFileGetDependency>();
    ASSERT_EQ(deps.m_depCount, 2u);
    // The sender's table entry has type 1 and location 3, but a version 8 body does not carry
    // them. The reader gives type 0 and -1 for bank and location, which cannot be mistaken for a
    // real key.
    EXPECT_EQ(deps.m_deps[0].depType, 0);
    EXPECT_EQ(deps.m_deps[0].bank, -1);
    EXPECT_EQ(deps.m_deps[0].location, -1);
    EXPECT_EQ(deps.m_deps[0].nameHash, 0x11223344);
    EXPECT_STREQ(deps.m_deps[0].name, "Grand");
    EXPECT_TRUE(deps.m_deps[0].flag);
}

TEST(FileTransferDispatch, DropsUnsupportedVersionsAndUnknownIds)
{
    SSide side(10);
    struct Row
    {
        uint32_t version, id;
        bool dispatched;
    };
    // Versions 3 to 10 and ids up to 62 are accepted. The rows take the values on both sides of
    // each limit, and the last one is wrong in both ways.
    const Row rows[] = {{2, 62, false},  {11, 62, false},         {3, 62, true}, {10, 62, true},
                        {10, 63, false}, {10, 0xFFFFFFFF, false}, {0, 0, false}};
    for (const auto& r : rows) {
        // Only the ids are cleared. The last message stays, which is why the check after the loop
        // can still read the one from the version 10 row.
        side.protocol.ids.clear();
        // The side itself has version 10, yet a version 3 frame is dispatched, so the filter goes
        // by the header of the frame. Dropped frames still count as a success for the port.
        EXPECT_EQ(side.port.ReceiveBytes(Frame(12, r.version, r.id, Hex("000001F4"))), PortSuccess);
        EXPECT_EQ(side.protocol.ids.size(), r.dispatched ? 1u : 0u) << r.version << "/" << r.id;
    }
    EXPECT_EQ(side.protocol.Last<CRpyContentVersion>().m_contentVersion, 500u);
    EXPECT_TRUE(IsSupportedVersion(3) && IsSupportedVersion(10));
    EXPECT_FALSE(IsSupportedVersion(2) || IsSupportedVersion(11));
}

// Cuts every body at each possible length, down to nothing. Frame gives the shortened body a
// matching length and CRC, so the frame layer lets it pass and the refusal must come from the
// message reader. Rows without a body are skipped by the loop.
TEST(FileTransferDispatch, BodiesThatRunShortAreRefusedWithoutAHandlerCall)
{
    for (const auto& r : Rows()) {
        const Bytes body = Hex(r.body);
        for (size_t cut = 1; cut <= body.size(); ++cut) {
            // A new side for each cut keeps one wrong dispatch from showing up again in later
            // checks.
            SSide side(r.version);
            const Bytes shortBody(body.begin(), body.end() - long(cut));
            EXPECT_EQ(side.port.ReceiveBytes(Frame(12, r.version, r.id, shortBody)), PortUnknownMessage)
                << r.label << " cut " << cut;
            EXPECT_TRUE(side.protocol.ids.empty()) << r.label << " cut " << cut;
        }
    }

    // Counts that promise more than the frame holds.
    SSide side(10);
    // The count claims 0xFFFFFFFF data bytes where four follow. It must be compared with what is
    // left in the frame without overflowing when it is turned into bits.
    const Bytes hugeBlock = Hex("00000001 00000001 00000000 FFFFFFFF DEADBEEF");
    EXPECT_EQ(side.port.ReceiveBytes(Frame(12, 10, 16, hugeBlock)), PortUnknownMessage);
    // The length 7FFFFFF0 is still positive as a signed number, so a test for negative values
    // alone would let it through; a single byte follows.
    const Bytes hugeName = Hex("00000001 00000000 7FFFFFF0 41");
    EXPECT_EQ(side.port.ReceiveBytes(Frame(12, 10, 28, hugeName)), PortUnknownMessage);
    // No entry follows the count. Limiting the count to eight entries is not enough, since even
    // the first is missing.
    const Bytes manyDeps = Hex("00000000 00000001 00000002 FFFFFFFF");
    EXPECT_EQ(side.port.ReceiveBytes(Frame(12, 10, 41, manyDeps)), PortUnknownMessage);
    EXPECT_TRUE(side.protocol.ids.empty());

    // Extra bytes after the fields are tolerated.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(12, 10, 62, Hex("000001F4 0000"))), PortSuccess);
    // Still 1 after all the refusals above, so only the frame with the two extra bytes reached a
    // handler.
    EXPECT_EQ(side.protocol.ids.size(), 1u);
}

TEST(FileTransferMessages, NamesAreCutOnWritingAndReading)
{
    SSide side(10);
    // Writing a full-length name: count 128 and 128 bytes, no terminator.
    CReqFileRename rename(side.protocol);
    // Fills the whole array and leaves no terminator, so the writer has to stop at the end of the
    // array instead of searching on for a zero.
    std::memset(rename.m_name, 'n', sizeof(rename.m_name));
    const Bytes frame = Write(rename);
    const Bytes body = BodyOf(frame);
    // An 8-byte key, a 4-byte name length and 128 name bytes.
    ASSERT_EQ(body.size(), 8u + 4 + 128);
    EXPECT_EQ(GetU32(body, 8), 128u);
    EXPECT_EQ(body.back(), 'n');

    // Reading a name of 200 bytes keeps 127 and reads the next field from
    // behind all 200.
    Bytes bankBody = Hex("00000000 00000001 01 000000C8");
    bankBody.insert(bankBody.end(), 200, 'b');
    // The value 42 sits right behind the long name. If the reader skipped only the 127 bytes it
    // keeps, it would take four of the letters for this word.
    const Bytes word = Hex("0000002A");
    bankBody.insert(bankBody.end(), word.begin(), word.end());
    ASSERT_EQ(side.port.ReceiveBytes(Frame(12, 10, 3, bankBody)), PortSuccess);
    const auto& banks = side.protocol.Last<CRpyBankList>();
    // The array has 128 bytes, so 127 characters and the terminator fill it.
    EXPECT_EQ(std::strlen(banks.m_entries[0].name), 127u);
    EXPECT_EQ(banks.m_entries[0].word, 42u);
    EXPECT_EQ(banks.m_partition, 1);
}

TEST(FileTransferMessages, DependencyListKeepsItsCountAndEightEntries)
{
    SSide side(9);
    CReqFileSetDependency msg(side.protocol);
    // Two more than the array holds. The count is sent as set, but only eight entries may be
    // written or read.
    msg.m_depCount = 10;
    for (int i = 0; i < kMaxDependencies; ++i)
        Dep(msg.m_deps[i], true, 0, i, i, "x", 1, i, i);
    const Bytes frame = Write(msg);
    const Bytes body = BodyOf(frame);
    EXPECT_EQ(GetU32(body, 8), 10u);
    // One byte for the flag, four each for status, partition, hash and name length, one for the
    // name x, and twelve for type, bank and location: 30 bytes. The body is 12 + 8 * 30 = 252.
    const size_t entry = 1 + 4 + 4 + 4 + 4 + 1 + 12;
    EXPECT_EQ(body.size(), 12 + 8 * entry);

    // The count of 10 with eight entries present must not be refused as a short body, because the
    // reader asks for no more than eight.
    ASSERT_EQ(side.port.ReceiveBytes(frame), PortSuccess);
    const auto& got = side.protocol.Last<CReqFileSetDependency>();
    EXPECT_EQ(got.m_depCount, 10u);
    // EntryCount gives the number of usable entries, while m_depCount keeps the number received.
    // Loops over m_deps have to use the former.
    EXPECT_EQ(got.EntryCount(), 8u);
    EXPECT_EQ(got.m_deps[7].partition, 7);
    EXPECT_EQ(got.m_deps[7].location, 7);
}

TEST(FileTransferMessages, FlagBytesOfTwoReadDifferentlyInPartitionsAndDependencies)
{
    SSide side(10);
    // The flag bytes are 02 instead of 01. In a partition entry any of them that is not zero
    // counts as set.
    Bytes part = Hex("00000000 01 00000001 50 00000001 00000002 00000003 00000004"
                     " 02 00 00 00 00 00 00 00 00  02  02 02  02");
    ASSERT_EQ(side.port.ReceiveBytes(Frame(12, 10, 1, part)), PortSuccess);
    const auto& e = side.protocol.Last<CRpyPartList>().m_entries[0];
    EXPECT_TRUE(e.flags[0]);
    EXPECT_TRUE(e.tenth && e.clean && e.dependency && e.crc);

    Bytes dep = Hex("00000000 00000001 00000002 00000001"
                    " 02 00000000 00000001 00000000 00000000 00000000 FFFFFFFF FFFFFFFF");
    ASSERT_EQ(side.port.ReceiveBytes(Frame(12, 10, 41, dep)), PortSuccess);
    // The dependency flag does not accept 2, although the value 1 reads as true in the other
    // tests. Sharing one flag reader between both lists would break this.
    EXPECT_FALSE(side.protocol.Last<CRpyFileGetDependency>().m_deps[0].flag);
}

TEST(FileTransferMessages, ListsLongerThanThirtyTwoAreCapped)
{
    // Version 4 keeps the entries short: the version-5 bytes and the CRC byte are absent.
    SSide side(4);
    // 40 partition entries, each "P" and four words and ten flags.
    Bytes part = Hex("00000000 28");
    for (int i = 0; i < 40; ++i) {
        const Bytes e = Hex("00000001 50 00000000 00000000 00000000 00000000 00 00 00 00 00 00 00 00 00 00");
        part.insert(part.end(), e.begin(), e.end());
        // The entry ends with ten flag bytes, and the fourth word is the four bytes before them.
        PutU32(part, part.size() - 10 - 4, uint32_t(i)); // fourth word = entry number
    }
    ASSERT_EQ(side.port.ReceiveBytes(Frame(12, 4, 1, part)), PortSuccess);
    const auto& list = side.protocol.Last<CRpyPartList>();
    // Entries past the 32nd are dropped without refusing the frame, and the last one kept is
    // number 31.
    EXPECT_EQ(list.m_count, 32u);
    EXPECT_EQ(list.m_entries[31].words[3], 31u);

    // FF is the largest count its single byte can hold, and 255 entries of 8 bytes really follow,
    // so the frame is not short.
    Bytes banks = Hex("00000000 00000000 FF");
    for (int i = 0; i < 255; ++i) {
        const Bytes e = Hex("00000000 00000007");
        banks.insert(banks.end(), e.begin(), e.end());
    }
    ASSERT_EQ(side.port.ReceiveBytes(Frame(12, 4, 3, banks)), PortSuccess);
    EXPECT_EQ(side.protocol.Last<CRpyBankList>().m_count, 32u);

    // The writer never sends more than it holds.
    CRpyBankList many(side.protocol);
    many.m_count = 200;
    // The count byte is at offset 8, behind the 4-byte status and partition. It must be lowered to
    // 32 as well, or it would promise entries that are not there.
    EXPECT_EQ(BodyOf(Write(many))[8], 32);
}

TEST(FileTransferMessages, EmptyWriteRequestIsThirtyFourBytes)
{
    SSide side(10);
    CReqFileWrite msg(side.protocol);
    Key(msg.m_key, 0, 0);
    // The 18 bytes of header and CRC plus 16 for key, offset and count. With no data and a count
    // of 0, nothing follows.
    EXPECT_EQ(Write(msg).size(), 34u);

    // A block larger than the packet buffer is refused, not truncated.
    std::vector<uint8_t> data(200, 1);
    msg.m_data = data.data();
    msg.m_count = 200;
    // The block needs 234 bytes and the buffer has 128. An empty result shows that the write
    // failed as a whole; the next check gives it exactly enough room.
    EXPECT_TRUE(Write(msg, 128).empty());
    EXPECT_EQ(Write(msg, 34 + 200).size(), 234u);
}

TEST(FileTransferMessages, DefaultsOfFreshMessages)
{
    SSide side(10);
    CReqFileCreate create(side.protocol);
    // The value -1 marks an unset key, because 0 is a valid bank and location.
    EXPECT_EQ(create.m_key.bank, -1);
    EXPECT_EQ(create.m_key.location, -1);
    EXPECT_EQ(create.m_category, -1);
    EXPECT_EQ(create.m_size, 0u);
    CReqInvalidateEnable enable(side.protocol);
    // Enabling is the default, so a request to disable has to set this to 0 itself.
    EXPECT_EQ(enable.m_enable, 1u);
    EXPECT_EQ(enable.m_partition, -1);
    CReqFileSetCategory category(side.protocol);
    EXPECT_EQ(category.m_category, -1);
    CAckEraseAll ack(side.protocol);
    EXPECT_EQ(ack.MessageId(), 37u);
}

TEST(FileTransferStatus, Texts)
{
    struct Row
    {
        uint32_t code;
        const char* text;
    };
    // The rows stand at the edges of the known codes: 33 is the last before a gap from 34 to 37,
    // 38 stands alone before the USB codes from 39 to 51, and 52 is the first beyond them. The
    // largest value makes sure that a code far outside the table is not used as an index.
    const Row rows[] = {
        {0, "Success"},
        {1, "Not found"},
        {19, "Too many dependencies error"},
        {22, "FFSFail"},
        {33, "FFSChecksumError"},
        {34, "Unknown error"},
        {37, "Unknown error"},
        {38, "File close error (File incomplete)"},
        {39, "USB error"},
        {51, "USB unknown error"},
        {52, "Unknown error"},
        {0xFFFFFFFF, "Unknown error"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FileTransferStatusText(r.code), r.text) << r.code;
}
