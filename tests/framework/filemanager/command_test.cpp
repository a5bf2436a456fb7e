#include <gtest/gtest.h>

#include "framework/filemodel/command.h"

using namespace Kolm::FileManager;

TEST(CommandTexts, ErrorTextTable)
{
    const char* const expected[] = {
        "Success",
        "Instrument is not ready",
        "Instrument is up to date",
        "Cancelled by user",
        "Generic error",
        "Input argument error",
        "File already exists",
        "Unable to access local file",
        "File has invalid checksum",
        "File has unsupported version",
        "Unable to access local folder",
        "File is not of the required type",
        "File operations over several partitions not permitted",
        "File system is too small for files",
        "Bank is too small for files",
        "File system is full",
        "Partition is not registered",
        "Partition list is full",
        "Operation is not allowed",
        "Instrument is not connected",
    };
    for (int code = 0; code < 20; ++code)
        EXPECT_EQ(ErrorText(code), wxString(expected[code])) << code;
    for (int code : {20, -1, 100})
        EXPECT_EQ(ErrorText(code), wxString("Unknown error")) << code;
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
