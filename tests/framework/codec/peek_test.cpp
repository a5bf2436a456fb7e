// The section-only look at a sample file in its container.

#include <gtest/gtest.h>

#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/codec/peekbundle.h"
#include "framework/codec/sectionio.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/tempfolder.h"

using namespace Kolm::Codec;
using Bytes = std::vector<uint8_t>;

namespace {

wxString WriteContainer(const wxString& folder, const wxString& name, const Bytes& payload)
{
    const wxString path = folder + "/" + name;
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType("vsmp"));
    meta.SetVersion(305);
    Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
    EXPECT_TRUE(out.IsOk());
    out.Write(payload.data(), payload.size());
    EXPECT_TRUE(out.Close());
    return path;
}

} // namespace

TEST(PeekBundle, FormatAndHeaderFlagOfEachType)
{
    Kolm::FileSystem::CTempFolder folder;
    for (const SampleFormat& f : Fixture::AllFormats()) {
        const Fixture::SFixture fx = Fixture::MakeFixture(f);
        const Util::CPeekBundle peek(WriteContainer(folder.GetPath(), "Piano_Soft_Bright 1.20.vsmp", fx.payload));
        EXPECT_EQ(peek.GetFormat(), f) << Fixture::FormatLabel(f);
        // The fixture models keep flag bit 0 set except type 1, whose reader
        // clears it.
        EXPECT_EQ(peek.GetHdrFlag(), f.type == 1 ? 0 : 1) << Fixture::FormatLabel(f);
    }
}

TEST(PeekBundle, BrokenAndForeignFiles)
{
    Kolm::FileSystem::CTempFolder folder;
    const Fixture::SFixture fx = Fixture::MakeFixture(SampleFormat(4, 0, 2, 5));
    // A broken map: the format and the header flag read before it remain.
    Bytes broken = fx.payload;
    {
        auto s = Fixture::MemoryStream(broken);
        SectionReader r(*s, 4);
        ASSERT_TRUE(r.Find(kIdMap));
        broken[static_cast<size_t>(r.Header().bodyStart) - 5] = 99; // version 99
    }
    const Util::CPeekBundle peekBroken(WriteContainer(folder.GetPath(), "broken.vsmp", broken));
    EXPECT_EQ(peekBroken.GetFormat().type, 4);
    EXPECT_EQ(peekBroken.GetHdrFlag(), 1);

    const Util::CPeekBundle foreign(WriteContainer(folder.GetPath(), "text.vsmp", Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(foreign.GetFormat(), SampleFormat());
    EXPECT_EQ(foreign.GetHdrFlag(), 0);

    const Util::CPeekBundle missing(folder.GetPath() + "/none.vsmp");
    EXPECT_EQ(missing.GetFormat(), SampleFormat());

    // A plain file that holds a payload but no container is not opened.
    const wxString plain = folder.GetPath() + "/plain.vsmp";
    wxFile file(plain, wxFile::write);
    file.Write(fx.payload.data(), fx.payload.size());
    file.Close();
    EXPECT_EQ(Util::CPeekBundle(plain).GetFormat(), SampleFormat());
}
