// End to end: a download dialog built on the conversion base converts the
// chosen samples the instrument does not take and downloads them, with the
// files that needed nothing, through the file manager to the simulated
// instrument.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "fmharness.h"
#include "framework/filemodel/command.h"
#include "framework/filemanager/dialog/dlgtranscodebase.h"
#include "framework/filemanager/util/question.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/openstream.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/thread/threadbase.h"
#include "simulator/seed.h"
#include "support/guiapp.h"
#include "support/scriptedquestion.h"
#include "util_fixture.h"
#include "support/product.h"

using namespace Kolm;
using namespace Kolm::FileManager;
using Codec::SampleFormat;

namespace {

// Stands in for a real dialog: texts and files are recorded instead of shown, and no controls need
// enabling. The test calls DownloadFiles, and OnFilesReady then receives the finished set, with
// converted files in place of those the instrument would refuse.
class CDownloadDialog : public Util::CDlgTranscodeBase
{
public:
    CDownloadDialog(ICommandEx* command, int partition, IQuestion& question)
        : CDlgTranscodeBase(command, partition, question)
    {
        Create(nullptr, wxID_ANY, wxT("Sample Download"));
    }

    std::vector<wxString> status;
    std::vector<wxString> downloaded;
    // -1 means OnFilesReady has not run yet. DownloadAsync gives 0 when it has queued the files.
    int downloadResult = -1;

protected:
    void SetStatusText(const wxString& text) override { status.push_back(text); }
    void EnableControls(bool) override {}
    void OnFilesReady(const CLocalFileCollection& files) override
    {
        for (auto it = files.Begin(); it != files.End(); ++it)
            downloaded.push_back((*it)->GetFullPath());
        // Bank and location -1 leave the place to the file manager. The last argument 0 refuses a
        // file that already exists instead of replacing it.
        downloadResult = GetCommand()->DownloadAsync(SLocation(GetPartition(), -1, -1), files, 0);
    }
};

// The payload of a local container, as the instrument should store it.
std::vector<uint8_t> Payload(const wxString& path)
{
    std::unique_ptr<FileStream::CVeskFileInputStreamBase> stream;
    FileStream::CMetaData meta;
    std::vector<uint8_t> payload;
    // The size below comes from the metadata filled in here, so the open must come first. A
    // container that cannot be opened gives an empty payload, which then fails the comparison with
    // the stored bytes.
    if (FileStream::OpenInputStream(path, stream, &meta, &FileStream::IConvert::GetDefault(), true) != 0)
        return payload;
    payload.resize(static_cast<size_t>(meta.GetSize()));
    stream->Read(payload.data(), payload.size());
    return payload;
}

} // namespace

TEST(DlgTranscodeDownload, ConvertedSamplesReachTheInstrument)
{
    FmTest::CFm f;
    ASSERT_TRUE(f.Connect());
    // The simulator's model: a library of "vsmp3" files.
    ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(43, Sim::DescribeModel(43).osVersion, 1)), 0);
    // The partition is looked up by name, not by a fixed index. The value stays -1 if no partition
    // matches, and the assertion below stops the test before it is used as an index.
    int sampLib = -1;
    for (int p = 0; p < f.fm->GetPartitionCount(); ++p) {
        if (f.fm->GetPartition(p)->GetInfo().name == "Samp Lib")
            sampLib = p;
    }
    ASSERT_GE(sampLib, 0);

    UtilTest::CTempDir dir;
    const wxString horn = dir.File("Horn.vsmp");
    const wxString mine = dir.File("Mine.vsmp3");
    // Horn is the sample that needs converting, and Mine is already in a form the chosen product
    // takes. One file of each kind makes the dialog merge converted and untouched files.
    ASSERT_TRUE(UtilTest::WriteContainer(horn, "vsmp", -1, -1,
                                         Codec::Fixture::MakeFixture(SampleFormat(1, 0, 1, 0)).payload, 1, -1, 105));
    ASSERT_TRUE(UtilTest::WriteContainer(mine, "vsmp", -1, -1,
                                         Codec::Fixture::MakeFixture(SampleFormat(3, 0, 2, 12)).payload, 1, -1, 305));
    CLocalFileCollection files;
    files.AddFile(horn);
    files.AddFile(mine);

    TestSupport::CScriptedQuestion question({SQuestion::ButtonYes});
    std::unique_ptr<CDownloadDialog> dialog(new CDownloadDialog(f.fm.get(), sampLib, question));
    // Both values are taken before the start: the file count for the comparison with before + 2,
    // and the mark so that WaitEnd sees statuses from this download only.
    const size_t before = f.Part(sampLib).files.size();
    const size_t mark = f.Mark();
    dialog->DownloadFiles(files);
    // DownloadFiles returns while the conversion is still running, so two waits follow: one until
    // the files are handed on, one until the queue has ended.
    ASSERT_TRUE(dialog->IsConverting());
    ASSERT_TRUE(f.Until([&] { return !dialog->downloaded.empty(); }, 120000));
    ASSERT_EQ(dialog->downloadResult, 0) << f.fm->GetLastErrorText();
    ASSERT_TRUE(f.WaitEnd(mark, 60000));
    EXPECT_EQ(f.LastStatusText(), "Ready");

    ASSERT_EQ(dialog->downloaded.size(), 2u);
    // Mine was added second but is handed on first, because it needed no conversion. The converted
    // Horn follows under its new extension.
    EXPECT_EQ(dialog->downloaded[0], mine);
    EXPECT_EQ(wxFileName(dialog->downloaded[1]).GetFullName(), "Horn.vsmp3");
    // Both on the instrument, each with the payload of the file handed on.
    const Sim::SStoredPartition& stored = f.Part(sampLib);
    EXPECT_EQ(stored.files.size(), before + 2);
    // The store knows files by name without extension, so "Horn.vsmp3" is looked up as "Horn".
    // Payload reads the converted file from disk again, so this loop runs before the dialog is
    // destroyed.
    for (const wxString& path : dialog->downloaded) {
        const std::string name = wxFileName(path).GetName().ToStdString();
        const Sim::SStoredFile* found = nullptr;
        for (const auto& entry : stored.files) {
            if (entry.second.name == name)
                found = &entry.second;
        }
        ASSERT_NE(found, nullptr) << name;
        std::vector<uint8_t> payload;
        ASSERT_TRUE(f.Store().ReadPayload(sampLib, found->bank, found->location, payload));
        EXPECT_EQ(payload, Payload(path)) << name;
    }
    // The dialog goes first, and then its worker threads must end within ten seconds, so that none
    // runs on into a later test.
    dialog.reset();
    EXPECT_TRUE(Thread::CThreadBase::WaitForWorkers(10000));
}
