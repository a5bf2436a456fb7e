/*
 * Gives the stream tests a folder of their own and the bytes to put in it: Sandbox writes and
 * reads whole files by name, and MakeSoundFile builds a sound file whose checksum matches.
 */
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/string.h>

#include "support/tempfolder.h"

using Bytes = std::vector<uint8_t>;

// A private folder for one test.
class Sandbox
{
public:
    wxString Path(const std::string& name) const { return wxString(root + "/" + name); }
    wxString Write(const std::string& name, const Bytes& bytes) const
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. An existing file of that name is replaced.
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    Bytes Read(const std::string& name) const
    {
        std::ifstream f(root + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    TestSupport::CTempFolder m_folder{"orvanne-stream"};

public:
    // Must stay declared after m_folder, because members are initialised in order of declaration.
    const std::string root = m_folder.Path();
};

inline void PutBE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// A sound file: 22-byte header, 103-byte record, then data; the byte sum
// covers everything from offset 22.
inline Bytes MakeSoundFile(uint16_t headerVersion, uint16_t recordVersion, uint8_t bank, uint8_t minor,
                           uint8_t locationPlusOne, size_t dataBytes = 40)
{
    Bytes b(22 + 103 + dataBytes, 0);
    b[0] = 'M';
    b[1] = 'V';
    b[2] = 'S';
    b[3] = 'P';
    PutBE16(b, 4, headerVersion);
    PutBE16(b, 22, recordVersion);
    b[24] = bank;
    b[26] = minor;
    // Holds the location plus one, so 5 means location 4 and 0 means none.
    b[124] = locationPlusOne;
    for (size_t i = 0; i < dataBytes; ++i)
        b[125 + i] = static_cast<uint8_t>(i * 37 + 200);
    uint32_t sum = 0;
    for (size_t i = 22; i < b.size(); ++i)
        sum += b[i];
    // The sum goes big-endian into bytes 6 to 9, outside the range it covers.
    for (int i = 0; i < 4; ++i)
        b[6 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    return b;
}
