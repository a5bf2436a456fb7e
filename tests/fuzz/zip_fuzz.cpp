// Extracts arbitrary bytes as a zip archive: the reader's own check of the
// central directory against the local headers, then the toolkit's zip
// stream for every entry, into a scratch folder emptied after each input.

#include <cstddef>
#include <cstdint>

#include <wx/init.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/zip/archive.h"
#include "framework/zip/izip.h"
#include "fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = FuzzFile::Write("in.zip", data, size);
    const wxString out = wxString::FromUTF8(FuzzFile::Scratch() + "/out");
    Kolm::Zip::SArchive(wxString::FromUTF8(archive), nullptr).ExtractArchive(out);
    Kolm::FileSystem::RemoveFolderRecursive(out);
    return 0;
}
