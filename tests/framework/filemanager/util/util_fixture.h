/*
 * Gives the file tests a temporary folder, whole-file reading and writing, and builders for two
 * kinds of input: a raw sound file with a correct byte sum and a container made by the program's
 * writer. A test creates a CTempDir, checks Ok(), and passes paths from File() to the other
 * helpers. Failures come back as false or an empty vector, so the test has to assert on them.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"

namespace UtilTest {

// A private temporary folder, removed with its contents at the end of the test
// (the product tests use it too).
class CTempDir
{
public:
    CTempDir()
    {
        std::string pattern = (wxFileName::GetTempDir() + wxT("/orvanne-test-XXXXXX")).ToStdString();
        // mkdtemp replaces the six X characters in place, so pattern holds the real path
        // afterwards. If it fails, m_path stays empty, Ok() is false and the destructor removes
        // nothing.
        if (mkdtemp(pattern.data()))
            m_path = wxString(pattern);
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE);
    }
    // A copy would remove the same folder a second time, or while the other object still uses it.
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const wxString& Path() const { return m_path; }
    wxString File(const wxString& name) const { return m_path + wxT("/") + name; }

private:
    wxString m_path;
};

inline bool WriteBytes(const wxString& path, const std::vector<uint8_t>& bytes)
{
    wxFFile file(path, "wb");
    // Close() is part of the result because buffered bytes may fail to reach the disk only then.
    return file.IsOpened() && file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Close();
}

inline std::vector<uint8_t> ReadBytes(const wxString& path)
{
    std::vector<uint8_t> bytes;
    wxFFile file(path, "rb");
    if (!file.IsOpened())
        return bytes;
    // A missing file, an empty file and a short read all give an empty vector.
    bytes.resize(static_cast<size_t>(file.Length()));
    if (!bytes.empty() && file.Read(bytes.data(), bytes.size()) != bytes.size())
        bytes.clear();
    return bytes;
}

// Reads width bytes, lowest first: {0x34, 0x12} with width 2 gives 0x1234. The caller keeps at +
// width within b, and width at 4 or less.
inline uint32_t GetLE(const std::vector<uint8_t>& b, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// A raw sound file with a valid byte sum: 22-byte header, 103-byte record
// (record bank and location + 1), then `extra` bytes of body.
inline std::vector<uint8_t> SoundFile(uint8_t recordBank, uint8_t locationPlusOne, size_t extra = 16)
{
    std::vector<uint8_t> out = {'M', 'V', 'S', 'P', 0x04, 0x50};
    out.resize(22, 0);
    std::vector<uint8_t> record(103, 0);
    record[0] = 0x04;
    record[1] = 0x50;
    record[2] = recordBank;
    record[4] = 2;
    record[102] = locationPlusOne;
    out.insert(out.end(), record.begin(), record.end());
    for (size_t i = 0; i < extra; ++i)
        out.push_back(static_cast<uint8_t>(i * 7 + 1));
    // The sum covers record and body but not the 22-byte header, which holds the sum itself,
    // highest byte first, at offsets 6 to 9.
    uint32_t sum = 0;
    for (size_t i = 22; i < out.size(); ++i)
        sum += out[i];
    for (int i = 0; i < 4; ++i)
        out[6 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    return out;
}

// Writes a container through the program's own writer, so its checksums are
// right. headerVersion 1 or 0.
inline bool WriteContainer(const wxString& path, const char* type, int bank, int location,
                           const std::vector<uint8_t>& payload, int headerVersion = 1, int category = -1,
                           int version = 100)
{
    // Declared before the stream, which gets its address, so it outlives the stream.
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType(type));
    meta.SetBank(bank);
    meta.SetLocation(location);
    meta.SetCategory(category);
    meta.SetVersion(version);
    meta.SetSize(static_cast<int>(payload.size()));
    Kolm::FileStream::ROROFileOutputStream out(path, &meta, headerVersion);
    if (!out.IsOk())
        return false;
    if (!payload.empty())
        out.Write(payload.data(), payload.size());
    // With an empty payload nothing is written, and LastWrite() is compared with 0.
    return out.LastWrite() == payload.size() && out.Close();
}

} // namespace UtilTest
