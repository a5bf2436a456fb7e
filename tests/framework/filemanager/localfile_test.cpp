/*
 * Builds container files in a temporary directory, opens them through CLocalFile and checks the
 * status, the error text, the checksum mark and whether a file stays open. GetStream is tried both
 * ways: with false as its second argument it verifies the payload, with true it opens without that
 * check. GetMetaData leaves the payload unchecked, but asking the meta data for a CRC may open the
 * file again for a moment. Descriptor counts are compared around these calls, so a baseline has to
 * be taken before the file object under test is created.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <wx/ffile.h>

#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/util_fixture.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFilePtr;
using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileStream::CMetaData;
using namespace UtilTest;

namespace {

// Counts the entries under /proc/self/fd, which is found on Linux. Reading that directory takes a
// descriptor of its own, so it is subtracted: with 0, 1 and 2 open the listing shows four entries
// and the result is 3. The tests compare two such counts and never rely on an absolute number.
int OpenDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the listing's own
}

// The bytes repeat with a period of 256 and neighbours differ, so data read from a wrong offset is
// noticed unless it is off by a multiple of 256. Byte 0 is 7, while byte 100 is 3107 modulo 256,
// that is 35.
std::vector<uint8_t> Payload(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

// Containers of an arbitrary type: pianos would need a sound file inside.
// Flips one byte of a file in place.
bool Corrupt(const wxString& path, size_t at)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() <= at)
        return false;
    // XOR with a nonzero value changes the byte whatever it held, and a CRC-32 notices any change
    // confined to one byte.
    bytes[at] ^= 0x5A;
    return WriteBytes(path, bytes);
}

} // namespace

TEST(LocalFileOpen, BrokenContainerIsRefusedWithItsReason)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (int headerVersion : {0, 1}) {
        SCOPED_TRACE(headerVersion);
        const wxString path = dir.File(wxString::Format(wxT("broken%d.vpno"), headerVersion));
        const std::vector<uint8_t> payload = Payload(200);
        ASSERT_TRUE(WriteContainer(path, "vpno", 1, 2, payload, headerVersion));
        const size_t headerSize = ReadBytes(path).size() - payload.size();
        // Byte 100 of the 200-byte payload is hit and the header stays whole, so the failure can
        // only come from the checksum.
        ASSERT_TRUE(Corrupt(path, headerSize + 100));

        const int before = OpenDescriptors();
        CLocalFilePtr file = CLocalFile::Create(path);
        int status = -1;
        file->GetStream(&status, false);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(file->GetStatus(), 3);
        EXPECT_EQ(file->GetOpenErrorMessage(),
                  wxString::Format(wxT("Unable to open file broken%d.vpno: Checksum error "
                                       "(File seems broken)"),
                                   headerVersion));
        EXPECT_FALSE(file->IsChecksumVerified());
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// The version is refused while the header is read, so asking for the meta data is enough to get
// status 8 and no stream is needed.
TEST(LocalFileOpen, UnsupportedVersionAddsAdvice)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString path = dir.File(wxT("future.vpno"));
    ASSERT_TRUE(WriteContainer(path, "vpno", 1, 2, Payload(16), 1));
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes[4] = 2; // a header version this program does not know
    ASSERT_TRUE(WriteBytes(path, bytes));

    CLocalFilePtr file = CLocalFile::Create(path);
    int status = -1;
    file->GetMetaData(&status);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(file->GetOpenErrorMessage(),
              wxString(wxT("Unable to open file future.vpno: Unsupported version\n\nPlease make sure that you are "
                           "running the latest version of Orvanne, and try again.\n\nSoftware updates are found at the "
                           "Vesk web site.")));
}

TEST(LocalFileOpen, LazyChecksumOpensAndClosesTheFileAgain)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint8_t> payload = Payload(5000);
    // A version-1 container carries its CRC-32; a version-0 one leaves it to
    // be computed on request.
    const wxString reference = dir.File(wxT("ref.vkpx"));
    ASSERT_TRUE(WriteContainer(reference, "vkpx", 0, 3, payload, 1));
    const uint32_t expected = CLocalFile::Create(reference)->GetMetaData()->GetCRC();
    // Were this NoCRC, the later comparisons would also pass for a file whose checksum was never
    // computed.
    ASSERT_NE(expected, CMetaData::NoCRC);

    const wxString path = dir.File(wxT("lazy.vkpx"));
    ASSERT_TRUE(WriteContainer(path, "vkpx", 0, 3, payload, 0));
    const int before = OpenDescriptors();
    {
        CLocalFilePtr file = CLocalFile::Create(path);
        int status = -1;
        CMetaData* meta = file->GetMetaData(&status);
        ASSERT_EQ(status, 0);
        EXPECT_FALSE(file->IsFileOpen());
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_FALSE(file->IsChecksumVerified());

        EXPECT_EQ(meta->GetCRC(), expected); // read from the file, so it was opened
        EXPECT_FALSE(file->IsFileOpen());    // and closed again
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_TRUE(file->IsChecksumVerified());

        // Verified already: a verified stream needs no fresh open, and the
        // meta data stays the same record.
        Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, false);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(file->GetMetaData(), meta);
        EXPECT_TRUE(file->IsFileOpen());
        file->Close();
        EXPECT_EQ(OpenDescriptors(), before);
    }
    {
        // Open before the request: it stays open.
        CLocalFilePtr file = CLocalFile::Create(path);
        int status = -1;
        file->GetStream(&status, true);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(file->IsFileOpen());
        EXPECT_EQ(file->GetMetaData()->GetCRC(), expected);
        EXPECT_TRUE(file->IsFileOpen());
    }
    {
        // A broken payload found by the lazy computation: no CRC, status 3,
        // file closed again.
        const wxString broken = dir.File(wxT("lazybroken.vkpx"));
        ASSERT_TRUE(WriteContainer(broken, "vkpx", 0, 3, payload, 0));
        // Ten bytes from the end is payload byte 4990 of 5000, so the header can still be read and
        // GetMetaData reports status 0. The damage shows only once the CRC is asked for.
        ASSERT_TRUE(Corrupt(broken, ReadBytes(broken).size() - 10));
        CLocalFilePtr file = CLocalFile::Create(broken);
        int status = -1;
        CMetaData* meta = file->GetMetaData(&status);
        ASSERT_EQ(status, 0);
        // This call has to come before the status check, because it is what turns the status from
        // 0 to 3.
        EXPECT_EQ(meta->GetCRC(), CMetaData::NoCRC);
        EXPECT_EQ(file->GetStatus(), 3);
        EXPECT_FALSE(file->IsFileOpen());
    }
    // The second block never closes its file, so this also shows that letting go of the
    // CLocalFilePtr releases the descriptor.
    EXPECT_EQ(OpenDescriptors(), before);
}

// A download checks its files without their checksum first, then opens each
// with checking for its transfer: the file as it is then is what goes, and a
// broken payload never does.
TEST(LocalFileOpen, FileCheckedLazilyIsVerifiedAsItIsAtItsTransfer)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint8_t> payload = Payload(3000);
    // The two payloads have the same size and differ in byte 1500 alone, so a replaced file cannot
    // be told by its length.
    std::vector<uint8_t> other = payload;
    other[1500] ^= 0xFF;
    enum Change { Unchanged, BrokenBefore, RewrittenAfter };
    for (int headerVersion : {0, 1})
        for (Change change : {Unchanged, BrokenBefore, RewrittenAfter}) {
            SCOPED_TRACE(testing::Message() << "header " << headerVersion << ", case " << int(change));
            const wxString path = dir.File(wxString::Format(wxT("t%d%d.vkpx"), headerVersion, int(change)));
            ASSERT_TRUE(WriteContainer(path, "vkpx", 0, 3, payload, headerVersion));
            if (change == BrokenBefore) {
                ASSERT_TRUE(Corrupt(path, ReadBytes(path).size() - 10));
            }
            const int before = OpenDescriptors();
            CLocalFilePtr file = CLocalFile::Create(path);
            int status = -1;
            ASSERT_NE(file->GetStream(&status, true), nullptr);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(file->GetMetaData()->GetLocation(), 3);
            file->Close();
            // Another file of the same size in its place, at once.
            if (change == RewrittenAfter) {
                // The location goes from 3 to 7 as well, which shows below that the header is read
                // anew and not only the payload.
                ASSERT_TRUE(WriteContainer(path, "vkpx", 0, 7, other, headerVersion));
            }

            Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, false);
            // The stream comes back here even when verification fails, so a caller has to go by
            // the status and not by the pointer.
            ASSERT_NE(stream, nullptr);
            if (change == BrokenBefore) {
                EXPECT_EQ(status, 3);
                EXPECT_FALSE(file->IsChecksumVerified());
                EXPECT_FALSE(file->IsFileOpen());
                // The failed check has closed the file already, so the rest of the round, which
                // reads and closes it, is left out.
                continue;
            }
            ASSERT_EQ(status, 0);
            EXPECT_TRUE(file->IsChecksumVerified());
            EXPECT_EQ(file->GetMetaData()->GetLocation(), change == RewrittenAfter ? 7 : 3);
            const std::vector<uint8_t>& expected = change == RewrittenAfter ? other : payload;
            std::vector<uint8_t> read(expected.size());
            ASSERT_EQ(stream->Read(read.data(), read.size()).LastRead(), read.size());
            EXPECT_EQ(read, expected);
            file->Close();
            EXPECT_EQ(OpenDescriptors(), before);
        }
}

// Close drops the descriptor but keeps the stream object and its position, so an unverified
// GetStream goes on where reading stopped.
TEST(LocalFileOpen, SuspendedStreamResumesAtItsPosition)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint8_t> payload = Payload(300);
    const wxString path = dir.File(wxT("resume.vkpx"));
    ASSERT_TRUE(WriteContainer(path, "vkpx", 0, 1, payload, 0));

    CLocalFilePtr file = CLocalFile::Create(path);
    int status = -1;
    Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, true);
    ASSERT_EQ(status, 0);
    uint8_t head[100];
    ASSERT_EQ(stream->Read(head, sizeof head).LastRead(), sizeof head);
    file->Close();
    EXPECT_FALSE(file->IsFileOpen());
    EXPECT_EQ(file->GetStream(&status, true), stream); // the same stream object, reopened
    EXPECT_EQ(status, 0);
    uint8_t next[10];
    ASSERT_EQ(stream->Read(next, sizeof next).LastRead(), sizeof next);
    // After 100 bytes read, the next one must be payload[100], which is 35; a stream started over
    // would give 7.
    EXPECT_EQ(std::vector<uint8_t>(next, next + 10),
              std::vector<uint8_t>(payload.begin() + 100, payload.begin() + 110));

    // A verified stream is checked and read from the start.
    stream = file->GetStream(&status, false);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(file->IsChecksumVerified());
    ASSERT_EQ(stream->Read(head, 10).LastRead(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(head, head + 10), std::vector<uint8_t>(payload.begin(), payload.begin() + 10));

    // A file that vanished while suspended reports the reopen failure.
    file->Close();
    ASSERT_TRUE(wxRemoveFile(path));
    file->GetStream(&status, false);
    EXPECT_NE(status, 0);
    EXPECT_NE(file->GetErrorText(), wxString("No error"));
}

TEST(LocalFileOpen, RemoveDeletesAndResets)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString path = dir.File(wxT("gone.vkpx"));
    ASSERT_TRUE(WriteContainer(path, "vkpx", 0, 1, Payload(10), 0));
    CLocalFilePtr file = CLocalFile::Create(path);
    file->GetStream(nullptr, false);
    ASSERT_TRUE(file->IsFileOpen());
    EXPECT_TRUE(file->Remove());
    EXPECT_FALSE(wxFileExists(path));
    EXPECT_FALSE(file->IsFileOpen());
    // Removing an open file closes it, and the object falls back to status 1 with the text "No
    // error" and no verified mark.
    EXPECT_EQ(file->GetStatus(), 1);
    EXPECT_EQ(file->GetErrorText(), wxString("No error"));
    EXPECT_FALSE(file->IsChecksumVerified());
}

// With 5000 files, keeping each one open would go past the usual soft limit of 1024 descriptors
// per process on Linux, so the collection has to close every file after reading it.
TEST(LocalFileOpen, CollectingManyFilesHoldsNoDescriptors)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint8_t> payload = Payload(8);
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(
            WriteContainer(dir.File(wxString::Format(wxT("s%04d.vsmp"), i)), "vsmp", i % 7, i % 100, payload, i % 2))
            << i;
    const int before = OpenDescriptors();
    CLocalFileCollection files;
    EXPECT_EQ(files.AddPath(dir.Path(), 0), 5000u);
    files.Sort(0); // reads every file's meta data
    // Only the ends of the order are checked: 5000 files over seven banks put 714 or 715 in each,
    // so the last place belongs to bank 6 if the sort goes up by bank.
    EXPECT_EQ(files.GetAt(0)->GetMetaData()->GetBank(), 0);
    EXPECT_EQ(files.GetAt(4999)->GetMetaData()->GetBank(), 6);
    EXPECT_EQ(OpenDescriptors(), before);
}
