#pragma once

#include <atomic>
#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Kolm::Zip {

class IZip;

// Name of the meta-data entry that backup and bundle archives carry.
extern const char* const ArchiveMetaFileName;

// Sizes are signed 32-bit values in this program's archives: the largest
// file or entry they hold.
constexpr long long MaxEntrySize = 0x7FFFFFFF;

// The text that names a file too large for an archive.
wxString TooLargeText(const wxString& path);

// One archive job: the archive's path and its progress callback.
//
// Archives are written with stored (uncompressed) entries whose names are
// the files' paths relative to a base folder, in UTF-8. An entry's date is
// the file's modification time; the zip date keeps even seconds only, so an
// extra field of the single byte "1" marks an odd second (else "0"), and
// extraction adds that second back. The zip date holds local times from 1980
// to 2107: an earlier time is kept as 1980-01-01 00:00:00, a later one as
// 2107-12-31 23:59:59. Files and entries of 2 GiB or more are
// refused. Archives beyond 4 GiB keep their offsets in zip64 fields, which
// extraction reads with the same checks.
//
// Both operations return only when done, with an EArchiveResult. Extraction
// runs on the calling thread; a create's work (the files looked at, copied,
// the directory written and the dates put right) runs beside it as
// RunBesideReports does.
enum EArchiveResult : int {
    Success = 0,
    Failure = 1,
    Cancelled = 2,
};

struct SArchive
{
    SArchive(const wxString& archivePath, IZip* callback);

    // Extracts every file entry below `destination` (folder entries are
    // skipped). "." parts of a name are read as nothing ("./Program/a" is
    // "Program/a", "./" the destination itself), as every unzip reads them.
    // Entries with absolute or drive names, ".." parts or a control
    // character (a NUL above all) in their names, headers
    // that disagree, a directory that does not hold the entries it counts
    // and entries of 2 GiB or more fail the whole archive before anything is
    // written, as do zip64 entries whose sizes follow their data in a
    // descriptor (the zip stream cannot read those). An entry whose path
    // meets a link or anything but a folder or plain file in the destination
    // fails it there, as does an entry whose
    // data does not match its size and checksum (its file is removed).
    // Files written before a failure or cancel stay, and so does the partly
    // written file of a cancel.
    int ExtractArchive(const wxString& destination) const;
    // The same; on failure `reason` (may be null) says why: the entry, as
    // "<name>": <cause> (an unsafe name, 2 GiB or larger, headers that
    // disagree, damaged data, what stands in its way or the system's error),
    // or the archive's own fault (not a zip archive, no files). Empty after a
    // success or a cancel.
    int ExtractArchive(const wxString& destination, wxString* reason) const;

    // Archives `files` (full paths, in this order) with names relative to
    // `base`; every file must lie below `base`. The archive is written to a
    // temporary file beside it that replaces an existing archive only when
    // complete: on failure or cancel the previous archive is left as it was.
    int CreateArchive(const wxArrayString& files, const wxString& base) const;
    // The same; on failure `reason` (may be null) names the file or the
    // archive's folder and the cause ("No space left on device").
    int CreateArchive(const wxArrayString& files, const wxString& base, wxString* reason) const;

    // Writes and removes a file of one block beside the archive: false, with
    // the folder and the cause in `reason` (may be null), where the archive
    // could not be written (a full disk, a folder that may not be written).
    bool CheckWritable(wxString* reason) const;

    wxString m_archivePath;
    IZip* m_callback; // not owned, may be null
};

// Runs `work` on a thread of its own while the calling thread reports
// `percent` to `callback` (at least once, then between short waits), so that
// a window keeps its turns while the work takes long. True when a report
// asked to cancel: no report follows that one, the flag passed to `work` is
// set and the call still waits for `work` to return. Without a callback the
// work runs on the calling thread. `work` must not touch what the reports
// may touch; log messages of its thread are dropped.
bool RunBesideReports(IZip* callback, double percent, const std::function<void(const std::atomic<bool>&)>& work);
// The same, reporting the latest `percent` the work has put there, and once
// more when the work ends if that changed since the last report.
bool RunBesideReports(IZip* callback, const std::atomic<double>& percent,
                      const std::function<void(const std::atomic<bool>&)>& work);

// The name the features use for an archive job.
using CZipArchive = SArchive;

} // namespace Kolm::Zip
