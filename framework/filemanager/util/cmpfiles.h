#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {
class CLocalFileCollection;
class CPartition;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

class ICmpFilesEx;

// What FindFile learnt about one local file.
struct SFindRes
{
    enum EFlag : int {
        Found = 0x1,   // an instrument file matches
        Content = 0x2, // its checksum differs
        Older = 0x4,   // the local file is older
        Newer = 0x8,   // the local file is newer
        Differs = Content | Older | Newer,
    };
    int flags = 0;
    SFileId id;
    wxString error;
};

// The decision for one local file.
struct SCmpFileRes
{
    enum EAction : int {
        Replace = 0x1,  // the download replaces the instrument's file
        Download = 0x2, // download the local file
    };
    int action = 0;
    int findFlags = 0; // SFindRes flags
    SFileId id;
    wxString error;
};

// What a comparison of a collection left out.
struct SCmpRes
{
    wxString summary; // empty when nothing was left out
    bool asked = false;
};

// The option of a download (ICommand::DownloadAsync, DownloadAutoAsync). The
// file manager itself knows only the first two; the protocol manager
// compares the files with the instrument's first for the last three, and
// then has the file manager download what differs with ReplaceExisting.
enum EReplace : int {
    KeepExisting = 0,      // a file already on the instrument stays
    ReplaceExisting = 1,   // a file already on the instrument is replaced
    ReplaceSilently = 2,   // only files that differ, replaced without asking
    AskReplace = 3,        // only files that differ, the user asked for each
    ReplaceUnlessSame = 4, // only files not the same (EMatch::Same), replaced without asking
};

// How FindFile decides that the instrument's file is the local one.
enum class EMatch {
    // By the partition's flags: where the instrument keeps dates, equal
    // dates (or a piano's name alone) count as the same file. For downloads
    // where the user is asked or told.
    Usual,
    // The same size and checksum, whatever the dates; a partition whose file
    // information carries no checksum never holds the same file. For work
    // that must leave the instrument or an archive holding exactly the
    // other side's files: restore, backup update, bundle download.
    Same,
};

// The checksum of a local file's payload. False, with the file's open-error
// message in res.error, when the file cannot be read.
bool GetLocalCRC(const CLocalFilePtr& file, uint32_t* crc, SFindRes& res);

// Finds the instrument file of the partition that matches the local file (by
// name, or by name and checksum where names are not indexed) and tells how
// the two differ. False on an error (text in res.error), else true, found or
// not. With EMatch::Same a file that is not the same has the Content flag.
bool FindFile(const CPartition& partition, const CLocalFilePtr& file, SFindRes& res, EMatch match = EMatch::Usual);

// The decision for one local file: new files are downloaded, unchanged ones
// left out, differing ones replaced, after asking when the option says so.
// Returns 0, 2 (the user declined), 3 (the user cancelled) or 7 (the file
// could not be read). Every question shown raises *asked when given.
int CmpFile(const CPartition& partition, const CLocalFilePtr& file, const wxString& caption, int replace,
            SCmpFileRes& res, IQuestion& question, int* asked = nullptr, EMatch match = EMatch::Usual);

// Sorts the files into those to download and those that differ from the
// instrument's (both appended to) and sums up the files left out in this
// run. Returns 0, 2 when no file of this run is to be downloaded, 3 when the
// user cancelled or 7; files compared before an early end stay in the
// outputs. ReplaceUnlessSame compares with EMatch::Same.
int CmpFilesWith(ICmpFilesEx& comparator, const CPartition& partition, const CLocalFileCollection& files,
                 CLocalFileCollection& toDownload, CLocalFileCollection& differing, int replace, SCmpRes& res,
                 IQuestion& question);
int CmpFiles(const CPartition& partition, const CLocalFileCollection& files, CLocalFileCollection& toDownload,
             CLocalFileCollection& differing, int replace, SCmpRes& res, IQuestion& question);

} // namespace Kolm::FileManager::Util
