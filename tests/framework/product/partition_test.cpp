/*
 * Builds partition descriptors of several kinds and compares what they report with expected
 * values: formatted text, category lists, bank numbers, file acceptance, dependency layouts and
 * view options. Many checks run over tables, with the input or a label streamed into the failure
 * message so that a broken row can be found. Descriptors stop being independent once they are
 * linked: giving one partition a dependency layout also marks the partitions it depends on and
 * adds its noun to them, and GetViewOptions later reports that noun. Statement order therefore
 * matters inside the dependency and view tests, while separate tests share no objects.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/filemodel/partitionviewinfo.h"
#include "framework/filestream/metadata.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/synthcategory.h"
#include "framework/protocol/filetransfer/partinfo.h"

using namespace Kolm::Product;
using Kolm::FileManager::View::SPartitionViewInfo;
using Kolm::FileStream::SFileType;
using Kolm::Protocol::FileTransfer::SPartInfo;

TEST(PartitionFormat, VersionAndSize)
{
    const SPartition p(2, wxT("Program"), wxT("program"));
    struct VCase
    {
        uint32_t v;
        const char* text;
    };
    // A version is an integer in hundredths. Values below 100 print as they are; from 100 on, the
    // quotient and the two-digit remainder are joined by a dot and one trailing zero is dropped,
    // so 105 gives 1.05, 120 gives 1.2 and 500 keeps 5.0. 0xFFFFFFFF means no version and prints
    // nothing, while the value just below it, 4294967294, is formatted normally as 42949672.94.
    const VCase versions[] = {
        {0, "0"},
        {99, "99"},
        {100, "1.0"},
        {105, "1.05"},
        {120, "1.2"},
        {500, "5.0"},
        {510, "5.1"},
        {512, "5.12"},
        {1088, "10.88"},
        {0xFFFFFFFFu, ""},
        {0xFFFFFFFEu, "42949672.94"},
    };
    for (const VCase& c : versions)
        EXPECT_EQ(p.FormatVersion(c.v), wxString(c.text)) << c.v;

    struct SCase
    {
        uint32_t s;
        const char* text;
    };
    // The rows sit on both sides of each unit change. Bytes are used up to 4095, then KB of 1024
    // bytes rounded to a whole number: 999999 / 1024 is 976.56, shown as 977. MB starts at the
    // decimal 1000000 but still divides by 1048576, so 0.95 shows as 1.0.
    const SCase sizes[] = {
        {0, "0 B"}, {4095, "4095 B"}, {4096, "4 KB"}, {999999, "977 KB"}, {1000000, "1.0 MB"}, {52428800, "50.0 MB"},
    };
    for (const SCase& c : sizes)
        EXPECT_EQ(p.FormatSize(c.s), wxString(c.text)) << c.s;

    // Locations are stored from zero and shown from one.
    EXPECT_EQ(p.FormatLocation(0), wxString("1"));
    EXPECT_EQ(p.FormatLocation(49), wxString("50"));
    EXPECT_EQ(p.FormatName(wxT("Grand 5.1")), wxString("Grand 5.1"));
    // The base descriptor has no info text of its own, even for a name with underscores; the
    // sample kinds below do split such names.
    EXPECT_EQ(p.FormatInfo(wxT("a_b_c")), wxString());
}

TEST(PartitionFormat, NameHelpers)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The suffix is one digit, a dot and then digits up to the end of the string. Only one digit
    // before the dot is removed, so "Grand 10.25" leaves "Grand 1", and the space before the
    // suffix stays. A letter after the digits, nothing after the dot, or no digit before it leaves
    // the name unchanged.
    const Case strip[] = {
        {"Grand 5.1", "Grand "},
        {"Grand 10.25", "Grand 1"},
        {"Grand 5.1a", "Grand 5.1a"},
        {"Grand.ab", "Grand.ab"},
        {"Grand", "Grand"},
        {"Grand 5.", "Grand 5."},
        {".5", ".5"},
        {"Grand x.1", "Grand x.1"},
        {"A 6.12", "A "},
    };
    for (const Case& c : strip)
        EXPECT_EQ(StripVersionSuffix(c.in), wxString(c.out)) << c.in;

    struct SCase
    {
        const char* in;
        int mode;
        const char* name;
        const char* info;
    };
    // Underscores separate the fields and become spaces in the name. Mode 0 takes the first two
    // fields as the name and a third as info, dropping a v2 or V3 marker and cutting a version
    // suffix, so "Soft5.1" gives "Soft". Mode 1 takes the last field as info, and with no
    // underscore it cuts a version and the space before it. An empty last field, as in
    // "Pad_Warm_", gives empty info.
    const SCase samples[] = {
        {"Strings_Ensemble_v2", 0, "Strings Ensemble", ""},
        {"Strings_Ensemble_Soft5.1", 0, "Strings Ensemble", "Soft"},
        {"Strings_Ensemble", 0, "Strings Ensemble", ""},
        {"Strings_Ensemble", 1, "Strings", "Ensemble"},
        {"Choir Aahs 1.2", 1, "Choir Aahs", ""},
        {"Choir Aahs 1.2", 0, "Choir Aahs 1.2", ""},
        {"Choir Aahs 1.2b", 1, "Choir Aahs 1.2b", ""},
        {"Pad_Warm_", 1, "Pad Warm", ""},
        {"Brass_Section_V3", 0, "Brass Section", ""},
    };
    for (const SCase& c : samples) {
        EXPECT_EQ(FormatSampleName(c.in, c.mode), wxString(c.name)) << c.in << " mode " << c.mode;
        EXPECT_EQ(FormatSampleInfo(c.in, c.mode), wxString(c.info)) << c.in << " mode " << c.mode;
    }

    // The kinds pick the helpers and their modes.
    EXPECT_EQ(SPartitionPianoV6().FormatName(wxT("Concert Grand 6.1")), wxString("Concert Grand "));
    // V2 behaves like mode 0 and V3 like mode 1. The name alone can't tell them apart for this
    // input; the info text does, because mode 0 drops "v2" and mode 1 returns it.
    EXPECT_EQ(SPartitionSampLibV2().FormatName(wxT("Strings_Ensemble_v2")), wxString("Strings Ensemble"));
    EXPECT_EQ(SPartitionSampLibV3().FormatName(wxT("Strings_Ensemble_v2")), wxString("Strings Ensemble"));
    EXPECT_EQ(SPartitionSampLibV3().FormatInfo(wxT("Strings_Ensemble_v2")), wxString("v2"));
}

TEST(PartitionFormat, Categories)
{
    SPartition p(2, wxT("Program"), wxT("program"));
    EXPECT_FALSE(p.HasCategories());
    // Registered out of order on purpose, with two entries sharing a name, so that the order check
    // below can't pass on insertion order.
    p.AddCategory(17, wxT("None"));
    p.AddCategory(5, wxT("FX"));
    p.AddCategory(0, wxT("Acoustic"));
    p.AddCategory(37, wxT("Wind"));
    p.AddCategory(2, wxT("Wind"));
    std::vector<int> order;
    for (const SCategoryEntry& e : p.GetCategories())
        order.push_back(e.id);
    // Entries come back sorted by name, and equal names by id: Acoustic, FX, then Wind with 2
    // before 37. "None" goes last although N sorts before W.
    EXPECT_EQ(order, (std::vector<int>{0, 5, 2, 37, 17}));
    EXPECT_EQ(p.FormatCategory(5), wxString("FX"));
    EXPECT_EQ(p.FormatCategory(99), wxString("Undefined"));
    EXPECT_TRUE(p.HasCategories());
    EXPECT_EQ(p.GetDefaultCategory(), 17);

    // A second registration of an id keeps the first name for look-ups.
    p.AddCategory(5, wxT("Effects"));
    EXPECT_EQ(p.FormatCategory(5), wxString("FX"));

    // Three conditions must hold together: at least one entry, NoCategories clear and Categories
    // set. NoCategories is cleared again before Categories is turned off, so each flag is seen to
    // be enough by itself.
    p.NoCategories = true;
    EXPECT_FALSE(p.HasCategories());
    p.NoCategories = false;
    p.Categories = false;
    EXPECT_FALSE(p.HasCategories());

    const SPartitionSampLibV3 samples;
    struct Case
    {
        int id;
        const char* text;
    };
    // Nothing is registered on this partition, yet it names packed ids made of a main and a sub
    // category. The sub name comes first, as in "Ensemble Strings", and may be absent, as in
    // "Piano". An unknown sub under a known main reads "Error" plus the main name; an unknown main
    // or -1 gives empty text.
    const Case synth[] = {
        {-1, ""},
        {MakePackedId(9, 2), "Ensemble Strings"},
        {MakePackedId(8, 0), "Piano"},
        {MakePackedId(10, 0), "Misc Synth"},
        {MakePackedId(4, 0), "Effects"},
        {MakePackedId(10, 9), "Error Synth"},
        {MakePackedId(30, 0), ""},
    };
    for (const Case& c : synth)
        EXPECT_EQ(samples.FormatCategory(c.id), wxString(c.text)) << c.id;
}

TEST(Partition, BankRemap)
{
    SPartition p(0, wxT("Piano"), wxT("piano"));
    // Without a remap table both directions return the bank unchanged.
    EXPECT_EQ(p.MapBank(3), 3);
    EXPECT_EQ(p.UnmapBank(3), 3);
    // The argument position is the bank and the value is what it maps to, so bank 0 becomes 3 and
    // bank 2 becomes 5. This table swaps two halves and is its own inverse, which is why the
    // mapped and unmapped columns agree.
    p.SetBankRemap(3, 4, 5, 0, 1, 2);
    struct Case
    {
        int in;
        int mapped;
        int unmapped;
    };
    // Banks outside 0 to 5, negative values included, pass through untouched instead of indexing
    // the table.
    const Case cases[] = {
        {0, 3, 3}, {2, 5, 5}, {5, 2, 2}, {-1, -1, -1}, {-2, -2, -2}, {6, 6, 6}, {40, 40, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.MapBank(c.in), c.mapped) << c.in;
        EXPECT_EQ(p.UnmapBank(c.in), c.unmapped) << c.in;
    }
}

namespace {

// AcceptsAnyType InBackup Hidden DualView AnyBank TranscodeOnDownload FlashFileIds Categories
// ProvidesDependencies SettingsPartition CompareDates, as 0 and 1.
std::string FlagsOf(const SPartition& p)
{
    // The position in this array is the position in the expected strings, so a flag added or moved
    // here means editing each row of the kinds table. For example, "00110011000" reads as Hidden,
    // DualView, FlashFileIds and Categories set.
    const bool f[] = {p.AcceptsAnyType,    p.InBackup,    p.Hidden,
                      p.DualView,          p.AnyBank,     p.TranscodeOnDownload,
                      p.FlashFileIds,      p.Categories,  p.ProvidesDependencies,
                      p.SettingsPartition, p.CompareDates};
    std::string s;
    for (bool b : f)
        s += b ? '1' : '0';
    return s;
}

} // namespace

TEST(PartitionKinds, IdentityFlagsSpecsAndChecks)
{
    // A spec pairs a file extension with a type tag. Kinds that take one as an argument get this
    // one, so "vkp" in the extensions column means the passed spec was kept.
    const CFileSpec spec(wxT("vkp"), SFileType(wxString(wxT("vkp"))));
    struct Row
    {
        const char* kind;
        // Owned by the row only until the loop wraps it in a unique_ptr.
        SPartition* p;
        int id;
        const char* name;
        const char* noun;
        const char* flags;
        std::vector<int> checkKinds;
        const char* extensions;
    };
    // Each row pins the full identity of one kind, so a changed constructor default shows up here.
    // Neighbouring rows show what a subclass alters: samplibv3 differs from samplibv2 in its flags
    // only by Categories, and romflash clears DualView and FlashFileIds compared with flash.
    Row rows[] = {
        {"base", new SPartition(5, wxT("X"), wxT("x")), 5, "X", "x", "00110011000", {}, ""},
        {"flash", new SPartitionFlash(5, wxT("X"), wxT("x"), spec), 5, "X", "x", "00110011000", {0}, "vkp"},
        {"romflash", new SPartitionROMFlash(5, wxT("X"), wxT("x"), spec), 5, "X", "x", "00100001000", {0, 2}, "vkp"},
        {"native", new SPartitionNative(wxT("N")), 13, "N", "file", "10110011001", {}, "*"},
        {"usere2p",
         new SPartitionUserE2P(4, wxT("Synth"), wxT("synth"), spec),
         4,
         "Synth",
         "synth",
         "01010001000",
         {0},
         "vkp"},
        {"program", new SPartitionProgram(spec), 2, "Program", "program", "01010001000", {0}, "vkp"},
        {"hiddene2p", new SPartitionHiddenE2P(6, wxT("H"), spec), 6, "H", "file", "01100000000", {}, "vkp"},
        {"live", new SPartitionLive(spec), 8, "Live", "file", "01100000000", {}, "vkp"},
        {"settings", new SPartitionSettings(wxT("System"), spec), 9, "System", "file", "01100000010", {}, "vkp"},
        {"pedal", new SPartitionPedal(), 10, "Piano Pedal", "file", "00100000000", {0, 2}, "vpdl"},
        {"piano", new SPartitionPiano(spec), 0, "Piano", "piano", "01001000100", {0}, "vkp"},
        {"pianov5", new SPartitionPianoV5(), 0, "Piano", "piano", "01001000100", {0}, "vpno"},
        {"pianov6", new SPartitionPianoV6(), 0, "Piano", "piano", "01001000100", {0}, "vpno vpno"},
        {"samplib", new SPartitionSampLib(spec), 1, "Samp Lib", "sample", "01010100101", {0}, "vkp"},
        {"samplibv1", new SPartitionSampLibV1(), 1, "Samp Lib", "sample", "01010100101", {0}, "vsmp"},
        {"samplibv2", new SPartitionSampLibV2(), 1, "Samp Lib", "sample", "01010100101", {0}, "vsmp"},
        {"samplibv3", new SPartitionSampLibV3(), 1, "Samp Lib", "sample", "01010101101", {0}, "vsmp3"},
        {"samplibv4", new SPartitionSampLibV4(), 1, "Samp Lib", "sample", "01010101101", {0}, "vsmp4"},
    };
    for (Row& r : rows) {
        // Takes ownership at the start of each pass. The checks use EXPECT, which carries on after
        // a failure; an ASSERT would leave the test early and leak the rows not yet reached.
        // Deleting through the base type needs a virtual destructor on SPartition.
        std::unique_ptr<SPartition> p(r.p);
        EXPECT_EQ(p->GetId(), r.id) << r.kind;
        EXPECT_EQ(p->GetName(), wxString(r.name)) << r.kind;
        EXPECT_EQ(p->GetNoun(), wxString(r.noun)) << r.kind;
        EXPECT_EQ(FlagsOf(*p), r.flags) << r.kind;
        // These must start clear for each kind. UsedAsDependency is set later, when another
        // partition names this one in its layout.
        EXPECT_FALSE(p->StreamCheck || p->BankRemap || p->UsedAsDependency) << r.kind;
        EXPECT_TRUE(p->ExtraViewFlag) << r.kind;
        EXPECT_EQ(p->BundleType, 0) << r.kind;
        EXPECT_EQ(p->ConvertBelowVersion, 0) << r.kind;
        EXPECT_EQ(p->FormatLocation(9), wxString("10")) << r.kind;
        std::vector<int> kinds;
        for (const CCheck* c : p->checks)
            kinds.push_back(c->GetKind());
        EXPECT_EQ(kinds, r.checkKinds) << r.kind;
        // Extensions are joined in spec order without removing repeats, so "vpno vpno" for pianov6
        // means two specs with the same extension.
        wxString exts;
        for (const CFileSpec* s : p->fileSpecs)
            exts += (exts.empty() ? wxString() : wxString(" ")) + s->GetExtension();
        EXPECT_EQ(exts, wxString(r.extensions)) << r.kind;
    }
}

TEST(PartitionKinds, LocalFileStatusAndExtensions)
{
    SPartitionSampLibV2 v2;
    SPartitionPianoV6 v6;
    SPartitionNative native(wxT("E2P FFS"));
    struct Case
    {
        const SPartition* p;
        const char* tag;
        uint32_t version;
        int status;
        const char* label;
    };
    // Status 0 accepts the file, 3 means the type matches but the version doesn't, and 4 means no
    // spec matches the type. A missing version, 0xFFFFFFFF, is accepted by the v2 samples but
    // gives 3 for the v6 piano.
    const Case cases[] = {
        {&v2, "vsmp", 150, 0, "v2 sample 1.5"},
        {&v2, "vsmp", 0xFFFFFFFFu, 0, "v2 sample without version"},
        {&v2, "vsmp", 300, 3, "v2 sample 3.0"},
        {&v2, "vpno", 150, 4, "piano into samples"},
        {&v6, "vpno", 620, 0, "v6 piano 6.2"},
        {&v6, "vpno", 0xFFFFFFFFu, 3, "piano without version"},
        // A native partition takes any type through its AcceptsAnyType flag; its
        // wildcard spec matches only the wildcard tag.
        {&native, "abcd", 0, 4, "native spec, real tag"},
        {&native, "*", 0, 0, "native spec, wildcard tag"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p->CheckTypeAndVersion(SFileType(wxString(c.tag)), c.version), c.status) << c.label;

    EXPECT_EQ(v2.CheckExtension(wxT("vsmp")), 0);
    // Extensions are compared whole: "vsmp" is not taken as a prefix of "vsmp3".
    EXPECT_EQ(v2.CheckExtension(wxT("vsmp3")), 4);
    EXPECT_EQ(native.CheckExtension(wxT("*")), 0);
    EXPECT_EQ(v6.CheckType(Kolm::FileStream::TypeSample), 4);

    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::TypePiano);
    meta.SetVersion(650);
    EXPECT_EQ(v6.GetFileExtension(meta), wxString("vpno"));
    // Only the type changes here; version 650 stays in the metadata.
    meta.SetType(SFileType(wxString(wxT("vkp"))));
    // A partition without its own specs names the file after its tag.
    SPartition bare(13, wxT("Raw"), wxT("file"));
    EXPECT_EQ(bare.GetFileExtension(meta), wxString("vkp"));

    const SFileFilter filter = v2.GetFileFilter();
    EXPECT_EQ(filter.description, wxString("Samp Lib files"));
    EXPECT_EQ(filter.extensions, (std::vector<wxString>{wxT("vsmp")}));
    SPartitionSampLibV3 v3;
    // Dependency specs widen the file filter as well. The partition's own extension stays first
    // and each extension is listed once.
    v3.AddDependencySpec();
    v3.AddDependencySpec3();
    EXPECT_EQ(v3.GetFileFilter().extensions, (std::vector<wxString>{wxT("vsmp3"), wxT("vsmp")}));
    EXPECT_TRUE(v3.HasDependencySpecFor(wxT("vsmp")));
    EXPECT_FALSE(v3.HasDependencySpecFor(wxT("vsmp4")));
}

TEST(Partition, IconIndex)
{
    // Name and noun are the same for each pair, so the icon follows from the id alone. Ids 8 and
    // 13 give icon 0.
    const int expected[][2] = {{0, 6}, {1, 7}, {2, 10}, {3, 11}, {4, 12}, {7, 13}, {9, 5}, {11, 14}, {8, 0}, {13, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(SPartition(e[0], wxT("p"), wxT("file")).GetIconIndex(), e[1]) << e[0];
}

namespace {

std::vector<std::pair<wxString, wxString>> Sections(const SPartition& p)
{
    std::vector<std::pair<wxString, wxString>> out;
    const SDependencyLayout& l = p.GetDependencyLayout();
    // Reads just sectionCount entries, going through the accessors to turn each section into its
    // name and label, so that a whole layout can be compared in one expectation.
    for (int i = 0; i < l.sectionCount; ++i)
        out.emplace_back(l.GetSectionName(i), l.GetSectionLabel(i));
    return out;
}

} // namespace

TEST(Partition, DependencySlots)
{
    const CFileSpec spec(wxT("vkp"), SFileType(wxString(wxT("vkp"))));
    using Sec = std::vector<std::pair<wxString, wxString>>;
    {
        SPartitionPianoV6 piano;
        SPartitionSampLibV3 samples;
        SPartitionProgram program(spec);
        // The first braces describe the bundle: type, title and extension. The second hold two
        // providers, the slot count, the references per slot, the label prefix and the label
        // style. Two slots with two providers give four sections, grouped by slot: both providers
        // for A, then both for B.
        program.SetDependencyLayout({1, wxT("Program Bundle"), wxT("vkpbundle")},
                                    {&piano, &samples, 2, 1, wxT("Slot"), 1});
        EXPECT_EQ(Sections(program),
                  (Sec{{wxT("Piano"), wxT("A")},
                       {wxT("Samp Lib"), wxT("A")},
                       {wxT("Piano"), wxT("B")},
                       {wxT("Samp Lib"), wxT("B")}}));
        const SDependencyLayout& l = program.GetDependencyLayout();
        EXPECT_TRUE(l.labelled);
        EXPECT_EQ(l.labelPrefix, wxString("Slot"));
        EXPECT_EQ(l.names.size(), 2u); // each name stored once
        EXPECT_EQ(program.GetDependencyNoun(), wxString("piano/sample"));
        EXPECT_EQ(program.GetDependencyNounPlural(), wxString("pianos/samples"));
        EXPECT_EQ(program.GetBundleType(), 1);
        EXPECT_EQ(program.GetBundleExtension(), wxString("vkpbundle"));
        EXPECT_EQ(program.GetBundleFileFilter().description, wxString("Program Bundle files"));
        // Setting the layout on program also changed piano: it is now marked as a dependency and
        // has learned the noun of its user.
        EXPECT_TRUE(piano.UsedAsDependency);
        EXPECT_EQ(piano.GetUserNoun(), wxString("program"));
        EXPECT_EQ(piano.GetUserNounPlural(), wxString("programs"));

        // A second user adds its noun once.
        SPartitionUserE2P song(7, wxT("Song"), wxT("song"), spec);
        song.SetDependencyLayout({1, wxT("Song Bundle"), wxT("vsb")}, {&piano, nullptr, 1, 1, wxString(), 1});
        song.SetDependencyLayout({1, wxT("Song Bundle"), wxT("vsb")}, {&piano, nullptr, 1, 1, wxString(), 1});
        // Nouns pile up in the order the layouts were set, so "program" from above stays ahead of
        // "song", and setting the same layout twice adds nothing.
        EXPECT_EQ(piano.GetUserNoun(), wxString("program/song"));
        EXPECT_EQ(piano.GetUserNounPlural(), wxString("programs/songs"));
    }
    {
        SPartitionPianoV5 piano;
        SPartitionSampLibV2 samples;
        SPartitionProgram combined(spec);
        // One slot with a single reference can hold either a piano or a sample, so both providers
        // share one section named "Piano/Samp Lib". With only one slot there is nothing to tell
        // apart, and the label stays empty although a prefix was passed.
        combined.SetDependencyLayout({1, wxT("Program Bundle"), wxT("b")}, {&piano, &samples, 1, 1, wxT("Slot"), 1});
        EXPECT_EQ(Sections(combined), (Sec{{wxT("Piano/Samp Lib"), wxString()}}));
        EXPECT_FALSE(combined.GetDependencyLayout().labelled);
        EXPECT_EQ(combined.GetDependencyLayout().sections[0].partitionNames,
                  (std::vector<wxString>{wxT("Piano"), wxT("Samp Lib")}));

        SPartitionProgram twoRefs(spec);
        // With two references in the slot, each provider gets a section of its own, still without
        // labels.
        twoRefs.SetDependencyLayout({1, wxT("Program Bundle"), wxT("b")}, {&piano, &samples, 1, 2, wxT("Slot"), 1});
        EXPECT_EQ(Sections(twoRefs), (Sec{{wxT("Piano"), wxString()}, {wxT("Samp Lib"), wxString()}}));

        SPartitionProgram none(spec);
        // Without providers no section is created, whatever the slot count says, and the noun is
        // empty.
        none.SetDependencyLayout({1, wxT("Program Bundle"), wxT("b")}, {nullptr, nullptr, 1, 1, wxT("Slot"), 1});
        EXPECT_EQ(none.GetDependencyLayout().sectionCount, 0);
        EXPECT_EQ(none.GetDependencyNoun(), wxString());
    }
    {
        SPartitionProgram programs(spec);
        SPartitionUserE2P songs(7, wxT("Song"), wxT("song"), spec);
        // Label style 2 numbers the slots from 1, where style 1 uses letters.
        songs.SetDependencyLayout({1, wxT("Song Bundle"), wxT("s")}, {&programs, nullptr, 5, 1, wxT("Program"), 2});
        EXPECT_EQ(Sections(songs),
                  (Sec{{wxT("Program"), wxT("1")},
                       {wxT("Program"), wxT("2")},
                       {wxT("Program"), wxT("3")},
                       {wxT("Program"), wxT("4")},
                       {wxT("Program"), wxT("5")}}));
        // More slots than the record holds are dropped, not written past it.
        SPartitionUserE2P many(7, wxT("Many"), wxT("song"), spec);
        // Six slots with two providers ask for 12 sections, and the count stops at kMaxSections.
        many.SetDependencyLayout({1, wxT("B"), wxT("b")}, {&programs, &songs, 6, 1, wxT("Slot"), 1});
        EXPECT_EQ(many.GetDependencyLayout().sectionCount, SDependencyLayout::kMaxSections);
    }
    {
        SPartitionSampLibV3 samples;
        SPartitionUserE2P synth(4, wxT("Synth"), wxT("synth preset"), spec);
        // The bundle and the dependencies can also be set one at a time. AddDependency gives the
        // same results as a full layout: a section, a noun, and the mark and user noun on the
        // provider.
        synth.SetBundle({1, wxT("Synth Bundle"), wxT("sb")});
        synth.AddDependency(&samples, wxString());
        EXPECT_EQ(Sections(synth), (Sec{{wxT("Samp Lib"), wxString()}}));
        EXPECT_EQ(synth.GetDependencyNoun(), wxString("sample"));
        EXPECT_EQ(samples.GetUserNoun(), wxString("synth preset"));
        EXPECT_TRUE(samples.UsedAsDependency);
    }
}

TEST(Partition, ViewOptions)
{
    const CFileSpec spec(wxT("vkp"), SFileType(wxString(wxT("vkp"))));
    SPartitionPianoV6 piano;
    SPartitionProgram program(spec);
    program.SetDependencyLayout({1, wxT("Program Bundle"), wxT("vkpbundle")}, {&piano, nullptr, 1, 1, wxString(), 1});
    program.AddCategory(0, wxT("Acoustic"));

    // A view info that no partition has filled still has a usable formatter, which returns empty
    // text, and falls back to the noun "sound".
    SPartitionViewInfo defaults;
    EXPECT_EQ(defaults.formatter->FormatSize(5000), wxString());
    EXPECT_EQ(defaults.noun, wxString("sound"));
    EXPECT_EQ(defaults.linkNounPlural, wxString("sounds"));

    SPartInfo info;
    info.flags[3] = true;
    info.flags[7] = false;
    info.dependencyFlag = true;
    SPartitionViewInfo v;
    program.GetViewOptions(info, 6, v);
    // The view keeps a pointer to the partition itself, so the partition must outlive any use of
    // the formatter. The cast gives both sides the same base pointer type before they are
    // compared.
    EXPECT_EQ(v.formatter, static_cast<const Kolm::FileManager::View::IFormatter*>(&program));
    EXPECT_EQ(v.formatter->FormatLocation(0), wxString("1"));
    EXPECT_FALSE(v.showDates);   // FlashFileIds
    EXPECT_FALSE(v.showInfo);    // TranscodeOnDownload
    EXPECT_TRUE(v.showCategory); // Categories
    EXPECT_TRUE(v.showVersion);  // ExtraViewFlag
    EXPECT_TRUE(v.editCategory);
    EXPECT_TRUE(v.selectOnInstrument);
    EXPECT_TRUE(v.hasDependencies);
    EXPECT_TRUE(v.eraseCancellable);
    EXPECT_FALSE(v.anyBank);
    EXPECT_FALSE(v.multiLocation);
    EXPECT_TRUE(v.dualView);
    EXPECT_FALSE(v.hasUsers); // not a provider
    EXPECT_EQ(v.noun, wxString("program"));
    // A partition that depends on others takes its link noun from them; the piano below, as a
    // provider, takes it from its user.
    EXPECT_EQ(v.linkNoun, wxString("piano"));
    EXPECT_EQ(v.linkNounPlural, wxString("pianos"));
    EXPECT_FALSE(v.synthCategoryOrder);
    EXPECT_FALSE(v.checkNestedDeps);
    EXPECT_TRUE(v.canDuplicate);
    EXPECT_TRUE(v.canTransfer);
    EXPECT_FALSE(v.duplicateNames);

    // A provider on an old protocol: version-gated flags stay off, user nouns.
    piano.StreamCheck = true;
    SPartInfo plain;
    plain.flags[7] = true;
    SPartitionViewInfo p;
    piano.GetViewOptions(plain, 3, p);
    EXPECT_FALSE(p.editCategory || p.selectOnInstrument || p.eraseCancellable || p.hasUsers);
    EXPECT_TRUE(p.anyBank);
    EXPECT_TRUE(p.multiLocation);
    // Known only because the layout set at the top of this test registered program as a user of
    // piano.
    EXPECT_EQ(p.linkNoun, wxString("program"));
    EXPECT_TRUE(p.duplicateNames);
    SPartitionViewInfo p6;
    // The same partition and part info at versions 3, 5 and 6 show where the gates lie:
    // eraseCancellable is off at 3 and on at 5, while hasUsers is still off at 5 and on at 6.
    piano.GetViewOptions(plain, 6, p6);
    EXPECT_TRUE(p6.hasUsers);
    EXPECT_FALSE(p6.editCategory); // no categories registered
    SPartitionViewInfo p5;
    piano.GetViewOptions(plain, 5, p5);
    EXPECT_FALSE(p5.hasUsers);
    EXPECT_TRUE(p5.eraseCancellable);

    // Both are plain SPartition objects, so the differences below come from the constructor
    // arguments and not from a subclass.
    const SPartition synth(1, wxT("Synth"), wxT("synth"));
    const SPartition nested(7, wxT("Set List"), wxT("song"));
    SPartitionViewInfo s, n;
    synth.GetViewOptions(plain, 10, s);
    nested.GetViewOptions(plain, 10, n);
    EXPECT_TRUE(s.synthCategoryOrder);
    EXPECT_TRUE(s.canTransfer);
    EXPECT_TRUE(n.checkNestedDeps);
    EXPECT_FALSE(n.canTransfer);
    EXPECT_TRUE(s.showDates); // a plain descriptor keeps FlashFileIds
}
