/*
 * Derives up to three name parts and a version from a sample's file name. ParseSampleFileName
 * normalises a copy first, because that step can turn one underscore into two, and then picks its
 * split by counting underscores. The last part goes through VersionSuffix, which turns a trailing
 * version into numbers and cuts it off the text. No state is kept between calls.
 */
#include "framework/codec/samplefilename.h"

#include <algorithm>
#include <cctype>

namespace Kolm::Codec {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void TrimRight(std::string& s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// Reads a version suffix off the end of a name part.
void VersionSuffix(std::string& part, bool vRule, int& major, int& minor)
{
    const size_t g = part.size();
    // The shortest suffix is two characters with the v rule (v3) and three without it (1.2).
    if (g < (vRule ? 2u : 3u))
        return;
    const char c1 = part[g - 1];
    const char c2 = part[g - 2];
    const char c3 = g >= 3 ? part[g - 3] : ' ';
    size_t remove = 0;
    if (vRule && (c2 == 'v' || c2 == 'V')) {
        major = 1;
        if (IsDigit(c1)) {
            // A single digit counts as tens: v3 gives minor 30 and 1.2 gives 20, on the same scale
            // as the 25 of 1.25.
            minor = (c1 - '0') * 10;
            remove = 2;
        }
    } else if (c2 == '.') {
        if (IsDigit(c3))
            major = c3 - '0';
        if (IsDigit(c1)) {
            minor = (c1 - '0') * 10;
            remove = 3;
        }
    } else if (g >= 4 && c3 == '.') {
        const char c4 = part[g - 4];
        if (IsDigit(c4))
            major = c4 - '0';
        if (IsDigit(c2) && IsDigit(c1))
            minor = (c2 - '0') * 10 + (c1 - '0');
        remove = 4;
    }
    if (remove > 0) {
        // With the v rule, a part of just ".5" has two characters but a remove of 3; without the
        // cap, g - remove would wrap around.
        part.erase(g - std::min(remove, g));
        TrimRight(part);
    }
}

} // namespace

void NormalizeSampleFileName(std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a directory, as in a.b/kick, and starts no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string ext = Lower(name.substr(dot + 1));
        if (ext == "vsmp" || ext == "vsmp3" || ext == "vsmp4") {
            const size_t start = slash == std::string::npos ? 0 : slash + 1;
            name = name.substr(start, dot - start);
        }
    }
    const size_t n = name.size();
    // Kick_v3 becomes Kick_ _v3, so the caller sees two underscores and applies the v rule; the
    // middle part is then one space.
    if (n >= 3 && name[n - 3] == '_' && name[n - 2] == 'v' && IsDigit(name[n - 1]) &&
        std::count(name.begin(), name.end(), '_') == 1) {
        const size_t us = name.find('_');
        name = name.substr(0, us) + "_ _" + name.substr(us + 1);
    }
}

bool ParseSampleFileName(const std::string& fileName, std::string& part1, std::string& part2, std::string& part3,
                         int& major, int& minor)
{
    std::string copy = fileName;
    NormalizeSampleFileName(copy);
    const auto underscores = std::count(copy.begin(), copy.end(), '_');
    if (underscores == 2) {
        const size_t a = copy.find('_');
        part1 = copy.substr(0, a);
        const std::string rest = copy.substr(a + 1);
        const size_t b = rest.find('_');
        part2 = rest.substr(0, b);
        part3 = rest.substr(b + 1);
        // The suffix is read from the last characters, so trailing spaces would hide it.
        TrimRight(part3);
        VersionSuffix(part3, true, major, minor);
    } else if (underscores == 1) {
        const size_t a = copy.find('_');
        part1 = copy.substr(0, a);
        part3 = copy.substr(a + 1);
        VersionSuffix(part3, false, major, minor);
    } else {
        // Any other underscore count gives the name exactly as passed in, not the normalised copy.
        part1 = fileName;
    }
    return true;
}

} // namespace Kolm::Codec
