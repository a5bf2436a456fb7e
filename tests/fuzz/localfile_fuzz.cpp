// Arbitrary bytes as a local file: the input-stream factory recognises a
// container, a sound file or a plain file and fills the meta data; the
// payload is then read to its end (which checks a lazily opened container's
// checksum), its CRC asked for, read again after a seek, and the sound-file
// header and record read from the start of the stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/init.h>

#include "framework/filestream/openstream.h"
#include "framework/filestream/vspfile.h"
#include "fuzz/fuzzfile.h"

using namespace Kolm::FileStream;

namespace {

void ReadToEnd(CVeskFileInputStreamBase& in)
{
    std::vector<uint8_t> buffer(4096);
    while (in.Read(buffer.data(), buffer.size()).LastRead() != 0) {}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString path = wxString::FromUTF8(FuzzFile::Write("in.vsmp", data, size));
    for (bool lazy : {true, false}) {
        CMetaData meta;
        std::unique_ptr<CVeskFileInputStreamBase> in;
        OpenInputStream(path, in, &meta, nullptr, lazy);
        if (!in)
            continue;
        ReadToEnd(*in);
        meta.GetCRC();
        const int64_t length = in->GetLength();
        if (length > 0 && in->SeekI(length / 2) >= 0)
            ReadToEnd(*in);
        if (in->SeekI(0) >= 0) {
            SVspHeader header;
            SVspRecord record;
            ReadVspHeader(*in, header);
            ReadVspRecord(*in, record);
        }
        int value = 0;
        if (in->SeekI(0) >= 0)
            ReadVspBank(*in, &value);
        if (in->SeekI(0) >= 0)
            ReadVspVersion(*in, &value);
    }
    return 0;
}
