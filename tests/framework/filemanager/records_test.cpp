/*
 * Checks two records of the file model without an instrument: a partition's file map with its info
 * hook, and the shared handle to a local file. The partition test fills one record, reads it back
 * by order and by key, copies it, then sets its info with and without a hook. The local file tests
 * follow a handle through copies, a failed open and a successful read of metadata.
 */
#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFilePtr;
using Kolm::FileManager::CPartition;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

// Changes one bank label and counts its calls, so a test can tell both that the hook ran and whose
// record it changed.
class CRelabel : public Kolm::FileManager::IPostInfoHook
{
public:
    void OnPartitionInfo(SPartInfo& info) override
    {
        ++calls;
        info.banks[3].SetLabel(wxT("Clav"));
    }
    int calls = 0;
};

} // namespace

TEST(PartitionRecord, FilesInKeyOrderAndHook)
{
    CPartition record;
    EXPECT_EQ(record.GetName(), wxString("Undefined"));
    // The files go in out of key order, so the sequence checked below can only come from the map.
    EXPECT_TRUE(record.AddFile(CFile(SFileId(2, 1, 0))));
    EXPECT_TRUE(record.AddFile(CFile(SFileId(2, 0, 5))));
    EXPECT_TRUE(record.AddFile(CFile(SFileId(2, 0, -1))));
    // An occupied identity keeps the file already there.
    CFile clash(SFileId(2, 0, 5));
    clash.SetName(wxT("second"));
    EXPECT_FALSE(record.AddFile(clash));
    ASSERT_EQ(record.GetFileCount(), 3u);

    std::vector<SFileId> order;
    for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it)
        order.push_back(it->first);
    // Location 5 comes before -1 within bank 0, so -1 sorts after real locations, where a plain
    // signed comparison would put it first.
    EXPECT_EQ(order[0], SFileId(2, 0, 5));
    EXPECT_EQ(order[1], SFileId(2, 0, -1));
    EXPECT_EQ(order[2], SFileId(2, 1, 0));

    CFile* found = nullptr;
    EXPECT_EQ(record.GetFile(SFileId(2, 0, 5), &found), 0);
    ASSERT_NE(found, nullptr);
    // The empty name shows that the refused file named "second" replaced nothing.
    EXPECT_EQ(found->GetName(), wxString());
    // A miss returns 1 and also clears the pointer, which still held the previous hit.
    EXPECT_EQ(record.GetFile(SFileId(2, 4, 4), &found), 1);
    EXPECT_EQ(found, nullptr);

    // A copy owns its own files.
    CPartition copy(record);
    copy.GetFileMap().begin()->second->SetFileStatus(3);
    EXPECT_EQ(record.GetFileMap().begin()->second->GetFileStatus(), 0);

    CRelabel hook;
    record.SetPostInfoHook(&hook);
    SPartInfo info;
    info.name = wxT("Piano");
    record.SetInfo(info);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(record.GetName(), wxString("Piano"));
    EXPECT_EQ(record.GetInfo().banks[3].GetLabel(), wxString("Clav"));
    EXPECT_EQ(info.banks[3].GetLabel(), wxString("Undefined")); // the caller's record is untouched
    // The record holds a pointer to a local object that is destroyed before it, so the hook is
    // detached first.
    record.SetPostInfoHook(nullptr);
    record.SetInfo(info);
    EXPECT_EQ(hook.calls, 1);
}

TEST(LocalFile, HandlesAndFailedOpen)
{
    CLocalFilePtr a = CLocalFile::Create(wxT("/nowhere/missing.vkp"));
    EXPECT_EQ(a->GetExt(), wxString("vkp"));
    EXPECT_EQ(a->GetName(), wxString("missing"));
    EXPECT_EQ(a->GetStatus(), 1); // nothing read yet
    {
        CLocalFilePtr b = a;
        CLocalFilePtr c;
        c = b;
        const CLocalFilePtr& same = c; // assigned to itself
        c = same;
        EXPECT_EQ(c.Get(), a.Get());
    }
    int status = 0;
    Kolm::FileStream::CMetaData* meta = a->GetMetaData(&status);
    ASSERT_NE(meta, nullptr);
    // A failed open still yields a record, with -1 in its fields; only the status tells of the
    // failure.
    EXPECT_NE(status, 0);
    EXPECT_EQ(meta->GetBank(), -1);
    EXPECT_EQ(meta->GetSize(), -1);
    // Not retried: the same record and status come back.
    int again = 0;
    EXPECT_EQ(a->GetMetaData(&again), meta);
    EXPECT_EQ(again, status);

    // Default handles share one empty file that releasing never deletes.
    CLocalFile* shared = nullptr;
    {
        CLocalFilePtr d1;
        shared = d1.Get();
        CLocalFilePtr d2;
        EXPECT_EQ(d2.Get(), shared);
    }
    CLocalFilePtr d3;
    EXPECT_EQ(d3.Get(), shared);
    EXPECT_EQ(d3->GetFullPath(), wxString());
}

TEST(LocalFile, PlainFileMetaData)
{
    const wxString path = wxFileName::CreateTempFileName(wxT("orvanne-localfile"));
    ASSERT_FALSE(path.empty());
    const wxString named = path + wxT(".vkpx");
    {
        // The block closes the file, so its ten bytes are on disk before the metadata is read.
        wxFFile f(named, "wb");
        ASSERT_TRUE(f.IsOpened());
        ASSERT_TRUE(f.Write("0123456789", 10) == 10);
    }
    {
        CLocalFilePtr file = CLocalFile::Create(named);
        int status = -1;
        Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(meta->GetSize(), 10);
        EXPECT_EQ(meta->GetType(), Kolm::FileStream::SFileType(wxString(wxT("vkpx"))));
        EXPECT_EQ(meta->GetVersion(), 0);
    }
    wxRemoveFile(named);
    // CreateTempFileName made this file too, so both need removing.
    wxRemoveFile(path);
}
