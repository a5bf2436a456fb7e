// Arbitrary bytes as each XML file the program reads from outside: the
// backup meta, the bundle manifest, the file-cache index and the known-name
// table, each through its reader (and so through the bounds check before the
// toolkit's parser).

#include <cstddef>
#include <cstdint>

#include <wx/init.h>

#include "framework/filemanager/cachedb.h"
#include "framework/filemanager/feature/backupmetadocument.h"
#include "framework/filemanager/feature/bundlemetadocument.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemanager/util/xmlfile.h"
#include "fuzz/fuzzfile.h"

using namespace Kolm::FileManager;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IsWithinXmlBounds(reinterpret_cast<const char*>(data), size, 2);
    const wxString path = wxString::FromUTF8(FuzzFile::Write("in.xml", data, size));
    {
        Feature::BackupMetaDocument backup(path, true);
        backup.Read();
    }
    {
        Feature::BundleMetaDocument bundle(path, Feature::BundleMetaDocument::ForReading);
        bundle.Load();
    }
    {
        CCacheDb db(path);
        db.Load();
    }
    {
        KnownNameTable names(path);
        names.Load();
    }
    return 0;
}
