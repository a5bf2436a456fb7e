#pragma once

#include <map>
#include <memory>
#include <utility>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::Protocol::FileTransfer {

// File records ordered by SFileId; the map owns its records and frees them
// when it is emptied or destroyed.
using FileMap = std::map<SFileId, std::unique_ptr<CFile>>;

// Keys the record by its current id (refreshing its file-id cache) and
// inserts it unless the id is present. When inserted the map owns the
// record; when not, the map keeps its old record and the caller still owns
// this one. A record whose id changes later stays under its old key.
std::pair<FileMap::iterator, bool> FileMapInsert(FileMap& map, CFile* record);
// Inserts a copy of every source record into the target, as FileMapInsert.
void FileMapCopy(FileMap& target, const FileMap& source);
// Leaves the target as emptying it and copying the source into it would,
// but assigns the source's records over the target's own, in order, before
// it makes any new one: a list copied again after a refresh frees and
// allocates nothing where it stays the same size.
void FileMapAssign(FileMap& target, const FileMap& source);
// The record stored under the id, or null.
CFile* FileMapFind(const FileMap& map, const SFileId& id);
void FileMapDeleteAll(FileMap& map);

} // namespace Kolm::Protocol::FileTransfer
