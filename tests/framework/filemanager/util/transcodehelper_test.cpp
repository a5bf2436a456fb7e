// The sample conversion before a download: which files the product wants
// converted, the one question for all of them, the files handed on after
// the conversion (untouched ones first) in the product's format, the status
// texts, failures, a conversion replaced by the next, and helpers deleted
// while they convert or ask.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/codec/decodehead.h"
#include "framework/codec/smpdata.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/transcodehelper.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productbase.h"
#include "framework/thread/threadbase.h"
#include "support/scriptedquestion.h"
#include "support/threadloop.h"
#include "samplefiles.h"
#include "util_fixture.h"
#include "support/product.h"

using namespace Kolm;
using namespace Kolm::FileManager;
using Codec::SampleFormat;
using TestSupport::CScriptedQuestion;
using Util::CTranscodeHelper;

namespace {

constexpr int kYes = SQuestion::ButtonYes;
constexpr int kNo = SQuestion::ButtonNo;

Product::SCaps Caps(int model, int os)
{
    return OrvanneTest::Caps(model, os, 1);
}

// Sample libraries of "vsmp4" files that take "vsmp" and "vsmp3" files of
// format types 1, 3 and 4 for conversion.
void UseType4Product()
{
    // The current product is shared by the whole program, so tests that depend on it set it first.
    // A failing ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(Product::SetCurrentProduct(Caps(46, 95)), 0);
    ASSERT_EQ(Product::GetCurrentProduct()->GetName(), "Vesk Tolvar 4");
}

// A library of "vsmp3" files only that takes any "vsmp" file for conversion.
void UseType3Product()
{
    ASSERT_EQ(Product::SetCurrentProduct(Caps(38, 250)), 0);
    ASSERT_EQ(Product::GetCurrentProduct()->GetName(), "Vesk Tolvar 3");
}

// Records each call in order, so tests can compare whole sequences and spot a report too many. The
// helper keeps a pointer to its owner; declare the owner first, so that the helper is destroyed
// before it.
struct COwner : Util::ITranscodeHelper
{
    std::vector<wxString> status;
    std::vector<int> progress;
    std::vector<int> done;
    std::vector<std::vector<wxString>> files; // the full paths of each OnConversionDone
    std::function<void()> onDone;

    void OnConversionDone(int failed, const CLocalFileCollection& c) override
    {
        done.push_back(failed);
        std::vector<wxString> paths;
        for (auto it = c.Begin(); it != c.End(); ++it)
            paths.push_back((*it)->GetFullPath());
        files.push_back(paths);
        // Must stay last: the callback may delete the helper, and nothing after it may use the
        // collection.
        if (onDone)
            onDone();
    }
    void ShowStatus(const wxString& text) override { status.push_back(text); }
    void OnConversionProgress(int percent) override { progress.push_back(percent); }
};

using CFiles = UtilTest::CSampleFiles;

// Reads a converted file's head: its format and the converting application.
struct CHead : Codec::Util::CDecodeHead
{
    explicit CHead(const wxString& path) : CDecodeHead(path, false) {}
    int Read(Codec::SSmpData& model) { return Open(model); }
};

// Runs the event loop until the first OnConversionDone, be it success or failure. The owner must
// be fresh, since an earlier report would end the wait at once.
bool RunToEnd(const COwner& owner)
{
    return TestLoop::RunUntil([&] { return !owner.done.empty(); });
}

// The helper keeps the reference to the question and uses it in ConvertIfNeeded, so the question
// has to outlive it.
std::unique_ptr<CTranscodeHelper> MakeHelper(COwner& owner, IQuestion& question)
{
    auto helper = std::make_unique<CTranscodeHelper>(&owner, question);
    helper->SetMaxThreads(2);
    return helper;
}

// The arguments are type, variant, paramSetId and revision. kType3 and kType4 match the two
// formats that TargetFormat gives further down.
const SampleFormat kType1(1, 0, 1, 0);
const SampleFormat kType2(2, 0, 1, 0);
const SampleFormat kType3(3, 0, 2, 12);
const SampleFormat kType4(4, 0, 2, 5);

} // namespace

TEST(TranscodeHelper, OneQuestionNamesOrCountsTheFilesAndNoKeepsEverything)
{
    UseType4Product();
    CFiles f;
    const wxString bell = f.Sample("Bell.vsmp", kType1);
    const wxString cello = f.Sample("Cello.vsmp3", kType3);
    // Its content already is type 4, but the extension is not the library's, so it counts as a
    // file to convert.
    const wxString drum = f.Sample("Drum.vsmp", kType4);
    const wxString keep = f.Sample("Keep.vsmp4", kType4); // the library's own format
    const wxString old = f.Sample("Old.vsmp", kType2);    // a type the product does not convert
    const wxString prefix = "Vesk Tolvar 4 does not support samples in .";
    const wxString suffix = " to the supported format before download?";
    // The text depends on how many files need converting: one is named without its extension, all
    // of them are "these 3 samples", some are "2 of the samples". The format named is the
    // extension of the last file to convert, so bell, cello and drum give vsmp although cello is a
    // vsmp3.
    const struct
    {
        const char* label;
        std::vector<wxString> files;
        wxString text; // empty: no question
    } rows[] = {
        {"one of three", {keep, bell, old}, prefix + "vsmp format.\n\nDo you want to convert \"Bell\"" + suffix},
        {"three of three",
         {bell, cello, drum},
         prefix + "vsmp format.\n\nDo you want to convert these 3 samples" + suffix},
        {"two of three, the last one's extension",
         {bell, keep, cello},
         prefix + "vsmp3 format.\n\nDo you want to convert 2 of the samples" + suffix},
        {"none", {keep, old}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        COwner owner;
        CScriptedQuestion question({kNo});
        auto helper = MakeHelper(owner, question);
        const int result = helper->ConvertIfNeeded(CFiles::Collection(r.files));
        if (r.text.empty()) {
            EXPECT_EQ(result, CTranscodeHelper::NothingToConvert);
            EXPECT_TRUE(question.asked.empty());
            continue;
        }
        EXPECT_EQ(result, CTranscodeHelper::Declined);
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0].text, r.text);
        EXPECT_EQ(question.asked[0].caption, "Sample Conversion Required");
        EXPECT_EQ(question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo);
        EXPECT_EQ(question.asked[0].icon, SQuestion::IconNone);
        // No: nothing starts and nothing is handed on.
        EXPECT_FALSE(helper->IsConverting());
        // The loop is run dry first, so that a report wrongly queued would have arrived before the
        // checks.
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.status.empty());
        EXPECT_TRUE(owner.done.empty());
    }
    // Closing the box is no Yes.
    COwner owner;
    // Without a scripted answer the question returns as a box closed with no button pressed.
    CScriptedQuestion closed;
    EXPECT_EQ(MakeHelper(owner, closed)->ConvertIfNeeded(CFiles::Collection({bell})), CTranscodeHelper::Declined);
}

TEST(TranscodeHelper, YesHandsOnUntouchedFilesThenConvertedOnesInTheLibrarysFormat)
{
    CFiles f;
    const wxString bell = f.Sample("Bell.vsmp", kType1);
    const wxString keep = f.Sample("Keep.vsmp4", kType4);
    const wxString cello = f.Sample("Cello.vsmp3", kType3);
    const wxString old = f.Sample("Old.vsmp", kType2);
    const wxString horn = f.Sample("Horn.vsmp", kType2);
    const wxString mine = f.Sample("Mine.vsmp3", kType3);
    const struct
    {
        const char* label;
        void (*product)();
        std::vector<wxString> files;
        std::vector<wxString> untouched; // full paths, handed on first
        std::vector<wxString> converted; // names, handed on after them
        wxString startText;
        // Percent of the files to convert, one report per finished file: two give 50 and 100.
        // Untouched files do not count.
        std::vector<int> progress;
        SampleFormat target;
    } rows[] = {
        {"type 4 library",
         UseType4Product,
         {bell, keep, cello, old},
         {keep, old},
         {"Bell.vsmp4", "Cello.vsmp4"},
         "Converting samples...",
         {50, 100},
         kType4},
        {"vsmp3-only library",
         UseType3Product,
         {horn, mine},
         {mine},
         {"Horn.vsmp3"},
         "Converting sample...",
         {100},
         kType3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Must come before the helper is asked, as the product decides which files are converted
        // and into what.
        r.product();
        COwner owner;
        CScriptedQuestion question({kYes});
        auto helper = MakeHelper(owner, question);
        helper->SetApplication("Orvanne", 1252);
        ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection(r.files)), CTranscodeHelper::ConversionRunning);
        EXPECT_TRUE(helper->IsConverting());
        EXPECT_EQ(owner.status, std::vector<wxString>{r.startText});
        ASSERT_TRUE(RunToEnd(owner));
        // Gives a second report the chance to arrive, which the comparison with a single 0 would
        // then catch.
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_FALSE(helper->IsConverting());
        EXPECT_EQ(owner.done, std::vector<int>{0});
        EXPECT_EQ(owner.progress, r.progress);
        EXPECT_EQ(owner.status.back(), "Conversion finished");
        EXPECT_EQ(helper->GetResultText(), "Success");

        const std::vector<wxString>& got = owner.files[0];
        ASSERT_EQ(got.size(), r.untouched.size() + r.converted.size());
        // Untouched files keep their order and come first: bell, keep, cello, old is handed on as
        // keep, old, Bell.vsmp4, Cello.vsmp4.
        for (size_t i = 0; i < r.untouched.size(); ++i)
            EXPECT_EQ(got[i], r.untouched[i]);
        for (size_t i = 0; i < r.converted.size(); ++i) {
            const wxString& path = got[r.untouched.size() + i];
            // Converted files are compared by name, since their folder is the helper's choice.
            EXPECT_EQ(wxFileName(path).GetFullName(), r.converted[i]);
            // Read back: the library's format, recording this program (code
            // 3) and its build.
            CHead head(path);
            Codec::SSmpData model;
            ASSERT_EQ(head.Read(model), 0) << path;
            EXPECT_EQ(head.GetFormat().type, r.target.type);
            EXPECT_EQ(head.GetFormat().revision, r.target.revision);
            EXPECT_EQ(head.GetFormat().paramSetId, r.target.paramSetId);
            // Whatever their names say, these two fields carry the application code and the build
            // given to SetApplication.
            EXPECT_EQ(model.noNormalise, 3);
            EXPECT_EQ(model.number3, 1252);
        }
    }
}

TEST(TranscodeHelper, TargetFormatAndApplicationCode)
{
    // A library that takes vsmp3 and gets vsmp4 added, to show that type 4 wins when both are
    // possible.
    struct CBoth : Product::CProductBase
    {
        CBoth() : CProductBase(wxT("Both"), Product::SCaps())
        {
            Product::SPartition* lib = AddPartition(new Product::SPartitionSampLibV3());
            lib->fileSpecs.Add(new Product::CFileSpec(wxT("vsmp4"), Product::SFileType("vsmp"), 400, 499, wxT("4.x")));
        }
    } both;
    Product::CProductBase bare(wxT("Bare"), Product::SCaps());
    // The last row asks for the current product while the table is built, so it has to be set
    // before that.
    ASSERT_EQ(Product::SetCurrentProduct(Caps(38, 250)), 0);
    const struct
    {
        const char* label;
        const Product::CProductBase* product;
        int type;
        int revision;
    } rows[] = {
        {"no product", nullptr, 4, 5},
        {"no sample library", &bare, 4, 5},
        {"vsmp3 and vsmp4", &both, 4, 5},
        {"vsmp3 only", Product::GetCurrentProduct(), 3, 12},
    };
    for (const auto& r : rows) {
        // In these rows type 3 is chosen just when the library takes vsmp3 without vsmp4; no
        // product or no library falls back to type 4.
        const SampleFormat f = CTranscodeHelper::TargetFormat(r.product);
        EXPECT_EQ(f.type, r.type) << r.label;
        EXPECT_EQ(f.revision, r.revision) << r.label;
        EXPECT_EQ(f.variant, 0) << r.label;
        EXPECT_EQ(f.paramSetId, 2) << r.label;
    }
    // The name is matched with its case; the other names tried, the empty one included, give 4.
    EXPECT_EQ(CTranscodeHelper::ApplicationCode("Orvanne"), 3);
    EXPECT_EQ(CTranscodeHelper::ApplicationCode("orvanne"), 4);
    EXPECT_EQ(CTranscodeHelper::ApplicationCode(""), 4);
}

TEST(TranscodeHelper, FailuresTellTheTranscodersText)
{
    UseType3Product();
    CFiles f;
    const wxString good = f.Sample("Good.vsmp", kType2);
    // Extension and container type pass for a sample, so the file is picked for conversion and
    // fails when its content is decoded.
    const wxString text = f.Text("Text.vsmp");
    const wxString mine = f.Sample("Mine.vsmp3", kType3);

    // The first file is no sample file: the conversion cannot start.
    {
        COwner owner;
        CScriptedQuestion question({kYes});
        auto helper = MakeHelper(owner, question);
        // The file mine needs no conversion, so text is the one file to convert and it fails while
        // the conversion is being started. The caller learns of it from the return value and the
        // status; OnConversionDone does not follow.
        EXPECT_EQ(helper->ConvertIfNeeded(CFiles::Collection({text, mine})), CTranscodeHelper::CouldNotStart);
        EXPECT_FALSE(helper->IsConverting());
        EXPECT_EQ(helper->GetResultText(), "Decode error: File format not recognized");
        EXPECT_EQ(owner.status, (std::vector<wxString>{"Converting sample...", helper->GetResultText()}));
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_TRUE(owner.done.empty());
    }
    // The second fails while the list runs: only the untouched files go on.
    COwner owner;
    CScriptedQuestion question({kYes});
    auto helper = MakeHelper(owner, question);
    // The file good is converted first and brings the progress to 50; text then fails, so 100 is
    // not reached.
    ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection({good, mine, text})), CTranscodeHelper::ConversionRunning);
    ASSERT_TRUE(RunToEnd(owner));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    // The number is an error code, not a count: one file failed.
    EXPECT_EQ(owner.done, std::vector<int>{4});
    EXPECT_EQ(owner.files[0], std::vector<wxString>{mine});
    EXPECT_EQ(owner.progress, std::vector<int>{50});
    EXPECT_EQ(owner.status, (std::vector<wxString>{"Converting samples...", "Conversion failed"}));
    EXPECT_EQ(helper->GetResultText(), "Decode error: File format not recognized");
    EXPECT_FALSE(helper->IsConverting());
}

TEST(TranscodeHelper, ASecondConversionReplacesTheFirstAndADeclinedOneLeavesIt)
{
    UseType4Product();
    CFiles f;
    const wxString a = f.Sample("A.vsmp", kType1);
    const wxString b = f.Sample("B.vsmp3", kType3);
    const wxString keep = f.Sample("Keep.vsmp4", kType4);

    // Yes to the second: the owner hears of it only.
    {
        COwner owner;
        CScriptedQuestion question({kYes, kYes});
        auto helper = MakeHelper(owner, question);
        ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection({a})), CTranscodeHelper::ConversionRunning);
        // No loop has run since the first call, so the first conversion has not reported yet. Its
        // report must be dropped: a late one would give done a second entry.
        ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection({keep, b})), CTranscodeHelper::ConversionRunning);
        ASSERT_TRUE(RunToEnd(owner));
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_EQ(owner.done, std::vector<int>{0});
        ASSERT_EQ(owner.files[0].size(), 2u) << owner.files[0][0] << " " << helper->GetResultText();
        EXPECT_EQ(owner.files[0][0], keep);
        EXPECT_EQ(wxFileName(owner.files[0][1]).GetFullName(), "B.vsmp4");
    }
    // No to the second: the first runs on with its own files.
    COwner owner;
    CScriptedQuestion question({kYes, kNo});
    auto helper = MakeHelper(owner, question);
    ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection({keep, a})), CTranscodeHelper::ConversionRunning);
    // The refused call must not replace the running conversion's list of untouched files, or keep
    // would be missing from its report.
    ASSERT_EQ(helper->ConvertIfNeeded(CFiles::Collection({b})), CTranscodeHelper::Declined);
    EXPECT_TRUE(helper->IsConverting());
    ASSERT_TRUE(RunToEnd(owner));
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_EQ(owner.done, std::vector<int>{0});
    ASSERT_EQ(owner.files[0].size(), 2u);
    EXPECT_EQ(owner.files[0][0], keep);
    EXPECT_EQ(wxFileName(owner.files[0][1]).GetFullName(), "A.vsmp4");
}

TEST(TranscodeHelper, DeletedWhileConvertingAskingOrFromItsReport)
{
    UseType4Product();
    CFiles f;
    // All three need converting for the type 4 library, C because of its extension, so a full run
    // has three progress steps.
    const CLocalFileCollection files =
        CFiles::Collection({f.Sample("A.vsmp", kType1), f.Sample("B.vsmp3", kType3), f.Sample("C.vsmp", kType4)});
    // 0 deletes the helper right after the start, 1 and 2 after that many progress reports have
    // come in.
    for (size_t reached : {0, 1, 2}) {
        COwner owner;
        CScriptedQuestion question({kYes});
        auto helper = MakeHelper(owner, question);
        ASSERT_EQ(helper->ConvertIfNeeded(files), CTranscodeHelper::ConversionRunning);
        if (reached > 0) {
            // An early end also stops the wait, so a failed conversion does not wait for progress
            // that will not come.
            ASSERT_TRUE(TestLoop::RunUntil([&] { return owner.progress.size() >= reached || !owner.done.empty(); }));
        }
        // Taken just before the deletion, since the loop may have delivered more than was waited
        // for. Equal counts afterwards prove that a deleted helper calls its owner no more.
        const size_t done = owner.done.size();
        const size_t progress = owner.progress.size();
        helper.reset();
        ASSERT_TRUE(TestLoop::RunUntilSettled());
        EXPECT_EQ(owner.done.size(), done) << reached;
        EXPECT_EQ(owner.progress.size(), progress) << reached;
    }
    // The owner deletes the helper when it hears the end.
    {
        COwner owner;
        CScriptedQuestion question({kYes});
        auto helper = MakeHelper(owner, question);
        // Deletes the helper from inside its own call to the owner, so the helper must not touch
        // its members once OnConversionDone returns.
        owner.onDone = [&] { helper.reset(); };
        ASSERT_EQ(helper->ConvertIfNeeded(files), CTranscodeHelper::ConversionRunning);
        ASSERT_TRUE(RunToEnd(owner));
        EXPECT_EQ(helper, nullptr);
        EXPECT_EQ(owner.files[0].size(), 3u);
    }
    // The owner goes while the question is open (its box runs events).
    struct CGoing : CScriptedQuestion
    {
        std::function<void()> during;
        int Ask(const SQuestion& q) override
        {
            // The helper is deleted before the answer goes back, and the answer is Yes. Declined
            // must then come from the helper noticing its own deletion, not from the button.
            during();
            CScriptedQuestion::Ask(q);
            return SQuestion::ButtonYes;
        }
    } going;
    COwner owner;
    auto helper = MakeHelper(owner, going);
    going.during = [&] { helper.reset(); };
    EXPECT_EQ(helper ? helper->ConvertIfNeeded(files) : -1, CTranscodeHelper::Declined);
    ASSERT_TRUE(TestLoop::RunUntilSettled());
    EXPECT_TRUE(owner.status.empty());
    // Worker threads of deleted helpers may still be finishing; they must end before the test
    // does.
    EXPECT_TRUE(Thread::CThreadBase::WaitForWorkers(5000));
}
