// An archive beyond 4 GiB, made and read back by the program itself: its
// last entries start past the 32-bit offsets, where the writer puts zip64
// fields. Writes about 4.5 GB of archive and as much again when extracting
// (the sources are sparse), so it runs under its own label.

#include "framework/zip/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "framework/filesystem/tempfolder.h"

using Kolm::Zip::SArchive;

namespace {

constexpr off_t kLargeSize = off_t(1536) << 20; // 1.5 GiB, below the 2 GiB limit of one entry
const off_t kMarks[] = {0, 4096, kLargeSize / 2 + 7, kLargeSize - 5};

std::string Mark(int file, size_t mark)
{
    return "file " + std::to_string(file) + " mark " + std::to_string(mark);
}

uint64_t SizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string ReadAt(const std::string& path, off_t offset, size_t length)
{
    std::string data(length, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : pread(fd, &data[0], length, offset);
    if (fd >= 0)
        close(fd);
    data.resize(got < 0 ? 0 : size_t(got));
    return data;
}

// A sparse file of `size` bytes, zeros but for a text at each mark.
bool WriteSparse(const std::string& path, off_t size, int file)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, size) == 0;
    for (size_t m = 0; m < std::size(kMarks) && ok; ++m) {
        const std::string text = Mark(file, m);
        const off_t at = std::min(kMarks[m], size - off_t(text.size()));
        ok = pwrite(fd, text.data(), text.size(), at) == ssize_t(text.size());
    }
    return close(fd) == 0 && ok;
}

TEST(LargeArchive, EntriesBeyond4GiBComeBackWhole)
{
    wxInitializer init;
    Kolm::FileSystem::CTempFolder temp;
    const std::string root = std::string(temp.GetPath().utf8_str());
    ASSERT_EQ(mkdir((root + "/src").c_str(), 0777), 0);
    wxArrayString files;
    for (int i = 0; i < 3; ++i) {
        const std::string path = root + "/src/large" + std::to_string(i) + ".bin";
        ASSERT_TRUE(WriteSparse(path, kLargeSize, i));
        files.Add(wxString::FromUTF8(path));
    }
    // Starts at about 4.5 GB: its offset needs 64 bits.
    const std::string small = "the entry beyond 4 GiB\n";
    {
        FILE* fp = std::fopen((root + "/src/small.txt").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fwrite(small.data(), 1, small.size(), fp), small.size());
        ASSERT_EQ(std::fclose(fp), 0);
        // An odd second: its mark stands beside the zip64 field.
        const utimbuf times{1700000001, 1700000001};
        ASSERT_EQ(utime((root + "/src/small.txt").c_str(), &times), 0);
    }
    files.Add(wxString::FromUTF8(root + "/src/small.txt"));

    const std::string archive = root + "/large.zip";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SArchive(wxString::FromUTF8(archive), nullptr).CreateArchive(files, wxString::FromUTF8(root + "/src")),
              0);
    const auto created = std::chrono::steady_clock::now();
    ASSERT_GT(SizeOf(archive), uint64_t(3) * uint64_t(kLargeSize));
    ASSERT_GT(SizeOf(archive), uint64_t(4) << 30);
    ASSERT_EQ(SArchive(wxString::FromUTF8(archive), nullptr).ExtractArchive(wxString::FromUTF8(root + "/out")), 0);
    const auto extracted = std::chrono::steady_clock::now();
    std::printf("archive of %llu bytes: created in %.1f s, extracted in %.1f s\n",
                static_cast<unsigned long long>(SizeOf(archive)),
                std::chrono::duration<double>(created - start).count(),
                std::chrono::duration<double>(extracted - created).count());
    unlink(archive.c_str());

    EXPECT_EQ(ReadAt(root + "/out/small.txt", 0, 1000), small);
    struct stat st;
    ASSERT_EQ(stat((root + "/out/small.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000001);
    for (int i = 0; i < 3; ++i) {
        const std::string path = root + "/out/large" + std::to_string(i) + ".bin";
        EXPECT_EQ(SizeOf(path), uint64_t(kLargeSize)) << path;
        for (size_t m = 0; m < std::size(kMarks); ++m) {
            const std::string text = Mark(i, m);
            const off_t at = std::min(kMarks[m], kLargeSize - off_t(text.size()));
            EXPECT_EQ(ReadAt(path, at, text.size()), text) << path;
        }
        unlink(path.c_str());
    }
}

} // namespace
