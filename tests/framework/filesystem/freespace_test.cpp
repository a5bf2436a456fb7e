#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/filesystem/freespace.h"
#include "sandbox.h"

using namespace Kolm::FileSystem;

// Writes into folders of one file system count together; the refusal names
// the first folder and both figures. The free space is the seam's, so that
// the result does not depend on this machine's disks.
TEST(FreeSpace, WritesOfOneFileSystemCountTogether)
{
    Sandbox box;
    const wxString archive = box.WxPath("archive");
    const wxString copies = box.WxPath("copies/not yet made");
    struct SCase
    {
        const char* label;
        int64_t free;
        uint64_t toArchive;
        uint64_t toCopies;
        std::string reason; // empty: it fits
    } const cases[] = {
        {"fits exactly", 1000, 600, 400, ""},
        {"one byte too many together", 1000, 600, 401, ": not enough free space (1 KB needed, 1 KB free)"},
        {"megabytes", 2097152, 7200000, 0, ": not enough free space (7.2 MB needed, 2.1 MB free)"},
        {"nothing free", 0, 1, 0, ": not enough free space (0 KB needed, 0 KB free)"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetFreeSpaceForTest(c.free);
        wxString reason = wxT("stale");
        const bool fits = CheckFreeSpace({{archive, c.toArchive}, {copies, c.toCopies}}, &reason);
        SetFreeSpaceForTest(-1);
        EXPECT_EQ(fits, c.reason.empty());
        EXPECT_EQ(reason.utf8_string(), c.reason.empty() ? std::string() : archive.utf8_string() + c.reason);
    }
}

// Without the seam the file system's own figure is read, for a folder that
// does not exist yet too (its nearest existing parent's).
TEST(FreeSpace, ReadsTheFileSystemOfTheNearestExistingFolder)
{
    Sandbox box;
    uint64_t free = 0;
    EXPECT_TRUE(GetFreeSpace(box.WxPath("a/b/c"), free));
    uint64_t here = 0;
    EXPECT_TRUE(GetFreeSpace(box.WxPath(""), here));
    EXPECT_GT(here, 0u);
    wxString reason;
    EXPECT_FALSE(CheckFreeSpace({{box.WxPath("a"), ~uint64_t(0)}}, &reason));
    EXPECT_TRUE(reason.StartsWith(box.WxPath("a") + wxT(": not enough free space ("))) << reason;
}
