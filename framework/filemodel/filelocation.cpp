#include "framework/filemodel/filelocation.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "framework/filestream/openstream.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/vspfile.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/runjournal.h"

namespace Kolm::FileManager::Util {

using namespace Kolm::FileStream;

namespace {

constexpr size_t kCopyBuffer = 65536;

// Copies exactly `size` bytes; false on a short read or write.
bool CopyPayload(Stream::IInput& in, Stream::IOutput& out, int64_t size, int* result)
{
    std::vector<uint8_t> buffer(kCopyBuffer);
    int64_t left = size;
    while (left > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kCopyBuffer)));
        in.Read(buffer.data(), piece);
        if (in.LastRead() != piece) {
            *result = StreamErrRead;
            return false;
        }
        out.Write(buffer.data(), piece);
        if (out.LastWrite() != piece || !out.IsOk()) {
            *result = StreamErrFile;
            return false;
        }
        left -= static_cast<int64_t>(piece);
    }
    return true;
}

} // namespace

int SetFileLocation(const CLocalFilePtr& file, int bank, int location, bool, int* writeError)
{
    const auto noteError = [writeError](int error) {
        if (writeError && error != 0)
            *writeError = error;
    };
    const wxString path = file->GetFullPath();
    const wxString temp = path + wxT(".temp");

    // The file is read as it lies on disk (no product conversion), and its
    // checksum is verified now: a broken file must not come out with a fresh,
    // valid checksum.
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> in;
    const int opened = OpenInputStream(path, in, &meta, &IConvert::GetDefault(), false);
    if (opened != StreamOk || !in)
        return opened != StreamOk ? opened : StreamErrOpen;

    if (meta.GetBank() == bank && meta.GetLocation() == location)
        return StreamOk;

    CMetaData changed = meta;
    changed.SetBank(bank);
    changed.SetLocation(location);
    // The new container gets its checksum from the payload it is given.
    changed.SetCRCHook(nullptr);
    changed.SetCRC(CMetaData::NoCRC);

    int result = StreamOk;
    {
        ROROFileOutputStream out(temp, &changed, 1);
        if (out.IsOk())
            Kolm::FileSystem::CRunJournal::NoteFile(temp);
        if (!out.IsOk())
            result = StreamErrFile;
        else if (CopyPayload(*in, out, meta.GetSize() < 0 ? in->GetLength() : meta.GetSize(), &result) && !out.Close())
            result = StreamErrFile;
        noteError(out.GetError());
    }
    in.reset();
    if (result != StreamOk) {
        Kolm::FileSystem::DeleteLocalFile(temp);
        Kolm::FileSystem::CRunJournal::Forget(temp);
        return result;
    }
    // One step: the old file stays whole until the new one takes its place.
    const bool renamed = Kolm::FileSystem::RenameFileOverwrite(temp, path);
    if (!renamed) {
        noteError(errno);
        Kolm::FileSystem::DeleteLocalFile(temp);
    }
    Kolm::FileSystem::CRunJournal::Forget(temp);
    return renamed ? StreamOk : StreamErrFile;
}

bool PeekStreamValue(const CLocalFilePtr& file, int* bank)
{
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> in;
    if (OpenInputStream(file->GetFullPath(), in, &meta, &IConvert::GetDefault(), true) != StreamOk || !in ||
        !in->IsOk())
        return false;
    SVspHeader header;
    SVspRecord record;
    if (ReadVspHeader(*in, header) != StreamOk || ReadVspRecord(*in, record) != StreamOk)
        return false;
    *bank = record.bank;
    return true;
}

} // namespace Kolm::FileManager::Util
