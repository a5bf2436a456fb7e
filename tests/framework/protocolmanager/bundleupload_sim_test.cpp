// Bundle uploads through the protocol manager's entry and the real bundle
// feature, against the simulated instrument program.
//
// The seeded store: program i uses piano i % 6 by name and, for even i,
// sample i / 2 by location; programs 0, 6 and 12 share the piano
// "Concert Grand".

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/bundle.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "support/shell.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

using Kolm::FileManager::FileIdList;
using Kolm::FileManager::ICommand;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SQuestion;
using Kolm::FileManager::Feature::CBundle;
using Kolm::ProtocolManager::CManager;
using UsbTest::PumpUntil;

namespace {

using OrvanneTest::kWaitMs;

// Runs one command line and hands back its status. The printed text is copied out just for callers
// that pass a string, so a status check can leave it off. The status starts at -1, which is what
// the caller gets unless ShellOutput stores another value.
int Shell(const std::string& command, std::string* output = nullptr)
{
    int status = -1;
    std::string text = OrvanneTest::ShellOutput(command, &status);
    if (output)
        *output = text;
    return status;
}

// Single quotes make the shell take spaces and other special characters literally, which names
// such as the scratch paths may need. The path must hold no single quote of its own, as that would
// end the quoting.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The entry names of a zip archive.
std::vector<std::string> Entries(const std::string& zip)
{
    std::string listing;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. A failed listing is recorded with the archive's path, and the caller goes on with
    // whatever lines came back.
    EXPECT_EQ(Shell("unzip -Z1 " + Quoted(zip), &listing), 0) << zip;
    return OrvanneTest::NonEmptyLines(listing);
}

// What an XPath expression gives on the manifest of a bundle.
std::string XPath(const std::string& meta, const std::string& expression)
{
    std::string output;
    // The expression is put between single quotes, so string literals inside it have to use double
    // quotes, as the callers do. The exit status is dropped and stderr discarded: xmllint treats a
    // query that matches no node as an error, and here that simply gives an empty string.
    Shell("xmllint --xpath '" + expression + "' " + Quoted(meta) + " 2>/dev/null", &output);
    // The trailing newline goes so that results can be compared exactly, as in XPath(...) == "3".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The values of every dep key of the manifest.
std::vector<std::string> DepValues(const std::string& meta)
{
    // Selects dep attributes on file elements at any depth. depCnt shares the prefix but holds a
    // number instead of an entry name, so it is left out.
    const std::string text = XPath(meta, "//file/@*[starts-with(name(), \"dep\") and name() != \"depCnt\"]");
    std::vector<std::string> values;
    // xmllint prints the matched attributes as text, so the values are cut out again: dep1="a/b"
    // gives a/b. Duplicates and order are kept, which lets the tests count how many lists name a
    // shared file and compare two manifests list against list.
    const std::regex value("dep[0-9]+=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), value), end; it != end; ++it)
        values.push_back((*it)[1]);
    return values;
}

// Counts lines, not occurrences: a line that holds the part twice adds one. The match is a plain
// substring, so callers bound a file name with a slash and a dot, as in "/Concert Grand.", to keep
// longer names from matching.
int Count(const std::vector<std::string>& lines, const std::string& part)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Puts the lines into one text for failure messages.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Connects a protocol manager to a simulated instrument and drives bundle uploads with scripted
// answers. Connect comes first in a test; Upload then queues the save path, clears the log and
// waits for the end. What happened is read from the log, the asked questions, the instrument's
// trace and the archive itself. Tests without special options share one simulator for the suite,
// while scratch folder, device folder, log and manager are made anew for each test.
class BundleUploadSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tmp = ManagerTest::MakeScratchFolder("bundleup");
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override
    {
        // The manager goes first, while the instrument, the log and the question object it was
        // given still exist. The scratch folder goes last, since it holds the manager's cache and,
        // for an instrument of the test's own, its store and trace.
        m_manager.reset();
        m_own.reset();
        ManagerTest::RemoveFolder(m_tmp);
    }
    static void TearDownTestSuite() { s_shared.reset(); }

    // A manager with the program's own features and an instrument.
    void Connect(const std::vector<std::string>& extra = {})
    {
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        Kolm::FileManager::SFileManagerOptions options;
        // The cache lies in the scratch folder, so nothing cached in one test is found by the
        // next.
        options.cacheFolder = wxString(m_tmp + "/cache");
        m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                     &m_progress, options, 0, &m_question));
        m_log.manager = m_manager.get();
        if (extra.empty()) {
            // The usual instrument is the suite's, as it started.
            if (!s_shared)
                s_shared.reset(new TestSupport::CSharedSim({}));
            std::string error;
            // m_sim merely points at the shared instrument here; s_shared keeps the ownership. In
            // the other branch m_own has it.
            m_sim = s_shared->Fresh(m_dir.Path(), error);
            ASSERT_NE(m_sim, nullptr) << error;
            m_trace = s_shared->TracePath();
        } else {
            m_trace = m_tmp + "/trace";
            std::vector<std::string> args = {"--device-dir",   m_dir.Path(), "--store",
                                             m_tmp + "/store", "--trace",    m_trace};
            // The caller's options follow the fixed ones, so {"--files", "400"} ends up after the
            // store and trace paths.
            args.insert(args.end(), extra.begin(), extra.end());
            m_own.reset(new TestSupport::CSimProcess);
            m_sim = m_own.get();
            ASSERT_TRUE(m_sim->Start(args));
        }
        // The log is new with each test, so this line can only come from the connection being made
        // here. Ids cannot be looked up usefully before the manager has reached this point.
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has("idle:"); }, kWaitMs)) << Joined(m_log.lines);
        ASSERT_NE(Bundle(), nullptr);
    }

    // Looks the feature up anew on each call and gives null when there is no handler or no bundle
    // feature. The feature disappears when the instrument is unplugged, so the pointer should not
    // be kept across such a step.
    CBundle* Bundle() const
    {
        auto* handler = m_manager->GetFeatureHandler();
        return handler ? dynamic_cast<CBundle*>(handler->GetFeature(Kolm::ProtocolManager::FeatureBundle)) : nullptr;
    }

    // Both conditions count: the manager has to be idle and the feature's own state back at 0. A
    // feature that is gone counts as finished. Returns false when the time runs out, so callers
    // assert on the result.
    bool WaitDone()
    {
        return PumpUntil(
            [&] { return m_manager->GetState() == CManager::StateIdle && (!Bundle() || Bundle()->GetState() == 0); },
            kWaitMs);
    }

    // The id of the file of that name, searched in every partition.
    SFileId Id(const std::string& name)
    {
        // The first partition with a match wins, and its index becomes the partition part of the
        // id. A name that exists in two partitions would therefore resolve to the lower index.
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            Kolm::FileManager::CPartition* record = m_manager->GetPartition(i);
            Kolm::Protocol::FileTransfer::CFile* file = nullptr;
            if (record && record->GetFile(wxString(name), &file, true) == 0 && file)
                return SFileId(i, file->GetBank(), file->GetLocation());
        }
        // An unknown name marks the test as failed but does not stop it; the caller continues with
        // an id whose partition is -1.
        ADD_FAILURE() << "no file " << name;
        return SFileId(-1);
    }

    // Finds the product's description of a partition through the partition's name. The tests build
    // expected messages from its nouns instead of fixed words, so the texts follow the product in
    // use.
    const Kolm::Product::SPartition* Descriptor(int partition)
    {
        return Kolm::Product::GetCurrentProduct()->FindPartition(m_manager->GetPartition(partition)->GetName());
    }

    // Deletes instrument files and waits for the end.
    void Delete(const std::vector<std::string>& names)
    {
        FileIdList ids;
        // Names are resolved before the deletion starts, and the whole list goes out as one
        // request. An id taken for a deleted file is of no use afterwards, so tests look up what
        // they need again or pick files that stay.
        for (const std::string& name : names)
            ids.push_back(Id(name));
        ASSERT_EQ(m_manager->DeleteAsync(ids), 0);
        ASSERT_TRUE(WaitDone());
    }

    // Through the protocol manager's entry, with the save box answered by
    // the path; waits for the feature's end.
    void Upload(const FileIdList& ids, const std::string& path, int sourceBank)
    {
        // The answer has to be queued before the call, because the save box takes it from there.
        // Answers to yes/no questions are not set here; a test sets m_question.buttons beforehand.
        m_question.files.push_back({wxString(path)});
        // Log and questions are emptied so that later checks concern this upload alone. The list
        // of save boxes shown, fileChoices, is left as it is and adds up over a test.
        m_log.lines.clear();
        m_question.asked.clear();
        m_readsBefore = Reads();
        // The result tells how the request was taken, not how the upload ended. Declining an
        // update gives Cancelled here, but a transfer that fails later can still follow a Success,
        // so the outcome is read from the log.
        m_uploadResult = m_manager->UploadBundle(ids, sourceBank, wxString());
        ASSERT_TRUE(WaitDone()) << Joined(m_log.lines);
    }

    // The file reads the instrument answered so far.
    int Reads() const
    {
        // The trace is opened again and counted from the start on each call. A line counts when it
        // holds both " in " and the name of the read request; a trace that cannot be opened gives
        // 0.
        std::ifstream in(m_trace);
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.find(" in ") != std::string::npos && line.find("CReqFileRead") != std::string::npos ? 1 : 0;
        return n;
    }
    // Reads since the start of the latest Upload. The difference is what matters, as the trace
    // already holds the reads of earlier uploads in the test.
    int NewReads() const { return Reads() - m_readsBefore; }

    // True for a substring of any line, so "box:" also finds lines that begin with
    // "progress-box:".
    bool Logged(const std::string& part) const { return Count(m_log.lines, part) > 0; }

    std::string Meta(const std::string& zip)
    {
        // Each call unpacks into a folder of its own (meta1, meta2 and so on), so the manifest of
        // an earlier archive stays readable beside that of its update.
        const std::string folder = m_tmp + "/meta" + std::to_string(++m_metas);
        EXPECT_EQ(Shell("unzip -q -o " + Quoted(zip) + " meta.xml -d " + Quoted(folder)), 0);
        return folder + "/meta.xml";
    }

    UsbTest::CDeviceDir m_dir;
    std::string m_tmp;
    std::string m_trace;
    ManagerTest::CWindowLog m_log;
    // Takes a reference to m_log, which is why m_log has to be declared above it.
    ManagerTest::CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    // Not owned: points into s_shared or at m_own, depending on the options given to Connect.
    TestSupport::CSimProcess* m_sim = nullptr;
    std::unique_ptr<TestSupport::CSimProcess> m_own; // an instrument of other options
    // Declared after the log, progress and question objects whose addresses it receives, so it is
    // also destroyed before them.
    std::unique_ptr<CManager> m_manager;
    // Created by the first Connect without extra options and released when the suite ends.
    static inline std::unique_ptr<TestSupport::CSharedSim> s_shared;
    int m_readsBefore = 0;
    int m_metas = 0;
    int m_uploadResult = -1; // of the last Upload
};

const std::string kSchema = ORVANNE_TEST_DATA "/bundle/meta.xsd";

// Follows one archive through three stages: first upload, declined update, accepted update. Entry
// names, dep lists and the inode kept from one stage are what the next is compared with, so the
// order of the steps matters.
TEST_F(BundleUploadSim, ThreeProgramsSharingOnePianoThenAnUpdateThatReusesTheFiles)
{
    Connect();
    const FileIdList programs = {Id("Soft Ballad"), Id("Warm Evening"), Id("Funk Clav")};
    const std::string zip = m_tmp + "/three.vbnd";
    Upload(programs, zip, 0);
    EXPECT_EQ(m_uploadResult, ICommand::Success);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    // No message box of either kind, since the search also covers "progress-box:".
    EXPECT_FALSE(Logged("box:")) << Joined(m_log.lines);
    EXPECT_TRUE(m_question.asked.empty());

    EXPECT_EQ(Shell("unzip -tq " + Quoted(zip) + " >/dev/null"), 0);
    const std::vector<std::string> entries = Entries(zip);
    // The manifest, three programs, the shared piano once and three samples.
    EXPECT_EQ(entries.size(), 8u) << Joined(entries);
    EXPECT_EQ(Count(entries, "meta.xml"), 1);
    EXPECT_EQ(Count(entries, "/Concert Grand."), 1) << Joined(entries);
    // The expected entry is built from the manager's own name for the bank's folder, so this
    // checks that the archive uses the same folder names.
    const std::string bankFolder =
        m_manager->GetSubFolderName(1, programs[0].partition, programs[0].bank).ToStdString() + "/Soft Ballad.";
    EXPECT_EQ(Count(entries, bankFolder), 1) << bankFolder << "\n" << Joined(entries);

    const std::string meta = Meta(zip);
    EXPECT_EQ(Shell("xmllint --noout --schema " + Quoted(kSchema) + " " + Quoted(meta) + " 2>/dev/null"), 0);
    // Counts file elements whose depCnt disagrees with their number of dep keys. With depCnt="2"
    // and two keys the comparison 2 != 2 is false and the element is not counted. A missing depCnt
    // turns into NaN, which differs from every number, so that element is counted too.
    const std::string wrongKeys = "count(//file[count(@*[starts-with(name(), \"dep\") and name() != \"depCnt\"]) != "
                                  "number(@depCnt)])";
    EXPECT_EQ(XPath(meta, wrongKeys), "0");
    // Just the direct children of the bundle element are counted, which are the selected programs;
    // pianos and samples appear as dep values instead.
    EXPECT_EQ(XPath(meta, "count(/bundle/file)"), "3");
    EXPECT_EQ(XPath(meta, "string(/bundle/@product)"), std::to_string(Kolm::Product::GetCurrentModelId()));
    // The source bank passed to Upload, 0, is expected back in the manifest.
    EXPECT_EQ(XPath(meta, "string(/bundle/@source)"), "0");
    const std::vector<std::string> deps = DepValues(meta);
    // Piano and sample of each program; the shared piano in all three lists.
    EXPECT_EQ(deps.size(), 6u);
    // A dep value must be the full entry name inside the archive, folder included. Looking it up
    // in the set of entries shows that no list points at a file the archive lacks.
    const std::set<std::string> names(entries.begin(), entries.end());
    for (const std::string& dep : deps)
        EXPECT_EQ(names.count(dep), 1u) << dep;
    EXPECT_EQ(Count(deps, "/Concert Grand."), 3);

    // Declining the update leaves the old bundle and starts nothing.
    struct stat before
    {};
    // The inode tells whether the path still names the same file. It is a firmer sign than size or
    // time, which could match even after a rewrite.
    ASSERT_EQ(stat(zip.c_str(), &before), 0);
    m_question.buttons = {SQuestion::ButtonNo};
    Upload(programs, zip, 0);
    EXPECT_EQ(m_uploadResult, ICommand::Cancelled);
    ASSERT_EQ(m_question.asked.size(), 1u);
    const Kolm::Product::SPartition* descriptor = Descriptor(programs[0].partition);
    const wxString bundleName = descriptor->GetBundleName();
    EXPECT_EQ(m_question.asked[0].caption, bundleName + " Upload");
    EXPECT_EQ(m_question.asked[0].text,
              "A " + bundleName +
                  " with this file name already exists.\n\nDo you wish to "
                  "update this " +
                  bundleName + "?");
    // The log was emptied at the start of this Upload, so a status line here would mean that work
    // had begun in spite of the No.
    EXPECT_FALSE(Logged("status")) << Joined(m_log.lines);
    struct stat kept
    {};
    ASSERT_EQ(stat(zip.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);

    // Yes: nothing changed on the instrument, so the piano and the samples
    // are taken from the old bundle; programs are always read anew. The
    // archive is written anew. A second start while the question is up is
    // refused.
    int second = -1;
    // Runs while the update question is open. It goes to the feature handler directly, past the
    // manager's entry, so the refusal checked below is the feature's own.
    m_question.whileAsking = [&] {
        second = m_manager->GetFeatureHandler()->UploadBundle(programs, Kolm::FileManager::CLocalFile::Create(zip), 0);
    };
    m_question.buttons = {SQuestion::ButtonYes};
    Upload(programs, zip, 0);
    // The hook refers to local variables of this test, and m_question lives longer than they do.
    // It is removed as soon as the upload is over.
    m_question.whileAsking = nullptr;
    EXPECT_EQ(second, CBundle::Busy);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    // Exactly the three programs are transferred. The piano and the three samples would have made
    // it seven.
    EXPECT_EQ(Count(m_log.lines, "Uploading "), 3) << Joined(m_log.lines);
    for (const char* program : {"Uploading Soft Ballad", "Uploading Warm Evening", "Uploading Funk Clav"})
        EXPECT_TRUE(Logged(program)) << program;
    struct stat updated
    {};
    ASSERT_EQ(stat(zip.c_str(), &updated), 0);
    // Overwriting the old file in place would keep its inode, so a different one means that a new
    // file took over the path.
    EXPECT_NE(updated.st_ino, before.st_ino);
    EXPECT_EQ(Shell("unzip -tq " + Quoted(zip) + " >/dev/null"), 0);
    const std::vector<std::string> again = Entries(zip);
    // Compared as sets because the order of entries in the archive does not matter. The dep lists
    // below are compared in order.
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()), names);
    const std::string newMeta = Meta(zip);
    EXPECT_EQ(XPath(newMeta, "count(/bundle/file)"), "3");
    EXPECT_EQ(DepValues(newMeta), deps);
}

// The first archive holds six entries: manifest, two programs, the shared piano and two samples.
// Exchanging Warm Evening for Funk Clav also exchanges Brass Section for Fretless Bass, so the
// update has six again, and the names have to tell the two apart.
TEST_F(BundleUploadSim, UpdateUploadsOnlyWhatIsNewAndDropsWhatLeftTheSelection)
{
    Connect();
    const std::string zip = m_tmp + "/update.vbnd";
    Upload({Id("Soft Ballad"), Id("Warm Evening")}, zip, -1);
    ASSERT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    ASSERT_EQ(Entries(zip).size(), 6u) << Joined(Entries(zip));

    // One program swapped for another: its piano is known, its sample is new.
    m_question.buttons = {SQuestion::ButtonYes};
    Upload({Id("Soft Ballad"), Id("Funk Clav")}, zip, -1);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    const std::vector<std::string> entries = Entries(zip);
    EXPECT_EQ(entries.size(), 6u) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Warm Evening."), 0) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Brass Section."), 0) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Funk Clav."), 1) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Fretless Bass."), 1) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Concert Grand."), 1) << Joined(entries);
    // The programs and the new sample were uploaded; the piano was kept.
    EXPECT_EQ(Count(m_log.lines, "Uploading "), 3) << Joined(m_log.lines);
    EXPECT_TRUE(Logged("Uploading Fretless Bass")) << Joined(m_log.lines);
    const std::string meta = Meta(zip);
    EXPECT_EQ(XPath(meta, "count(/bundle/file)"), "2");
    const std::set<std::string> names(entries.begin(), entries.end());
    for (const std::string& dep : DepValues(meta))
        EXPECT_EQ(names.count(dep), 1u) << dep;
}

TEST_F(BundleUploadSim, UpdateWithNothingToUploadStillWritesTheArchive)
{
    Connect();
    // Pianos use nothing and are compared by content: an update of an
    // unchanged piano bundle needs no transfer at all.
    const FileIdList pianos = {Id("Concert Grand"), Id("Studio Grand")};
    const std::string zip = m_tmp + "/pianos.vbnd";
    Upload(pianos, zip, -1);
    ASSERT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    struct stat before
    {};
    ASSERT_EQ(stat(zip.c_str(), &before), 0);

    m_question.buttons = {SQuestion::ButtonYes};
    Upload(pianos, zip, -1);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    // The instrument's trace confirms what the log says: not one file read since the second Upload
    // began. The reads of the first upload lie before the mark and do not count.
    EXPECT_EQ(NewReads(), 0);
    EXPECT_FALSE(Logged("Uploading ")) << Joined(m_log.lines);
    struct stat after
    {};
    ASSERT_EQ(stat(zip.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    const std::vector<std::string> entries = Entries(zip);
    // The manifest and the two pianos.
    EXPECT_EQ(entries.size(), 3u) << Joined(entries);
    EXPECT_EQ(XPath(Meta(zip), "count(/bundle/file)"), "2");
}

// Offers a whole partition to a bundle of a single bank. The refusal has to come before a
// question, a file read or an archive.
TEST_F(BundleUploadSim, SelectionLargerThanTheSourceBankIsRefusedBeforeAnyUpload)
{
    Connect({"--files", "400"});
    const int partition = Id("Soft Ballad").partition;
    Kolm::FileManager::CPartition* record = m_manager->GetPartition(partition);
    ASSERT_TRUE(record->GetFlag(Kolm::FileManager::PartFlagChecksumCompare));
    FileIdList all;
    for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
        all.push_back(it->first);
    // The same bank number, 1, is given to Upload below, so the limit in the expected text is that
    // of the source bank.
    const int bankSize = record->GetBankLocationCount(1);
    // Without a selection above the limit there would be no size error to test, so the test stops
    // here if the store is too small.
    ASSERT_GT(int(all.size()), bankSize);

    const std::string zip = m_tmp + "/big.vbnd";
    Upload(all, zip, 1);
    const Kolm::Product::SPartition* descriptor = Descriptor(partition);
    const wxString noun = descriptor->GetNoun();
    // The plural is the noun with an "s" added, and the sizes are cast to int to match %d.
    const wxString text = wxString::Format("You have made a selection of %d %ss.\nA %s can contain up to %d %ss.\n\n"
                                           "Please make a smaller selection, and try again.",
                                           int(all.size()), noun, descriptor->GetBundleName(), bankSize, noun);
    EXPECT_TRUE(Logged("Bundle upload failed: Size error")) << Joined(m_log.lines);
    const std::string box = "progress-box:Bundle Upload Failed:The " + descriptor->GetBundleName().ToStdString() +
        " cannot contain all the selected sounds:\n\n" + text.ToStdString();
    // The box must appear once, with the full text. A second report of the same failure would make
    // the count 2.
    EXPECT_EQ(m_log.Count(box), 1) << box << "\n" << Joined(m_log.lines);
    EXPECT_EQ(NewReads(), 0);
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));
}

TEST_F(BundleUploadSim, ProgramsMissingASampleByLocation)
{
    Connect();
    // Soft Ballad finds its sample by location; the sample goes.
    Delete({"Strings Lush"});
    const SFileId lonely = Id("Soft Ballad");
    const Kolm::Product::SPartition* descriptor = Descriptor(lonely.partition);
    // One dependency is missing: the sample is gone, while the piano, found by name, is still
    // there.
    const std::string message =
        wxString::Format("The %s \"%s\" cannot find %d of its %s, and will not be uploaded.", descriptor->GetNoun(),
                         "Soft Ballad", 1, descriptor->GetDependencyNounPlural())
            .ToStdString();

    // Alone: nothing to go on with, so no question.
    const std::string one = m_tmp + "/one.vbnd";
    Upload({lonely}, one, 0);
    EXPECT_TRUE(m_question.asked.empty());
    EXPECT_TRUE(Logged("Bundle Upload Cancelled")) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("progress-box:Bundle Upload Failed:" + message), 1) << Joined(m_log.lines);
    EXPECT_EQ(NewReads(), 0);
    EXPECT_FALSE(wxFileName::FileExists(wxString(one)));

    // With two others: the question; No cancels with its own text.
    const FileIdList three = {lonely, Id("Warm Evening"), Id("Funk Clav")};
    const std::string zip = m_tmp + "/three.vbnd";
    m_question.buttons = {SQuestion::ButtonNo};
    Upload(three, zip, 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text, message + "\n\nDo you wish to continue with the upload?");
    // No is the preselected button, so confirming without reading does not start an incomplete
    // upload.
    EXPECT_EQ(m_question.asked[0].defaultButton, SQuestion::ButtonNo);
    EXPECT_EQ(m_question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo);
    EXPECT_EQ(m_log.Count("progress-box:Bundle Upload Failed:Bundle upload cancelled due to missing dependencies."), 1)
        << Joined(m_log.lines);
    // That no archive was left also matters for the next step: an existing file would bring up the
    // update question as well, and the count of one question below would not hold.
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));

    // Yes: the other two and what they use.
    m_question.buttons = {SQuestion::ButtonYes};
    Upload(three, zip, 0);
    EXPECT_EQ(m_question.asked.size(), 1u);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    const std::vector<std::string> entries = Entries(zip);
    // Manifest, two programs, their shared piano and a sample for each. Soft Ballad is left out
    // entirely, unlike a program whose piano is missing by name, which is still uploaded.
    EXPECT_EQ(entries.size(), 6u) << Joined(entries);
    EXPECT_EQ(Count(entries, "/Soft Ballad."), 0);
    const std::string meta = Meta(zip);
    EXPECT_EQ(XPath(meta, "count(/bundle/file)"), "2");
    EXPECT_EQ(Count(DepValues(meta), "/Concert Grand."), 2);
}

// A piano missing by name does not exclude the program. One question covers the whole selection,
// and after Yes the programs are uploaded without it.
TEST_F(BundleUploadSim, ProgramsMissingAPianoByNameAskOnce)
{
    Connect();
    // Rock Stage and Classic Duo use the piano "Studio Grand" by name and
    // nothing by location.
    Delete({"Studio Grand"});
    const FileIdList two = {Id("Rock Stage"), Id("Classic Duo")};
    const Kolm::Product::SPartition* descriptor = Descriptor(two[0].partition);
    const wxString question =
        wxString::Format("%lu %s%s cannot find %s used %s.\n\nDo you still wish to continue "
                         "with the upload?",
                         2lu, descriptor->GetNoun(), "s", "their", descriptor->GetDependencyNounPlural());

    const std::string zip = m_tmp + "/two.vbnd";
    m_question.buttons = {SQuestion::ButtonNo};
    Upload(two, zip, 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text, question);
    EXPECT_TRUE(Logged("Bundle upload cancelled.")) << Joined(m_log.lines);
    // Unlike the No for a sample missing by location, this one ends without a message box.
    EXPECT_FALSE(Logged("box:")) << Joined(m_log.lines);
    EXPECT_EQ(NewReads(), 0);
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));

    m_question.buttons = {SQuestion::ButtonYes};
    Upload(two, zip, 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_TRUE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    const std::vector<std::string> entries = Entries(zip);
    // The manifest and the two programs, with no dependency at all.
    EXPECT_EQ(entries.size(), 3u) << Joined(entries);
    const std::string meta = Meta(zip);
    EXPECT_EQ(XPath(meta, "count(/bundle/file)"), "2");
    // The missing piano is not named in the manifest either, so no dep value refers to an absent
    // entry.
    EXPECT_TRUE(DepValues(meta).empty());

    // A single program missing by name asks with the singular words.
    Upload({Id("Big Hall")}, m_tmp + "/one.vbnd", 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text.BeforeFirst('\n'),
              wxString::Format("1 %s cannot find its used %s.", descriptor->GetNoun(),
                               descriptor->GetDependencyNounPlural()));
}

TEST_F(BundleUploadSim, UnplugWhileAQuestionIsUpEndsTheUpload)
{
    Connect();
    Delete({"Strings Lush"});
    // Events are pumped while the question is still open, so the manager handles the disconnection
    // before the Yes is returned. The answer then meets an upload whose feature no longer exists.
    m_question.whileAsking = [&] {
        m_sim->Command("unplug");
        PumpUntil([&] { return m_log.Has("disconnected"); }, kWaitMs);
    };
    m_question.buttons = {SQuestion::ButtonYes};
    const std::string zip = m_tmp + "/gone.vbnd";
    m_question.files.push_back({wxString(zip)});
    // Called directly because Upload also waits for an idle manager, which is not what this test
    // expects after an unplug. Success here means that the request was accepted; the question
    // comes later.
    EXPECT_EQ(m_manager->UploadBundle({Id("Soft Ballad"), Id("Warm Evening")}, 0, wxString()), ICommand::Success);
    ASSERT_TRUE(PumpUntil([&] { return !m_question.asked.empty() && m_log.Has("disconnected"); }, kWaitMs))
        << Joined(m_log.lines);
    m_question.whileAsking = nullptr;
    // The handler remains but has no bundle feature any more, which is also why Bundle and
    // WaitDone allow for null.
    EXPECT_EQ(m_manager->GetFeatureHandler()->GetFeature(Kolm::ProtocolManager::FeatureBundle), nullptr);
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));
    EXPECT_FALSE(Logged("Bundle uploaded successfully."));
}

TEST_F(BundleUploadSim, CancelDuringTheTransfersEndsWithoutAnArchive)
{
    Connect();
    const std::string zip = m_tmp + "/cancelled.vbnd";
    // The user presses Cancel once the files are being uploaded: at the
    // first report after the upload of a file was shown.
    m_progress.cancelWhen = [&] { return Logged("Uploading "); };
    m_question.files.push_back({wxString(zip)});
    // Cleared so that an "Uploading " line, which triggers the cancel, can only come from this
    // request.
    m_log.lines.clear();
    ASSERT_EQ(m_manager->UploadBundle({Id("Soft Ballad"), Id("Warm Evening")}, 0, wxString()), ICommand::Success);
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The log condition comes first so that the wait cannot end on the idle states from
            // before the transfers. Bundle() is used without a null check because the instrument
            // stays connected throughout.
            return Logged("Uploading ") && Bundle()->GetState() == 0 && m_manager->GetState() == CManager::StateIdle;
        },
        kWaitMs))
        << Joined(m_log.lines);
    m_progress.cancelWhen = nullptr;
    // The stopped queue reports itself first, which ends the feature as a
    // failure with the queue's text.
    EXPECT_EQ(m_log.Count("progress-box:Bundle Upload Failed:Cancelled"), 1) << Joined(m_log.lines);
    EXPECT_FALSE(Logged("Bundle uploaded successfully.")) << Joined(m_log.lines);
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));
    // The working folder itself must still exist but hold no leftovers. IsOpened is tested first,
    // as the other two calls need an open folder.
    wxDir working(Bundle()->GetWorkingFolder());
    EXPECT_TRUE(working.IsOpened() && !working.HasFiles() && !working.HasSubDirs());
}

} // namespace

// The first upload is a plain one and is left running on purpose: no events are pumped between the
// two requests, so the second meets a busy manager.
TEST_F(BundleUploadSim, RefusedWithoutAQuestionWhileAnotherOperationRuns)
{
    Connect();
    const SFileId program = Id("Soft Ballad");
    const std::string folder = m_tmp + "/plain";
    wxFileName::Mkdir(wxString(folder));
    ASSERT_EQ(m_manager->UploadAsync({program}, 0, wxString(folder)), ICommand::Success);
    ASSERT_NE(m_manager->GetState(), CManager::StateIdle);
    const std::string zip = m_tmp + "/busy.vbnd";
    m_question.files.push_back({wxString(zip)});
    EXPECT_EQ(m_manager->UploadBundle({program}, -1, wxString()), ICommand::NotReady);
    // An answer was queued, yet no save box took it, so the refusal came before the user was asked
    // for a path.
    EXPECT_TRUE(m_question.fileChoices.empty());
    ASSERT_TRUE(WaitDone()) << Joined(m_log.lines);
    EXPECT_FALSE(wxFileName::FileExists(wxString(zip)));

    // Once idle again the same request runs.
    Upload({program}, zip, -1);
    EXPECT_EQ(m_uploadResult, ICommand::Success);
    // The list covers both requests, so one entry means that just the accepted one opened the save
    // box. The path queued for the refused request is the same as this one, so it makes no
    // difference which of the two is taken.
    EXPECT_EQ(m_question.fileChoices.size(), 1u);
    EXPECT_TRUE(wxFileName::FileExists(wxString(zip)));
}
