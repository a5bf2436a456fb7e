// The file manager's download checks on the simulated instrument: its
// checker through the command interface, and the checks it adds itself.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <wx/filename.h>

#include "fmharness.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/filemanager/util/util_fixture.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "support/scriptedquestion.h"
#include "support/product.h"

using namespace FmTest;
using FM::ICommand;
using FM::SLocation;

namespace {

class FileManagerCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        ASSERT_TRUE(f.Connect());
        // The simulated instrument is a Kellan (model 43).
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(43, 150), f.fm.get()), 0);
        program = Find("Program");
        native = Find("E2P FFS");
        ASSERT_GE(program, 0);
        ASSERT_GE(native, 0);
        // What the checks below rely on.
        ASSERT_TRUE(f.fm->GetPartition(native)->GetFlag(FM::PartFlagHidden));
        ASSERT_FALSE(f.fm->GetPartition(native)->GetFlag(FM::PartFlagNamesNotUnique));
        ASSERT_TRUE(f.fm->GetPartition(program)->GetFlag(FM::PartFlagNamesNotUnique));
    }

    int Find(const wxString& name)
    {
        for (int p = 0; p < f.fm->GetPartitionCount(); ++p)
            if (f.fm->GetPartition(p)->GetName() == name)
                return p;
        return -1;
    }

    wxString Plain(const wxString& name)
    {
        const wxString path = dir.File(name);
        wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
        EXPECT_TRUE(UtilTest::WriteBytes(path, {'t', 'e', 'x', 't'}));
        return path;
    }

    static FM::CLocalFileCollection Files(std::initializer_list<wxString> paths)
    {
        FM::CLocalFileCollection files;
        for (const wxString& path : paths)
            files.AddFile(path);
        return files;
    }

    UtilTest::CTempDir dir;
    CFm f;
    int program = -1;
    int native = -1;
};

TEST_F(FileManagerCheckTest, CommandSlotAndDownloadCheckUseTheChecker)
{
    const wxString good = dir.File("Prog.vkp");
    ASSERT_TRUE(UtilTest::WriteContainer(good, "vkp", 0, 0, {1, 2, 3}));
    const wxString sample = dir.File("Strings.vsmp3");
    ASSERT_TRUE(UtilTest::WriteContainer(sample, "vsmp", 0, 0, {1, 2, 3}, 1, -1, 350));
    FM::ICommandEx& command = *f.fm;

    wxString text = "untouched";
    EXPECT_TRUE(command.CanDownloadTo(program, Files({good}), &text));
    EXPECT_EQ(f.fm->CheckDownload(Files({good, good}), SLocation(program, -1, -1), &text), 0);
    EXPECT_EQ(text, "untouched");

    EXPECT_FALSE(command.CanDownloadTo(program, Files({good, sample}), &text));
    EXPECT_NE(text.Find("belongs in the Samp Lib partition"), wxNOT_FOUND) << text;
    wxString checked;
    EXPECT_EQ(f.fm->CheckDownload(Files({good, sample}), SLocation(program, -1, -1), &checked),
              ICommand::WrongFileType);
    EXPECT_EQ(checked, text);
    // The checker's own refusal comes next: a plain file in a shown partition.
    EXPECT_EQ(f.fm->CheckDownload(Files({Plain("Notes.vkp")}), SLocation(program, -1, -1), &text),
              ICommand::LocalFileError);
    EXPECT_EQ(text, "The file \"Notes.vkp\" is not a Vesk sound file, so it cannot be downloaded to the instrument.");

    EXPECT_EQ(f.fm->CheckDownload(Files({good}), SLocation(f.fm->GetPartitionCount(), -1, -1), &text),
              ICommand::ArgumentError);
    EXPECT_EQ(f.fm->CheckDownload(Files({good}), SLocation(-1, -1, -1), &text), ICommand::ArgumentError);

    const SLocation normal = f.fm->NormalizeLocation(SLocation(program, -2, 7, 1));
    EXPECT_EQ(normal.bank, -1);
    EXPECT_EQ(normal.location, 7);
    EXPECT_EQ(normal.allowOtherBank, 1);
    EXPECT_TRUE(f.fm->GetFileCheck().CheckCopy({}, {}, nullptr));
}

TEST_F(FileManagerCheckTest, TypesAndNamesOfTheCollection)
{
    wxString text;
    const wxString mixed = "The files you are trying to download are of different file types:\n ";
    EXPECT_EQ(f.fm->CheckDownload(Files({Plain("a.txt"), Plain("b.dat")}), SLocation(native, -1, -1), &text),
              ICommand::NotAllowed);
    EXPECT_TRUE(text.StartsWith(mixed)) << text;
    EXPECT_TRUE(text.EndsWith(".\n\nPlease make sure you download one file type at a time, and try again.")) << text;

    // Names must be unique where the instrument indexes them; the folder
    // and the extension do not count.
    EXPECT_EQ(f.fm->CheckDownload(Files({Plain("x/Same.txt"), Plain("Other.txt"), Plain("y/Same.txt")}),
                                  SLocation(native, -1, -1), &text),
              ICommand::ArgumentError);
    EXPECT_EQ(text, "The files your are trying to download contains a duplicate name: \"Same\"");
    // Of several twins, the first in name order is told, wherever it stands.
    EXPECT_EQ(
        f.fm->CheckDownload(Files({Plain("x/Zed.txt"), Plain("y/Zed.txt"), Plain("x/Ann.txt"), Plain("y/Ann.txt")}),
                            SLocation(native, -1, -1), &text),
        ICommand::ArgumentError);
    EXPECT_EQ(text, "The files your are trying to download contains a duplicate name: \"Ann\"");
    EXPECT_EQ(f.fm->CheckDownload(Files({Plain("x/Same.txt"), Plain("y/same.txt")}), SLocation(native, -1, -1), &text),
              0);
}

TEST_F(FileManagerCheckTest, EveryTwinAmongManyNamesIsFound)
{
    // Enough names that some meet others in the check's table, each given a
    // twin of its own in turn: wherever a name landed, its twin is told.
    constexpr int kNames = 64;
    FM::CLocalFileCollection files;
    std::vector<wxString> twins;
    for (int i = 0; i < kNames; ++i) {
        files.AddFile(Plain(wxString::Format("d%d/N%03d.txt", i % 7, i)));
        twins.push_back(Plain(wxString::Format("other/N%03d.txt", i)));
    }
    wxString text;
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), 0) << text;
    for (int i = 0; i < kNames; ++i) {
        FM::CLocalFileCollection more = files;
        more.AddFile(twins[size_t(i)]);
        EXPECT_EQ(f.fm->CheckDownload(more, SLocation(native, -1, -1), &text), ICommand::ArgumentError) << i;
        EXPECT_EQ(text,
                  wxString::Format("The files your are trying to download contains a duplicate name: \"N%03d\"", i));
    }
}

TEST_F(FileManagerCheckTest, FileNameQuestion)
{
    const FM::CLocalFileCollection files = Files({Plain(wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F"
                                                                           "e.txt"))});
    wxString text;
    // Without a question interface nothing is asked.
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), 0);

    TestSupport::CScriptedQuestion question;
    f.fm->SetQuestion(&question);
    question.buttons = {FM::SQuestion::ButtonCancel, FM::SQuestion::ButtonOK};
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), ICommand::Cancelled);
    EXPECT_EQ(text, "Download was cancelled.");
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), 0);
    ASSERT_EQ(question.asked.size(), 2u);
    EXPECT_EQ(question.asked[0].caption, "File Name Warning");

    // While the question is open the instrument gets busy: the answer no
    // longer fits what was checked.
    question.buttons = {FM::SQuestion::ButtonOK};
    question.whileAsking = [&] { EXPECT_EQ(f.fm->GetPartitionStateAndFileListAsync(native), 0); };
    size_t mark = f.Mark();
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), ICommand::NotReady);
    EXPECT_EQ(text, "Instrument is not ready");
    ASSERT_TRUE(f.WaitEnd(mark));

    // Busy before and after is not a change.
    question.whileAsking = nullptr;
    question.buttons = {FM::SQuestion::ButtonOK};
    mark = f.Mark();
    ASSERT_EQ(f.fm->GetPartitionStateAndFileListAsync(native), 0);
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), 0);
    ASSERT_TRUE(f.WaitEnd(mark));

    // The instrument goes away while the question is open.
    question.buttons = {FM::SQuestion::ButtonOK};
    question.whileAsking = [&] { f.fm->OnDisconnected(); };
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), ICommand::NotReady);
    EXPECT_FALSE(f.fm->IsConnected());
    // And refuses at once when it is gone.
    question.whileAsking = nullptr;
    const size_t asked = question.asked.size();
    EXPECT_EQ(f.fm->CheckDownload(files, SLocation(native, -1, -1), &text), ICommand::NotReady);
    EXPECT_EQ(question.asked.size(), asked);
}

} // namespace
