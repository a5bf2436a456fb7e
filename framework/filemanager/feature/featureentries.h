#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"

namespace Kolm::FileManager {
class CLocalFileCollection;
class CLocalFilePtr;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// The entry points through which the feature handler starts each feature.
// A feature class derives from CFeatureBase and from the one interface of its
// bit; the handler finds it there, so a feature the table does not make (or
// a test's stand-in) is reached the same way.

// What Backup and Restore answer. These are the feature's own codes:
// several numbers are also ICommand::EResult values, the archive's
// (EBackupArchiveResult) or the restore plan's (ERestorePlanResult), with
// other meanings; those families are types of their own and never come back
// through these.
enum EBackupResult : int {
    BackupStarted = 0,
    BackupBusy = 3,           // a backup or restore runs, or the queue is held
    BackupNotConnected = 4,   // also when the instrument went during a window
    BackupCancelled = 5,      // also a restore archive of another extension
    BackupRefused = 6,        // the instrument's side refused a command
    BackupLocalFileError = 8, // the backup root or an archive file
};

// Bit 2: backup and restore.
class IBackupFeature
{
public:
    // update: 1 update the existing archive, 0 a new one. An EBackupResult.
    virtual int Backup(const wxString& archive, int update) = 0;
    virtual int Restore(const wxString& archive) = 0;
    // The name the save box proposes; it carries the day of the connection.
    virtual wxString GetDefaultArchiveName() const = 0;

protected:
    ~IBackupFeature() = default;
};

// Bit 4: program bundles.
class IBundleFeature
{
public:
    virtual int Download(const CLocalFilePtr& bundle, const SFileId& target) = 0;
    virtual int Upload(const FileIdList& selection, const CLocalFilePtr& bundle, int sourceBank) = 0;

protected:
    ~IBundleFeature() = default;
};

// Bit 8: substitute and relink.
class IReplaceFeature
{
public:
    virtual void Relink(const SFileId& file) = 0;
    virtual void RelinkDependency(const FileIdList& files, unsigned dependency) = 0;
    virtual void Substitute(const SFileId& file) = 0;
    virtual void SubstituteWithFile(const SFileId& file, const CLocalFilePtr& local) = 0;

protected:
    ~IReplaceFeature() = default;
};

// Bit 16: sound-list export.
class IExportFeature
{
public:
    virtual void Export() = 0;

protected:
    ~IExportFeature() = default;
};

// Bit 32: program conversion.
class IProgramConvertFeature
{
public:
    virtual int Convert(const std::vector<int>& partitions) = 0;

protected:
    ~IProgramConvertFeature() = default;
};

// Bit 64: bank download.
class IBankFeature
{
public:
    // 1: the caller downloads GetCollection to the destination bank itself.
    virtual int DownloadBank(const CLocalFileCollection& files, const SLocation& target) = 0;
    // -1 for every bank.
    virtual int GetDestinationBank() = 0;
    virtual CLocalFileCollection& GetCollection() = 0;

protected:
    ~IBankFeature() = default;
};

} // namespace Kolm::FileManager::Feature
