#include "framework/codec/peekbundle.h"

#include <vector>

#include <wx/filename.h>

#include "framework/codec/codecfactory.h"
#include "framework/codec/orostream.h"
#include "framework/codec/smpdata.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/cp1252.h"

namespace Kolm {
namespace Codec {
namespace Util {

CPeekBundle::CPeekBundle(const wxString& path)
{
    std::vector<uint8_t> bytes;
    {
        FileStream::CMetaData meta;
        // Lazy: a peek does not pay for checking the whole payload's CRC.
        FileStream::ROROFileInputStream in(path, &meta, true);
        if (!in.IsOk())
            return;
        const int64_t length = in.GetLength();
        if (length <= 0 || length > kMaxPayload)
            return;
        bytes.resize(static_cast<size_t>(length));
        in.Read(bytes.data(), bytes.size());
        if (in.LastRead() != bytes.size())
            return;
    }
    ROroStreamMemory payload;
    payload.Adopt(std::move(bytes));
    m_format = PeekSampleFormat(payload);
    if (m_format.type == 0)
        return;
    const std::string baseName = FileSystem::ToCP1252(wxFileName(path).GetName());
    std::unique_ptr<CSmpDecode> decoder = CreateDecoder(m_format, baseName);
    SSmpData model;
    try {
        decoder->ReadHeadSections(payload, model);
    } catch (...) {
        // A broken head section still reports what was read before it.
    }
    m_hdrFlag = model.GetFlag0() ? 1 : 0;
}

} // namespace Util
} // namespace Codec
} // namespace Kolm
