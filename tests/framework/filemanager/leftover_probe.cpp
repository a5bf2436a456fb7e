// A second program for the leftover tests, run with the test's private home:
//   upload FOLDER  makes a working folder with a file in it, starts uploading
//                  the largest file of a slow simulated instrument into
//                  FOLDER, prints "WORK <folder>" and "TEMP <file>" once the
//                  upload's temporary file exists, and goes on until killed;
//   hold           makes a working folder, prints "WORK <folder>" and waits
//                  until killed;
//   start          removes the leftovers of earlier runs, as the program's
//                  start does, and prints "REMOVED <count>".
#include <unistd.h>

#include <cstdio>
#include <string>

#include <wx/dir.h>
#include <wx/evtloop.h>
#include <wx/ffile.h>
#include <wx/init.h>

#include "fmharness.h"
#include "framework/filesystem/runjournal.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productfactory.h"
#include "support/product.h"

namespace {

void Say(const std::string& what, const wxString& path)
{
    std::printf("%s %s\n", what.c_str(), path.utf8_str().data());
    std::fflush(stdout);
}

// An upload's temporary file in the folder other than those in `before`.
wxString FindTemp(const wxString& folder, const wxArrayString& before = wxArrayString())
{
    wxDir dir(folder);
    wxString name;
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, ".entry_*.temp", wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        if (before.Index(folder + "/" + name) == wxNOT_FOUND)
            return folder + "/" + name;
    return wxString();
}

int Upload(const wxString& folder)
{
    if (OrvanneTest::UseProduct(OrvanneTest::Caps(43, OrvanneTest::LowestOS(43), Kolm::Product::kNotReported, 0)) != 0)
        return 2;

    // The working folder a backup extracts into, with something in it.
    Kolm::FileSystem::CTempFolder work;
    wxFFile(work.GetPath() + "/meta.xml", "wb").Write(wxString("<backup/>"));

    Sim::SInstrumentOptions sim;
    sim.fillMB = 2;
    sim.linkRateKiB = 64;
    FmTest::CFm fm(10, Kolm::FileManager::SFileManagerOptions(), sim);
    if (!fm.Connect())
        return 3;
    Kolm::FileManager::SFileId largest(-1, -1, -1);
    int32_t size = -1;
    for (int p = 0; p < fm.fm->GetPartitionCount(); ++p) {
        Kolm::FileManager::CPartition* rec = fm.fm->GetPartition(p);
        for (auto it = rec->FilesBegin(); it != rec->FilesEnd(); ++it)
            if (it->second->GetSize() > size) {
                size = it->second->GetSize();
                largest = it->first;
            }
    }
    wxArrayString before;
    for (wxString found = FindTemp(folder); !found.empty(); found = FindTemp(folder, before))
        before.Add(found);
    if (size < 0 || fm.fm->UploadAsync({largest}, 0, folder) != 0)
        return 4;
    wxString temp;
    if (!fm.Until([&] { return !(temp = FindTemp(folder, before)).empty(); }, 60000))
        return 5;
    Say("SCRATCH", fm.tempDir); // the harness's own folder, for the test to remove
    Say("WORK", work.GetPath());
    Say("TEMP", temp);
    fm.Until([] { return false; }, 600000);
    return 6;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    if (!init.IsOk() || argc < 2)
        return 1;
    const std::string command = argv[1];
    if (command == "upload" && argc == 3) {
        // The file manager's timers and posted events need an active loop.
        wxEventLoop loop;
        wxEventLoopBase::SetActive(&loop);
        return Upload(wxString::FromUTF8(argv[2]));
    }
    if (command == "hold") {
        Kolm::FileSystem::CTempFolder work;
        Say("WORK", work.GetPath());
        for (;;)
            pause();
    }
    if (command == "start") {
        std::printf("REMOVED %d\n", Kolm::FileSystem::CRunJournal::RemoveLeftovers());
        return 0;
    }
    return 1;
}
