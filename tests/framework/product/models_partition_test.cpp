/*
 * Checks what the partitions of a finished product contain, as opposed to which product is chosen.
 * Each test walks a table: the row's SCaps goes to Make, the partition is fetched by name, and its
 * data is turned into short text or lists that can be compared in one step. File specs, flags,
 * checks, location texts, categories and bundle layouts are covered this way. Many rows sit on
 * both sides of an OS or build boundary, so moving a threshold by one breaks a row. Partitions are
 * read while their product is still alive.
 */
#include <gtest/gtest.h>

#include "framework/product/synthcategory.h"
#include "models_fixture.h"

using namespace ModelsTest;

namespace {

// Specs and flags of the partitions whose kind or flags depend on the OS,
// build, file-transfer version or sample-bank mode, and of those a product
// changes after building the kind.
TEST(ModelPartitions, SpecsAndFlagsAtTheBoundaries)
{
    // v1 and v2 share extension and type and differ in the highest version they accept, 199 or
    // 299. Most sample rows below test which of the two a given OS and build select.
    const wxString v1 = wxT("vsmp/vsmp 0-199");
    const wxString v2 = wxT("vsmp/vsmp 0-299");
    const wxString p5 = wxT("vpno/vpno 500-599");
    // Two separate specs, not one joined range. A partition that accepted 500-699 in a single spec
    // would give a different text and fail, although it took the same versions.
    const wxString p6 = wxT("vpno/vpno 500-599, vpno/vpno 600-699");
    const struct
    {
        const char* label;
        // Where OS and build both count, neither makes up for the other. Mirrel takes v2 samples
        // at OS 203 with build 626, but stays at v1 with build 625, and also at OS 202 even with
        // build 900. Tolvar 2 has two steps: build 768 brings the category flag at OS 172, and v2
        // samples arrive at OS 173 with build 771.
        SCaps caps;
        const char* partition;
        wxString specs;
        // The letters must stand in the order in which FlagsText emits them, because whole strings
        // are compared: "BDCET" matches, "BCDET" would not.
        const char* flags;
    } rows[] = {
        {"mirrel samples v2", Caps(5, 203, 626), "Samp Lib", v2 + wxT(", vmi/vmi any"), "BFET"},
        {"mirrel samples v1 by build", Caps(5, 203, 625), "Samp Lib", v1 + wxT(", vmi/vmi any"), "BFET"},
        {"mirrel samples v1 by os", Caps(5, 202, 900), "Samp Lib", v1 + wxT(", vmi/vmi any"), "BFET"},
        {"mirrel program", Caps(5, 210, 1), "Program", wxT("vmp/vmp any"), "BDCE"},
        {"mirrel srevo", Caps(5, 210, 1), "SRevo", wxT("vms/vms any"), "HCE"},
        {"mirrel ramfs", Caps(5, 210, 1), "RAMFS", wxT("vmr/vmr any"), "HE"},
        {"mirrel system", Caps(5, 210, 1), "System", wxT("vmsy/vmsy any"), "BH"},
        {"quennel 3 piano", Caps(7, 300, 1), "Piano", wxT("vpno/vpno 400-599"), "BSYE"},
        {"quennel 3 pre piano", Caps(7, 249, 1), "Piano", wxT("vpno/vpno 400-499"), "BSYE"},
        {"quennel 3 samples build 363", Caps(7, 311, 363), "Samp Lib", v1, "BDET"},
        {"quennel 3 samples build 364", Caps(7, 311, 364), "Samp Lib", v2, "BDET"},
        {"quennel 3 organ presets", Caps(7, 300, 1), "Organ Presets", wxT("vqop/vqop any"), "BYE"},
        {"quennel 3 live", Caps(7, 300, 1), "Live", wxT("vqli/vqli any"), "HE"},
        {"quennel 3 system", Caps(7, 300, 1), "System", wxT("vqsy/vqsy any"), "HE"},
        {"quennel 3 native", Caps(7, 300, 1), "Native (Piano)", wxT("*/* any"), "AHDFCET"},
        {"quennel 3 hp piano", Caps(11, 300, 1), "Piano", p5, "BSYE"},
        {"quennel 3 hp samples build 131", Caps(11, 313, 131), "Samp Lib", v1, "BDET"},
        {"quennel 3 hp samples build 132", Caps(11, 313, 132), "Samp Lib", v2, "BDET"},
        {"quennel 4 samples build 203", Caps(35, 119, 203, 10, 1), "Samp Lib", v1, "BDET"},
        {"quennel 4 samples build 204", Caps(35, 119, 204, 10, 1), "Samp Lib", v2, "BDET"},
        {"quennel 5 piano os 144", Caps(39, 144, 1), "Piano", p5, "BYE"},
        {"quennel 5 piano os 145", Caps(39, 145, 1), "Piano", p6, "BYE"},
        {"quennel 5 sample categories", Caps(39, 101, 379), "Samp Lib", v2, "BDCET"},
        {"quennel 5 no sample categories", Caps(39, 101, 378), "Samp Lib", v2, "BDET"},
        {"quennel 5 program", Caps(39, 120, 1), "Program", wxT("vq5p/vq5p any"), "BDE"},
        {"quennel 5 set list", Caps(39, 120, 1), "Set List", wxT("vq5t/vq5t any"), "BHDE"},
        {"quennel 6 piano os 120", Caps(41, 120, 1), "Piano", p5, "BYE"},
        {"quennel 6 piano os 121", Caps(41, 121, 1), "Piano", p6, "BYE"},
        {"quennel 6 samples", Caps(41, 250, 1), "Samp Lib", wxT("vsmp3/vsmp 300-399"), "BDCET"},
        {"tolvar piano", Caps(3, 500, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-599"), "BYER"},
        {"tolvar pre 5 os 450", Caps(3, 450, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-499"), "BYER"},
        {"tolvar pre 5 os 412", Caps(3, 412, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-499"), "BYER"},
        {"tolvar pre 5 os 405", Caps(3, 405, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-499"), "BSYER"},
        {"tolvar pre 4 piano", Caps(3, 399, 1), "Piano", wxT("vsp/vsp any"), "BSYER"},
        {"tolvar ex piano", Caps(8, 550, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-599"), "BYER"},
        {"tolvar ex pre 5 piano", Caps(8, 549, 1), "Piano", wxT("vsp/vsp any, vpno/vpno 400-499"), "BYER"},
        {"tolvar program", Caps(3, 500, 1), "Program", wxT("vtpg/vtpg any"), "BDE"},
        {"tolvar synth", Caps(3, 500, 1), "Synth", wxT("vts/vts any"), "BDE"},
        {"tolvar 2 piano os 228", Caps(33, 228, 1, 7), "Piano", p5, "BYE"},
        {"tolvar 2 piano os 229", Caps(33, 229, 1, 7), "Piano", p6, "BYE"},
        {"tolvar 2 samples v1 with categories", Caps(33, 172, 768, 7), "Samp Lib", v1, "BDCET"},
        {"tolvar 2 samples v1 build 767", Caps(33, 172, 767, 7), "Samp Lib", v1, "BDET"},
        {"tolvar 2 samples v1 build 770", Caps(33, 173, 770, 7), "Samp Lib", v1, "BDCET"},
        {"tolvar 2 samples v2", Caps(33, 173, 771, 7), "Samp Lib", v2, "BDCET"},
        {"tolvar 2 pedal", Caps(33, 200, 1, 7), "Piano Pedal", wxT("vpdl/vpdl any"), "HE"},
        {"tolvar 2 synth", Caps(33, 200, 1, 7), "Synth", wxT("vt2s/vt2s any"), "BDE"},
        {"tolvar 3 piano os 160", Caps(38, 160, 1), "Piano", p5, "BYE"},
        {"tolvar 3 piano os 161", Caps(38, 161, 1), "Piano", p6, "BYE"},
        {"tolvar 3 srevo", Caps(38, 250, 1), "SRevo", wxT("vsmp3/vsmp any"), "HE"},
        {"tolvar 3 song", Caps(38, 250, 1), "Song", wxT("vt3s/vt3s any"), "BDE"},
        {"tolvar 3 synth", Caps(38, 250, 1), "Synth", wxT("vt3y/vt3y any"), "BDCE"},
        {"tolvar 4 samples", Caps(46, 95, 1), "Samp Lib", wxT("vsmp4/vsmp 400-499"), "BDYET"},
        {"tolvar 4 piano", Caps(46, 95, 1), "Piano", p6, "BYE"},
        {"z2 native", Caps(9, 120, 1), "Pipe (Native)", wxT(""), "AHFE"},
        {"z2 pipe", Caps(9, 120, 1), "Pipe", wxT("vpip/vpip any"), "BHE"},
        {"z2 program", Caps(9, 120, 1), "Program", wxT("vzpg/vzpg any"), "BDCEN"},
        {"z2 live", Caps(9, 120, 1), "Live", wxT("vzli/vzli any"), "HE"},
        {"z2 system", Caps(9, 120, 1), "System", wxT("vzsy/vzsy any"), "BHE"},
        {"z2d native", Caps(12, 100, 1), "Pipe (Native)", wxT(""), "HFE"},
        {"z2d pipe", Caps(12, 100, 1), "Pipe", wxT("vpip/vpip any"), "HE"},
        {"z2d program", Caps(12, 100, 1), "Program", wxT("vz2p/vz2p any"), "BDCEN"},
        {"z2d live", Caps(12, 100, 1), "Live", wxT("vz2l/vz2l any"), "HE"},
        {"z2d system", Caps(12, 100, 1), "System", wxT("vz2s/vz2s any"), "BHE"},
        {"dorrin piano", Caps(32, 120, 1), "Piano", p5, "BYE"},
        {"dorrin 2 samples os 116", Caps(34, 116, 900), "Samp Lib", v1, "BDET"},
        {"dorrin 2 samples build 221", Caps(34, 117, 221), "Samp Lib", v1, "BDET"},
        {"dorrin 2 samples v2", Caps(34, 117, 222), "Samp Lib", v2, "BDET"},
        {"dorrin 2 program", Caps(34, 117, 222), "Program", wxT("vd2p/vd2p any"), "BDE"},
        {"dorrin 3 piano os 122", Caps(40, 122, 1), "Piano", p5, "BYE"},
        {"dorrin 3 piano os 123", Caps(40, 123, 1), "Piano", p6, "BYE"},
        {"dorrin 3 samples", Caps(40, 100, 1), "Samp Lib", v2, "BDCET"},
        {"dorrin 4 piano os 102", Caps(42, 102, 1), "Piano", p5, "BYE"},
        {"dorrin 4 piano os 103", Caps(42, 103, 1), "Piano", p6, "BYE"},
        {"dorrin 5 samples", Caps(45, 100, 1), "Samp Lib", wxT("vsmp4/vsmp 400-499"), "BDYET"},
        {"mirrel 2 mode 0 samples", Caps(44, 84, 374), "Samp Lib", wxT("vsmp3/vsmp 300-399"), "BDCET"},
        {"mirrel 2 mode 0 transient", Caps(44, 84, 374), "Transient", wxT("vsmp3/vsmp any"), "HE"},
        {"mirrel 2 mode 1 samples", Caps(44, 84, 375), "Samp Lib", wxT("vsmp3/vsmp 300-399"), "BDYET"},
        {"mirrel 2 mode 2 samples", Caps(44, 85, 1), "Samp Lib", wxT("vsmp3/vsmp 300-399"), "BDYET"},
        {"harvin a1 performance", Caps(37, 110, 1), "Performance", wxT("vhap/vhap any"), "BDCE"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Some rows use an OS below the minimum that the product itself reports, such as Quennel 6
        // at OS 120, and still expect a product. The boundary at 120 and 121 could not be tested
        // otherwise.
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        // Tested before the lookup so that a missing partition fails with a clear message, ahead
        // of the lines that dereference p.
        ASSERT_TRUE(product->HasPartition(wxString(r.partition)));
        const SPartition* p = product->GetPartitionByName(wxString(r.partition));
        EXPECT_EQ(SpecsText(p->fileSpecs), r.specs);
        EXPECT_EQ(FlagsText(*p), wxString(r.flags));
    }
}

TEST(ModelPartitions, ChecksAndDependencySpecs)
{
    // Checks: kinds in order (0 status, 1 count, 2 count non-zero, 3 version,
    // 4 old pedal sounds).
    const struct
    {
        const char* label;
        SCaps caps;
        const char* partition;
        // Order and repeats matter. The SRevo partition of Tolvar 3 expects a status check both
        // first and last, and the pedal partitions of Tolvar 2 and Dorrin 4 put the old-sounds
        // check in front, which Dorrin 2 does not have at all.
        std::vector<int32_t> kinds;
        // These are kept apart from the partition's own file specs and name other extensions.
        // Tolvar 4 stores "vsmp4" samples, while its dependency specs list "vsmp" and "vsmp3".
        wxString dependencySpecs;
    } rows[] = {
        {"tolvar 2 ft 7 program", Caps(33, 200, 1, 7), "Program", {0, 3}, wxT("")},
        {"tolvar 2 ft 6 program", Caps(33, 200, 1, 6), "Program", {0}, wxT("")},
        {"tolvar 2 ft 7 synth", Caps(33, 200, 1, 7), "Synth", {0, 3}, wxT("")},
        {"tolvar 2 pedal", Caps(33, 200, 1, 7), "Piano Pedal", {4, 0, 2}, wxT("")},
        {"tolvar 3 srevo", Caps(38, 250, 1), "SRevo", {0, 2, 1, 0}, wxT("")},
        {"tolvar 3 samples", Caps(38, 250, 1), "Samp Lib", {0}, wxT("vsmp/vsmp any")},
        {"tolvar 4 samples", Caps(46, 95, 1), "Samp Lib", {0}, wxT("vsmp/vsmp any, vsmp3/vsmp any")},
        {"dorrin 2 pedal", Caps(34, 110, 1), "Piano Pedal", {0, 2}, wxT("")},
        {"dorrin 4 pedal", Caps(42, 250, 1), "Piano Pedal", {4, 0, 2}, wxT("")},
        {"dorrin 5 samples", Caps(45, 100, 1), "Samp Lib", {0}, wxT("vsmp/vsmp any, vsmp3/vsmp any")},
        {"quennel 6 samples", Caps(41, 250, 1), "Samp Lib", {0}, wxT("vsmp/vsmp any")},
        {"mirrel 2 transient", Caps(44, 84, 374), "Transient", {}, wxT("")},
        {"mirrel 2 samples", Caps(44, 90, 1), "Samp Lib", {0}, wxT("vsmp/vsmp any")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        const SPartition* p = product->GetPartitionByName(wxString(r.partition));
        std::vector<int32_t> kinds;
        // Reducing the checks to their kinds lets one vector comparison cover number and order
        // together. A partition without checks, such as the Transient one, gives an empty vector.
        for (const CCheck* check : p->checks)
            kinds.push_back(check->GetKind());
        EXPECT_EQ(kinds, r.kinds);
        EXPECT_EQ(SpecsText(p->dependencySpecs), r.dependencySpecs);
    }

    // The version check of the Tolvar 2 tells the user to convert.
    const std::unique_ptr<CProductBase> tolvar2 = Make(Caps(33, 200, 1, 7));
    const SPartition* program = tolvar2->GetPartitionByName(wxT("Program"));
    // The threshold and the message have to agree: the text below speaks of programs older than
    // version 6. A change to one needs the same change to the other.
    EXPECT_EQ(program->ConvertBelowVersion, 6);
    // Index 1 is the version check, because the table above has established the kinds {0, 3} for
    // this partition. Another check inserted before it would make this line read the wrong
    // message.
    EXPECT_EQ(
        program->checks[1]->GetMessage(),
        wxString(wxT("Tip: You have programs older than version 6 in this instrument.\nTo enable the new features "
                     "such as Bundles, Substitute, Relink and Info, please convert.")));
    // With file-transfer version 6 there is no version check, and the threshold is 0 to match. The
    // product is a temporary that lives until the end of the full expression, so the value is read
    // before it is destroyed.
    EXPECT_EQ(Make(Caps(33, 200, 1, 6))->GetPartitionByName(wxT("Program"))->ConvertBelowVersion, 0);
    // The SRevo file checks name their own noun.
    EXPECT_EQ(
        Make(Caps(38, 250, 1))->GetPartitionByName(wxT("SRevo"))->checks[2]->GetMessage().Find(wxT("SRevo file")) !=
            wxNOT_FOUND,
        true);

    // The first Tolvar's piano banks are shown in their own order.
    const std::unique_ptr<CProductBase> tolvar = Make(Caps(3, 500, 1));
    const SPartition* piano = tolvar->GetPartitionByName(wxT("Piano"));
    std::vector<int32_t> mapped;
    // The two halves of the six banks trade places: shown bank 0 maps to 3, and shown bank 3 maps
    // back to 0. Applying the mapping twice gives the starting number again, so a swapped
    // direction would not show up here.
    for (int32_t shown = 0; shown < 6; ++shown)
        mapped.push_back(piano->MapBank(shown));
    EXPECT_EQ(mapped, (std::vector<int32_t>{3, 4, 5, 0, 1, 2}));
}

// Locations are zero-based numbers, and each model turns them into the text a user sees. Rows lie
// at the start of a page, at its end or just past it, since that is where a wrong page size or
// offset shows.
TEST(ModelPartitions, LocationFormats)
{
    const struct
    {
        SCaps caps;
        const char* partition;
        // With four places per page, 5 on Quennel 3 HP is page 5 / 4 = 1 and place 5 % 4 = 1,
        // shown one-based as "02:2". Dorrin 3 has five places and counts pages from zero, so 5
        // becomes "11", while Dorrin 4 shows "21" for the same location. Quennel 5 samples count
        // up to "99" and go on with a letter: 99 gives "A0" and 109 gives "B0".
        int location;
        // Tolvar 3 needs both a new enough OS and build for the paged form. Location 12 is "33" at
        // OS 250 with build 2000, but the plain number "13" at OS 136 or with build 1072.
        const char* text;
    } rows[] = {
        {Caps(7, 300, 1), "Program", 0, "1A"},      {Caps(7, 300, 1), "Program", 3, "2B"},
        {Caps(7, 300, 1), "Program", 5, "3B"},      {Caps(11, 300, 1), "Program", 0, "01:1"},
        {Caps(11, 300, 1), "Program", 5, "02:2"},   {Caps(35, 110, 1, 10, 2), "Program", 7, "02:4"},
        {Caps(39, 120, 1), "Samp Lib", 0, "1"},     {Caps(39, 120, 1), "Samp Lib", 98, "99"},
        {Caps(39, 120, 1), "Samp Lib", 99, "A0"},   {Caps(39, 120, 1), "Samp Lib", 108, "A9"},
        {Caps(39, 120, 1), "Samp Lib", 109, "B0"},  {Caps(41, 250, 1), "Program", 0, "11"},
        {Caps(41, 250, 1), "Program", 5, "22"},     {Caps(33, 228, 1), "Piano", 0, "1"},
        {Caps(33, 228, 1), "Piano", 8, "9"},        {Caps(33, 228, 1), "Piano", 9, "A"},
        {Caps(33, 229, 1), "Piano", 10, "B"},       {Caps(33, 200, 1), "Program", 0, "01:1"},
        {Caps(33, 200, 1), "Program", 7, "02:3"},   {Caps(38, 250, 2000), "Program", 12, "33"},
        {Caps(38, 136, 2000), "Program", 12, "13"}, {Caps(38, 250, 1072), "Program", 12, "13"},
        {Caps(38, 137, 1073), "Program", 0, "11"},  {Caps(46, 95, 1), "Program", 0, "11"},
        {Caps(46, 95, 1), "Program", 12, "25"},     {Caps(34, 110, 1), "Program", 7, "02:3"},
        {Caps(40, 110, 1), "Program", 0, "01"},     {Caps(40, 110, 1), "Program", 4, "05"},
        {Caps(40, 110, 1), "Program", 5, "11"},     {Caps(42, 250, 1), "Program", 4, "15"},
        {Caps(42, 250, 1), "Program", 5, "21"},     {Caps(45, 100, 1), "Program", 9, "25"},
        {Caps(44, 90, 1), "Program", 7, "2:3"},     {Caps(3, 500, 1), "Program", 4, "5"},
    };
    for (const auto& r : rows) {
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        ASSERT_NE(product, nullptr);
        // The label is built from model, partition and location, as these rows carry no name of
        // their own. Several rows share model and partition, so the location is needed to tell
        // them apart.
        EXPECT_EQ(product->GetPartitionByName(wxString(r.partition))->FormatLocation(r.location), wxString(r.text))
            << r.caps.modelId << " " << r.partition << " " << r.location;
    }
}

// A category id has no fixed name across models or even partitions: 24 is "EPiano2" in the Tolvar
// 2 synth list, "Digital" among the Tolvar 4 piano presets and "Electric Piano" on Dorrin 5. Names
// therefore have to be looked up through the partition.
TEST(ModelPartitions, Categories)
{
    const struct
    {
        const char* label;
        SCaps caps;
        const char* partition;
        size_t count;
        const char* first; // after the partition's own ordering
        // A sample of ids, not the full list; the count guards the rest. Tolvar 3 synth categories
        // use packed ids made of two numbers, so they are built with MakePackedId where other rows
        // give a plain id.
        std::vector<std::pair<int, const char*>> names;
    } rows[] = {
        {"mirrel program", Caps(5, 210, 1), "Program", 18, "Acoustic", {{3, "Drum/Perc"}, {16, "User 3"}}},
        {"quennel 3 program",
         Caps(7, 300, 1),
         "Program",
         10,
         "B3",
         {{23, "EPiano1"}, {24, "EPiano2"}, {25, "Clav/Hps"}, {9, "Undefined"}}},
        {"quennel 6 program", Caps(41, 250, 1), "Program", 21, "Acoustic", {{23, "EPiano1"}, {27, "Clavinet"}}},
        {"tolvar 2 synth", Caps(33, 200, 1, 7), "Synth", 21, "Acoustic", {{24, "EPiano2"}}},
        {"tolvar 3 synth keeps list order",
         Caps(38, 250, 1),
         "Synth",
         26,
         "Strings Ensemble",
         {{MakePackedId(10, 7), "Synth Lead"}, {MakePackedId(0, 0), "Undefined"}}},
        {"tolvar 4 program",
         Caps(46, 95, 1),
         "Program",
         24,
         "Bass",
         {{47, "Wind/Brass Solo"}, {52, "Synth Brass"}, {17, "<None>"}, {23, "Piano Electric"}}},
        {"tolvar 4 synth preset", Caps(46, 95, 1), "Synth Preset", 24, "Bass", {{49, "Synth Strings"}}},
        {"tolvar 4 organ preset", Caps(46, 95, 1), "Organ Preset", 5, "B3", {{26, "Pipe"}}},
        {"tolvar 4 piano preset", Caps(46, 95, 1), "Piano Preset", 6, "Clavinet", {{24, "Digital"}, {23, "EPiano"}}},
        {"z2 program", Caps(9, 120, 1), "Program", 5, "B3", {{26, "Pipe"}}},
        {"dorrin 3 program", Caps(40, 110, 1), "Program", 7, "Clav/Hps", {{23, "EPiano1"}}},
        {"dorrin 5 program",
         Caps(45, 100, 1),
         "Program",
         22,
         "Accordion/Harm",
         {{24, "Electric Piano"}, {23, "Digital Piano"}, {5, "Effects"}, {13, "Choir"}, {3, "Percussion Tuned"}}},
        {"harvin a1 program", Caps(37, 110, 1), "Program", 16, "Bass", {{32, "Split"}}},
        {"mirrel 2 program", Caps(44, 90, 1), "Program", 19, "Accordion/Harm", {{35, "Sequence"}, {37, "Wind"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        const SPartition* p = product->GetPartitionByName(wxString(r.partition));
        // The assertion also protects the next line: every expected count is above zero, so
        // front() is not reached on an empty list.
        ASSERT_EQ(p->GetCategories().size(), r.count);
        EXPECT_EQ(p->GetCategories().front().name, wxString(r.first));
        for (const auto& name : r.names)
            EXPECT_EQ(p->FormatCategory(name.first), wxString(name.second)) << name.first;
    }
    // "None" closes every sorted list; the Z2 lists categories it never edits.
    const std::unique_ptr<CProductBase> z2 = Make(Caps(9, 120, 1));
    // 17 is the id that the Tolvar 4 program row above formats as "<None>". It is part of the
    // list, so it is included in the count of 5 expected for the Z2.
    EXPECT_EQ(z2->GetPartitionByName(wxT("Program"))->GetCategories().back().id, 17);
    // A filled list does not imply that HasCategories is true. The Z2 program partition carries
    // both the category flag and the no-categories flag, so code that offers editing has to ask
    // this method and not look at the list size.
    EXPECT_FALSE(z2->GetPartitionByName(wxT("Program"))->HasCategories());
}

// Writes bundle type, bundle extension and then each section as name[label], in slot order. A
// section without a label keeps its empty brackets, as in "1 vt2synthpb: Samp Lib[]", so a lost
// label stays visible. A partition with type 0 and no extension or sections gives "0 :".
wxString LayoutText(const SPartition& p)
{
    const SDependencyLayout& layout = p.GetDependencyLayout();
    wxString out = wxString::Format(wxT("%d %s:"), p.GetBundleType(), p.GetBundleExtension());
    // The loop is bounded by sectionCount, so with no sections the text simply ends at the colon,
    // as in "1 vhapbundle:".
    for (int i = 0; i < layout.sectionCount; ++i)
        out += wxT(" ") + layout.GetSectionName(i) + wxT("[") + layout.GetSectionLabel(i) + wxT("]");
    return out;
}

// A slot is identified by its position and label, since the same partition name may fill several
// slots. The Tolvar 2 program has Piano and Samp Lib once under A and again under B, and the
// Quennel 5 set list refers to four programs. Reordering slots changes the text and fails the row.
TEST(ModelPartitions, BundlesAndDependencySlots)
{
    const struct
    {
        const char* label;
        SCaps caps;
        const char* partition;
        // One slot may also stand for two partitions: Quennel 4 has a single "Piano/Samp Lib"
        // section where Quennel 5 has two separate ones.
        const char* layout;
    } rows[] = {
        {"quennel 4 program", Caps(35, 110, 1, 10, 1), "Program", "1 vq4pb: Piano/Samp Lib[]"},
        {"quennel 5 program", Caps(39, 120, 1), "Program", "1 vq5pbundle: Piano[] Samp Lib[]"},
        {"quennel 5 set list", Caps(39, 120, 1), "Set List",
         "1 vq5tbundle: Program[A] Program[B] Program[C] Program[D]"},
        {"quennel 6 program", Caps(41, 250, 1), "Program", "1 vq6pbundle: Piano[] Samp Lib[]"},
        {"tolvar 2 ft 7 program", Caps(33, 200, 1, 7), "Program", "1 vt2pb: Piano[A] Samp Lib[A] Piano[B] Samp Lib[B]"},
        {"tolvar 2 ft 7 synth", Caps(33, 200, 1, 7), "Synth", "1 vt2synthpb: Samp Lib[]"},
        {"tolvar 2 ft 6 program", Caps(33, 200, 1, 6), "Program", "0 :"},
        {"tolvar 3 program", Caps(38, 250, 1), "Program", "1 vt3fb: Piano[A] Samp Lib[A] Piano[B] Samp Lib[B]"},
        {"tolvar 3 song", Caps(38, 250, 1), "Song",
         "1 vt3sbundle: Program[1] Program[2] Program[3] Program[4] Program[5]"},
        {"tolvar 3 synth", Caps(38, 250, 1), "Synth", "1 vt3synthpb: Samp Lib[]"},
        {"tolvar 4 program", Caps(46, 95, 1), "Program",
         "1 vt4pbundle: Piano[Piano A] Samp Lib[Synth A] Piano[Piano B] Samp Lib[Synth B] Samp Lib[Synth C]"},
        {"tolvar 4 synth preset", Caps(46, 95, 1), "Synth Preset", "1 vt4ybundle: Samp Lib[A] Samp Lib[B] Samp Lib[C]"},
        {"tolvar 4 piano preset", Caps(46, 95, 1), "Piano Preset", "1 vt4nbundle: Piano[A] Piano[B]"},
        {"tolvar 4 organ preset", Caps(46, 95, 1), "Organ Preset", "0 :"},
        {"dorrin 2 program", Caps(34, 110, 1), "Program", "1 vd2pb: Piano[] Samp Lib[]"},
        {"dorrin 3 program", Caps(40, 110, 1), "Program", "1 vd3pbundle: Piano[] Samp Lib[]"},
        {"dorrin 4 program", Caps(42, 250, 1), "Program", "1 vd4pbundle: Piano[] Samp Lib[]"},
        {"dorrin 5 program", Caps(45, 100, 1), "Program", "1 vd5pbundle: Piano[A] Samp Lib[A] Piano[B] Samp Lib[B]"},
        {"harvin a1 performance", Caps(37, 110, 1), "Performance", "1 vhapbundle:"},
        {"harvin a1 program", Caps(37, 110, 1), "Program", "1 vhasbundle:"},
        {"mirrel 2 program", Caps(44, 90, 1), "Program",
         "1 vm2pbundle: Samp Lib[A] Samp Lib[B] Samp Lib[C] Samp Lib[D]"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        EXPECT_EQ(LayoutText(*product->GetPartitionByName(wxString(r.partition))), wxString(r.layout));
    }
    // Bundle names reach the file-type texts.
    const std::unique_ptr<CProductBase> tolvar4 = Make(Caps(46, 95, 1));
    // The bundle name is the partition's name followed by "Bundle". The next check goes the other
    // way: it starts from the extension "vt4nbundle", which the table ties to Piano Preset, and
    // expects the product name in front of that partition's bundle name.
    EXPECT_EQ(tolvar4->GetPartitionByName(wxT("Synth Preset"))->GetBundleName(), wxString(wxT("Synth Preset Bundle")));
    EXPECT_EQ(tolvar4->GetFileTypeText(wxT("vt4nbundle")), wxString(wxT("Vesk Tolvar 4 Piano Preset Bundle")));
}

} // namespace
