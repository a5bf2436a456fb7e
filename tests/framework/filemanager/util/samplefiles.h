#pragma once

// Sample and other files in containers, as the conversion before a download
// meets them.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "fixturegen.h"
#include "framework/codec/sampleformat.h"
#include "framework/filemodel/localfilecollection.h"
#include "util_fixture.h"

namespace UtilTest {

// Files in a temporary folder of their own, gone with it.
class CSampleFiles
{
public:
    CSampleFiles() { EXPECT_TRUE(m_dir.Ok()); }

    const wxString& Folder() const { return m_dir.Path(); }

    // A sample file of the format in a container.
    wxString Sample(const wxString& name, const Kolm::Codec::SampleFormat& format)
    {
        const wxString path = m_dir.File(name);
        EXPECT_TRUE(WriteContainer(path, "vsmp", 0, 0, Kolm::Codec::Fixture::MakeFixture(format).payload, 1, -1, 305));
        return path;
    }
    // A container of a sample's type whose content is no sample.
    wxString Text(const wxString& name)
    {
        const wxString path = m_dir.File(name);
        EXPECT_TRUE(WriteContainer(path, "vsmp", 0, 0, std::vector<uint8_t>(200, 't'), 1, -1, 305));
        return path;
    }
    static Kolm::FileManager::CLocalFileCollection Collection(const std::vector<wxString>& paths)
    {
        Kolm::FileManager::CLocalFileCollection c;
        for (const wxString& p : paths)
            c.AddFile(p);
        return c;
    }

private:
    CTempDir m_dir;
};

} // namespace UtilTest
