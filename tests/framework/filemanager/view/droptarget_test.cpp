/*
 * Checks which list operation a drop target calls for the bytes it fetches, and what it passes on.
 * A test feeds the target one buffer, calls its drag methods directly, and compares the recorder's
 * log of calls. The recorder gives each operation its own result, so the value that comes back
 * also shows which one ran.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/irecvdropcontrol.h"
#include "feddroptarget.h"

namespace {

using OrvanneTest::CFedDropTarget;
using Kolm::FileManager::View::IDListDataObject;
using Kolm::FileManager::View::IRecvDropControl;

// Records what reaches the list and answers with fixed results.
class CRecorder : public IRecvDropControl
{
public:
    // The link result is not passed in by a test, so when a move returns it, the answer must have
    // come from the list.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override
    {
        calls.push_back(wxString::Format("over %d %d %d", x, y, int(def)).ToStdString());
        return wxDragLink;
    }
    void OnLeave() override { calls.push_back("leave"); }
    wxDragResult OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files, wxDragResult def) override
    {
        calls.push_back(wxString::Format("files %d %d %d %s", x, y, int(def), wxJoin(files, ',')).ToStdString());
        return wxDragCopy;
    }
    wxDragResult OnDropIDList(wxCoord x, wxCoord y, const IDListDataObject& rows, wxDragResult def) override
    {
        wxString text = wxString::Format("rows %d %d %d", x, y, int(def));
        for (const auto& id : rows.GetIDList())
            text += wxString::Format(" %d:%d:%d", id.partition, id.bank, id.location);
        calls.push_back(text.ToStdString());
        return wxDragMove;
    }
    std::vector<std::string> calls;
};

// Packs (bank, location) pairs into the bytes a row drag would carry. The string is sized from
// GetDataSize first, because GetDataHere writes into memory the caller provides.
std::string Rows(int partition, std::initializer_list<std::pair<int, int>> rows)
{
    IDListDataObject data(partition);
    for (const auto& row : rows)
        data.Add(row.first, row.second);
    std::string bytes(data.GetDataSize(), '\0');
    data.GetDataHere(bytes.data());
    return bytes;
}

TEST(LibrarianDropTarget, RowsThenFilesReachTheirOwnOperations)
{
    CRecorder list;
    CFedDropTarget target(&list);
    // Bank -1 has to survive the trip through bytes: the expected log ends in 4:-1:3.
    target.Feed(IDListDataObject::GetFormat(), Rows(4, {{1, 2}, {-1, 3}}));
    EXPECT_EQ(target.OnData(10, 20, wxDragMove), wxDragMove);
    target.Feed(wxDataFormat(wxDF_FILENAME), "file:///tmp/a.wav\r\nfile:///tmp/b.wav\r\n");
    EXPECT_EQ(target.OnData(11, 21, wxDragCopy), wxDragCopy);
    EXPECT_EQ(list.calls,
              (std::vector<std::string>{"rows 10 20 3 4:1:2 4:-1:3", "files 11 21 2 /tmp/a.wav,/tmp/b.wav"}));
}

TEST(LibrarianDropTarget, RefusedRowsAndFailedFetchesDropNothing)
{
    CRecorder list;
    CFedDropTarget target(&list);
    target.Feed(wxDataFormat(wxDF_FILENAME), "file:///tmp/a.wav\r\n");
    EXPECT_EQ(target.OnData(1, 1, wxDragCopy), wxDragCopy);
    // A malformed row buffer after a file drop must not drop those files again.
    target.Feed(IDListDataObject::GetFormat(), std::string(7, '\0'));
    EXPECT_EQ(target.OnData(1, 1, wxDragMove), wxDragNone);
    // One valid row followed by eight surplus bytes: a buffer longer than its content is refused
    // whole, not cut to the readable part.
    const std::string tooLong = Rows(2, {{0, 1}}) + std::string(8, '\0');
    target.Feed(IDListDataObject::GetFormat(), tooLong);
    EXPECT_EQ(target.OnData(1, 1, wxDragMove), wxDragNone);
    // The refused buffer was used up by the call before, so this fetch itself fails.
    EXPECT_EQ(target.OnData(1, 1, wxDragMove), wxDragNone); // nothing to fetch
    EXPECT_EQ(list.calls, (std::vector<std::string>{"files 1 1 2 /tmp/a.wav"}));
}

TEST(LibrarianDropTarget, PointerMovesGoToTheList)
{
    CRecorder list;
    CFedDropTarget target(&list);
    EXPECT_EQ(target.OnEnter(5, 6, wxDragCopy), wxDragLink);
    EXPECT_EQ(target.OnDragOver(7, 8, wxDragMove), wxDragLink);
    target.OnLeave();
    // OnDrop accepts without telling the list, so the log keeps just three entries.
    EXPECT_TRUE(target.OnDrop(0, 0));
    EXPECT_EQ(list.calls, (std::vector<std::string>{"over 5 6 2", "over 7 8 3", "leave"}));
}

} // namespace
