/*
 * Runs CheckBackupArchive of several products on small backup folders and checks what it does to
 * them. Each folder is built on disk through CArchive, converted in place, and then read back as a
 * file list, raw bytes or container headers. The first argument is 0 for a backup and 1 for a
 * bundle, the last the content version of the archive. The result is 0 when the archive can be
 * used, 1 when it does not fit the instrument and 2 when converting it failed. Results 1 and 2
 * leave an explanation in GetLastMessage.
 */
#include <gtest/gtest.h>

#include <set>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filemanager/util/util_fixture.h"
#include "framework/product/mirrel2.h"
#include "framework/product/tolvar3.h"
#include "models_fixture.h"

using namespace ModelsTest;
using namespace UtilTest;

namespace {

const wxString kSuccess = wxT("Success");

// A backup folder the tests fill: paths relative to its root.
class CArchive
{
public:
    // EXPECT, not ASSERT: a fatal assertion returns from the function and cannot be used in a
    // constructor.
    CArchive() { EXPECT_TRUE(m_dir.Ok()); }
    const wxString& Path() const { return m_dir.Path(); }
    wxString At(const wxString& relative) const { return m_dir.File(relative); }

    void Folder(const wxString& relative) const
    {
        // wxPATH_MKDIR_FULL creates missing parents and accepts a folder that already exists, so
        // several files can go into one folder. A failed ASSERT leaves only this helper; the test
        // itself goes on.
        ASSERT_TRUE(wxFileName::Mkdir(At(relative), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    }
    void Bytes(const wxString& relative, const std::vector<uint8_t>& bytes) const
    {
        Folder(wxFileName(relative).GetPath());
        ASSERT_TRUE(WriteBytes(At(relative), bytes));
    }
    // A program container at a bank and location.
    void Program(const wxString& relative, int bank, int location) const
    {
        Folder(wxFileName(relative).GetPath());
        ASSERT_TRUE(WriteContainer(At(relative), "vt3f", bank, location, {1, 2, 3, static_cast<uint8_t>(location)}));
    }
    // A piano container whose sound record names the piano's kind.
    void Piano(const wxString& relative, int kind, int bank, int location) const
    {
        Folder(wxFileName(relative).GetPath());
        ASSERT_TRUE(WriteContainer(At(relative), "vpno", bank, location, SoundFile(static_cast<uint8_t>(kind), 1)));
    }
    bool Has(const wxString& relative) const { return wxFileExists(At(relative)); }
    bool HasFolder(const wxString& relative) const { return wxDirExists(At(relative)); }

    // Every file below the root, relative paths sorted.
    std::set<wxString> Files() const
    {
        wxArrayString all;
        // Hidden files are included so that leftovers show up too. Folders are walked but not
        // listed, so an empty folder goes unnoticed here and needs HasFolder.
        wxDir::GetAllFiles(Path(), &all, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
        std::set<wxString> out;
        for (const wxString& f : all)
            out.insert(f.Mid(Path().length() + 1));
        return out;
    }

    // Bank and location from a container header.
    std::pair<int, int> Header(const wxString& relative) const
    {
        const std::vector<uint8_t> b = ReadBytes(At(relative));
        // Too short for a header. The pair matches none of the expected ones, since a bank is read
        // as unsigned and cannot be -100.
        if (b.size() < 44)
            return {-100, -100};
        EXPECT_EQ(GetLE(b, 4, 4), 1u) << relative; // rewritten files are version 1
        // Both are two little-endian bytes, the bank at offset 12 and the location at 14. The
        // location is signed, so FF FF reads as -1, while the same bytes as a bank give 65535.
        return {static_cast<int>(GetLE(b, 12, 2)), static_cast<int16_t>(GetLE(b, 14, 2))};
    }

private:
    CTempDir m_dir;
};

TEST(ModelBackups, MirrelMigratesOldFolderNames)
{
    const std::unique_ptr<CProductBase> mirrel = Make(Caps(5, 210, 1));
    {
        CArchive a;
        // Samples becomes Samp Lib and Programs becomes Program, and a vmi file gets the extension
        // vsmp: Samples/x.vmi ends up as Samp Lib/x.vsmp.
        a.Bytes(wxT("Samples/x.vmi"), {1});
        a.Bytes(wxT("Samples/y.vsmp"), {2});
        a.Bytes(wxT("Samples/z.vmi"), {3});
        a.Bytes(wxT("Samples/z.vsmp"), {4});
        a.Bytes(wxT("Programs/p.vmp"), {5});
        EXPECT_EQ(mirrel->CheckBackupArchive(0, a.Path(), 7), 0);
        // z.vmi keeps its name: z.vsmp is already taken.
        EXPECT_EQ(a.Files(),
                  (std::set<wxString>{"Program/p.vmp", "Samp Lib/x.vsmp", "Samp Lib/y.vsmp", "Samp Lib/z.vmi",
                                      "Samp Lib/z.vsmp"}));
        EXPECT_EQ(ReadBytes(a.At(wxT("Samp Lib/z.vsmp"))), std::vector<uint8_t>{4});
    }
    {
        // Already current, or a bundle: nothing to do.
        CArchive a;
        a.Bytes(wxT("Program/p.vmp"), {5});
        EXPECT_EQ(mirrel->CheckBackupArchive(0, a.Path(), 0), 0);
        // The old folder is added only now. A backup check would rename it, as in the block above;
        // the bundle check must leave it.
        a.Bytes(wxT("Samples/x.vmi"), {1});
        EXPECT_EQ(mirrel->CheckBackupArchive(1, a.Path(), 0), 0);
        EXPECT_TRUE(a.Has(wxT("Samples/x.vmi")));
    }
    {
        // Both the old and the new sample folder hold files: nothing is replaced.
        CArchive a;
        a.Bytes(wxT("Samples/old.vsmp"), {1});
        a.Bytes(wxT("Samp Lib/new.vsmp"), {2});
        EXPECT_EQ(mirrel->CheckBackupArchive(0, a.Path(), 0), 2);
        EXPECT_EQ(a.Files(), (std::set<wxString>{"Samples/old.vsmp", "Samp Lib/new.vsmp"}));
        EXPECT_NE(mirrel->GetLastMessage(), kSuccess);
        EXPECT_NE(mirrel->GetLastMessage().Find(wxT("Samples")), wxNOT_FOUND);
    }
}

TEST(ModelBackups, QuennelFiveRenamesSetListBanks)
{
    const std::unique_ptr<CProductBase> quennel5 = Make(Caps(39, 120, 1));
    {
        CArchive a;
        // Only the bank folders below Set List are renamed, Bank 2 to Set List 2. Program/Bank 1
        // has the same form of name and must stay.
        a.Bytes(wxT("Set List/Bank 2/s.vq5t"), {1});
        a.Bytes(wxT("Program/Bank 1/p.vq5p"), {2});
        EXPECT_EQ(quennel5->CheckBackupArchive(0, a.Path(), 0), 0);
        EXPECT_EQ(a.Files(), (std::set<wxString>{"Set List/Set List 2/s.vq5t", "Program/Bank 1/p.vq5p"}));
    }
    {
        CArchive a;
        a.Bytes(wxT("Set List/Bank 3/a.vq5t"), {1});
        a.Bytes(wxT("Set List/Set List 3/b.vq5t"), {2});
        // Bank 3 clashes with the Set List 3 already there, so both keep their files and the
        // result is 2. Bank 4 has no such clash and is renamed all the same, so a failed check can
        // leave the archive partly converted.
        a.Bytes(wxT("Set List/Bank 4/c.vq5t"), {3});
        EXPECT_EQ(quennel5->CheckBackupArchive(0, a.Path(), 0), 2);
        EXPECT_EQ(
            a.Files(),
            (std::set<wxString>{"Set List/Bank 3/a.vq5t", "Set List/Set List 3/b.vq5t", "Set List/Set List 4/c.vq5t"}));
        EXPECT_NE(quennel5->GetLastMessage().Find(wxT("Set List/Bank 3")), wxNOT_FOUND);
    }
}

TEST(ModelBackups, TolvarTwoMovesWurlitzersToFreeEPianoOneLocations)
{
    const std::unique_ptr<CProductBase> tolvar2 = Make(Caps(33, 200, 1, 7));
    // At content version 1 a Wurlitzer belongs in bank 2, so a version 0 archive has to be
    // converted. Only the header moves; the file stays in the EPiano2 folder.
    tolvar2->SetContentVersion(1);
    {
        CArchive a;
        for (int location : {0, 1, 3})
            a.Piano(wxString::Format(wxT("Piano/EPiano1/e%d.vpno"), location), 2, 2, location);
        // Locations 0, 1 and 3 of bank 2 are taken, so a.vpno gets the first gap, 2, and c.vpno
        // the next, 4. b.vpno is another kind and stays as it is.
        a.Piano(wxT("Piano/EPiano2/a.vpno"), 3, 3, 0);
        a.Piano(wxT("Piano/EPiano2/b.vpno"), 4, 3, 1);
        a.Piano(wxT("Piano/EPiano2/c.vpno"), 3, 3, 2);
        const std::vector<uint8_t> other = ReadBytes(a.At(wxT("Piano/EPiano2/b.vpno")));
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 0), 0);
        EXPECT_EQ(a.Header(wxT("Piano/EPiano2/a.vpno")), std::make_pair(2, 2));
        EXPECT_EQ(a.Header(wxT("Piano/EPiano2/c.vpno")), std::make_pair(2, 4));
        EXPECT_EQ(ReadBytes(a.At(wxT("Piano/EPiano2/b.vpno"))), other);
    }
    {
        // Locations 0 to 12 taken: two Wurlitzers fit, the third does not.
        CArchive a;
        for (int location = 0; location <= 12; ++location)
            a.Piano(wxString::Format(wxT("Piano/EPiano1/e%02d.vpno"), location), 2, 2, location);
        // The last usable location is 14, so w1 and w2 get 13 and 14 and w3 finds nothing. All
        // four carry the same header, so the checks below rely on the files being handled in name
        // order.
        for (const char* name : {"w1", "w2", "w3", "w4"})
            a.Piano(wxString::Format(wxT("Piano/EPiano2/%s.vpno"), name), 3, 3, 0);
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 0), 2);
        EXPECT_EQ(tolvar2->GetLastMessage(),
                  wxString(wxT("An error ocurred while converting backup archive: Unable to "
                               "reassign Wurlitzer location, unable to get free location.")));
        // The two files already rewritten keep their new place: this conversion does not roll
        // back, unlike the bank conversion of the Tolvar 3.
        EXPECT_EQ(a.Header(wxT("Piano/EPiano2/w1.vpno")), std::make_pair(2, 13));
        EXPECT_EQ(a.Header(wxT("Piano/EPiano2/w2.vpno")), std::make_pair(2, 14));
        EXPECT_EQ(ReadBytes(a.At(wxT("Piano/EPiano2/w3.vpno")))[12], 3); // untouched
    }
    {
        CArchive a;
        a.Bytes(wxT("Piano/EPiano2/notes.txt"), {'h', 'i'});
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 0), 2);
        EXPECT_EQ(tolvar2->GetLastMessage(),
                  wxString(wxT("An error ocurred while converting backup archive: Unable to get main type for file.")));
    }
    {
        CArchive a; // no pianos at all
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 0), 0);
        // With the instrument at version 1, an older or equal archive passes and version 2 is
        // refused as too new. The bundle passes although it says version 5.
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 1), 0);
        EXPECT_EQ(tolvar2->CheckBackupArchive(1, a.Path(), 5), 0);
        EXPECT_EQ(tolvar2->CheckBackupArchive(0, a.Path(), 2), 1);
        EXPECT_TRUE(tolvar2->GetLastMessage().StartsWith(
            wxT("The backup archive you have selected was created with a more recent Vesk Tolvar 2 OS version than you "
                "have "
                "installed.\n\nTo use this backup archive, please update your Vesk Tolvar 2 OS.\n\n")));
    }
}

TEST(ModelBackups, TolvarThreeRegroupsProgramBanks)
{
    const std::unique_ptr<CProductBase> product = Make(Caps(38, 250, 1));
    CTolvar3& tolvar3 = dynamic_cast<CTolvar3&>(*product);
    {
        // Version 4 (banks of 50) to 5 (banks of 25).
        tolvar3.SetContentVersion(5);
        CArchive a;
        // Bank and location form one running number that is divided again. Bank 7, location 49 is
        // 7 * 50 + 49 = 399, and 399 / 25 gives bank 15, location 24, folder Bank P. Bank 1,
        // location 10 is 60, which gives bank 2, location 10, folder Bank C.
        a.Program(wxT("Program/Bank A/p1.vt3f"), 0, 10);
        a.Program(wxT("Program/Bank B/p2.vt3f"), 1, 10);
        a.Program(wxT("Program/Bank H/p3.vt3f"), 7, 49);
        a.Bytes(wxT("Song/s.vt3s"), {9});
        EXPECT_EQ(tolvar3.CheckBackupArchive(0, a.Path(), 4), 0);
        EXPECT_EQ(a.Files(),
                  (std::set<wxString>{"Program/Bank A/p1.vt3f", "Program/Bank C/p2.vt3f", "Program/Bank P/p3.vt3f",
                                      "Song/s.vt3s"}));
        EXPECT_EQ(a.Header(wxT("Program/Bank A/p1.vt3f")), std::make_pair(0, 10));
        EXPECT_EQ(a.Header(wxT("Program/Bank C/p2.vt3f")), std::make_pair(2, 10));
        EXPECT_EQ(a.Header(wxT("Program/Bank P/p3.vt3f")), std::make_pair(15, 24));
        // The conversion uses this folder name on the way and must not leave it behind. Files
        // would not show it if it were empty.
        EXPECT_FALSE(a.HasFolder(wxT("Program_X")));
    }
    {
        // And back: version 5 to 4.
        tolvar3.SetContentVersion(4);
        CArchive a;
        // The same sum the other way: 2 * 25 + 10 = 60 gives bank 1, location 10 in banks of 50.
        a.Program(wxT("Program/Bank C/p.vt3f"), 2, 10);
        a.Program(wxT("Program/Bank P/q.vt3f"), 15, 24);
        EXPECT_EQ(tolvar3.CheckBackupArchive(0, a.Path(), 5), 0);
        EXPECT_EQ(a.Files(), (std::set<wxString>{"Program/Bank B/p.vt3f", "Program/Bank H/q.vt3f"}));
        EXPECT_EQ(a.Header(wxT("Program/Bank B/p.vt3f")), std::make_pair(1, 10));
        EXPECT_EQ(a.Header(wxT("Program/Bank H/q.vt3f")), std::make_pair(7, 49));
    }
    {
        tolvar3.SetContentVersion(5);
        CArchive a; // nothing to regroup
        a.Bytes(wxT("Song/s.vt3s"), {9});
        EXPECT_EQ(tolvar3.CheckBackupArchive(0, a.Path(), 4), 0);
    }
}

TEST(ModelBackups, TolvarThreeRefusesProgramsOutsideTheBankLayout)
{
    const std::unique_ptr<CProductBase> product = Make(Caps(38, 250, 1));
    // Backup_ConvertProgramBanks is called through CTolvar3 with the target version given, so
    // these cases set no content version on the product. The cast to a reference throws if Make
    // returns another class.
    CTolvar3& tolvar3 = dynamic_cast<CTolvar3&>(*product);
    const struct
    {
        const char* label;
        // The target also fixes the layout read from: 5 expects eight banks of 50, 4 expects banks
        // of 25. Location 25 is therefore valid for target 5 but refused for target 4.
        int target;
        int bank, location;
        const char* message;
    } rows[] = {
        {"bank beyond the old layout", 5, 8, 0, "Failed to translate file meta data for "},
        {"location beyond a bank of 50", 5, 0, 50, "Failed to translate file meta data for "},
        {"location beyond a bank of 25", 4, 0, 25, "Failed to translate file meta data for "},
        {"no bank recorded", 5, 0xFFFF, 0, "Failed to translate file meta data for "},
        {"no location recorded", 4, 1, -1, "Failed to translate file meta data for "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        CArchive a;
        a.Program(wxT("Program/Bank A/good.vt3f"), 0, 1);
        // The refusal comes from the header values, as all rows use the same folder and file name.
        // The valid program beside it shows that one bad file keeps the whole archive unconverted.
        a.Program(wxT("Program/Bank Z/z.vt3f"), r.bank, r.location);
        const std::set<wxString> before = a.Files();
        const std::vector<uint8_t> good = ReadBytes(a.At(wxT("Program/Bank A/good.vt3f")));
        EXPECT_EQ(tolvar3.Backup_ConvertProgramBanks(a.Path(), r.target), 2);
        EXPECT_TRUE(tolvar3.GetLastMessage().StartsWith(wxT("Backup_ConvertProgramBanks: ") + wxString(r.message)))
            << tolvar3.GetLastMessage();
        // The archive is as it was: nothing converted, nothing lost.
        EXPECT_EQ(a.Files(), before);
        EXPECT_EQ(ReadBytes(a.At(wxT("Program/Bank A/good.vt3f"))), good);
    }
    {
        // Two programs of the same name land in one bank folder: the copy fails.
        CArchive a;
        // Read as banks of 25 these are 3 and 1 * 25 + 3 = 28, both in bank 0 of the new layout.
        // Their locations differ, but both would become Bank A/x.vt3f.
        a.Program(wxT("Program/Bank A/x.vt3f"), 0, 3);
        a.Program(wxT("Program/Bank B/x.vt3f"), 1, 3);
        const std::set<wxString> before = a.Files();
        EXPECT_EQ(tolvar3.Backup_ConvertProgramBanks(a.Path(), 4), 2);
        EXPECT_TRUE(tolvar3.GetLastMessage().StartsWith(wxT("Backup_ConvertProgramBanks: Unable to copy file ")));
        EXPECT_EQ(a.Files(), before);
    }
    {
        // A file that cannot be read.
        CArchive a;
        std::vector<uint8_t> broken = {'M', 'B', 'I', 'N', 9, 0, 0, 0}; // unknown header version
        broken.resize(60, 0);
        a.Bytes(wxT("Program/Bank A/broken.vt3f"), broken);
        EXPECT_EQ(tolvar3.Backup_ConvertProgramBanks(a.Path(), 5), 2);
        EXPECT_TRUE(
            tolvar3.GetLastMessage().StartsWith(wxT("Backup_ConvertProgramBanks: Failed to get file meta data")));
        EXPECT_TRUE(a.Has(wxT("Program/Bank A/broken.vt3f")));
    }
    {
        // A leftover "Program_X" is not replaced.
        CArchive a;
        a.Program(wxT("Program/Bank A/p.vt3f"), 0, 1);
        // The conversion needs this name for itself, so an existing folder makes its rename fail
        // and the programs stay where they were.
        a.Bytes(wxT("Program_X/keep.vt3f"), {1});
        EXPECT_EQ(tolvar3.Backup_ConvertProgramBanks(a.Path(), 5), 2);
        EXPECT_TRUE(
            tolvar3.GetLastMessage().StartsWith(wxT("Backup_ConvertProgramBanks: Failed to rename directory: ")));
        EXPECT_EQ(a.Files(), (std::set<wxString>{"Program/Bank A/p.vt3f", "Program_X/keep.vt3f"}));
    }
}

TEST(ModelBackups, TolvarThreeContentVersions)
{
    const std::unique_ptr<CProductBase> tolvar3 = Make(Caps(38, 250, 1));
    const struct
    {
        const char* label;
        // An archive version of -1 means none is recorded and counts as 3, as the messages show.
        // Bundles of versions 4 and 5 can be exchanged, while a version 3 bundle fits only version
        // 3.
        int instrument, kind, archive, result;
        const char* message; // start of the last message, null: unchanged
    } rows[] = {
        {"bundle without version on v3", 3, 1, -1, 0, nullptr},
        {"bundle v4 on v5", 5, 1, 4, 0, nullptr},
        {"bundle v5 on v4", 4, 1, 5, 0, nullptr},
        {"bundle v3 on v5", 5, 1, 3, 1,
         "The bundle you have selected does not match the content version of the connected instrument (bundle is v3, "
         "instrument is v5).\n\nMake sure"},
        {"bundle without version on v4", 4, 1, -1, 1,
         "The bundle you have selected does not match the content version "
         "of the connected instrument (bundle is v3, instrument is v4)."},
        {"backup of the same version", 4, 0, 4, 0, nullptr},
        {"backup v3 on v5", 5, 0, 3, 1,
         "The backup archive you have selected does not match the content version of the "
         "connected instrument (archive is v3, instrument is v5).\n\nMake sure"},
        {"backup v6 on v5", 5, 0, 6, 1, "The backup archive you have selected does not match the content version"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        CArchive a;
        tolvar3->SetContentVersion(r.instrument);
        // One product serves all rows, so its message may still be that of an earlier row. Taking
        // it first lets a row without a message prove that a successful check leaves it alone.
        const wxString before = tolvar3->GetLastMessage();
        EXPECT_EQ(tolvar3->CheckBackupArchive(r.kind, a.Path(), r.archive), r.result);
        if (r.message)
            EXPECT_TRUE(tolvar3->GetLastMessage().StartsWith(wxString(r.message))) << tolvar3->GetLastMessage();
        else
            EXPECT_EQ(tolvar3->GetLastMessage(), before);
    }

    // Version 3 on 4: names in the program, synth and song folders become unique.
    tolvar3->SetContentVersion(4);
    CArchive a;
    a.Program(wxT("Program/Lead.vt3f"), 0, 0);
    // Lead#1 becomes Lead 2, not Lead 1, and Live#2 becomes Live 2 although no plain Live exists.
    a.Program(wxT("Program/Lead#1.vt3f"), 0, 1);
    a.Bytes(wxT("Song/Live#2.vt3s"), {1});
    EXPECT_EQ(tolvar3->CheckBackupArchive(0, a.Path(), 3), 0);
    EXPECT_EQ(a.Files(), (std::set<wxString>{"Program/Lead.vt3f", "Program/Lead 2.vt3f", "Song/Live 2.vt3s"}));

    a.Bytes(wxT("Synth/Pad 999.vt3y"), {1});
    // Pad 999#1 gets no new name next to Pad 999, so the call fails and names the folder. The
    // files renamed by the first call are still in the archive.
    a.Bytes(wxT("Synth/Pad 999#1.vt3y"), {2});
    EXPECT_EQ(tolvar3->CheckBackupArchive(0, a.Path(), 3), 2);
    EXPECT_NE(tolvar3->GetLastMessage().Find(wxT("\"Synth\"")), wxNOT_FOUND);
}

TEST(ModelBackups, SampleBankLayoutChecks)
{
    const struct
    {
        const char* label;
        // For the Mirrel 2 the OS version and build choose the layout: 84 build 374 is mode 0,
        // build 375 is mode 1 and OS 85 is mode 2.
        SCaps caps;
        // The folder name gives the layout away. For the Mirrel 2, Samples stands for layout 0,
        // Brass_Wind Ens for 1 and Brass Ensemble for 2; a folder such as Strings tells nothing,
        // so the check passes.
        const char* folder; // below "Samp Lib"; null: none
        int result;
    } rows[] = {
        {"dorrin 5 old layout", Caps(45, 100, 1), "Samples", 1},
        {"dorrin 5 current layout", Caps(45, 100, 1), "Brass Ensemble", 0},
        {"dorrin 5 no samples", Caps(45, 100, 1), nullptr, 0},
        {"mirrel 2 mode 0, archive 0", Caps(44, 84, 374), "Samples", 0},
        {"mirrel 2 mode 0, archive 1", Caps(44, 84, 374), "Brass_Wind Ens", 1},
        {"mirrel 2 mode 1, archive 1", Caps(44, 84, 375), "Brass_Wind Ens", 0},
        {"mirrel 2 mode 1, archive 2", Caps(44, 84, 375), "Brass Ensemble", 1},
        {"mirrel 2 mode 2, archive 2", Caps(44, 85, 1), "Brass Ensemble", 0},
        {"mirrel 2 mode 2, archive 0", Caps(44, 85, 1), "Samples", 1},
        {"mirrel 2 mode 0, no sample folders", Caps(44, 84, 374), nullptr, 0},
        {"mirrel 2 mode 1, samples only in another bank", Caps(44, 84, 375), "Strings", 0},
        {"mirrel 2 mode 2, no sample folders", Caps(44, 85, 1), nullptr, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::unique_ptr<CProductBase> product = Make(r.caps);
        CArchive a;
        a.Folder(wxT("Program"));
        if (r.folder)
            a.Bytes(wxT("Samp Lib/") + wxString(r.folder) + wxT("/s.vsmp"), {1});
        EXPECT_EQ(product->CheckBackupArchive(0, a.Path(), 0), r.result);
        // A bundle is not checked for its layout. This call comes before the message is read, so a
        // passing bundle check must not reset the message of the backup check either.
        EXPECT_EQ(product->CheckBackupArchive(1, a.Path(), 0), 0);
        if (r.result == 1) {
            EXPECT_EQ(product->GetLastMessage(),
                      wxT("The backup archive you have selected does not match the Samp Lib bank configuration of the "
                          "connected instrument.\n\n") +
                          wxString(r.caps.modelId == 45 ? wxT("May the force be with you.")
                                                        : wxT("A converter is coming...")));
        } else {
            EXPECT_EQ(product->GetLastMessage(), kSuccess);
        }
    }
}

} // namespace
