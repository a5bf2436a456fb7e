#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/product/listbase.h"

namespace Kolm::FileManager {
class CPartition;
}
namespace Kolm::Protocol::FileTransfer {
class CFile;
}

namespace Kolm::Product {

using Kolm::FileManager::CPartition;
using Kolm::Protocol::FileTransfer::CFile;

// Kinds of partition checks, as the protocol manager reads them.
enum ECheckKind {
    CheckKindFileStatus = 0,
    CheckKindFileCount = 1,
    CheckKindFileCountNonZero = 2,
    CheckKindFileVersion = 3,
    CheckKindOldPedalSounds = 4,
};

// A sanity rule run over a partition's listed contents; a failure leaves a
// warning text for the page's notice line.
class CCheck
{
public:
    virtual ~CCheck() = default;
    virtual CCheck* Clone() const = 0;
    virtual bool CheckFile(const CFile& file) = 0;
    virtual bool CheckPartition(CPartition& partition) = 0;

    const wxString& GetMessage() const { return m_message; }
    int32_t GetKind() const { return m_kind; }

protected:
    CCheck(const wxString& message, int32_t kind) : m_message(message), m_kind(kind) {}
    CCheck(const CCheck&) = default;
    // Walks the files in file-map order; false at the first file that fails.
    bool CheckEveryFile(CPartition& partition);

    wxString m_message;
    int32_t m_kind;
};

// Every file must have the status "good"; a failure rewrites the message to fit
// the first bad file's status.
class CCheckFileStatus : public CCheck
{
public:
    explicit CCheckFileStatus(const wxString& noun);
    CCheck* Clone() const override { return new CCheckFileStatus(*this); }
    bool CheckFile(const CFile& file) override;
    bool CheckPartition(CPartition& partition) override { return CheckEveryFile(partition); }

private:
    wxString m_noun;
};

// The partition must hold exactly N files.
class CCheckFileCnt : public CCheck
{
public:
    CCheckFileCnt(const wxString& noun, int count);
    CCheck* Clone() const override { return new CCheckFileCnt(*this); }
    bool CheckFile(const CFile&) override { return true; }
    bool CheckPartition(CPartition& partition) override;

private:
    wxString m_noun;
    int m_count;
};

// The partition must hold at least one file.
class CCheckFileCntNonZero : public CCheck
{
public:
    explicit CCheckFileCntNonZero(const wxString& noun);
    CCheck* Clone() const override { return new CCheckFileCntNonZero(*this); }
    bool CheckFile(const CFile&) override { return true; }
    bool CheckPartition(CPartition& partition) override;
};

// Every file must have at least the given version (unsigned: -1 passes).
class CCheckFileVersion : public CCheck
{
public:
    CCheckFileVersion(int minVersion, const wxString& message);
    CCheck* Clone() const override { return new CCheckFileVersion(*this); }
    bool CheckFile(const CFile& file) override;
    bool CheckPartition(CPartition& partition) override { return CheckEveryFile(partition); }

private:
    int m_minVersion;
};

// Old pedal sounds arrive as piano files; when one of them is bad, every piano
// file of the partition gets that status. Never fails.
class CCheckOldPedalSounds : public CCheck
{
public:
    CCheckOldPedalSounds();
    CCheck* Clone() const override { return new CCheckOldPedalSounds(*this); }
    bool CheckFile(const CFile& file) override;
    bool CheckPartition(CPartition& partition) override;

private:
    int m_status = 0;
};

class CCheckList : public CListBase<CCheck>
{
public:
    // Runs the checks in order; the first failure stores its message and kind
    // and ends the run with false.
    bool RunChecks(CPartition& partition);
    wxString GetMessage() const { return m_message; }
    int32_t GetKind() const { return m_kind; }

private:
    wxString m_message;
    int32_t m_kind = 0;
};

} // namespace Kolm::Product
