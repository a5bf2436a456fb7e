#pragma once

// Hand-made partition records of programs, pianos and sample libraries on a
// product whose programs have lettered dependency slots, with one frame to
// show windows in.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/depentries.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/partitioniconcache.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "guienv.h"
#include "support/product.h"

namespace LinksTest {

using FileManagerTest::ByLocation;
using FileManagerTest::ByName;

namespace FM = Kolm::FileManager;
using Kolm::FileManager::View::CFileListSimple;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SDepSpec;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;

enum { Programs = 0, Pianos = 1, Samples = 2 };

// Programs with lettered slots (A, B: a piano and a sample each).
constexpr int kSlottedModel = 38;
constexpr int kSlottedOS = 250;
// Programs with one unlabelled piano and one unlabelled sample.
constexpr int kPlainModel = 43;
constexpr int kPlainOS = 150;

inline CFile File(const SFileId& id, const wxString& name, std::vector<SDepSpec> deps = {}, int size = 1000)
{
    CFile file(id);
    file.SetName(name);
    file.SetSize(size);
    file.SetCategory(0);
    file.SetDependencies(deps);
    file.SetDependencyState(0);
    return file;
}

// A command interface whose record of one partition loses its files after
// it has been handed out a given number of times, as when the file manager
// re-reads that partition in between.
class CFlakyStub : public FileManagerTest::CCommandStub
{
public:
    using CCommandStub::CCommandStub;

    FM::CPartition* GetPartition(int index) override
    {
        if (index == flakyPartition && handedOut++ >= handOutsBeforeLoss) {
            empty.SetInfo(CCommandStub::GetPartition(index)->GetInfo());
            return &empty;
        }
        return CCommandStub::GetPartition(index);
    }

    int flakyPartition = -1;
    int handOutsBeforeLoss = 0;
    int handedOut = 0;
    FM::CPartition empty;
};

class LinksFixture : public ::testing::Test
{
protected:
    // Concert uses (in list order) Grand A by name in slot A, Strings by
    // location in slot A (Strings itself needs a piano that is gone), no
    // piano in slot B, an entry of partition -1, and a lost sample.
    static const SFileId kConcert, kBallad, kLoner, kGrandA, kUpright, kSpinet, kStrings, kPad;

    explicit LinksFixture(int model = kSlottedModel, int os = kSlottedOS) : command(3)
    {
        OrvanneTest::FailOnToolkitAsserts();
        EXPECT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(model, os, 9999)), 0);
        Kolm::FileManager::View::PartitionIconCache::Clear();

        const char* names[] = {"Program", "Piano", "Samp Lib"};
        for (int i = 0; i < 3; ++i) {
            SPartInfo info;
            info.index = i;
            info.name = names[i];
            info.bankCount = 2;
            info.banks[0].SetLabel(wxString::Format("%s bank 1", names[i]));
            info.banks[1].SetLabel(wxString::Format("%s bank 2", names[i]));
            info.eraseUnitSize = 1024;
            info.perFileOverhead = 100;
            info.dependencyFlag = i != Pianos;
            FM::SetPartInfoFlag(info, FM::PartFlagDependencies, i != Pianos);
            Record(i).SetInfo(info);
        }
        Record(Pianos).AddFile(File(kGrandA, "Grand A"));
        Record(Pianos).AddFile(File(kUpright, "Upright"));
        Record(Pianos).AddFile(File(kSpinet, "Spinet"));
        Record(Samples).AddFile(File(kStrings, "Strings", {ByName(Pianos, 0, "Gone")}, 2000));
        Record(Samples).AddFile(File(kPad, "Pad", {ByName(Pianos, 0, "Grand A")}, 1));
        SDepSpec outside = ByName(-1, 0, "Grand A");
        Record(Programs).AddFile(File(kConcert, "Concert",
                                      {ByName(Pianos, 0, "Grand A"), ByLocation(Samples, 0, 3), ByName(Pianos, 3, ""),
                                       outside, ByName(Samples, 1, "Lost")}));
        Record(Programs).AddFile(File(kBallad, "Ballad", {ByName(Pianos, 0, "Upright"), ByName(Pianos, 0, "Grand A")}));
        Record(Programs).AddFile(File(kLoner, "Loner"));
        Kolm::Product::GetCurrentProduct()->OrderPartitions(command);

        frame = new wxFrame(nullptr, wxID_ANY, "links", wxDefaultPosition, wxSize(700, 700));
        frame->Show();
    }
    ~LinksFixture() override
    {
        frame->Destroy();
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    FM::CPartition& Record(int index) { return command.Records()[size_t(index)]; }
    CFile* Find(const SFileId& id)
    {
        CFile* file = nullptr;
        return Record(id.partition).GetFile(id, &file) == 0 ? file : nullptr;
    }
    const Kolm::Product::SPartition& Descriptor(int partition)
    {
        return *Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(unsigned(partition));
    }
    // Runs the toolkit's events until the window has been drawn again (which
    // reads the records its rows were made from) and what that queued is
    // handled.
    void Pump(wxWindow& window)
    {
        ASSERT_TRUE(OrvanneTest::GuiWaitPainted(window));
        OrvanneTest::GuiFlush();
    }

    CFlakyStub command;
    wxFrame* frame = nullptr;
};

inline const SFileId LinksFixture::kConcert{Programs, 0, 0};
inline const SFileId LinksFixture::kBallad{Programs, 1, 0};
inline const SFileId LinksFixture::kLoner{Programs, 1, 3};
inline const SFileId LinksFixture::kGrandA{Pianos, 0, 0};
inline const SFileId LinksFixture::kUpright{Pianos, 0, 1};
inline const SFileId LinksFixture::kSpinet{Pianos, 1, 0};
inline const SFileId LinksFixture::kStrings{Samples, 0, 3};
inline const SFileId LinksFixture::kPad{Samples, 0, 5};

inline std::string Text(const CFileListSimple& list, long row, int column)
{
    return list.GetItemText(row, column).ToStdString();
}

// The pixels of a bitmap, to tell two icons apart.
inline std::vector<unsigned char> Pixels(const wxBitmap& bitmap)
{
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* data = image.GetData();
    return data ? std::vector<unsigned char>(data, data + image.GetWidth() * image.GetHeight() * 3)
                : std::vector<unsigned char>();
}

} // namespace LinksTest
