#pragma once

// What every exported sound list in HTML starts with, up to the table.

namespace FeatureTest {

inline constexpr char kHtmlListHead[] =
    "<html>\n<meta charset=\"utf-8\">\n<style>\n"
    "table { border: no; border-collapse: collapse; }\n"
    "td { font-family: \"Lucida Grande\", Helvetica, Arial, Verdana, sans-serif; padding: 5pt; font-size: 12px; }\n"
    "th { font-family: \"Lucida Grande\", Helvetica, Arial, Verdana, sans-serif; padding: 5pt; font-size: 12px; }\n"
    "td.odd { background-color: #d5d5d5; color: black; }\n"
    "</style><table>\n";

} // namespace FeatureTest
