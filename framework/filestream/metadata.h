#pragma once

#include <cstdint>
#include <memory>

#include <wx/datetime.h>
#include <wx/string.h>

#include "framework/filestream/filetype.h"

namespace Kolm::FileStream {

// Meta data of one instrument file: where it belongs in the instrument, its
// name, checksum, size, type, date, version (x100) and category. Unset
// integers hold -1; the CRC is all bits set until computed.
//
// The CRC is computed on first request through a hook (typically the stream
// the file was opened with). Copies share the hook. A hook tells its records
// when it goes away: a record whose hook no longer exists behaves as if it had
// none (GetCRC gives -1) instead of calling into freed memory.
class CMetaData
{
public:
    class ILazyCRC
    {
    public:
        ILazyCRC();
        ILazyCRC(const ILazyCRC&);
        ILazyCRC& operator=(const ILazyCRC&) { return *this; }
        virtual ~ILazyCRC();

        // Computes the CRC-32 of the file's content into *crc and returns a
        // stream result code; on failure stores all bits set.
        virtual int ComputeCRC(uint32_t* crc) = 0;

    private:
        friend class CMetaData;
        // Expires when the hook is destroyed; records hold a weak reference.
        std::shared_ptr<int> m_alive;
    };

    static constexpr uint32_t NoCRC = 0xFFFFFFFFu;

    CMetaData();
    CMetaData(int bank, int location, const wxString& name, uint32_t crc, int size, const SFileType& type,
              const wxDateTime& date, int version, int category);
    CMetaData(const CMetaData&) = default;
    CMetaData& operator=(const CMetaData&) = default;

    // Resets everything but bank and location; the date becomes the value 0
    // (1970-01-01 00:00 UTC), which writers treat as "no date".
    void Clear();

    int GetBank() const { return m_bank; }
    void SetBank(int bank) { m_bank = bank; }
    int GetLocation() const { return m_location; }
    void SetLocation(int location) { m_location = location; }
    wxString GetName() const { return m_name ? *m_name : wxString(); }
    // The name itself, for loops over many records that only read it: valid
    // while the record lives and its name is not set again.
    const wxString& GetNameRef() const
    {
        static const wxString empty;
        return m_name ? *m_name : empty;
    }
    void SetName(const wxString& name);
    // The name as the copies of the record share it (null when empty), for
    // an index that keeps a name without a copy of its characters.
    const std::shared_ptr<const wxString>& GetSharedName() const { return m_name; }
    // The stored CRC, or what the hook computes when none is stored yet.
    uint32_t GetCRC();
    void SetCRC(uint32_t crc) { m_crc = crc; }
    int GetSize() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    SFileType GetType() const { return m_type; }
    void SetType(const SFileType& type) { m_type = type; }
    wxDateTime GetDate() const { return m_date; }
    void SetDate(const wxDateTime& date) { m_date = date; }
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    int GetCategory() const { return m_category; }
    void SetCategory(int category) { m_category = category; }

    // The hook in use: the shared dummy hook when none is set or the one set
    // has been destroyed.
    ILazyCRC* GetCRCHook() const;
    // Null detaches the hook.
    void SetCRCHook(ILazyCRC* hook);
    // True when hook is the live hook of this record (lets a stream clear only
    // the hook it installed itself).
    bool HasCRCHook(const ILazyCRC* hook) const;

    // A date worth stamping on a file: valid and not the cleared value 0.
    static bool IsRealDate(const wxDateTime& date);

private:
    ILazyCRC* LiveHook() const;

    int m_bank = -1;
    int m_location = -1;
    // Copies of a record (the model's, each list's, each row's) share one
    // name; a new name replaces it whole. Null when empty.
    std::shared_ptr<const wxString> m_name;
    uint32_t m_crc = NoCRC;
    int m_size = -1;
    SFileType m_type;
    wxDateTime m_date;
    int m_version = -1;
    int m_category = -1;
    // The hook, seen through its liveness token: empty once the hook is gone.
    std::weak_ptr<ILazyCRC> m_hook;
};

// Hook for records without a source: no CRC (all bits set), result 0.
class CDummyHook : public CMetaData::ILazyCRC
{
public:
    int ComputeCRC(uint32_t* crc) override;
    // The one shared instance; it lives until the process ends.
    static CDummyHook& Get();
};

} // namespace Kolm::FileStream
