#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/filestream/convert.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/streambase.h"

namespace Kolm::FileStream {

// Opens any local file as a container, a sound file or a plain file, as its
// content says, and fills the meta data. A container of a piano or sound file
// gets bank (and, when it has none, version) from the embedded sound file.
// Finally the converter (the default one when null) may move bank and
// location. The stream goes to the caller in out, also when the result is
// not 0; when the file cannot be opened at all, out stays empty.
int OpenInputStream(const wxString& path, std::unique_ptr<CVeskFileInputStreamBase>& out, CMetaData* meta,
                    IConvert* converter, bool lazyCheck);

} // namespace Kolm::FileStream
