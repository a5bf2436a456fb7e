#pragma once

// The job classes. Each carries what its request needs besides the identity.

#include <cstdint>

#include <wx/string.h>

#include "framework/filemanager/queue/entry.h"
#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager::Queue {

class CBegin : public CEntry
{
public:
    explicit CBegin(const SFileId& id) : CEntry(JobBegin, id) {}
};

class CEnd : public CEntry
{
public:
    explicit CEnd(const SFileId& id) : CEntry(JobEnd, id) {}
};

// The partition state; also the file list when the record's list is stale.
class CPartState : public CEntry
{
public:
    explicit CPartState(const SFileId& id) : CEntry(JobPartState, id) {}
};

class CPartStateAndFileList : public CEntry
{
public:
    explicit CPartStateAndFileList(const SFileId& id) : CEntry(JobPartStateAndFileList, id) {}
};

// A queued download; the local file travels with the download commands.
class CDownload : public CBlockBase, public CEntry
{
public:
    CDownload(const SFileId& id, int32_t blocks) : CBlockBase(blocks), CEntry(JobDownload, id) {}
    SFileId finalLocation; // where the instrument put it; -1 until the reply
};

class CDelete : public CBlockBase, public CEntry
{
public:
    CDelete(const SFileId& id, int32_t blocks) : CBlockBase(blocks), CEntry(JobDelete, id) {}
};

class CConvert : public CEntry
{
public:
    explicit CConvert(const SFileId& id) : CEntry(JobConvert, id) {}
};

// Cleans deleted space.
class CErase : public CBlockBase, public CEntry
{
public:
    CErase(const SFileId& id, int32_t blocks) : CBlockBase(blocks), CEntry(JobErase, id) {}
    // Whether the record already counts the job's blocks as free (a clean
    // queued by a command that changes the records ahead). A clean run on its
    // own leaves the record alone until the instrument has cleaned.
    bool reclaimedAhead = true;
};

class CFormat : public CBlockBase, public CEntry
{
public:
    CFormat(const SFileId& id, int32_t blocks) : CBlockBase(blocks), CEntry(JobFormat, id) {}
};

class CSwap : public CEntry
{
public:
    CSwap(const SFileId& id, const SFileId& second_) : CEntry(JobSwap, id), second(second_) {}
    SFileId second;
};

class CMove : public CEntry
{
public:
    CMove(const SFileId& id, const SFileId& target_) : CEntry(JobMove, id), target(target_) {}
    SFileId target;
};

class CRename : public CEntry
{
public:
    CRename(const SFileId& id, const wxString& name_) : CEntry(JobRename, id), name(name_) {}
    wxString name;
};

class CGetDependency : public CEntry
{
public:
    explicit CGetDependency(const SFileId& id) : CEntry(JobGetDependency, id) {}
    DepSpecList dependencies;
    int32_t state = 1;
};

class CSetDependency : public CEntry
{
public:
    CSetDependency(const SFileId& id, const DepSpecList& list) : CEntry(JobSetDependency, id), dependencies(list) {}
    DepSpecList dependencies;
};

class CInvalidateEnable : public CEntry
{
public:
    CInvalidateEnable(const SFileId& id, bool enable_) : CEntry(JobInvalidateEnable, id), enable(enable_) {}
    bool enable;
};

class CSetFocus : public CEntry
{
public:
    explicit CSetFocus(const SFileId& id) : CEntry(JobSetFocus, id) {}
};

class CGetFocus : public CEntry
{
public:
    explicit CGetFocus(const SFileId& id) : CEntry(JobGetFocus, id) {}
};

class CSetCategory : public CEntry
{
public:
    CSetCategory(const SFileId& id, int32_t category_) : CEntry(JobSetCategory, id), category(category_) {}
    int32_t category;
};

// Reads one file's information; found stays false for an empty location.
class CFileInfo : public CEntry
{
public:
    explicit CFileInfo(const SFileId& id) : CEntry(JobFileInfo, id) {}
    Kolm::Protocol::FileTransfer::CFile file;
    bool found = false;
};

class CCopy : public CEntry
{
public:
    CCopy(const SFileId& id, const SFileId& target_) : CEntry(JobCopy, id), target(target_) {}
    SFileId target;
};

} // namespace Kolm::FileManager::Queue
