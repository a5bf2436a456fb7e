#include <gtest/gtest.h>

#include <set>

#include "framework/filemodel/command.h"

using namespace Kolm::FileManager;

// Every result code of the table has a text of its own; the texts a user
// meets most are pinned as the status bar and the boxes show them, and any
// code outside the table reads "Unknown error".
TEST(CommandTexts, EachResultCodeHasItsOwnText)
{
    const wxString unknown = "Unknown error";
    std::set<wxString> seen;
    for (int code = ICommand::Success; code <= ICommand::NotConnected; ++code) {
        const wxString text = ErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text, unknown) << code;
        EXPECT_TRUE(seen.insert(text).second) << code << " repeats \"" << text << "\"";
    }
    const struct
    {
        int code;
        const char* text;
    } pinned[] = {
        {ICommand::Success, "Success"},
        {ICommand::Cancelled, "Cancelled by user"},
        {ICommand::FileSystemFull, "File system is full"},
        {ICommand::NotConnected, "Instrument is not connected"},
    };
    for (const auto& p : pinned)
        EXPECT_EQ(ErrorText(p.code), wxString(p.text)) << p.code;
    for (int code : {int(ICommand::NotCarriedOut), -1, 100})
        EXPECT_EQ(ErrorText(code), unknown) << code;
}

TEST(CommandTexts, ResultText)
{
    const struct
    {
        int type;
        int resultClass;
        const char* text;
        const char* expected;
    } cases[] = {
        {2, 0, "x", "Download completed successfully."},
        {5, 2, "", "Delete failed: Unknown error"},
        {3, 3, "", "Upload failed: Local file error"},
        {9, 4, "", "Clean failed: Unknown result"},
        {12, 1, "x", "Unknown command cancelled."},
        {11, 0, "", "Unknown command completed successfully."},
        {4, 2, "Checksum error", "Upload (cached) failed: Checksum error"},
        {19, 7, "", "Convert failed: Unknown result"},
        {-1, 0, "", "Unknown command completed successfully."},
        {20, 1, "", "Unknown command cancelled."},
        // The reason is taken as text, never as a format.
        {8, 2, "100%s done", "Rename failed: 100%s done"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultText(c.type, c.resultClass, wxString(c.text)), wxString(c.expected))
            << c.type << "/" << c.resultClass;
}

TEST(CommandTexts, TypeNamesAndResultClasses)
{
    const char* const names[] = {"Begin",
                                 "End",
                                 "Download",
                                 "Upload",
                                 "Upload (cached)",
                                 "Delete",
                                 "Swap",
                                 "Move",
                                 "Rename",
                                 "Clean",
                                 "Format",
                                 "Unknown command",
                                 "Unknown command",
                                 "Get dependency",
                                 "Set dependency",
                                 "Select",
                                 "Get Selected",
                                 "Set category",
                                 "Copy",
                                 "Convert"};
    for (int type = 0; type < 20; ++type)
        EXPECT_EQ(CommandTypeName(type), wxString(names[type])) << type;

    const int classes[][2] = {{0, 0}, {5, 0}, {2, 1}, {1, 2}, {3, 4}, {4, 4}, {6, 4}, {-1, 4}};
    for (const auto& c : classes)
        EXPECT_EQ(ResultClassOfStatus(c[0]), c[1]) << c[0];
}
