#pragma once

#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// One dependency of an instrument file (a program's piano or sample) read
// against the file manager's picture of the instrument: does its target
// exist, and what text describes it to the user.
//
// User-interface thread only; reads the live partition records, so it must
// not be used while they are being replaced.
class CDepInfo
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SDepSpec = Kolm::Protocol::FileTransfer::SDepSpec;

    // `dep` is not copied and must outlive the object. `partitionName` is the
    // name of the partition record the dependency points into; `noun` names
    // a missing dependency ("(No piano)").
    CDepInfo(ICommandEx* command, const SDepSpec& dep, const wxString& partitionName, const wxString& noun);

    // The status is not "no dependency".
    bool IsValid() const;
    int GetPartitionIndex() const;
    // True, with the target's record, when the target exists; `target` may
    // be null.
    bool FindTarget(CFile** target) const;
    // The same for a dependency entry, without an object: its target's
    // record, or null.
    static CFile* FindTarget(ICommandEx* command, const SDepSpec& dep);
    // The target exists and so does everything it depends on.
    bool IsTargetValid() const;
    // Every link of the file that is not "no dependency" finds its target.
    static bool LinksFound(ICommandEx* command, const CFile& file);
    // The target's partition records dependencies of its own.
    bool TargetHasDependencies() const;
    static bool TargetHasDependencies(ICommandEx* command, const SDepSpec& dep);
    wxString GetText() const;

    // The dependency's name as text: at most 127 bytes, also when the
    // record's 128 bytes hold no terminating zero.
    static wxString NameOf(const SDepSpec& dep);
    // The same text written into `name`, reusing its room.
    static void AssignName(const SDepSpec& dep, wxString& name);
    // The two say the same of a link: what it looks for, by what, and what
    // was found. Names are compared as bytes, which the code page maps each
    // to a character of its own: the same as comparing their texts.
    static bool SameDependency(const SDepSpec& a, const SDepSpec& b);

private:
    // The record of the dependency's partition; null for an index outside
    // the instrument's partitions.
    CPartition* GetPartition() const;
    static CPartition* PartitionOf(ICommandEx* command, const SDepSpec& dep);

    ICommandEx* m_command;
    const SDepSpec& m_dep;
    wxString m_partitionName;
    wxString m_noun;
};

} // namespace Kolm::FileManager::Util
