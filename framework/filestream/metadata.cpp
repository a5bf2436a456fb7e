/*
 * Keeps the values that describe a file and fetches its CRC only on request, through a hook the
 * record does not own. Each hook holds a shared token and a record keeps a weak pointer tied to
 * it, so destroying the hook empties that pointer in the copies too.
 */
#include "framework/filestream/metadata.h"

namespace Kolm::FileStream {

CMetaData::ILazyCRC::ILazyCRC() : m_alive(std::make_shared<int>(0)) {}

// A copied hook is a different object: it gets its own liveness token.
CMetaData::ILazyCRC::ILazyCRC(const ILazyCRC&) : m_alive(std::make_shared<int>(0)) {}

CMetaData::ILazyCRC::~ILazyCRC() = default;

int CDummyHook::ComputeCRC(uint32_t* crc)
{
    if (crc)
        *crc = CMetaData::NoCRC;
    return 0;
}

CDummyHook& CDummyHook::Get()
{
    // Never destroyed, so records that outlive static destruction still find it.
    static CDummyHook* hook = new CDummyHook;
    return *hook;
}

CMetaData::CMetaData()
{
    SetCRCHook(&CDummyHook::Get());
}

CMetaData::CMetaData(int bank, int location, const wxString& name, uint32_t crc, int size, const SFileType& type,
                     const wxDateTime& date, int version, int category)
    : m_bank(bank), m_location(location), m_crc(crc), m_size(size), m_type(type), m_date(date), m_version(version),
      m_category(category)
{
    SetName(name);
    SetCRCHook(&CDummyHook::Get());
}

void CMetaData::Clear()
{
    m_name.reset();
    m_crc = NoCRC;
    m_size = -1;
    m_version = -1;
    m_category = -1;
    m_type = TypeNone;
    m_date = wxDateTime(static_cast<time_t>(0));
    SetCRCHook(&CDummyHook::Get());
}

void CMetaData::SetName(const wxString& name)
{
    if (name.empty())
        m_name.reset();
    else
        m_name = std::make_shared<const wxString>(name);
}

CMetaData::ILazyCRC* CMetaData::LiveHook() const
{
    // The temporary shared pointer ends with this line and does not keep the hook alive: the
    // result is good only while the hook itself lives.
    return m_hook.lock().get();
}

uint32_t CMetaData::GetCRC()
{
    if (m_crc != NoCRC)
        return m_crc;
    ILazyCRC* hook = LiveHook();
    if (!hook)
        return NoCRC;
    // The hook writes straight into m_crc, so a computed value is kept for later calls, while
    // NoCRC makes the next call ask again.
    hook->ComputeCRC(&m_crc);
    return m_crc;
}

CMetaData::ILazyCRC* CMetaData::GetCRCHook() const
{
    ILazyCRC* hook = LiveHook();
    return hook ? hook : &CDummyHook::Get();
}

void CMetaData::SetCRCHook(ILazyCRC* hook)
{
    if (hook)
        m_hook = std::shared_ptr<ILazyCRC>(hook->m_alive, hook);
    else
        m_hook.reset();
}

bool CMetaData::HasCRCHook(const ILazyCRC* hook) const
{
    return hook && LiveHook() == hook;
}

bool CMetaData::IsRealDate(const wxDateTime& date)
{
    return date.IsValid() && date.GetValue() != 0;
}

} // namespace Kolm::FileStream
