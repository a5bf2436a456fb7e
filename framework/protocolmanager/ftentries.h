#pragma once

#include <cstdint>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/command.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/protocolmanager/queueentry.h"

namespace Kolm::FileManager {
class CFileManager;
}
namespace Kolm::Stream {
class IOutput;
}

namespace Kolm::ProtocolManager {

using Kolm::FileManager::DepSpecList;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SLocation;

// An entry whose step is a file-manager request. The result code starts as
// "Generic error" and holds what the request answered once it ran.
class CFTBaseQueueEntry : public CQueueEntry
{
public:
    // True for the two download requests; the protocol manager re-checks the
    // dependencies of their partitions when the batch succeeded.
    virtual bool IsDownload() const { return false; }
    int GetResult() const { return m_result; }

protected:
    int m_result = Kolm::FileManager::ICommand::GenericError;
};

// A request to the file manager. Execute calls Request, keeps its code and on
// a refusal builds the texts: the message format with the file manager's text
// for the code in place of %s, and when the entry has a caption, that caption
// with the file manager's last error text as detail. The request's end is
// the file manager's ready status; a file manager that is idle again once the
// request returned has already finished it (an empty job queue reports
// "Ready" at once), so the entry is then complete.
class CFTReqBase : public CFTBaseQueueEntry
{
public:
    int Execute() override;
    bool IsComplete() override;
    // -1 when the entry concerns no single partition.
    int GetPartition() const { return m_partition; }

protected:
    CFTReqBase(Kolm::FileManager::CFileManager* fm, int partition, const wxString& format,
               const wxString& caption = wxString());
    virtual int Request() = 0;

    Kolm::FileManager::CFileManager* m_fm; // not owned
    int32_t m_partition;

private:
    wxString m_format;
    wxString m_caption;
};

class CFTReqPartList : public CFTReqBase
{
public:
    explicit CFTReqPartList(Kolm::FileManager::CFileManager* fm);

protected:
    int Request() override;
};

// Below protocol version 8 the file manager reports content version 0 from
// inside the request and answers "not carried out"; the entry is then done
// at once, since the completion it would wait for has already gone by.
class CFTQryContentVersion : public CFTReqBase
{
public:
    explicit CFTQryContentVersion(Kolm::FileManager::CFileManager* fm);
    int Execute() override;
    bool IsComplete() override { return m_doneAtOnce; }

protected:
    int Request() override;

private:
    bool m_doneAtOnce = false;
};

class CFTReqPartStates : public CFTReqBase
{
public:
    explicit CFTReqPartStates(Kolm::FileManager::CFileManager* fm);

protected:
    int Request() override;
};

// The states alone, so that the listing that follows knows how many files
// it reads.
class CFTReqPartCounts : public CFTReqBase
{
public:
    explicit CFTReqPartCounts(Kolm::FileManager::CFileManager* fm);

protected:
    int Request() override;
};

class CFTReqPartitionState : public CFTReqBase
{
public:
    CFTReqPartitionState(Kolm::FileManager::CFileManager* fm, int partition);

protected:
    int Request() override;
};

class CFTReqInvalidate : public CFTReqBase
{
public:
    CFTReqInvalidate(Kolm::FileManager::CFileManager* fm, int partition);

protected:
    int Request() override;
};

class CFTReqInvalidateEnable : public CFTReqBase
{
public:
    CFTReqInvalidateEnable(Kolm::FileManager::CFileManager* fm, bool enable);

protected:
    int Request() override;

private:
    bool m_enable;
};

// ids must not be empty: the entry's partition is that of the first id.
class CFTReqInvalidateFile : public CFTReqBase
{
public:
    CFTReqInvalidateFile(Kolm::FileManager::CFileManager* fm, const FileIdList& ids);
    const FileIdList& GetIds() const { return m_ids; }

protected:
    int Request() override;

private:
    FileIdList m_ids;
};

class CFTReqDownload : public CFTReqBase
{
public:
    CFTReqDownload(Kolm::FileManager::CFileManager* fm, const SLocation& target,
                   const Kolm::FileManager::CLocalFileCollection& files, int mode);
    bool IsDownload() const override { return true; }

protected:
    int Request() override;

private:
    SLocation m_target;
    Kolm::FileManager::CLocalFileCollection m_files;
    int m_mode;
};

class CFTReqDownloadBank : public CFTReqBase
{
public:
    CFTReqDownloadBank(Kolm::FileManager::CFileManager* fm, const Kolm::FileManager::CLocalFileCollection& files,
                       int partition, int bank);
    bool IsDownload() const override { return true; }

protected:
    int Request() override;

private:
    Kolm::FileManager::CLocalFileCollection m_files;
    int m_bank;
};

class CFTReqUpload : public CFTReqBase
{
public:
    CFTReqUpload(Kolm::FileManager::CFileManager* fm, const FileIdList& ids, int flag, const wxString& folder);

protected:
    int Request() override;

private:
    FileIdList m_ids;
    int m_flag;
    wxString m_folder;
};

class CFTReqUploadBank : public CFTReqBase
{
public:
    CFTReqUploadBank(Kolm::FileManager::CFileManager* fm, int partition, int bank, const wxString& folder, int flag);

protected:
    int Request() override;

private:
    int m_bank;
    wxString m_folder;
    int m_flag;
};

// The stream is not owned and must outlive the batch.
class CFTReqUploadStream : public CFTReqBase
{
public:
    CFTReqUploadStream(Kolm::FileManager::CFileManager* fm, const SFileId& id, Kolm::Stream::IOutput* out);

protected:
    int Request() override;

private:
    SFileId m_id;
    Kolm::Stream::IOutput* m_out;
};

class CFTReqDelete : public CFTReqBase
{
public:
    CFTReqDelete(Kolm::FileManager::CFileManager* fm, const FileIdList& ids);

protected:
    int Request() override;

private:
    FileIdList m_ids;
};

// Move, swap and copy: pairs of sources and destinations by position.
class CFTReqPairs : public CFTReqBase
{
protected:
    CFTReqPairs(Kolm::FileManager::CFileManager* fm, const FileIdList& sources, const FileIdList& targets,
                const wxString& format, const wxString& caption);

    FileIdList m_sources;
    FileIdList m_targets;
};

class CFTReqMove : public CFTReqPairs
{
public:
    CFTReqMove(Kolm::FileManager::CFileManager* fm, const FileIdList& sources, const FileIdList& targets);

protected:
    int Request() override;
};

class CFTReqSwap : public CFTReqPairs
{
public:
    CFTReqSwap(Kolm::FileManager::CFileManager* fm, const FileIdList& sources, const FileIdList& targets);

protected:
    int Request() override;
};

class CFTReqCopy : public CFTReqPairs
{
public:
    CFTReqCopy(Kolm::FileManager::CFileManager* fm, const FileIdList& sources, const FileIdList& targets);

protected:
    int Request() override;
};

class CFTReqSetFileProps : public CFTReqBase
{
public:
    // mask: 1 names, 2 categories
    CFTReqSetFileProps(Kolm::FileManager::CFileManager* fm, int mask, const FileIdList& ids, const wxArrayString& names,
                       const std::vector<int>& categories);

protected:
    int Request() override;

private:
    int m_mask;
    FileIdList m_ids;
    wxArrayString m_names;
    std::vector<int> m_categories;
};

class CFTReqConvert : public CFTReqBase
{
public:
    CFTReqConvert(Kolm::FileManager::CFileManager* fm, const FileIdList& ids);

protected:
    int Request() override;

private:
    FileIdList m_ids;
};

class CFTReqErase : public CFTReqBase
{
public:
    CFTReqErase(Kolm::FileManager::CFileManager* fm, int partition);

protected:
    int Request() override;
};

class CFTReqFormat : public CFTReqBase
{
public:
    CFTReqFormat(Kolm::FileManager::CFileManager* fm, int partition);

protected:
    int Request() override;
};

class CFTReqGetDependency : public CFTReqBase
{
public:
    CFTReqGetDependency(Kolm::FileManager::CFileManager* fm, const FileIdList& ids);

protected:
    int Request() override;

private:
    FileIdList m_ids;
};

class CFTReqSetDependency : public CFTReqBase
{
public:
    CFTReqSetDependency(Kolm::FileManager::CFileManager* fm, const SFileId& id, const DepSpecList& dependencies);

protected:
    int Request() override;

private:
    SFileId m_id;
    DepSpecList m_dependencies;
};

class CFTReqSetFocus : public CFTReqBase
{
public:
    CFTReqSetFocus(Kolm::FileManager::CFileManager* fm, const SFileId& id);

protected:
    int Request() override;

private:
    SFileId m_id;
};

class CFTReqGetFocus : public CFTReqBase
{
public:
    CFTReqGetFocus(Kolm::FileManager::CFileManager* fm, int partition);

protected:
    int Request() override;
};

// Starts the jobs queued under the file manager's queue lock. Its result
// code is never written; a refusal is reported as a restore failure.
class CFTQueuePost : public CFTBaseQueueEntry
{
public:
    explicit CFTQueuePost(Kolm::FileManager::CFileManager* fm);
    int Execute() override;
    // As for the requests: complete when the file manager is idle again.
    bool IsComplete() override;

private:
    Kolm::FileManager::CFileManager* m_fm; // not owned
};

class CFTNotifyBase : public CFTBaseQueueEntry
{
protected:
    CFTNotifyBase(Kolm::FileManager::ICallback* listener, int partition, int status, int otherStatus,
                  const wxString& text);

    Kolm::FileManager::ICallback* m_listener; // not owned
    int32_t m_partition;
    int m_status;
    int m_otherStatus;
    wxString m_text;
};

// A status held back until the batch reaches it, so that listeners hear a
// ready status after the steps queued before it.
class CFTNotifyState : public CFTNotifyBase
{
public:
    CFTNotifyState(Kolm::FileManager::ICallback* listener, int partition, int status, int otherStatus,
                   const wxString& text);
    int Execute() override;
    bool IsComplete() override { return true; }
};

} // namespace Kolm::ProtocolManager
