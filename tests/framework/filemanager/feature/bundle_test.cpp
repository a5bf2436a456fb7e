/*
 * Drives the shared steps of the bundle feature without an instrument, against a stub command, an
 * owner that records what it is told, and real folders and zip files on disk. CBundleProbe opens
 * the protected steps and sets state, direction and contents directly, so a test can start in the
 * middle of a transfer. A typical test enters a state, triggers a step or notification, then
 * compares the owner's recorded calls, whose order matters. Take also empties that record, so each
 * comparison sees only the calls since the last one. MakeBundle supplies intact and altered
 * archives for the extraction test.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/zip/archive.h"
#include "recordingowner.h"
#include "support/product.h"

namespace {

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using FeatureTest::CRecordingOwner;

constexpr int kModel = 3;

// Type 2 alone counts as cancellable, which decides between "cancel on" and "cancel off" when a
// command starts. The fixed error text lets a test see that a message box was filled from the
// command.
class CCommand : public FileManagerTest::CCommandStub
{
public:
    bool IsCancellable(int type) override { return type == 2; }
    wxString GetLastErrorText() override { return wxT("the last error"); }
};

// Reaches the shared steps that the two directions call.
class CBundleProbe : public CBundle
{
public:
    using CBundle::CBundle;
    using CBundle::CheckIdle;
    using CBundle::CreateBundleArchive;
    using CBundle::EndCancelled;
    using CBundle::ExtractAndVerify;
    using CBundle::Fail;
    using CBundle::FailWithLastError;
    using CBundle::Finish;
    using CBundle::OrderUsedFilesFirst;
    using CBundle::Plan;
    using CBundle::SPlanEntry;
    using CBundle::VerifyFiles;

    // Skips the real start of a transfer: no steps, contents or files are prepared. Direction 1 is
    // a download and 0 an upload, which selects the caption of the failure box.
    void Enter(int state, int direction)
    {
        m_state = state;
        m_direction = direction;
    }
    // Weights are relative shares of the whole: with 10, 100 and 2 the first step covers 10 of
    // 112, or 8.929 percent.
    void AddSteps(std::initializer_list<uint32_t> weights)
    {
        for (uint32_t weight : weights)
            m_stepProgress->AddStep(weight);
    }
    void AddDownloaded(const SFileId& id) { m_downloaded.push_back(id); }
    void SetContents(std::unique_ptr<CBundleContents> contents) { m_contents = std::move(contents); }
    // Null after a failure has reset the feature, which is how tests see that the contents were
    // dropped.
    const CBundleContents* Contents() const { return m_contents.get(); }
    void SetBundleFile(const wxString& path) { m_bundleFile = CLocalFile::Create(path); }
    int ContentVersion() const { return m_contentVersion; }
};

void WriteText(const wxString& path, const wxString& text)
{
    // Creates missing parent folders as well, and is content with a folder that already exists.
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
    // An existing file is truncated, so a second call replaces its text. Binary mode keeps line
    // ends as given on each platform.
    wxFFile file(path, "wb");
    ASSERT_TRUE(file.IsOpened()) << path;
    ASSERT_TRUE(file.Write(text, wxConvUTF8));
}

// False for a folder that is missing or cannot be opened, so a true result also shows that the
// reset left the working folder in place.
bool IsEmptyFolder(const wxString& path)
{
    wxDir dir(path);
    return dir.IsOpened() && !dir.HasFiles() && !dir.HasSubDirs();
}

class Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No file-transfer version reported.
        const auto caps = OrvanneTest::Caps(kModel, OrvanneTest::LowestOS(kModel), Kolm::Product::kNotReported, 0);
        ASSERT_EQ(OrvanneTest::UseProduct(caps), 0);
        // With an empty path, Litter and the archive test would write below the file system's
        // root.
        ASSERT_FALSE(m_bundle.GetWorkingFolder().empty());
    }

    // Fills the working folder with a file, so a reset shows.
    void Litter() { WriteText(m_bundle.GetWorkingFolder() + "/Program/Bank A/left over", "x"); }

    // A bundle archive of two programs that share one sample; `edit` changes
    // the manifest's text before it is archived.
    wxString MakeBundle(const std::function<void(wxString&)>& edit = nullptr)
    {
        // The stage is shared by successive calls; each one writes the same files and a new
        // manifest over the old ones.
        const wxString stage = m_temp.GetPath() + "/stage";
        CBundleContents contents({SFileId(0, 0, 1), SFileId(0, 0, 2)}, stage);
        contents.SetNameForId(SFileId(0, 0, 1), stage + "/Program/A/One.vprg");
        contents.SetNameForId(SFileId(0, 0, 2), stage + "/Program/A/Two.vprg");
        // Both programs name the same sample, which comes in only as a dependency. That is why two
        // files, not three, count as selected when the bundle is read back.
        contents.AddDependencies(SFileId(0, 0, 1), {SFileId(3, 0, 0)}, false);
        contents.AddDependencies(SFileId(0, 0, 2), {SFileId(3, 0, 0)}, false);
        contents.SetNameForId(SFileId(3, 0, 0), stage + "/Samp Lib/1/Choir.vsmp");
        // Item names are relative to the stage, and each file simply contains its own name.
        for (const SBundleItem* item : contents.GetItems())
            WriteText(stage + "/" + item->name, item->name);
        SBundleFailure failure;
        // The 4 is the source number that ExtractAndVerify must hand back later.
        EXPECT_TRUE(WriteBundleMeta(BundleMetaPath(stage), contents, 4, failure));
        // Editing happens between writing the manifest and zipping, so the archive itself stays
        // intact and only the manifest can cause a refusal.
        if (edit) {
            wxFFile file(BundleMetaPath(stage), "rb");
            wxString text;
            EXPECT_TRUE(file.ReadAll(&text, wxConvUTF8));
            // Closed first because WriteText opens the same path for writing.
            file.Close();
            edit(text);
            WriteText(BundleMetaPath(stage), text);
        }
        // The running number gives each call a file of its own, so an earlier bundle stays usable
        // after a later call.
        const wxString bundle = m_temp.GetPath() + wxString::Format("/Bundle%d.vbnd", ++m_bundles);
        EXPECT_EQ(CreateBundleZip(bundle, stage, nullptr), 0);
        return bundle;
    }

    Kolm::FileSystem::CTempFolder m_temp;
    // Command and owner are declared before the bundle because it is constructed with their
    // addresses. Members are destroyed in reverse order, so both outlive it.
    CCommand m_command;
    CRecordingOwner m_owner{CRecordingOwner::WithProgress};
    CBundleProbe m_bundle{&m_command, &m_owner, true};
    int m_bundles = 0;
};

using Calls = std::vector<std::string>;

// The calls without progress lines, and the last progress line in `last`.
Calls WithoutProgress(const Calls& calls, std::string* last = nullptr)
{
    Calls kept;
    for (const std::string& call : calls) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Without a progress line, last keeps its former value.
        if (call.rfind("progress", 0) == 0) {
            if (last)
                *last = call;
        } else {
            kept.push_back(call);
        }
    }
    return kept;
}

// The box comes last, after the end of the operation and the status line. Contents and a leftover
// file are set up beforehand, since otherwise the checks for null and for an empty folder would
// pass without any reset.
TEST_F(Bundle, FailResetsEndsAndShowsTheBoxOfItsDirection)
{
    for (int direction : {1, 0}) {
        m_bundle.Enter(CBundle::StateDownloadTransfers, direction);
        m_bundle.SetContents(std::make_unique<CBundleContents>(CBundleContents::FileIdList{SFileId(0, 0, 1)}, "/w"));
        Litter();
        m_bundle.Fail("Short", "Long text");
        const std::string caption = direction == 1 ? "Bundle Download Failed" : "Bundle Upload Failed";
        EXPECT_EQ(m_owner.Take(), (Calls{"cancel off", "finished", "status Short", "box " + caption + ": Long text"}));
        EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);
        EXPECT_EQ(m_bundle.Contents(), nullptr);
        EXPECT_TRUE(IsEmptyFolder(m_bundle.GetWorkingFolder()));
    }
    m_bundle.Enter(CBundle::StateUploadTransfers, 0);
    // The given text goes to the status line only; the box shows the command's last error instead.
    m_bundle.FailWithLastError("Unable to upload");
    EXPECT_EQ(m_owner.Take(),
              (Calls{"cancel off", "finished", "status Unable to upload", "box Bundle Upload Failed: the last error"}));
}

TEST_F(Bundle, FinishSelectsTheDownloadedFilesAndReportsAll)
{
    m_bundle.Enter(CBundle::StateDownloadDone, 1);
    m_bundle.AddDownloaded(SFileId(0, 0, 1));
    m_bundle.AddDownloaded(SFileId(3, 0, 0));
    // In the download-done state the end of a batch completes the feature. The selection is made
    // first, from the list the reset then empties.
    m_bundle.OnProtocolManagerReady();
    EXPECT_EQ(
        m_owner.Take(),
        (Calls{"select 2", "progress 100.000", "status Bundle downloaded successfully.", "cancel off", "finished"}));
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);

    // Nothing downloaded: nothing to select; the list was emptied by the reset.
    m_bundle.Finish("Done.");
    EXPECT_EQ(m_owner.Take(), (Calls{"progress 100.000", "status Done.", "cancel off", "finished"}));

    // A cancel ends like a failure but without a box, and progress returns to 0 instead of going
    // to 100.
    m_bundle.EndCancelled("Bundle download cancelled.");
    EXPECT_EQ(m_owner.Take(), (Calls{"cancel off", "finished", "progress 0.000", "status Bundle download cancelled."}));
}

// Three states end the feature when a batch ends; in the others it keeps running and the owner
// hears nothing. The cancelled states take the same closing calls as a finished download, with
// progress at 100. Direction is 1 in each row, upload states included, so the text follows from
// the state.
TEST_F(Bundle, EndOfBatchByState)
{
    struct Row
    {
        int state;
        const char* status; // empty: the batch end changes nothing
    } rows[] = {
        {CBundle::StateDownloadDone, "status Bundle downloaded successfully."},
        {CBundle::StateUploadCancelled, "status Bundle upload cancelled."},
        {CBundle::StateDownloadCancelled, "status Bundle download cancelled."},
        {CBundle::StateUploadDependencies, ""},
        {CBundle::StateUploadTransfers, ""},
        {CBundle::StateDownloadTransfers, ""},
        {CBundle::StateIdle, ""},
    };
    for (const Row& row : rows) {
        m_bundle.Enter(row.state, 1);
        m_bundle.OnProtocolManagerReady();
        const Calls calls = m_owner.Take();
        if (*row.status) {
            EXPECT_EQ(calls, (Calls{"progress 100.000", row.status, "cancel off", "finished"})) << row.state;
            EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);
        } else {
            EXPECT_TRUE(calls.empty()) << row.state;
            EXPECT_EQ(m_bundle.GetState(), row.state);
        }
    }
}

TEST_F(Bundle, IdleIgnoresNotificationsAndRunningRefusesASecondStart)
{
    // The owner would answer yes to a cancel question, so the false from OnProgress below shows
    // that it does not count while idle.
    m_owner.cancel = true;
    EXPECT_EQ(m_bundle.CheckIdle(), 0);
    m_bundle.OnStatus(-2, 4, "Instrument is not connected");
    m_bundle.OnQueueError("failed", "caption", "detail");
    m_bundle.OnCommand(0, 2, "Downloading");
    SCommandResult result;
    result.type = 2;
    m_bundle.OnResult(result);
    EXPECT_FALSE(m_bundle.OnProgress(0, 2, SProgressInfo())) << "no cancel while idle";
    EXPECT_TRUE(m_owner.Take().empty());

    for (int state : {1, 3, 4, 6, 7, 8}) {
        m_bundle.Enter(state, 0);
        // A refused start is told through the return value alone; the owner's record stays empty.
        EXPECT_EQ(m_bundle.CheckIdle(), CBundle::Busy) << state;
    }
    EXPECT_TRUE(m_owner.Take().empty());
}

TEST_F(Bundle, CommandsWhileRunning)
{
    // Type 9 replaces the command's text with its own, and type 13 puts a line before it. Types 5
    // and 0 leave both the status line and the cancel button as they were.
    struct Row
    {
        int type;
        Calls calls;
    } rows[] = {
        {2, {"status Downloading One", "cancel on"}},
        {3, {"status Downloading One", "cancel off"}},
        {4, {"status Downloading One", "cancel off"}},
        {9, {"status Cleaning...", "cancel off"}},
        {13, {"status Synchronizing...", "status Downloading One", "cancel off"}},
        {5, {}},
        {0, {}},
    };
    m_bundle.Enter(CBundle::StateDownloadTransfers, 1);
    for (const Row& row : rows) {
        m_bundle.OnCommand(0, row.type, "Downloading One");
        EXPECT_EQ(m_owner.Take(), row.calls) << row.type;
    }
}

TEST_F(Bundle, ProgressIsMappedOverTheStepsAndCarriesTheCancelAnswer)
{
    m_bundle.Enter(CBundle::StateDownloadTransfers, 1);
    m_bundle.AddSteps({10, 100, 2});
    SProgressInfo info;
    info.queuePercent = 50.0;
    info.jobPercent = 20.0;
    EXPECT_FALSE(m_bundle.OnProgress(0, 2, info));
    m_owner.cancel = true;
    // Still within the first step: neither progress call moves on to the next one, so 100 percent
    // here is 10 / 112 of the whole. The second value also shows that the later report is not
    // added to the first.
    EXPECT_TRUE(m_bundle.OnZipProgress(100.0));
    // 50 % of the first step (10 of 112) is 4.464 %; the record's other
    // fields pass through, archive progress carries none.
    EXPECT_EQ(m_owner.Take(), (Calls{"progress 4.464 with estimate", "progress 8.929"}));
}

// Of the listed values only 4 and 5 end the feature, and the text serves both the status line and
// the box. A failure returns it to idle, where notifications are ignored, so each row has to enter
// the running state again.
TEST_F(Bundle, StatusDisconnectedOrCancelledFailsTheRunningFeature)
{
    struct Row
    {
        int status;
        int direction;
        Calls calls;
    } rows[] = {
        {4,
         1,
         {"cancel off", "finished", "status Instrument is not connected",
          "box Bundle Download Failed: Instrument is not connected"}},
        {4,
         0,
         {"cancel off", "finished", "status Instrument is not connected",
          "box Bundle Upload Failed: Instrument is not connected"}},
        {5,
         1,
         {"cancel off", "finished", "status Instrument is not connected",
          "box Bundle Download Failed: Instrument is not connected"}},
        {0, 1, {}},
        {1, 1, {}},
        {2, 1, {}},
        {3, 1, {}},
        {6, 1, {}},
    };
    for (const Row& row : rows) {
        m_bundle.Enter(CBundle::StateDownloadTransfers, row.direction);
        m_bundle.OnStatus(-2, row.status, "Instrument is not connected");
        EXPECT_EQ(m_owner.Take(), row.calls) << row.status;
    }
    m_bundle.Enter(CBundle::StateUploadDependencies, 0);
    // The first text fills both the status line and the box. The caption and detail passed along
    // are not shown, as the feature uses the caption of its own direction.
    m_bundle.OnQueueError("Unable to read dependencies", "Caption", "Detail");
    EXPECT_EQ(m_owner.Take(),
              (Calls{"cancel off", "finished", "status Unable to read dependencies",
                     "box Bundle Upload Failed: Unable to read dependencies"}));
}

TEST_F(Bundle, ExtractAndVerifyResults)
{
    const wxString good = MakeBundle();
    const wxString folder = m_bundle.GetWorkingFolder();
    std::unique_ptr<CBundleContents> contents;
    int source = 0;

    // The direction matters even in the idle state, because it gives the failure boxes below their
    // download caption.
    m_bundle.Enter(CBundle::StateIdle, 1);
    m_bundle.AddSteps({10, 100, 2}); // as a download does
    // Results seen in this test are 0 for success, 1 for a cancel, 8 for a failed extraction or a
    // refusal by the product, and 9 for a manifest that cannot be read.
    ASSERT_EQ(m_bundle.ExtractAndVerify(good, folder, source, contents), 0);
    std::string last;
    EXPECT_EQ(WithoutProgress(m_owner.Take(), &last), (Calls{"status Verifying bundle...", "cancel on", "cancel off"}));
    EXPECT_EQ(last, "progress 8.929") << "extraction covers the first step";
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->CountSelected(), 2u);
    EXPECT_EQ(source, 4);
    EXPECT_EQ(m_bundle.ContentVersion(), 0);
    EXPECT_TRUE(wxFileName::FileExists(folder + "/Samp Lib/1/Choir.vsmp"));

    m_owner.cancel = true;
    // Emptied before the call, so the check that it is still empty afterwards says something about
    // this run.
    contents.reset();
    EXPECT_EQ(m_bundle.ExtractAndVerify(good, folder, source, contents), 1);
    const Calls cancelled = m_owner.Take();
    // Guards the iterator arithmetic below. Only the last four calls are compared, since progress
    // lines may come before them.
    ASSERT_GE(cancelled.size(), 4u);
    EXPECT_EQ(Calls(cancelled.end() - 4, cancelled.end()),
              (Calls{"cancel off", "cancel off", "finished", "status Bundle operation cancelled."}));
    EXPECT_FALSE(contents);
    m_owner.cancel = false;

    const wxString broken = m_temp.GetPath() + "/broken.vbnd";
    WriteText(broken, "no zip");
    EXPECT_EQ(m_bundle.ExtractAndVerify(broken, folder, source, contents), 8);
    const std::string text = "Unable to extract program bundle " + broken.ToStdString();
    const std::string why = "not a zip archive, or its directory is damaged";
    // Bundle path and cause are joined by a colon in the status line and by a blank line in the
    // box. Of the two "cancel off" calls, the first closes the extraction and the second belongs
    // to the failure.
    EXPECT_EQ(WithoutProgress(m_owner.Take()),
              (Calls{"status Verifying bundle...", "cancel on", "cancel off", "cancel off", "finished",
                     "status " + text + ": " + why, "box Bundle Download Failed: " + text + "\n\n" + why}));

    // A manifest refused by the reader or by the connected product is
    // reported once and leaves nothing extracted.
    const std::string productRefusal = "Archive Error";
    struct Row
    {
        const char* label;
        std::function<void(wxString&)> edit;
        int result;
        std::string status;
    } refusals[] = {
        {"unreadable manifest", [](wxString& text) { text = "<bundle/>"; }, 9, "Bunde Read Error"},
        // Freeing a tree this deep overflowed the stack; it never becomes one.
        {"manifest nested 200,000 deep",
         [](wxString& text) {
             // Opening and closing tags balance, and they are inserted before the end of the root
             // element. The manifest is therefore still well-formed, at 200,000 times 13
             // characters or about 2.6 MB of extra text.
             std::string deep;
             for (int i = 0; i < 200000; ++i)
                 deep += "<file>";
             for (int i = 0; i < 200000; ++i)
                 deep += "</file>";
             text.Replace("</bundle>", wxString::FromUTF8(deep) + "</bundle>");
         },
         9, "Bunde Read Error"},
        {"content version the product refuses",
         [](wxString& text) { text.Replace("content_version=\"0\"", "content_version=\"5\""); }, 8, productRefusal},
    };
    for (const Row& row : refusals) {
        SCOPED_TRACE(row.label);
        contents.reset();
        const wxString bundle = MakeBundle(row.edit);
        EXPECT_EQ(m_bundle.ExtractAndVerify(bundle, folder, source, contents), row.result);
        const Calls refused = WithoutProgress(m_owner.Take());
        // The same seven calls as for the damaged archive, with the status line at index 5 and the
        // box at 6. A different count must stop the test before those are read.
        ASSERT_EQ(refused.size(), 7u);
        EXPECT_EQ(refused[5], "status " + row.status);
        EXPECT_EQ(
            std::count_if(refused.begin(), refused.end(), [](const std::string& c) { return c.rfind("box", 0) == 0; }),
            1);
        // The working folder is gone when the box is read: the bundle is
        // named, and the cause.
        if (row.result == 9) {
            EXPECT_EQ(refused[6],
                      "box Bundle Download Failed: An error occured loading program bundle meta data from \"" +
                          bundle.ToStdString() +
                          "\"\n\n\"meta.xml\": meta data not readable (not well-formed, larger or deeper than "
                          "such a file may be, or a value missing or of another version)");
        }
        if (row.status == productRefusal) {
            // The status line carries a fixed short text, while the box carries the product's own
            // reason. The reason must not be empty, or a box without any cause would pass the
            // comparison.
            const wxString reason = Kolm::Product::GetCurrentProduct()->GetLastMessage();
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(refused[6], "box Bundle Download Failed: " + reason.ToStdString());
        }
        // The files had already been extracted when the manifest was judged, so the refusal has to
        // clear them away again.
        EXPECT_TRUE(IsEmptyFolder(folder));
        EXPECT_FALSE(contents);
    }

    // Without a content version the manifest reads as -1, which the product
    // accepts.
    EXPECT_EQ(m_bundle.ExtractAndVerify(
                  MakeBundle([](wxString& text) { EXPECT_EQ(text.Replace(" content_version=\"0\"", ""), 1u); }), folder,
                  source, contents),
              0);
    EXPECT_EQ(m_bundle.ContentVersion(), -1);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->CountSelected(), 2u);
    EXPECT_EQ(source, 4);
}

// A manifest may chain its files one to the next as far as it holds files:
// the download still puts each after the file it uses, and no walk as deep
// as the chain runs on the stack.
TEST(BundleOrder, AChainAsDeepAsAManifestHoldsIsOrderedUsedFilesFirst)
{
    constexpr size_t Length = 100000;
    const auto name = [](size_t i) { return wxString::FromAscii(("Program/Bank 1/f" + std::to_string(i)).c_str()); };
    BundleMetaFileList files;
    // File f0 uses f1, f1 uses f2, and so on; the last, f99999, uses none and so ends the chain.
    for (size_t i = 0; i < Length; ++i)
        files.push_back({name(i), i + 1 < Length ? std::vector<wxString>{name(i + 1)} : std::vector<wxString>{}});
    CBundleContents contents(files, wxT("/bundle"));
    // Names that serve both as a file and as a used file must not give a second item. The loop
    // below also relies on this count when it indexes the items.
    ASSERT_EQ(contents.GetItems().size(), Length);
    CBundleProbe::Plan plan;
    for (size_t i = 0; i < Length; ++i) {
        CBundleProbe::SPlanEntry entry;
        entry.item = contents.GetItems()[i];
        entry.target = SFileId(0, 0, int(i));
        plan.push_back(entry);
    }
    CBundleProbe::OrderUsedFilesFirst(plan);
    ASSERT_EQ(plan.size(), Length);
    // The plan must be exactly reversed, with f99999 first and f0 last. A fatal assertion stops at
    // the first mismatch instead of reporting up to 100,000 of them.
    for (size_t i = 0; i < Length; ++i)
        ASSERT_EQ(plan[i].item->name, name(Length - 1 - i)) << i;
}

TEST_F(Bundle, CreateArchiveFromTheWorkingFolder)
{
    const wxString folder = m_bundle.GetWorkingFolder();
    const wxString archive = m_temp.GetPath() + "/Out.vbnd";
    // A file already at the target shows whether a failed upload touches the archive it was meant
    // to replace.
    WriteText(archive, "the previous archive");
    auto contents = std::make_unique<CBundleContents>(CBundleContents::FileIdList{SFileId(0, 0, 1)}, folder);
    contents->SetNameForId(SFileId(0, 0, 1), folder + "/Program/A/One.vprg");
    contents->AddDependencies(SFileId(0, 0, 1), {SFileId(3, 0, 0)}, false);
    contents->SetNameForId(SFileId(3, 0, 0), folder + "/Samp Lib/1/Choir.vsmp");
    WriteText(folder + "/Program/A/One.vprg", "one");

    // The sample never arrived: refused before anything is written.
    m_bundle.Enter(CBundle::StateUploadTransfers, 0);
    m_bundle.SetBundleFile(archive);
    m_bundle.SetContents(std::move(contents));
    m_bundle.CreateBundleArchive();
    Calls calls = m_owner.Take();
    // The creation status is followed by the four calls of a failure, so index 3 is its status
    // line.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "status Creating program bundle...");
    EXPECT_EQ(calls[3], "status Bundle archive error");
    wxFFile previous(archive, "rb");
    wxString kept;
    ASSERT_TRUE(previous.ReadAll(&kept));
    EXPECT_EQ(kept, "the previous archive");

    // Contents and files have to be set up anew, because the failure dropped the contents and
    // emptied the working folder.
    contents = std::make_unique<CBundleContents>(CBundleContents::FileIdList{SFileId(0, 0, 1)}, folder);
    contents->SetNameForId(SFileId(0, 0, 1), folder + "/Program/A/One.vprg");
    contents->AddDependencies(SFileId(0, 0, 1), {SFileId(3, 0, 0)}, false);
    contents->SetNameForId(SFileId(3, 0, 0), folder + "/Samp Lib/1/Choir.vsmp");
    WriteText(folder + "/Program/A/One.vprg", "one");
    WriteText(folder + "/Samp Lib/1/Choir.vsmp", "choir");
    // State and contents are set again, but the target is not: the bundle file given before the
    // first attempt is still used after the reset.
    m_bundle.Enter(CBundle::StateUploadTransfers, 0);
    m_bundle.SetContents(std::move(contents));
    m_bundle.CreateBundleArchive();
    calls = m_owner.Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "status Creating program bundle...");
    // No selection is reported, because an upload adds nothing to the downloaded files.
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              (Calls{"progress 100.000", "status Bundle uploaded successfully.", "cancel off", "finished"}));

    // A cancel while zipping fails the upload and keeps the archive made before.
    wxFFile made(archive, "rb");
    wxString madeBytes;
    // This encoding maps each byte to one character, so binary zip data converts without failing
    // and can be compared exactly.
    ASSERT_TRUE(made.ReadAll(&madeBytes, wxConvISO8859_1));
    made.Close();
    contents = std::make_unique<CBundleContents>(CBundleContents::FileIdList{SFileId(0, 0, 1)}, folder);
    contents->SetNameForId(SFileId(0, 0, 1), folder + "/Program/A/One.vprg");
    // The different text matters: an archive made from unchanged files might look the same, and an
    // overwrite could go unnoticed.
    WriteText(folder + "/Program/A/One.vprg", "one, changed");
    m_bundle.Enter(CBundle::StateUploadTransfers, 0);
    m_bundle.SetContents(std::move(contents));
    m_owner.cancel = true;
    m_bundle.CreateBundleArchive();
    m_owner.cancel = false;
    calls = WithoutProgress(m_owner.Take());
    // A cancel at this stage goes through the failure path with its box, not through the quiet
    // cancelled ending.
    EXPECT_EQ(calls.back(), "box Bundle Upload Failed: Unable to create program bundle");
    wxFFile after(archive, "rb");
    wxString afterBytes;
    ASSERT_TRUE(after.ReadAll(&afterBytes, wxConvISO8859_1));
    EXPECT_EQ(afterBytes, madeBytes);

    // The archive holds the manifest and both files, and reads back.
    Kolm::FileSystem::CTempFolder check;
    // What is unpacked is the archive from the second, successful attempt, which the cancelled
    // third one left in place.
    ASSERT_EQ(Kolm::Zip::SArchive(archive, nullptr).ExtractArchive(check.GetPath()), 0);
    std::unique_ptr<CBundleContents> read;
    int source = 0, contentVersion = 0;
    SBundleFailure failure;
    ASSERT_TRUE(ReadBundleMeta(BundleMetaPath(check.GetPath()), check.GetPath(), read, source, contentVersion, failure))
        << failure.text;
    EXPECT_EQ(read->GetItems().size(), 2u);
    // The feature recorded -1 as the source here, unlike the 4 that MakeBundle passes to its
    // manifests.
    EXPECT_EQ(source, -1);
}

} // namespace
