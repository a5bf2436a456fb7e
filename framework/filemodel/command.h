#pragma once

#include <cstdint>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "shared/protocol/filetransfer/depspec.h"
#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::Stream {
class IOutput;
}

namespace Kolm::FileManager {

class CLocalFileCollection;
class ICallback;

using SFileId = Pryd::Protocol::FileTransfer::SFileId;
using SDepSpec = Pryd::Protocol::FileTransfer::SDepSpec;
using FileIdList = std::vector<SFileId>;
using DepSpecList = std::vector<SDepSpec>;

// The target of a download. Four signed words, in this order.
struct SLocation
{
    SLocation() = default;
    SLocation(int32_t partition_, int32_t bank_, int32_t location_, int32_t allowOtherBank_ = 0)
        : partition(partition_), bank(bank_), location(location_), allowOtherBank(allowOtherBank_)
    {}

    int32_t partition = -1;     // 0 to 31; -1 undefined
    int32_t bank = -1;          // -1 no bank given; -2 undefined (a bank download: every bank)
    int32_t location = -1;      // -1 any free location
    int32_t allowOtherBank = 0; // non-zero: a full wanted bank may spill into another bank
};

// The command interface of all instrument file work. Callers reach every
// operation through this table, so the order of the declarations below is
// binding (the destructor comes after GetLastErrorText). Asynchronous
// operations answer at once with an EResult; 0 means only that the work was
// queued, and its outcome arrives through ICallback.
class ICommand
{
public:
    enum EResult : int {
        Success = 0,
        NotReady = 1,
        UpToDate = 2,
        Cancelled = 3,
        GenericError = 4,
        ArgumentError = 5,
        FileExists = 6,
        LocalFileError = 7,
        ChecksumError = 8,
        VersionError = 9,
        LocalFolderError = 10,
        WrongFileType = 11,
        SeveralPartitions = 12,
        FileSystemTooSmall = 13,
        BankTooSmall = 14,
        FileSystemFull = 15,
        NotRegistered = 16,
        PartitionListFull = 17,
        NotAllowed = 18,
        NotConnected = 19,
        // Outside the table of texts ("Unknown error"): an operation the file
        // manager leaves to its caller, or a query answered at once.
        NotCarriedOut = 20,
    };

    virtual int Register(int partition, ICallback* listener) = 0;
    virtual int DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int option) = 0;
    // option: a Util::EReplace (util/cmpfiles.h); DownloadAutoAsync takes the same.
    virtual int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option) = 0;
    // folderMode: an EFolderMode
    virtual int UploadAsync(const FileIdList& files, int folderMode, const wxString& folder) = 0;
    virtual int UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out) = 0;
    virtual int DeleteAsync(const FileIdList& files) = 0;
    // Pairs by position.
    virtual int SwapAsync(const FileIdList& first, const FileIdList& second) = 0;
    virtual int MoveAsync(const FileIdList& sources, const FileIdList& targets) = 0;
    virtual int CopyAsync(const FileIdList& sources, const FileIdList& targets) = 0;
    // what: bit 0 names, bit 1 categories
    virtual int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                                  const std::vector<int>& categories) = 0;
    // Implementations that cannot convert keep this answer.
    virtual int ConvertAsync(const FileIdList& files);
    virtual int EraseAsync(int partition) = 0;
    virtual int FormatAsync(int partition) = 0;
    virtual int GetDependencyAsync(const FileIdList& files) = 0;
    virtual int SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies) = 0;
    // 33 = every registered partition
    virtual int GetPartitionStateAndFileListAsync(int partition) = 0;
    virtual wxString ErrorText(int code) = 0;
    virtual int SetFocusAsync(const SFileId& file) = 0;
    virtual int GetFocusAsync(int partition) = 0;
    virtual wxString GetLastErrorText() = 0;
    virtual ~ICommand() = default;
};

// The text of a result code: the table of EResult, "Unknown error" for any
// other value.
wxString ErrorText(int code);

// Where an upload puts its files below the folder it is given; the
// sub-folder is the one GetSubFolderName names for each file's bank.
enum EFolderMode : int {
    FolderModeFlat = 0,      // straight into the folder
    FolderModeBankName = 1,  // <partition>/<the bank's stored name>/
    FolderModeBankLabel = 2, // <partition>/<the bank's label>/
};

// Kinds of command that reports and results are about.
enum ECommandType : int {
    CommandBegin = 0,
    CommandEnd = 1,
    CommandDownload = 2,
    CommandUpload = 3,
    CommandUploadCached = 4,
    CommandDelete = 5,
    CommandSwap = 6,
    CommandMove = 7,
    CommandRename = 8,
    CommandClean = 9,
    CommandFormat = 10,
    CommandUnused11 = 11,
    CommandUnused12 = 12,
    CommandGetDependency = 13,
    CommandSetDependency = 14,
    CommandSelect = 15,
    CommandGetSelected = 16,
    CommandSetCategory = 17,
    CommandCopy = 18,
    CommandConvert = 19,
};

// How a finished job went.
enum EResultClass : int {
    ResultDone = 0,
    ResultCancelled = 1,
    ResultFailed = 2,
    ResultLocalFileError = 3,
    ResultFailedOther = 4,
};

// The name of a command type in texts; "Unknown command" for types without one.
wxString CommandTypeName(int type);

// The class of a job that the transfer handler ended with the given status:
// 0 and 5 done, 2 cancelled, 1 failed, anything else failed otherwise.
int ResultClassOfStatus(int status);

// The line that reports a finished job: the type's name, then how it went; the
// text is the reason of a failure and is ignored otherwise.
wxString ResultText(int type, int resultClass, const wxString& text);

} // namespace Kolm::FileManager
