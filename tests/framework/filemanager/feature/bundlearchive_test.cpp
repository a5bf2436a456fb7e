/*
 * Checks how a bundle's manifest is written, read back and refused, and how a whole bundle archive
 * is unpacked. The round-trip tests build contents in memory, write meta.xml into a work folder,
 * compare its text, and validate it with the external xmllint command. They then read it back and
 * compare or refuse the result. Other tests feed in hand-written manifests and compare the exact
 * status and message of each refusal. A second fixture zips a staging folder and runs the complete
 * extraction on it. A product must be connected before a manifest is written or read, and the
 * files it names must exist before reading can succeed.
 */
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/zip/archive.h"
#include "framework/zip/izip.h"
#include "support/shell.h"
#include "support/product.h"

namespace {

using namespace Kolm::FileManager::Feature;
using Id = BundleFileId;

constexpr int kModel = 3;      // the connected instrument in these tests
constexpr int kOtherModel = 5; // a model the program knows
// A model without a known name: the refusal message for it must use a general wording where
// kOtherModel gets its product name.
constexpr int kUnknownModel = 4242;

// ORVANNE_TEST_DATA has to expand to a string literal, because it is joined to the rest of the
// path at compile time.
const wxString kXsd = wxT(ORVANNE_TEST_DATA "/bundle/meta.xsd");

// Makes the given model the current product, with the lowest OS that model has. ASSERT_EQ needs a
// void function and on failure leaves only this function, so the caller carries on with the
// failure recorded.
void Connect(int model)
{
    ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(model, OrvanneTest::LowestOS(model))), 0);
}

// Takes the name from the factory, so the expected messages follow the product classes instead of
// repeating their texts. The temporary product is deleted on return; a model without a product
// gives an empty name.
wxString ProductName(int model)
{
    std::unique_ptr<Kolm::Product::CProductBase> product(Kolm::Product::CreateProductForModel(model));
    return product ? product->GetName() : wxString();
}

// Creates the parent folders first, so callers can name nested files straight away. An existing
// file is replaced, which lets a test write one manifest after another to the same path. Binary
// mode keeps the newlines as given, and the file is closed on return, ready for another process to
// read.
void WriteText(const wxString& path, const wxString& text)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
    wxFFile file(path, "wb");
    ASSERT_TRUE(file.IsOpened()) << path;
    ASSERT_TRUE(file.Write(text, wxConvUTF8));
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// open the test goes on with an empty text.
wxString ReadText(const wxString& path)
{
    wxFFile file(path, "rb");
    wxString text;
    EXPECT_TRUE(file.IsOpened() && file.ReadAll(&text, wxConvUTF8)) << path;
    return text;
}

// Runs a command, returns its exit status and its standard output.
int Run(const wxString& command, std::string* output = nullptr)
{
    // Starting at -1 means the result counts as a failure unless ShellOutput stores a status.
    int status = -1;
    std::string text = OrvanneTest::ShellOutput(std::string(command.utf8_str()), &status);
    if (output)
        *output = text;
    return status;
}

// Keeps a path with blanks, such as one below "Samp Lib", together as one shell word. The path
// must not contain an apostrophe, which would end the quoting.
wxString Quoted(const wxString& path)
{
    return wxT("'") + path + wxT("'");
}

// Only exit status 0 counts as valid, so a schema violation, malformed XML and a missing xmllint
// all give false. A test that expects false should therefore also expect true for some good
// manifest, as SchemaAndKeyCheckRefuseBrokenManifests does.
bool ValidatesAgainstSchema(const wxString& path)
{
    return Run(wxT("xmllint --noout --schema ") + Quoted(kXsd) + wxT(" ") + Quoted(path) + wxT(" 2>/dev/null")) == 0;
}

// The number of "file" elements whose dep keys are not exactly dep0 .. dep(depCnt - 1).
std::string FilesWithWrongDepKeys(const wxString& path)
{
    // Selects the numbered dependency attributes of an element; depCnt shares their prefix and has
    // to be left out.
    const wxString keys = wxT("@*[starts-with(name(), \"dep\") and name() != \"depCnt\"]");
    // An element is counted if its number of keys differs from depCnt, or if a key's number is not
    // below depCnt. With depCnt 2 and only dep0, 1 differs from 2. With depCnt 1 and only dep1 the
    // counts agree, but 1 is not below 1. The test is written as not(a < b) because a suffix that
    // is no number becomes NaN, which compares false and so is counted too. Inside the brackets
    // the context is the attribute, hence ../@depCnt for its element.
    const wxString expression = wxT("count(//file[count(") + keys + wxT(") != number(@depCnt) or ") + keys +
        wxT("[not(number(substring(name(), 4)) < number(../@depCnt))]])");
    std::string output;
    // The expression holds only double quotes, so it can stand between single quotes in the shell
    // command.
    EXPECT_EQ(Run(wxT("xmllint --xpath '") + expression + wxT("' ") + Quoted(path), &output), 0);
    // xmllint ends its result with a newline, which has to go before callers can compare with "0"
    // or "1".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Contents as the upload builds them: three programs that share one sample.
std::unique_ptr<CBundleContents> ThreeProgramsOneSample(const wxString& folder)
{
    const Id p1(0, 0, 1), p2(0, 0, 2), p3(0, 1, 0), sample(3, 0, 7);
    // The ids passed here become the selected items; the sample joins later as a dependency only.
    // Names are set as full paths below the folder, while the items carry them relative to it.
    auto contents = std::make_unique<CBundleContents>(CBundleContents::FileIdList{p1, p2, p3}, folder);
    contents->SetNameForId(p1, folder + "/Program/Bank A/Lead.vprg");
    contents->SetNameForId(p2, folder + "/Program/Bank A/Pad.vprg");
    contents->SetNameForId(p3, folder + "/Program/Bank B_C/Bass.vprg");
    // The same sample id is added for each program, so all three point to one item, which needs
    // its name only once.
    for (const Id& program : {p1, p2, p3})
        contents->AddDependencies(program, {sample}, false);
    contents->SetNameForId(sample, folder + "/Samp Lib/Bank 1/Strings.vsmp");
    return contents;
}

// Each item's name, kind and dependency names, one line per item.
wxString Describe(const CBundleContents& contents)
{
    wxString text;
    for (const SBundleItem* item : contents.GetItems()) {
        // The kind is printed as a number: 0 for a selected file, 1 for a mere dependency, 2 for a
        // file that is both. A typical line is "Program/A/P1 0: Program/A/P2".
        text << item->name << " " << item->kind << ":";
        for (const SBundleItem* dependency : item->dependencies)
            text << " " << dependency->name;
        text << "\n";
    }
    return text;
}

// Makes a comparison of two descriptions independent of the item order. The order of dependencies
// within a line still counts.
std::string Sorted(const wxString& lines)
{
    wxArrayString parts = wxSplit(lines, '\n');
    parts.Sort();
    return wxJoin(parts, '\n').ToStdString();
}

// The "name" values of the manifest's file elements, in order.
wxString FileOrder(const wxString& text)
{
    wxString order;
    // The search text name=" is 6 characters long, so the value starts at at + 6 and ends before
    // the next quote. If a match is at 10 and the closing quote at 19, the value is the 3
    // characters from 16 on. Dependencies are not picked up, since they stand in dep0, dep1 and so
    // on.
    for (size_t at = text.find("name=\""); at != wxString::npos; at = text.find("name=\"", at + 1))
        order << text.Mid(at + 6, text.find('"', at + 6) - at - 6) << ";";
    return order;
}

// Gives each test a connected product and an empty work folder of its own, since the framework
// creates a new fixture object per test. WriteChecked and ReadBack are the two halves of a round
// trip and share the manifest path below m_work.
class BundleArchive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before any manifest is handled: writing records the current product, and
        // reading compares the manifest's model with it.
        Connect(kModel);
        ASSERT_FALSE(m_temp.GetPath().empty());
        // The work folder lies one level below the temporary folder, so a name such as "../x"
        // leads to a place where a test can put a file.
        m_work = m_temp.GetPath() + "/work";
        ASSERT_TRUE(wxFileName::Mkdir(m_work, 0700));
    }

    // Creates the files that `contents` names.
    void CreateFiles(const CBundleContents& contents)
    {
        // Covers dependencies as well as selected files, since reading refuses a manifest if
        // either is missing. Each file holds its own relative name as content.
        for (const SBundleItem* item : contents.GetItems())
            WriteText(m_work + "/" + item->name, item->name);
    }

    // Writes the manifest of `contents`, checks it against the schema and the
    // dep-key rule, and answers its text.
    wxString WriteChecked(const CBundleContents& contents, int sourceBank)
    {
        SBundleFailure failure;
        const wxString meta = BundleMetaPath(m_work);
        EXPECT_TRUE(WriteBundleMeta(meta, contents, sourceBank, failure)) << failure.text;
        EXPECT_TRUE(ValidatesAgainstSchema(meta));
        // The schema accepts a depCnt that does not match the keys, so this rule needs a check of
        // its own.
        EXPECT_EQ(FilesWithWrongDepKeys(meta), "0");
        return ReadText(meta);
    }

    // Creates the files of `contents` and reads the manifest back.
    bool ReadBack(const CBundleContents& contents, std::unique_ptr<CBundleContents>& read, SBundleFailure& failure,
                  int& sourceBank)
    {
        CreateFiles(contents);
        int contentVersion = 0;
        return ReadBundleMeta(BundleMetaPath(m_work), m_work, read, sourceBank, contentVersion, failure);
    }

    Kolm::FileSystem::CTempFolder m_temp;
    wxString m_work;
};

TEST_F(BundleArchive, ManifestOfThreeProgramsSharingOneSample)
{
    auto contents = ThreeProgramsOneSample(m_work);
    SBundleFailure failure;
    const wxString meta = BundleMetaPath(m_work);
    ASSERT_TRUE(WriteBundleMeta(meta, *contents, 2, failure)) << failure.text;

    const wxString text = ReadText(meta);
    // The expected OS and content versions are asked of the connected product, so the test does
    // not depend on their values.
    const int os = Kolm::Product::GetCurrentProduct()->GetCaps().osVersion;
    const int content = Kolm::Product::GetCurrentProduct()->GetContentVersion();
    EXPECT_NE(text.Find(wxString::Format(
                  "<bundle version=\"1\" product=\"%d\" product_version=\"%d\" content_version=\"%d\" source=\"2\">",
                  kModel, os, content)),
              wxNOT_FOUND)
        << text;
    const wxString dep = wxT("depCnt=\"1\" dep0=\"Samp Lib/Bank 1/Strings.vsmp\"/>");
    // Fixes the layout as well as the content: one element per line, indented by two blanks, in
    // the order of selection, with the sample appearing only as dep0.
    EXPECT_NE(text.Find(wxT("\n  <file name=\"Program/Bank A/Lead.vprg\" ") + dep +
                        wxT("\n  <file name=\"Program/Bank ") wxT("A/Pad.vprg\" ") + dep +
                        wxT("\n  <file name=\"Program/Bank B_C/Bass.vprg\" ") + dep + wxT("\n</bundle>")),
              wxNOT_FOUND)
        << text;
    EXPECT_EQ(text.Find(wxT("name=\"Samp Lib")), wxNOT_FOUND) << "a pure dependency has no element";

    EXPECT_TRUE(ValidatesAgainstSchema(meta));
    EXPECT_EQ(FilesWithWrongDepKeys(meta), "0");

    // Read back: the same items, kinds and dependencies (items in the order
    // the manifest names them).
    CreateFiles(*contents);
    std::unique_ptr<CBundleContents> read;
    int source = 0, contentVersion = 0;
    ASSERT_TRUE(ReadBundleMeta(meta, m_work, read, source, contentVersion, failure)) << failure.text;
    EXPECT_EQ(source, 2);
    EXPECT_EQ(contentVersion, content);
    // Sorted on both sides because reading may place the sample elsewhere among the programs than
    // the contents built here.
    EXPECT_EQ(Sorted(Describe(*read)), Sorted(Describe(*contents)));
    EXPECT_EQ(read->GetFolder(), m_work);
}

TEST_F(BundleArchive, SelectedDependenciesFollowTheirUsersDepthFirst)
{
    // P1 uses P2 (selected, so kind 2) which uses a sample; P3 also uses P2.
    CBundleContents contents({Id(0, 0, 1), Id(0, 0, 2), Id(0, 0, 3)}, m_work);
    const char* names[] = {"Program/A/P1", "Program/A/P2", "Program/A/P3"};
    for (int i = 0; i < 3; ++i)
        contents.SetNameForId(Id(0, 0, i + 1), m_work + "/" + names[i]);
    contents.AddDependencies(Id(0, 0, 1), {Id(0, 0, 2)}, false);
    contents.AddDependencies(Id(0, 0, 2), {Id(3, 0, 0)}, false);
    contents.AddDependencies(Id(0, 0, 3), {Id(0, 0, 2)}, false);
    contents.SetNameForId(Id(3, 0, 0), m_work + "/Samp Lib/1/S");
    contents.FindById(Id(0, 0, 2))->kind = SBundleItem::KindBoth; // as the upload marks a selected dependency

    // P2 is written after each of its two users, P1 and P3, and gets no further element for its
    // own selection. That makes four elements for three programs.
    EXPECT_EQ(FileOrder(WriteChecked(contents, -1)), "Program/A/P1;Program/A/P2;Program/A/P3;Program/A/P2;");

    std::unique_ptr<CBundleContents> read;
    SBundleFailure failure;
    int source = 0;
    ASSERT_TRUE(ReadBack(contents, read, failure, source)) << failure.text;
    // -1 must survive the round trip as a source value and not be taken for a missing attribute.
    EXPECT_EQ(source, -1);
    // P2 has two elements but comes back as one item. It is kind 2 because it has an element and
    // is also named as a dependency, while S, which is only named, is kind 1.
    EXPECT_EQ(Describe(*read).ToStdString(),
              "Program/A/P1 0: Program/A/P2\nProgram/A/P2 2: Samp Lib/1/S\nSamp Lib/1/S 1:\n"
              "Program/A/P3 0: Program/A/P2\n");
}

TEST_F(BundleArchive, DependenciesKeepTheOrderTheInstrumentGaveThem)
{
    // Not in name order: the manifest keeps the order of the answers.
    const Id program(0, 0, 1), piano(1, 0, 0), second(3, 0, 9), first(3, 0, 2);
    CBundleContents contents({program}, m_work);
    contents.SetNameForId(program, m_work + "/Program/A/Lead.vprg");
    contents.AddDependencies(program, {piano, second, first}, false);
    contents.SetNameForId(piano, m_work + "/Piano/A/Grand.vpno");
    contents.SetNameForId(second, m_work + "/Samp Lib/1/Zither.vsmp");
    contents.SetNameForId(first, m_work + "/Samp Lib/1/Bells.vsmp");

    const wxString text = WriteChecked(contents, 0);
    EXPECT_NE(text.Find(wxT("<file name=\"Program/A/Lead.vprg\" depCnt=\"3\" dep0=\"Piano/A/Grand.vpno\" "
                            "dep1=\"Samp Lib/1/Zither.vsmp\" dep2=\"Samp Lib/1/Bells.vsmp\"/>")),
              wxNOT_FOUND)
        << text;

    std::unique_ptr<CBundleContents> read;
    SBundleFailure failure;
    int source = 0;
    ASSERT_TRUE(ReadBack(contents, read, failure, source)) << failure.text;
    EXPECT_EQ(Describe(*read).ToStdString(),
              "Program/A/Lead.vprg 0: Piano/A/Grand.vpno Samp Lib/1/Zither.vsmp Samp Lib/1/Bells.vsmp\n"
              "Piano/A/Grand.vpno 1:\nSamp Lib/1/Zither.vsmp 1:\nSamp Lib/1/Bells.vsmp 1:\n");
}

TEST_F(BundleArchive, ContentsThatLeadBackToThemselvesAreWrittenOnceAndNotReadBack)
{
    // P1 and P2 use each other, P3 uses itself.
    const BundleMetaFileList files = {
        {wxT("P/A/P1"), {wxT("P/A/P2")}}, {wxT("P/A/P2"), {wxT("P/A/P1")}}, {wxT("P/A/P3"), {wxT("P/A/P3")}}};
    CBundleContents contents(files, m_work);
    const wxString text = WriteChecked(contents, 0);
    // Writing has to end despite the loops: P1 leads to P2, whose way back to P1 adds nothing, and
    // P3 does not repeat itself.
    EXPECT_EQ(FileOrder(text), "P/A/P1;P/A/P2;P/A/P3;") << text;

    std::unique_ptr<CBundleContents> read;
    SBundleFailure failure;
    int source = 0;
    EXPECT_FALSE(ReadBack(contents, read, failure, source));
    // The files do exist at this point, and a missing one would give another status, so this one
    // stems from the loop.
    EXPECT_EQ(failure.status, "Bunde Read Error");
}

TEST_F(BundleArchive, SchemaAndKeyCheckRefuseBrokenManifests)
{
    const wxString path = m_work + "/crafted.xml";
    const wxString head = wxT("<?xml version=\"1.0\"?>\n<bundle version=\"1\" product=\"3\" source=\"-1\">");
    // Two dependencies are announced and one is given. The schema lets this pass, and only the key
    // check counts the element.
    WriteText(path, head + wxT("<file name=\"a/b\" depCnt=\"2\" dep0=\"c/d\"/></bundle>"));
    EXPECT_TRUE(ValidatesAgainstSchema(path));
    EXPECT_EQ(FilesWithWrongDepKeys(path), "1");
    // The number of keys is right here, but dep1 lies outside the range, which with depCnt 1 holds
    // dep0 only.
    WriteText(path, head + wxT("<file name=\"a/b\" depCnt=\"1\" dep1=\"c/d\"/></bundle>"));
    EXPECT_EQ(FilesWithWrongDepKeys(path), "1");
    // These the schema itself must refuse: a foreign element, a bundle without files, a name
    // leading out of the folder, and an empty name.
    for (const char* body : {"<other/>", "", "<file name=\"../x\" depCnt=\"0\"/>", "<file name=\"\" depCnt=\"0\"/>"}) {
        WriteText(path, head + body + wxT("</bundle>"));
        EXPECT_FALSE(ValidatesAgainstSchema(path)) << body;
    }
}

// One hand-written manifest and the answer expected for it. The status is compared in full, the
// text only in part.
struct SCrafted
{
    const char* label;
    wxString manifest;
    const char* status; // empty: accepted
    // Needs only to occur somewhere in the failure text. Empty for accepted rows, since an empty
    // string is found in any text, even an empty one.
    wxString textPart;
};

// Inserts both parts as they are, without escaping, so a row can leave out, reorder or spoil any
// attribute.
wxString Bundle(const wxString& attributes, const wxString& files)
{
    return wxT("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bundle ") + attributes + wxT(">") + files +
        wxT("</bundle>\n");
}

TEST_F(BundleArchive, CraftedManifests)
{
    const wxString model = wxString::Format("product=\"%d\"", kModel);
    // A good file element for rows that vary something else, so that a refusal can only come from
    // what the row changes.
    const wxString one = wxT("<file name=\"P/B/a\" depCnt=\"1\" dep0=\"S/B/s\"/>");
    const wxString readError = wxT("An error occured loading program bundle meta data from \"");
    const wxString connected = ProductName(kModel);
    // Versions 0 and 1 are accepted, 2 and -1 are not. Numbers are read from their leading digits:
    // "1abc" counts as 1 and "3 " as 3, while "v1" is a read error. Each accepted row must give
    // source 3 and exactly one selected file, because the loop below checks both. Names that are
    // empty, absolute, or contain "." or ".." parts are read errors, whereas a well-formed name
    // without a file has a status of its own.
    const SCrafted rows[] = {
        {"version 1", Bundle("version=\"1\" " + model + " source=\"3\" content_version=\"0\"", one), "", ""},
        {"version 0, no content version", Bundle("version=\"0\" " + model + " source=\"3\"", one), "", ""},
        {"other order, more attributes", Bundle("source=\"3\" extra=\"x\" " + model + " version=\"1\"", one), "", ""},
        {"trailing text after digits", Bundle("version=\"1abc\" " + model + " source=\"3 \"", one), "", ""},
        {"version 2", Bundle("version=\"2\" " + model + " source=\"3\"", one), "Bunde Not Supported",
         "The bundle version (v2) is not supported."},
        {"version -1", Bundle("version=\"-1\" " + model + " source=\"3\"", one), "Bunde Not Supported", "(v-1)"},
        {"other model", Bundle(wxString::Format("version=\"1\" product=\"%d\" source=\"3\"", kOtherModel), one),
         "Bundle Not Supported",
         "The bundle was uploaded from a " + ProductName(kOtherModel) + ", downloading it into a " + connected +
             " is not supported."},
        {"unknown model", Bundle(wxString::Format("version=\"1\" product=\"%d\" source=\"3\"", kUnknownModel), one),
         "Bundle Not Supported", "uploaded from a unknown Vesk instrument, downloading it into a " + connected},
        {"depCnt 2 with dep0 only",
         Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/B/a\" depCnt=\"2\" dep0=\"S/B/s\"/>"),
         "Bunde Read Error", readError},
        {"child not file", Bundle("version=\"1\" " + model + " source=\"3\"", one + "<item name=\"x\"/>"),
         "Bunde Read Error", readError},
        {"no file", Bundle("version=\"1\" " + model + " source=\"3\"", ""), "Bunde Read Error", readError},
        {"no source", Bundle("version=\"1\" " + model, one), "Bunde Read Error", readError},
        {"version without digits", Bundle("version=\"v1\" " + model + " source=\"3\"", one), "Bunde Read Error",
         readError},
        {"depCnt without digits",
         Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/B/a\" depCnt=\"one\"/>"),
         "Bunde Read Error", readError},
        {"other root",
         wxT("<?xml version=\"1.0\"?><backup version=\"1\" product=\"3\" source=\"3\">") + one + wxT("</backup>"),
         "Bunde Read Error", readError},
        {"not xml", wxT("<bundle version=\"1\""), "Bunde Read Error", readError},
        {"cycle",
         Bundle("version=\"1\" " + model + " source=\"3\"",
                "<file name=\"P/B/a\" depCnt=\"1\" dep0=\"P/B/b\"/><file name=\"P/B/b\" depCnt=\"1\" dep0=\"P/B/a\"/>"),
         "Bunde Read Error", readError},
        {"self",
         Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/B/a\" depCnt=\"1\" dep0=\"P/B/a\"/>"),
         "Bunde Read Error", readError},
        // Its list was replaced while it was walked.
        {"self among others",
         Bundle("version=\"1\" " + model + " source=\"3\"",
                "<file name=\"P/B/a\" depCnt=\"3\" dep0=\"P/B/a\" dep1=\"S/B/s\" dep2=\"S/B/t\"/>"),
         "Bunde Read Error", readError},
        {"parent name", Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"../x\" depCnt=\"0\"/>"),
         "Bunde Read Error", readError},
        {"parent dependency",
         Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/B/a\" depCnt=\"1\" dep0=\"S/../../x\"/>"),
         "Bunde Read Error", readError},
        {"absolute", Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"/abs\" depCnt=\"0\"/>"),
         "Bunde Read Error", readError},
        {"empty name", Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"\" depCnt=\"0\"/>"),
         "Bunde Read Error", readError},
        {"dot part", Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/./a\" depCnt=\"0\"/>"),
         "Bunde Read Error", readError},
        {"missing file",
         Bundle("version=\"1\" " + model + " source=\"3\"", "<file name=\"P/B/a\" depCnt=\"1\" dep0=\"S/B/gone\"/>"),
         "Bundle archive error", "Bundle archive error:\nFile '"},
    };
    // Files the manifests may name; "x" lies beside the working folder, where
    // only an unchecked "../x" would find it.
    WriteText(m_work + "/P/B/a", "a");
    WriteText(m_work + "/P/B/b", "b");
    // "S/B/t" is left out, although the row "self among others" names it. That row passes only if
    // the self-reference is reported ahead of the missing file.
    WriteText(m_work + "/S/B/s", "s");
    WriteText(m_temp.GetPath() + "/x", "outside");
    WriteText(m_temp.GetPath() + "/abs", "outside");

    const wxString meta = BundleMetaPath(m_work);
    for (const SCrafted& row : rows) {
        // All rows use the same path, each replacing the manifest before it; the results are
        // declared inside the loop so nothing carries over.
        WriteText(meta, row.manifest);
        std::unique_ptr<CBundleContents> contents;
        int source = 0, contentVersion = 7;
        SBundleFailure failure;
        const bool ok = ReadBundleMeta(meta, m_work, contents, source, contentVersion, failure);
        // An empty status string marks a row that must be accepted.
        EXPECT_EQ(ok, *row.status == 0) << row.label;
        EXPECT_EQ(failure.status, row.status) << row.label;
        EXPECT_NE(failure.text.Find(row.textPart), wxNOT_FOUND) << row.label << ": " << failure.text;
        if (ok) {
            EXPECT_EQ(source, 3) << row.label;
            ASSERT_TRUE(contents) << row.label;
            // The sample named by dep0 does not count as selected, which leaves one file.
            EXPECT_EQ(contents->CountSelected(), 1u) << row.label;
        }
    }
}

TEST_F(BundleArchive, ReadErrorNamesTheManifestAndMissingFileTheFullPath)
{
    const wxString meta = BundleMetaPath(m_work);
    WriteText(meta,
              Bundle(wxString::Format("version=\"1\" product=\"%d\" source=\"-1\"", kModel),
                     "<file name=\"P/B/a\" depCnt=\"1\" dep0=\"S/B/gone\"/>"));
    WriteText(m_work + "/P/B/a", "a");
    std::unique_ptr<CBundleContents> contents;
    int source = 0, contentVersion = 0;
    SBundleFailure failure;
    EXPECT_FALSE(ReadBundleMeta(meta, m_work, contents, source, contentVersion, failure));
    EXPECT_EQ(failure.text,
              wxT("Bundle archive error:\nFile '") + m_work +
                  wxT("/S/B/gone' does not exist.\n\nThis is caused by a mismatch between Bundle meta "
                      "data and actual content."));
    // The value is set although the call fails, so callers get it even for a bundle whose files
    // are incomplete.
    EXPECT_EQ(contentVersion, -1) << "a missing content_version travels as -1";

    // Well-formed XML with the right root but no attributes: the message names the manifest's full
    // path and the general cause for unreadable data.
    WriteText(meta, "<bundle/>");
    EXPECT_FALSE(ReadBundleMeta(meta, m_work, contents, source, contentVersion, failure));
    EXPECT_EQ(failure.text,
              wxT("An error occured loading program bundle meta data from \"") + meta + wxT("\"\n\n\"meta.xml\": ") +
                  MetaUnreadableCause);
    wxRemoveFile(meta);
    // The last argument only replaces the path shown in the message. The manifest is still looked
    // for at meta, so the named bundle need not exist.
    EXPECT_FALSE(ReadBundleMeta(meta, m_work, contents, source, contentVersion, failure, wxT("/x/Three.vbnd")));
    EXPECT_EQ(failure.text,
              wxT("An error occured loading program bundle meta data from \"/x/Three.vbnd\"\n\n\"meta.xml\": missing"));
}

// Answers progress; asks to cancel from call `cancelAt` on (0: never).
class CZipProgress : public Kolm::Zip::IZip
{
public:
    explicit CZipProgress(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    // Returning true asks for the cancel. With a limit of 2 the first call answers false, the
    // second and all later ones true; with 0 the calls are not even counted.
    bool OnZipProgress(double) override { return m_cancelAt > 0 && ++m_calls >= m_cancelAt; }

private:
    int m_cancelAt;
    int m_calls = 0;
};

// Adds real archives to the base fixture: MakeBundle packs a staging folder, and Extract unpacks
// the result into m_work and keeps what it returned in the members for the test to check.
class BundleExtract : public BundleArchive
{
protected:
    // Makes a bundle archive of three programs sharing one sample whose
    // manifest says `contentVersion`, via the staging folder.
    wxString MakeBundle(int contentVersion, bool withSample = true)
    {
        // The counter gives each bundle its own staging folder and archive name, such as stage1
        // and Three1.vbnd, so several bundles in one test do not mix their files.
        const wxString stage = m_temp.GetPath() + wxString::Format("/stage%d", ++m_bundles);
        wxFileName::Mkdir(stage, 0700, wxPATH_MKDIR_FULL);
        auto contents = ThreeProgramsOneSample(stage);
        // Without the sample only the selected programs are written, while the manifest still
        // names the sample. This produces an archive that does not match its manifest.
        for (const SBundleItem* item : contents->GetItems())
            if (withSample || item->IsSelected())
                WriteText(stage + "/" + item->name, item->name);
        SBundleFailure failure;
        EXPECT_TRUE(WriteBundleMeta(BundleMetaPath(stage), *contents, 1, failure));
        // The writer takes the content version from the connected product, so another one has to
        // be patched into the text. The replacement relies on that product having content version
        // 0.
        if (contentVersion != 0) {
            wxString text = ReadText(BundleMetaPath(stage));
            text.Replace("content_version=\"0\"", wxString::Format("content_version=\"%d\"", contentVersion));
            WriteText(BundleMetaPath(stage), text);
        }
        const wxString bundle = m_temp.GetPath() + wxString::Format("/Three%d.vbnd", m_bundles);
        EXPECT_EQ(CreateBundleZip(bundle, stage, nullptr), 0);
        return bundle;
    }

    // Clears the contents and the failure first, so a test cannot pass on what an earlier call
    // left behind. The target is m_work at the time of the call, which a test may change in
    // between.
    int Extract(const wxString& bundle, Kolm::Zip::IZip* progress = nullptr)
    {
        m_contents.reset();
        m_failure = SBundleFailure();
        return ExtractAndVerifyBundle(bundle, m_work, progress, m_source, m_contents, m_contentVersion, m_failure);
    }

    std::unique_ptr<CBundleContents> m_contents;
    SBundleFailure m_failure;
    int m_source = 0;
    int m_contentVersion = 0;
    int m_bundles = 0;
};

TEST_F(BundleExtract, GoodBundle)
{
    ASSERT_EQ(Extract(MakeBundle(0)), BundleExtractOk) << m_failure.text;
    ASSERT_TRUE(m_contents);
    // The source bank MakeBundle wrote into the manifest.
    EXPECT_EQ(m_source, 1);
    EXPECT_EQ(m_contentVersion, 0);
    CBundleContents::ItemList items;
    m_contents->Collect(CBundleContents::CollectDependencies, items);
    // The shared sample is listed once for each program that uses it, so three programs give three
    // entries.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->name, "Samp Lib/Bank 1/Strings.vsmp");
    EXPECT_TRUE(m_failure.status.empty());
}

TEST_F(BundleExtract, Refusals)
{
    const wxString broken = m_temp.GetPath() + "/broken.vbnd";
    WriteText(broken, "not a zip archive");

    EXPECT_EQ(Extract(broken), BundleExtractArchiveError);
    EXPECT_EQ(m_failure.status,
              "Unable to extract program bundle " + broken + ": not a zip archive, or its directory is damaged");
    EXPECT_EQ(m_failure.text,
              "Unable to extract program bundle " + broken + "\n\nnot a zip archive, or its directory is damaged");
    EXPECT_FALSE(m_contents);

    // The base product takes content version 0 only.
    ASSERT_EQ(Extract(MakeBundle(5)), BundleExtractArchiveError);
    EXPECT_EQ(m_failure.status, "Archive Error");
    EXPECT_EQ(m_failure.text, Kolm::Product::GetCurrentProduct()->GetLastMessage());
    EXPECT_FALSE(m_contents);

    // Continues in a fresh folder, because a sample unpacked from the previous bundle could still
    // lie in the old one and hide that this bundle lacks it.
    Kolm::FileSystem::CTempFolder other;
    m_work = other.GetPath();
    EXPECT_EQ(Extract(MakeBundle(0, false)), BundleExtractMetaError);
    EXPECT_EQ(m_failure.status, "Bundle archive error");
    EXPECT_NE(m_failure.text.Find("Samp Lib/Bank 1/Strings.vsmp' does not exist."), wxNOT_FOUND);
    EXPECT_FALSE(m_contents);
}

TEST_F(BundleExtract, CancelledByTheProgressAnswer)
{
    const wxString bundle = MakeBundle(0);
    // Asks to cancel at the very first progress call. A cancel has its own return code and leaves
    // the status empty, so it is not reported as an error.
    CZipProgress cancel(1);
    EXPECT_EQ(Extract(bundle, &cancel), BundleExtractCancelled);
    EXPECT_TRUE(m_failure.status.empty());
    EXPECT_FALSE(m_contents);
}

} // namespace
