// Uploads against the simulated instrument: where the files land and under
// which names, refusals, failures and cancels that leave nothing behind, the
// caller's stream, and uploads served from the file cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "fmharness.h"
#include "support/capabilities.h"
#include "support/smalldisk.h"
#include "framework/filemanager/downloadplan.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "shared/crc/crc32.h"
#include "support/product.h"

using namespace FmTest;
using Kolm::Protocol::FileTransfer::CFile;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kHeader = 44; // a version-1 container header

class CMemOutput : public Kolm::Stream::IOutput
{
public:
    bool IsOk() const override { return true; }
    IOutput& Write(const void* buffer, size_t count) override
    {
        const auto* b = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), b, b + count);
        m_last = count;
        return *this;
    }
    size_t LastWrite() const override { return m_last; }
    int64_t SeekO(int64_t) override { return -1; }
    int64_t TellO() const override { return int64_t(data.size()); }
    int64_t GetLength() const override { return int64_t(data.size()); }
    bool Close() override
    {
        ++closed;
        return true;
    }

    Bytes data;
    int closed = 0;

private:
    size_t m_last = 0;
};

Bytes ReadAll(const wxString& path)
{
    Bytes b;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return b;
    b.resize(size_t(f.Length()));
    if (!b.empty() && f.Read(b.data(), b.size()) != b.size())
        b.clear();
    return b;
}

void WriteAll(const wxString& path, const Bytes& bytes)
{
    wxFFile f(path, "wb");
    ASSERT_TRUE(f.IsOpened()) << path;
    ASSERT_EQ(f.Write(bytes.data(), bytes.size()), bytes.size());
}

// Every file below the folder, relative to it, sorted.
std::vector<std::string> Listing(const wxString& folder)
{
    wxArrayString folders, files;
    Kolm::FileSystem::ListFolderRecursive(folder, folders, files);
    std::vector<std::string> out;
    for (const wxString& f : files)
        out.push_back(f.Mid(folder.length() + 1).ToStdString());
    std::sort(out.begin(), out.end());
    return out;
}

bool HasTempFile(const wxString& folder)
{
    for (const std::string& f : Listing(folder))
        if (f.find(".entry_") != std::string::npos)
            return true;
    return false;
}

uint16_t U16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No file-transfer version reported.
        const auto caps = OrvanneTest::Caps(43, OrvanneTest::LowestOS(43), Kolm::Product::kNotReported, 0);
        ASSERT_EQ(OrvanneTest::UseProduct(caps), 0);
    }

    void Start(bool cacheOn = false, const std::function<void(CFm&)>& prepare = nullptr)
    {
        FM::SFileManagerOptions options;
        options.cacheOn = cacheOn;
        f = std::make_unique<CFm>(10, options);
        if (prepare)
            prepare(*f);
        ASSERT_TRUE(f->Connect());
        root = wxString(f->tempDir) + "/out";
        ASSERT_TRUE(wxFileName::Mkdir(root));
    }

    FM::CPartition& Rec(int p) { return *f->fm->GetPartition(p); }

    CFile* FileAt(const SFileId& id)
    {
        CFile* file = nullptr;
        EXPECT_EQ(Rec(id.partition).GetFile(id, &file), 0);
        return file;
    }

    wxString Ext(const SFileId& id)
    {
        const auto* descriptor = Kolm::Product::GetCurrentProduct()->FindPartition(Rec(id.partition).GetName());
        return descriptor ? descriptor->GetFileExtension(*FileAt(id)) : wxString();
    }

    // A store partition whose files are known by location (names need not
    // be unique) or by name; with `cacheable`, one whose files go through
    // the file cache. -1 when the instrument has none.
    static int StorePartition(CFm& fm, bool byLocation, bool cacheable)
    {
        for (int p = 0; p < int(fm.Store().PartitionCount()); ++p) {
            const Sim::SStoredPartition& part = fm.Part(p);
            const bool flag7 = part.flags[7];
            if (flag7 != byLocation || part.files.size() < 3 || part.banks.size() < 2)
                continue;
            if (cacheable && !(part.crc && !flag7))
                continue;
            return p;
        }
        return -1;
    }

    // Uploads and waits for the end; the results of this run.
    std::vector<FM::SCommandResult> Run(const FM::FileIdList& ids, int mode, const wxString& folder)
    {
        const size_t mark = f->Mark();
        const size_t results = f->listener.results.size();
        EXPECT_EQ(f->fm->UploadAsync(ids, mode, folder), 0);
        EXPECT_TRUE(f->WaitEnd(mark));
        return Uploads(results);
    }

    std::vector<FM::SCommandResult> Uploads(size_t from)
    {
        std::vector<FM::SCommandResult> out;
        for (size_t i = from; i < f->listener.results.size(); ++i)
            if (f->listener.results[i].type == FM::CommandUpload ||
                f->listener.results[i].type == FM::CommandUploadCached)
                out.push_back(f->listener.results[i]);
        return out;
    }

    Bytes StorePayload(const SFileId& id)
    {
        Bytes payload;
        EXPECT_TRUE(f->Store().ReadPayload(id.partition, id.bank, id.location, payload));
        return payload;
    }

    // The local file is a version-1 container of the instrument file.
    void ExpectContainerOf(const wxString& path, const SFileId& id)
    {
        const Bytes local = ReadAll(path);
        ASSERT_GE(local.size(), size_t(kHeader)) << path;
        EXPECT_EQ(std::memcmp(local.data(), "MBIN", 4), 0) << path;
        EXPECT_EQ(U32(local, 4), 1u) << path;
        EXPECT_EQ(U16(local, 12), id.bank) << path;
        EXPECT_EQ(int16_t(U16(local, 14)), id.location) << path;
        const Bytes payload(local.begin() + kHeader, local.end());
        EXPECT_EQ(payload, StorePayload(id)) << path;
        EXPECT_EQ(U32(local, 24), Pryd::CRC::Crc32(payload.data(), payload.size())) << path;
    }

    std::unique_ptr<CFm> f;
    wxString root;
};

struct SModeCase
{
    int mode;
    bool localFolder; // the folder argument is empty: the local folder is used
};

class UploadModes : public Upload, public ::testing::WithParamInterface<SModeCase>
{};

TEST_P(UploadModes, FilesLandInTheFolderOrTheirPartitionAndBankFolder)
{
    const SModeCase c = GetParam();
    int p = -1;
    SFileId a, b;
    Start(false, [&](CFm& fm) {
        p = StorePartition(fm, true, false);
        ASSERT_GE(p, 0);
        Sim::SStoredPartition& part = *fm.Store().GetPartition(p);
        // Two files of different banks at the same location share one
        // temporary name; each must be in place before the next runs.
        auto first = part.files.begin();
        a = SFileId(p, first->first.first, first->first.second);
        const int32_t otherBank = a.bank == 0 ? 1 : 0;
        for (int32_t l = 0; !part.files.count({otherBank, a.location}); ++l)
            if (part.files.count({otherBank, l})) {
                ASSERT_TRUE(fm.Store().MoveFile(p, otherBank, l, otherBank, a.location));
                break;
            }
        b = SFileId(p, otherBank, a.location);
        part.banks[size_t(a.bank)].name = "Left/Right";
        ASSERT_TRUE(fm.Store().SavePartition(p));
    });
    wxString folder = root;
    if (c.localFolder) {
        f->fm->SetLocalFolder(root);
        folder.clear();
    }
    const auto results = Run({a, b}, c.mode, folder);
    ASSERT_EQ(results.size(), 2u);
    const wxString partName = Rec(p).GetName();
    const SFileId ids[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        const SFileId id = ids[i];
        wxString dir = root;
        if (c.mode != 0) {
            const wxString bank =
                id.bank == a.bank ? wxString("Left_Right") : Rec(p).GetInfo().banks[id.bank].GetLabel();
            dir += "/" + partName + "/" + bank;
        }
        const wxString path = dir + "/" + FileAt(id)->GetName() + "." + Ext(id);
        EXPECT_EQ(results[i].resultClass, FM::ResultDone) << results[i].message;
        EXPECT_EQ(results[i].message, "Upload completed successfully.");
        EXPECT_EQ(results[i].extra, path);
        ExpectContainerOf(path, id);
    }
    EXPECT_EQ(Listing(root).size(), 2u);
    EXPECT_FALSE(HasTempFile(root));
}

INSTANTIATE_TEST_SUITE_P(
    , UploadModes, ::testing::Values(SModeCase{0, false}, SModeCase{1, false}, SModeCase{2, false}, SModeCase{0, true}),
    [](const auto& info) {
        return "Mode" + std::to_string(info.param.mode) + (info.param.localFolder ? "LocalFolder" : "");
    });

TEST_F(Upload, NamesAreMadeFitForTheFolder)
{
    int p = -1;
    SFileId unnamed, slashed;
    Start(false, [&](CFm& fm) {
        p = StorePartition(fm, true, false);
        ASSERT_GE(p, 0);
        auto it = fm.Store().GetPartition(p)->files.begin();
        Sim::SStoredFile one = it->second;
        Sim::SStoredFile two = (++it)->second;
        one.name = "";
        two.name = "Up/Down";
        ASSERT_TRUE(fm.Store().UpdateMeta(p, one));
        ASSERT_TRUE(fm.Store().UpdateMeta(p, two));
        unnamed = SFileId(p, one.bank, one.location);
        slashed = SFileId(p, two.bank, two.location);
    });
    const auto results = Run({unnamed, slashed}, 0, root);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].extra, root + "/Unnamed." + Ext(unnamed));
    EXPECT_EQ(results[1].extra, root + "/Up_Down." + Ext(slashed));
    ExpectContainerOf(results[0].extra, unnamed);
    ExpectContainerOf(results[1].extra, slashed);
    EXPECT_EQ(Listing(root).size(), 2u);
}

// Instrument names longer than a file name may be in bytes (200 two-byte
// characters) are cut before the extension at a character boundary; names
// that meet after the cut stay apart within one upload. A second upload of
// the same files into the folder replaces them where names are unique and
// adds numbered files where they need not be.
TEST_F(Upload, LongNamesAreCutToTheFileSystemAndStayDistinct)
{
    for (const bool byLocation : {true, false}) {
        SCOPED_TRACE(byLocation ? "by location" : "unique names");
        int p = -1;
        std::vector<SFileId> ids;
        Start(false, [&](CFm& fm) {
            p = StorePartition(fm, byLocation, false);
            ASSERT_GE(p, 0);
            ASSERT_GE(fm.Part(p).files.size(), 4u);
            const std::string e(200, '\xE9'); // "é" in the instruments' code page
            const std::string a(127, 'a');
            // Where names are unique the pairs differ in their last character.
            const std::string names[] = {e, byLocation ? e : e.substr(0, 199) + "\xEA", a,
                                         byLocation ? a : a.substr(0, 126) + "b"};
            auto it = fm.Store().GetPartition(p)->files.begin();
            for (const std::string& name : names) {
                Sim::SStoredFile file = (it++)->second;
                file.name = name;
                ASSERT_TRUE(fm.Store().UpdateMeta(p, file));
                ids.push_back(SFileId(p, file.bank, file.location));
            }
        });
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const auto results = Run(ids, 0, root);
            ASSERT_EQ(results.size(), ids.size());
            std::set<wxString> paths;
            for (size_t i = 0; i < results.size(); ++i) {
                EXPECT_EQ(results[i].resultClass, FM::ResultDone) << results[i].message;
                const wxString name = wxFileName(results[i].extra).GetFullName();
                EXPECT_LE(name.utf8_string().size(), 255u) << name;
                EXPECT_TRUE(name.EndsWith("." + Ext(ids[i]))) << name;
                EXPECT_TRUE(name.StartsWith(i < 2 ? wxString(wxUniChar(0xE9), 120) : wxString('a', 126))) << name;
                ExpectContainerOf(results[i].extra, ids[i]);
                paths.insert(results[i].extra);
            }
            EXPECT_EQ(paths.size(), ids.size()) << "distinct local files";
            // Where names are unique the second round replaces what it finds
            // under each name; the second of the two cut names again takes a
            // number, the next free one, so the first round's numbered file
            // stays.
            EXPECT_EQ(Listing(root).size(), byLocation ? ids.size() * round : ids.size() + round - 1);
            EXPECT_FALSE(HasTempFile(root));
        }
        // The cut names fill the limit.
        wxDir dir(root);
        wxString name;
        for (bool more = dir.GetFirst(&name); more; more = dir.GetNext(&name)) {
            const size_t bytes = name.utf8_string().size();
            EXPECT_LE(bytes, 255u) << name;
            if (name.StartsWith(wxString(wxUniChar(0xE9), 1))) {
                EXPECT_GE(bytes, 250u) << name;
            }
        }
        f.reset();
    }
}

// A file of the final name exists. Only the same file is written over; any
// other file of that name stays as it was and the upload gets "#1", also
// where names are unique (before, a file of the user's own was replaced
// there without a word).
TEST_F(Upload, ExistingFileIsKeptUnlessItIsTheSameFile)
{
    Start();
    struct
    {
        const char* label;
        bool byLocation;
        bool sameFile; // the folder holds this very file from an earlier upload
        bool suffixed;
    } cases[] = {
        {"known by location, another file", true, false, true},
        {"known by location, the same file", true, true, true},
        {"unique names, another file", false, false, true},
        {"unique names, the same file", false, true, false},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int p = -1;
        for (int i = 0; i < f->fm->GetPartitionCount() && p < 0; ++i)
            if (Rec(i).GetFlag(FM::PartFlagNamesNotUnique) == c.byLocation && Rec(i).GetFileCount() > 0)
                p = i;
        ASSERT_GE(p, 0);
        const SFileId id = f->FilesOf(p, 1)[0];
        const wxString dir = root + wxString::Format("/%d", folder++);
        ASSERT_TRUE(wxFileName::Mkdir(dir));
        const wxString name = FileAt(id)->GetName();
        const wxString existing = dir + "/" + name + "." + Ext(id);
        if (c.sameFile) {
            const auto first = Run({id}, 0, dir);
            ASSERT_EQ(first.size(), 1u);
            ASSERT_EQ(first[0].extra, existing);
        } else {
            WriteAll(existing, {'o', 'l', 'd'});
        }
        const Bytes before = ReadAll(existing);
        const auto results = Run({id}, 0, dir);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].resultClass, FM::ResultDone) << results[0].message;
        const wxString suffixed = dir + "/" + name + "#1." + Ext(id);
        EXPECT_EQ(results[0].extra, c.suffixed ? suffixed : existing);
        // Both files are there: the old one untouched.
        EXPECT_EQ(ReadAll(existing), before);
        EXPECT_EQ(Listing(dir).size(), c.suffixed ? 2u : 1u);
        ExpectContainerOf(results[0].extra, id);
        EXPECT_FALSE(HasTempFile(dir));
    }
}

// The final name cannot be taken (a folder holds it): the upload fails as a
// local file error, named with the folder and the cause, and its temporary
// file goes.
TEST_F(Upload, FinalNameThatCannotBeTakenFailsTheUpload)
{
    Start();
    int p = -1;
    for (int i = 0; i < f->fm->GetPartitionCount() && p < 0; ++i)
        if (!Rec(i).GetFlag(FM::PartFlagNamesNotUnique) && Rec(i).GetFileCount() > 0)
            p = i;
    ASSERT_GE(p, 0);
    const SFileId id = f->FilesOf(p, 1)[0];
    const wxString blocker = root + "/" + FileAt(id)->GetName() + "." + Ext(id);
    ASSERT_TRUE(wxFileName::Mkdir(blocker));
    WriteAll(blocker + "/keep", {'k'});
    const auto results = Run({id}, 0, root);
    ASSERT_EQ(results.size(), 1u);
    // With the folder and the cause, as every local write failure.
    EXPECT_EQ(results[0].resultClass, FM::ResultLocalFileError);
    EXPECT_EQ(results[0].message, "Upload failed: Unable to access local file " + root + ": Is a directory");
    EXPECT_TRUE(results[0].extra.empty());
    EXPECT_EQ(Listing(root), std::vector<std::string>{(FileAt(id)->GetName() + "." + Ext(id) + "/keep").ToStdString()});
}

// The folder went between queueing and running: the temporary file cannot be
// made, and the failure names it.
TEST_F(Upload, TemporaryFileThatCannotBeMadeStopsTheQueue)
{
    Start();
    const int p = f->PartitionWithFiles(2);
    ASSERT_GE(p, 0);
    const auto ids = f->FilesOf(p, 2);
    const wxString dir = root + "/gone";
    ASSERT_TRUE(wxFileName::Mkdir(dir));
    const size_t mark = f->Mark();
    ASSERT_EQ(f->fm->SetFocusAsync(ids[1]), 0);
    ASSERT_EQ(f->fm->UploadAsync({ids[0]}, 0, dir), 0) << "joins the running queue";
    ASSERT_TRUE(wxFileName::Rmdir(dir));
    ASSERT_TRUE(f->WaitEnd(mark));
    const wxString temp = dir + wxString::Format("/.entry_%d.temp", ids[0].location);
    bool reported = false;
    for (size_t i = mark; i < f->listener.statuses.size(); ++i)
        reported |= f->listener.statuses[i].status == FM::StatusStopped &&
            f->listener.statuses[i].text == "Upload failed: Unable to open file " + temp;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(f->fm->GetLastErrorText().StartsWith("Unable to open file " + temp + ": "))
        << f->fm->GetLastErrorText();
    EXPECT_FALSE(wxFileName::DirExists(dir));
}

// A file uploaded, downloaded to another location and uploaded again carries
// the same payload all the way.
TEST_F(Upload, DownloadThenUploadKeepsThePayload)
{
    Start();
    int p = -1;
    for (int i = 0; i < f->fm->GetPartitionCount() && p < 0; ++i)
        if (Rec(i).GetFlag(FM::PartFlagNamesNotUnique) && Rec(i).GetFileCount() > 0)
            p = i;
    ASSERT_GE(p, 0);
    const SFileId id = f->FilesOf(p, 1)[0];
    ASSERT_TRUE(wxFileName::Mkdir(root + "/first"));
    ASSERT_TRUE(wxFileName::Mkdir(root + "/second"));
    auto results = Run({id}, 0, root + "/first");
    ASSERT_EQ(results.size(), 1u);
    const wxString first = results[0].extra;
    ExpectContainerOf(first, id);

    FM::CLocalFileCollection files;
    files.AddFile(first);
    const size_t mark = f->Mark();
    const size_t from = f->listener.results.size();
    ASSERT_EQ(f->fm->DownloadAsync(FM::SLocation(p, id.bank, -1), files, 0), 0) << f->fm->GetLastErrorText();
    ASSERT_TRUE(f->WaitEnd(mark));
    SFileId copy;
    for (size_t i = from; i < f->listener.results.size(); ++i)
        if (f->listener.results[i].type == FM::CommandDownload) {
            EXPECT_EQ(f->listener.results[i].resultClass, FM::ResultDone) << f->listener.results[i].message;
            copy = f->listener.results[i].file;
        }
    ASSERT_GE(copy.location, 0);
    ASSERT_FALSE(copy == id);
    EXPECT_EQ(StorePayload(copy), StorePayload(id));

    results = Run({copy}, 0, root + "/second");
    ASSERT_EQ(results.size(), 1u);
    ExpectContainerOf(results[0].extra, copy);
    const Bytes a = ReadAll(first);
    const Bytes b = ReadAll(results[0].extra);
    ASSERT_GE(a.size(), size_t(kHeader));
    ASSERT_GE(b.size(), size_t(kHeader));
    EXPECT_TRUE(std::equal(a.begin() + kHeader, a.end(), b.begin() + kHeader, b.end()));
}

// The instruments that file their samples by category: a sample taken from
// the instrument, deleted there and downloaded again without a place of its
// own lands where it was, byte for byte.
TEST_F(Upload, SampleCopyGoesBackToItsPlace)
{
    for (int model : {45, 46}) {
        SCOPED_TRACE(model);
        int minimum = 0, maximum = 0;
        ASSERT_TRUE(Kolm::Product::GetSupportedOSRange(model, &minimum, &maximum));
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(model, minimum, Kolm::Product::kNotReported, 0)), 0);
        Sim::SInstrumentOptions sim;
        sim.model = model;
        f = std::make_unique<CFm>(10, FM::SFileManagerOptions(), sim);
        ASSERT_TRUE(f->Connect());
        int p = -1;
        for (int i = 0; i < f->fm->GetPartitionCount() && p < 0; ++i)
            if (Rec(i).GetName() == wxT("Samp Lib") && Rec(i).GetFileCount() >= 2)
                p = i;
        ASSERT_GE(p, 0);
        const std::vector<SFileId> ids = f->FilesOf(p, 2);
        const wxString folder = wxString(f->tempDir) + "/samples";
        ASSERT_TRUE(wxFileName::Mkdir(folder));
        const auto results = Run(ids, 0, folder);
        ASSERT_EQ(results.size(), ids.size());
        std::vector<Bytes> payloads;
        FM::CLocalFileCollection files;
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(results[i].resultClass, FM::ResultDone) << results[i].message;
            ExpectContainerOf(results[i].extra, ids[i]);
            payloads.push_back(StorePayload(ids[i]));
            files.AddFile(results[i].extra);
        }

        size_t mark = f->Mark();
        ASSERT_EQ(f->fm->DeleteAsync(ids), 0) << f->fm->GetLastErrorText();
        ASSERT_TRUE(f->WaitEnd(mark));
        for (const SFileId& id : ids) {
            Bytes gone;
            ASSERT_FALSE(f->Store().ReadPayload(id.partition, id.bank, id.location, gone));
        }

        mark = f->Mark();
        const size_t from = f->listener.results.size();
        ASSERT_EQ(f->fm->DownloadAsync(FM::SLocation(p, -1, -1), files, 0), 0) << f->fm->GetLastErrorText();
        ASSERT_TRUE(f->WaitEnd(mark));
        std::vector<SFileId> placed;
        for (size_t i = from; i < f->listener.results.size(); ++i)
            if (f->listener.results[i].type == FM::CommandDownload) {
                EXPECT_EQ(f->listener.results[i].resultClass, FM::ResultDone) << f->listener.results[i].message;
                placed.push_back(f->listener.results[i].file);
            }
        ASSERT_EQ(placed.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_TRUE(placed[i] == ids[i]) << placed[i].bank << "/" << placed[i].location;
            EXPECT_EQ(StorePayload(ids[i]), payloads[i]);
        }
    }
}

TEST_F(Upload, RefusalsQueueNothingAndMakeNoFolder)
{
    Start();
    const int p = f->PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const SFileId a = f->FilesOf(p, 1)[0];
    WriteAll(root + "/" + Rec(p).GetName(), {'x'}); // where the partition folder would go
    CMemOutput out;
    struct SCase
    {
        const char* label;
        std::function<int()> call;
        int expected;
    };
    const std::vector<SCase> cases = {
        {"missing folder", [&] { return f->fm->UploadAsync({a}, 0, root + "/none"); }, 10},
        {"missing local folder",
         [&] {
             f->fm->SetLocalFolder(root + "/none");
             return f->fm->UploadAsync({a}, 0, "");
         },
         10},
        {"bank beyond the banks", [&] { return f->fm->UploadAsync({SFileId(p, 40, 0)}, 1, root); }, 5},
        {"partition outside", [&] { return f->fm->UploadAsync({SFileId(40, 0, 0)}, 0, root); }, 5},
        {"sub-folder cannot be made", [&] { return f->fm->UploadAsync({a}, 1, root); }, 7},
        {"no stream", [&] { return f->fm->UploadStreamAsync(a, nullptr); }, 5},
        {"stream of no partition", [&] { return f->fm->UploadStreamAsync(SFileId(40, 0, 0), &out); }, 5},
        {"bank upload without folder", [&] { return f->fm->UploadBankAsync(p, 0, "", 0); }, 5},
        {"bank upload of bank -1", [&] { return f->fm->UploadBankAsync(p, -1, root, 0); }, 5},
        {"bank upload of an empty bank",
         [&] { return f->fm->UploadBankAsync(p, Rec(p).GetInfo().bankCount + 1, root, 0); }, 5},
    };
    const size_t wire = f->WireCount();
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.label;
        EXPECT_TRUE(f->fm->IsIdle()) << c.label;
    }
    ASSERT_TRUE(f->Settle());
    EXPECT_TRUE(f->Wire(wire).empty());
    EXPECT_EQ(Listing(root), std::vector<std::string>{Rec(p).GetName().ToStdString()});
    wxArrayString folders, files;
    Kolm::FileSystem::ListFolderRecursive(root, folders, files);
    EXPECT_TRUE(folders.empty()) << "GetSubFolderNameError and the like never become folders";
}

TEST_F(Upload, StreamUploadIsRefusedWhileBusyOrLocked)
{
    Start();
    const int p = f->PartitionWithFiles(2);
    ASSERT_GE(p, 0);
    const auto ids = f->FilesOf(p, 2);
    CMemOutput out;
    ASSERT_TRUE(f->fm->LockQueue());
    EXPECT_EQ(f->fm->UploadStreamAsync(ids[0], &out), 1);
    EXPECT_EQ(f->fm->UploadStreamAsync(ids[0], nullptr), 1);
    ASSERT_TRUE(f->fm->UnlockQueue());
    const size_t mark = f->Mark();
    ASSERT_EQ(f->fm->SetFocusAsync(ids[1]), 0);
    EXPECT_EQ(f->fm->UploadStreamAsync(ids[0], &out), 1);
    EXPECT_EQ(f->fm->UploadStreamAsync(ids[0], nullptr), 1) << "busy is told before the missing stream";
    EXPECT_EQ(f->fm->UploadBankAsync(p, -2, root, 0), 1);
    ASSERT_TRUE(f->WaitEnd(mark));
    EXPECT_TRUE(out.data.empty());
}

TEST_F(Upload, StreamReceivesThePayload)
{
    Start();
    const int p = f->PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const SFileId id = f->FilesOf(p, 1)[0];
    CMemOutput out;
    const size_t mark = f->Mark();
    const size_t from = f->listener.results.size();
    ASSERT_EQ(f->fm->UploadStreamAsync(id, &out), 0);
    ASSERT_TRUE(f->WaitEnd(mark));
    const auto results = Uploads(from);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "Upload completed successfully.");
    EXPECT_TRUE(results[0].extra.empty());
    EXPECT_EQ(out.data, StorePayload(id));
    EXPECT_EQ(out.closed, 1);
    double last = -1;
    for (const auto& [type, info] : f->listener.progress)
        if (type == FM::CommandUpload)
            last = info.jobPercent;
    EXPECT_DOUBLE_EQ(last, 100.0) << "the upload's progress reaches its end";
    const auto commands = f->listener.commands;
    EXPECT_NE(
        std::find(commands.begin(), commands.end(),
                  std::make_pair(int(FM::CommandUpload), "Uploading " + FileAt(id)->GetName().ToStdString() + "...")),
        commands.end());
}

TEST_F(Upload, BankUploadPutsEveryFileIntoItsBankFolder)
{
    Start();
    int p = -1;
    for (int i = 0; i < f->fm->GetPartitionCount() && p < 0; ++i)
        if (Rec(i).GetFileCount() >= 3 && Rec(i).GetInfo().bankCount >= 2)
            p = i;
    ASSERT_GE(p, 0);
    const size_t mark = f->Mark();
    const size_t from = f->listener.results.size();
    ASSERT_EQ(f->fm->UploadBankAsync(p, -2, root, 1), 0);
    ASSERT_TRUE(f->WaitEnd(mark));
    const auto results = Uploads(from);
    ASSERT_EQ(results.size(), Rec(p).GetFileCount());
    std::set<wxString> folders;
    auto it = Rec(p).FilesBegin();
    for (size_t i = 0; i < results.size(); ++i, ++it) {
        EXPECT_EQ(results[i].resultClass, FM::ResultDone) << results[i].message;
        const wxString folder = wxFileName(results[i].extra).GetPath();
        EXPECT_EQ(folder, root + "/" + f->fm->GetSubFolderName(1, p, it->first.bank));
        folders.insert(folder);
        ExpectContainerOf(results[i].extra, it->first);
    }
    EXPECT_GE(folders.size(), 2u);
    EXPECT_FALSE(HasTempFile(root));
}

// Each queued upload carries the blocks of its own file, whatever the order
// of the request: in key order, backwards, or two partitions' files taken in
// turn, with an id the records lack among them.
TEST_F(Upload, EachQueuedUploadCarriesItsOwnFilesBlocks)
{
    Start();
    std::vector<FM::FileIdList> parts;
    std::set<uint32_t> sizes;
    for (int p = 0; p < f->fm->GetPartitionCount() && parts.size() < 2; ++p) {
        if (Rec(p).GetFileCount() < 3 || Rec(p).GetBlockSize() == 0)
            continue;
        parts.emplace_back();
        for (auto it = Rec(p).FilesBegin(); it != Rec(p).FilesEnd(); ++it) {
            parts.back().push_back(it->first);
            sizes.insert(FM::BlocksOnInstrument(Rec(p), uint64_t(std::max(0, it->second->GetSize()))));
        }
    }
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_GE(sizes.size(), 2u) << "files of one size in blocks would not tell one file from another";
    FM::FileIdList inOrder = parts[0];
    inOrder.insert(inOrder.end(), parts[1].begin(), parts[1].end());
    FM::FileIdList backwards(inOrder.rbegin(), inOrder.rend());
    FM::FileIdList alternating;
    for (size_t i = 0; i < std::max(parts[0].size(), parts[1].size()); ++i)
        for (const FM::FileIdList& part : parts)
            if (i < part.size())
                alternating.push_back(part[i]);
    const SFileId missing(parts[0].front().partition, parts[0].front().bank, 30000);
    alternating.insert(alternating.begin() + 1, missing);

    for (const FM::FileIdList* list : {&inOrder, &backwards, &alternating}) {
        ASSERT_TRUE(f->fm->LockQueue());
        ASSERT_EQ(f->fm->UploadAsync(*list, 0, root), 0) << f->fm->GetLastErrorText();
        const FM::CJobQueue* queue = f->fm->GetJobQueue();
        ASSERT_NE(queue, nullptr);
        FM::FileIdList queued;
        for (size_t i = 0; i < queue->GetCount(); ++i) {
            const FM::Queue::CEntry& job = *queue->GetAt(i);
            if (job.GetType() != FM::Queue::JobUploadTempFile)
                continue;
            queued.push_back(job.GetFileId());
            CFile* file = nullptr;
            const FM::CPartition& rec = Rec(job.GetPartition());
            const int32_t blocks = rec.GetFile(job.GetFileId(), &file) == 0
                ? int32_t(FM::BlocksOnInstrument(rec, uint64_t(std::max(0, file->GetSize()))))
                : 0;
            EXPECT_EQ(FM::Queue::BlocksOf(job), blocks)
                << job.GetFileId().partition << "/" << job.GetFileId().bank << "/" << job.GetFileId().location;
        }
        // Each partition's files go in the order asked, the partitions in the
        // order they first come.
        FM::FileIdList expected;
        std::vector<int> partitionOrder;
        for (const SFileId& id : *list)
            if (std::find(partitionOrder.begin(), partitionOrder.end(), id.partition) == partitionOrder.end())
                partitionOrder.push_back(id.partition);
        for (int p : partitionOrder)
            for (const SFileId& id : *list)
                if (id.partition == p)
                    expected.push_back(id);
        EXPECT_EQ(queued, expected);
        // Every upload lies inside its partition's bracket, before its state job.
        for (size_t i = 0; i < queue->GetCount(); ++i) {
            const FM::Queue::CEntry& job = *queue->GetAt(i);
            if (job.GetType() != FM::Queue::JobUploadTempFile)
                continue;
            size_t next = i + 1;
            while (next < queue->GetCount() && queue->GetAt(next)->GetType() == FM::Queue::JobUploadTempFile)
                ++next;
            ASSERT_LT(next, queue->GetCount());
            EXPECT_EQ(queue->GetAt(next)->GetType(), FM::Queue::JobPartState);
            EXPECT_EQ(queue->GetAt(next)->GetPartition(), job.GetPartition());
        }
        // Unlocking drops the queue unrun: the next request starts its own.
        ASSERT_TRUE(f->fm->UnlockQueue());
        EXPECT_TRUE(f->fm->IsIdle());
    }
}

struct SFailCase
{
    const char* label;
    const char* fault; // empty: none
    bool cancel;
    const char* message; // of the upload result; empty: none comes
    int status;          // the last status
};

class UploadFailures : public Upload, public ::testing::WithParamInterface<SFailCase>
{};

// A failed, cancelled or cut-off upload never reports success and leaves
// neither a temporary nor a final file.
TEST_P(UploadFailures, LeaveNothingBehind)
{
    const SFailCase c = GetParam();
    Start();
    // The largest file, so that a cut comes mid-transfer.
    SFileId id;
    uint32_t size = 0;
    for (int p = 0; p < f->fm->GetPartitionCount(); ++p)
        for (auto it = Rec(p).FilesBegin(); it != Rec(p).FilesEnd(); ++it)
            if (uint32_t(it->second->GetSize()) > size) {
                size = uint32_t(it->second->GetSize());
                id = it->first;
            }
    ASSERT_GT(size, 2u);
    if (*c.fault)
        f->Faults({std::string(c.fault) == "unplug" ? "unplug-after:" + std::to_string(size / 2) : c.fault});
    if (c.cancel)
        f->listener.cancel = [](int type) { return type == FM::CommandUpload; };
    const size_t mark = f->Mark();
    const size_t from = f->listener.results.size();
    ASSERT_EQ(f->fm->UploadAsync({id}, 0, root), 0);
    ASSERT_TRUE(f->Until([&] {
        for (size_t i = mark; i < f->listener.statuses.size(); ++i)
            if (f->listener.statuses[i].status == c.status)
                return true;
        return false;
    }));
    if (c.status != FM::StatusDisconnected) {
        EXPECT_TRUE(f->WaitEnd(mark));
    }
    const auto results = Uploads(from);
    if (*c.message) {
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].message.ToStdString().rfind(c.message, 0), 0u) << results[0].message;
        EXPECT_TRUE(results[0].extra.empty());
    } else {
        EXPECT_TRUE(results.empty());
    }
    for (const auto& s : f->listener.statuses)
        EXPECT_EQ(s.text.find("completed successfully"), std::string::npos) << s.text;
    EXPECT_EQ(Listing(root), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    , UploadFailures,
    ::testing::Values(SFailCase{"ReadFails", "fail:CReqFileRead", false, "Upload failed: ", FM::StatusStopped},
                      SFailCase{"InfoFails", "fail:CQryFileInfo", false, "Upload failed: ", FM::StatusStopped},
                      SFailCase{"Cancelled", "", true, "Upload cancelled.", FM::StatusStopped},
                      SFailCase{"Unplugged", "unplug", false, "", FM::StatusDisconnected}),
    [](const auto& info) { return std::string(info.param.label); });

class UploadCache : public Upload
{
protected:
    // An instrument file of the cache's kind: a sample, whose payload the
    // simulator makes a real sound file, as the cache checks.
    SFileId CacheableFile()
    {
        for (int p = 0; p < f->fm->GetPartitionCount(); ++p) {
            if (!Rec(p).IsNameIndexed() || !Rec(p).GetFlag(FM::PartFlagFileCache))
                continue;
            for (auto it = Rec(p).FilesBegin(); it != Rec(p).FilesEnd(); ++it)
                if (FM::CFileCache::IsCacheable(Ext(it->first)) && Ext(it->first).StartsWith("vsmp") &&
                    it->second->GetSize() > 0)
                    return it->first;
        }
        return SFileId();
    }

    std::vector<std::string> Reads(size_t wire)
    {
        std::vector<std::string> reads;
        for (const std::string& name : f->Wire(wire))
            if (name == "CReqFileRead" || name == "CReqFileOpen")
                reads.push_back(name);
        return reads;
    }

    wxString Folder(const char* name)
    {
        const wxString dir = root + "/" + name;
        EXPECT_TRUE(wxFileName::Mkdir(dir));
        return dir;
    }
};

TEST_F(UploadCache, SecondUploadComesFromTheCacheWithTheSamePayload)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0) << "no cacheable file on the instrument";
    const wxString name = FileAt(id)->GetName();

    size_t wire = f->WireCount();
    auto results = Run({id}, 0, Folder("first"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, FM::CommandUpload);
    EXPECT_EQ(results[0].message, "Upload completed successfully.");
    EXPECT_FALSE(Reads(wire).empty());

    wire = f->WireCount();
    const size_t commands = f->listener.commands.size();
    results = Run({id}, 0, Folder("second"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, FM::CommandUploadCached);
    EXPECT_EQ(results[0].message, "Upload (cached) completed successfully.");
    EXPECT_EQ(results[0].extra, root + "/second/" + name + "." + Ext(id));
    EXPECT_TRUE(Reads(wire).empty()) << "served without the instrument";
    ExpectContainerOf(results[0].extra, id);
    EXPECT_NE(std::find(f->listener.commands.begin() + long(commands), f->listener.commands.end(),
                        std::make_pair(int(FM::CommandUploadCached), "Found " + name.ToStdString() + " in cache...")),
              f->listener.commands.end());
    EXPECT_FALSE(HasTempFile(root));

    // An end of a copy that no job awaits changes nothing.
    const size_t before = f->listener.results.size();
    f->fm->OnCacheCopyDone(true);
    EXPECT_EQ(f->listener.results.size(), before);
    EXPECT_TRUE(f->fm->IsIdle());
}

// A file served from the cache is dated like one read from the instrument:
// with the instrument file's date, which a backup archive keeps (before, it
// carried the time of the copy).
TEST_F(UploadCache, CachedCopyCarriesTheInstrumentFilesDate)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0) << "no cacheable file on the instrument";
    const wxDateTime date = FileAt(id)->GetDate();
    ASSERT_TRUE(date.IsValid());
    ASSERT_LT(date, wxDateTime::Now() - wxTimeSpan::Days(1)) << "a seeded file is older than today";
    for (const char* folder : {"first", "second"}) {
        SCOPED_TRACE(folder);
        const auto results = Run({id}, 0, Folder(folder));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].type, std::string(folder) == "first" ? FM::CommandUpload : FM::CommandUploadCached);
        const wxDateTime written = wxFileName(results[0].extra).GetModificationTime();
        EXPECT_EQ(written.GetTicks(), date.GetTicks());
    }
}

// A cached copy that fails its check cannot be copied out: the job goes to
// the instrument as an ordinary upload and its file is a whole container.
TEST_F(UploadCache, BrokenCachedCopyFallsBackToTheInstrument)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0);
    auto results = Run({id}, 0, Folder("first"));
    ASSERT_EQ(results.size(), 1u);
    const wxString cached = wxString(f->tempDir) + "/cache/Data/" + wxFileName(results[0].extra).GetFullName();
    Bytes bytes = ReadAll(cached);
    ASSERT_GT(bytes.size(), size_t(kHeader)) << cached;
    bytes.back() ^= 0x55;
    WriteAll(cached, bytes);

    const size_t wire = f->WireCount();
    results = Run({id}, 0, Folder("second"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, FM::CommandUpload);
    EXPECT_EQ(results[0].message, "Upload completed successfully.");
    EXPECT_FALSE(Reads(wire).empty());
    ExpectContainerOf(results[0].extra, id);
    EXPECT_FALSE(HasTempFile(root));
}

TEST_F(UploadCache, CancelledCacheCopyLeavesNothing)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0);
    ASSERT_EQ(Run({id}, 0, Folder("first")).size(), 1u);
    f->listener.cancel = [](int type) { return type == FM::CommandUpload; };
    const wxString dir = Folder("second");
    const size_t from = f->listener.results.size();
    const size_t mark = f->Mark();
    ASSERT_EQ(f->fm->UploadAsync({id}, 0, dir), 0);
    ASSERT_TRUE(f->WaitStatus(FM::StatusStopped, mark));
    EXPECT_TRUE(f->WaitEnd(mark));
    const auto results = Uploads(from);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, FM::CommandUploadCached);
    EXPECT_EQ(results[0].message, "Upload (cached) cancelled.");
    EXPECT_EQ(Listing(dir), std::vector<std::string>());
}

// The instrument goes while a cached copy runs: the copy stops with its job,
// nothing is left in the folder and no result follows.
TEST_F(UploadCache, DisconnectDuringCacheCopyLeavesNothing)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0);
    ASSERT_EQ(Run({id}, 0, Folder("first")).size(), 1u);
    const wxString dir = Folder("second");
    const size_t from = f->listener.results.size();
    const size_t mark = f->Mark();
    ASSERT_EQ(f->fm->UploadAsync({id}, 0, dir), 0);
    // The copy's end reaches the file manager only from the event loop, after
    // this check.
    ASSERT_TRUE(f->Until([&] { return f->fm->GetJobState() == FM::CFileManager::JobStateUploadCached; }));
    f->fm->OnDisconnected();
    ASSERT_TRUE(f->Settle());
    EXPECT_TRUE(Uploads(from).empty());
    EXPECT_EQ(f->fm->GetJobState(), FM::CFileManager::JobStateNotStarted);
    ASSERT_FALSE(f->listener.statuses.empty());
    EXPECT_EQ(f->listener.statuses.back().status, FM::StatusDisconnected);
    EXPECT_EQ(f->Mark() - mark, 2u) << "Busy, then the disconnection";
    EXPECT_EQ(Listing(dir), std::vector<std::string>());
}

// A full disk under the folder a cached copy goes to, at the copy or at its
// second writing, which gives it the instrument file's place: the upload
// fails with the folder and the cause (the second said "File cache meta data
// update error!" alone, which blamed the cache), and leaves nothing there.
// The file written is made a link to /dev/full, whose every write fails as a
// full disk does; the cached copy is made to carry another place, so that
// the second writing is needed.
TEST_F(UploadCache, FullDiskIsNamedWithTheFolder)
{
    Start(true);
    const SFileId id = CacheableFile();
    ASSERT_GE(id.partition, 0);
    const auto first = Run({id}, 0, Folder("first"));
    ASSERT_EQ(first.size(), 1u);
    const wxString cached = wxString(f->tempDir) + "/cache/Data/" + wxFileName(first[0].extra).GetFullName();
    Bytes bytes = ReadAll(cached);
    ASSERT_GT(bytes.size(), size_t(kHeader)) << cached;
    bytes[14] = uint8_t(bytes[14] + 1); // the location, outside the payload's checksum
    WriteAll(cached, bytes);
    struct SCase
    {
        const char* folder;
        const char* full; // the file whose writes fail
        const char* lead;
    };
    const SCase cases[] = {{"copy", "/.entry_%d.temp", "File cache copy error! "},
                           {"place", "/.entry_%d.temp.temp", "File cache meta data update error! "}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.folder);
        const wxString dir = Folder(c.folder);
        const wxString full = dir + wxString::Format(c.full, id.location);
        ASSERT_EQ(::symlink("/dev/full", full.utf8_str()), 0);
        const auto results = Run({id}, 0, dir);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].type, FM::CommandUploadCached);
        EXPECT_EQ(results[0].resultClass, FM::ResultLocalFileError);
        EXPECT_EQ(results[0].message,
                  "Upload (cached) failed: " + wxString(c.lead) + dir + ": No space left on device");
        EXPECT_EQ(Listing(dir), std::vector<std::string>());
    }
}

// A disk too small for the files: the upload is refused before anything is
// read or written, with the folder and the space. A disk that fills while
// the files come: the upload stops with the folder and the cause (it said
// "Unable to write to stream" alone) and leaves no part of a file there.
TEST_F(Upload, AFullDiskIsToldWithTheFolderAndTheCause)
{
    Start();
    // Files enough to fill a few blocks of a disk, each in a container.
    std::vector<SFileId> ids;
    uint64_t needed = 0;
    for (int p = 0; p < f->fm->GetPartitionCount() && needed < 16384; ++p)
        for (auto it = Rec(p).FilesBegin(); it != Rec(p).FilesEnd() && needed < 16384; ++it) {
            ids.push_back(it->first);
            needed += uint64_t(std::max(0, it->second->GetSize())) + kHeader;
        }
    ASSERT_GE(needed, 16384u) << "the instrument holds too little";

    const wxString small = root + "/small";
    ASSERT_TRUE(wxFileName::Mkdir(small));
    {
        OrvanneTest::CSmallDisk disk(small.ToStdString(), needed / 2 / 4096 * 4096);
        if (!disk.Mounted())
            GTEST_SKIP() << "no small disk can be mounted here: " << std::strerror(disk.Error());
        const size_t wire = f->WireCount();
        EXPECT_EQ(f->fm->UploadAsync(ids, 0, small), 7);
        const wxString text = f->fm->GetLastErrorText();
        EXPECT_TRUE(text.StartsWith("Unable to upload: " + small + ": not enough free space (")) << text;
        EXPECT_TRUE(text.EndsWith(" free).")) << text;
        EXPECT_TRUE(f->Wire(wire).empty()) << "the instrument was asked";
        EXPECT_TRUE(f->fm->IsIdle());
        EXPECT_EQ(Listing(small), std::vector<std::string>());
    }

    const wxString filling = root + "/filling";
    ASSERT_TRUE(wxFileName::Mkdir(filling));
    OrvanneTest::CSmallDisk disk(filling.ToStdString(), needed + 64 * 1024);
    ASSERT_TRUE(disk.Mounted());
    const size_t mark = f->Mark();
    const size_t from = f->listener.results.size();
    ASSERT_EQ(f->fm->UploadAsync(ids, 0, filling), 0);
    // Before the first bytes come, something else takes the whole disk.
    ASSERT_TRUE(disk.Fill("other"));
    ASSERT_TRUE(f->WaitEnd(mark));
    const auto results = Uploads(from);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].resultClass, FM::ResultLocalFileError);
    EXPECT_EQ(results[0].message, "Upload failed: Unable to write to stream " + filling + ": No space left on device");
    EXPECT_EQ(f->fm->GetLastErrorText(), results[0].message);
    EXPECT_EQ(Listing(filling), std::vector<std::string>{"other"});
}

// A folder the upload may not write into: the error names the folder it
// could not make and the cause. Root would not be stopped by the folder's
// mode, so the test gives up the capability that lets it.
TEST_F(Upload, FolderThatMayNotBeWrittenIsNamedWithTheCause)
{
    Start();
    const int p = f->PartitionWithFiles(1);
    ASSERT_GE(p, 0);
    const SFileId a = f->FilesOf(p, 1)[0];
    const wxString dir = root + "/locked";
    ASSERT_TRUE(wxFileName::Mkdir(dir));
    ASSERT_EQ(::chmod(dir.utf8_str(), 0500), 0);
    {
        OrvanneTest::CWithoutFileCapabilities asUser;
        EXPECT_EQ(f->fm->UploadAsync({a}, 1, dir), 7);
    }
    ::chmod(dir.utf8_str(), 0700);
    // The bank's folder is named: its partition's folder is the one refused.
    const wxString text = f->fm->GetLastErrorText();
    EXPECT_TRUE(text.StartsWith("Unable to create folder " + dir + "/" + Rec(p).GetName() + "/")) << text;
    EXPECT_TRUE(text.EndsWith(": Permission denied")) << text;
    EXPECT_TRUE(f->fm->IsIdle());
    EXPECT_EQ(Listing(dir), std::vector<std::string>());
}

} // namespace
