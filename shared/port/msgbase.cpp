/*
 * Shared steps for building and parsing message frames, plus bounds-checked byte runs. Headers and
 * footers are delegated to the port that the message's protocol is attached to; without a port
 * these steps fail. A message writes header, fields and footer in that order, and the Finish
 * methods turn the stream's state into a byte length or -1.
 */
#include "shared/port/msgbase.h"

#include <cstring>

#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"

namespace Pryd::Port {

uint32_t CMsgBase::Version() const
{
    return m_protocol->GetVersion();
}

bool CMsgBase::WriteHeader(CBitStreamO& out, uint32_t message, bool* sevenBit)
{
    CPortBase* port = m_protocol->GetPort();
    if (!port)
        return false;
    port->WriteHeader(m_protocol, out, message, sevenBit);
    return !out.IsOverflow();
}

bool CMsgBase::WriteFooter(CBitStreamO& out)
{
    CPortBase* port = m_protocol->GetPort();
    return port && port->WriteFooter(m_protocol, out);
}

bool CMsgBase::ReadHeader(CBitStreamI& in, uint32_t message, SMsgHeader* header)
{
    CPortBase* port = m_protocol->GetPort();
    if (!port)
        return false;
    port->ReadHeader(m_protocol, in, message, header);
    return true;
}

uint16_t CMsgBase::ReadFooter(CBitStreamI& in)
{
    CPortBase* port = m_protocol->GetPort();
    return port ? port->ReadFooter(m_protocol, in) : 0;
}

// The overflow test comes first, so no footer is attempted on a frame whose fields did not fit.
int CMsgBase::FinishWrite(CBitStreamO& out)
{
    if (out.IsOverflow() || !WriteFooter(out)) {
        out.SetPos(0);
        return -1;
    }
    return out.GetPos() / 8;
}

// The footer's value is not examined here; the result reflects only the overflow flag and the
// presence of a port.
int CMsgBase::FinishRead(CBitStreamI& in)
{
    // The footer read fails when the fields ate into the CRC bytes, so one
    // overflow test covers every field of the body.
    ReadFooter(in);
    if (in.IsOverflow() || !m_protocol->GetPort())
        return -1;
    return in.GetPos() / 8;
}

namespace {

bool Remains(int pos, int capacity, uint32_t n)
{
    if (pos < 0 || pos % 8 != 0 || pos > capacity)
        return false;
    // Dividing the room, rather than multiplying n by 8, keeps a huge n from wrapping. Position 16
    // of 100 bits leaves 84 / 8 = 10 bytes.
    return n <= static_cast<uint32_t>((capacity - pos) / 8);
}

} // namespace

// Failure does not set the overflow flag, so callers must test the result. With n of 0 an aligned
// position still yields a non-null pointer, which lets SkipBytes succeed.
const uint8_t* TakeBytes(CBitStreamI& in, uint32_t n)
{
    if (in.IsOverflow() || !in.GetBuffer() || !Remains(in.GetPos(), in.GetCapacity(), n))
        return nullptr;
    const uint8_t* p = in.GetBuffer() + in.GetPos() / 8;
    in.SetPos(in.GetPos() + static_cast<int>(n) * 8);
    return p;
}

bool SkipBytes(CBitStreamI& in, uint32_t n)
{
    return TakeBytes(in, n) != nullptr;
}

bool PutBytes(CBitStreamO& out, const void* data, uint32_t n)
{
    if (out.IsOverflow() || !out.GetBuffer() || !Remains(out.GetPos(), out.GetCapacity(), n))
        return false;
    // Tested before data, so an empty run may come with a null pointer.
    if (n == 0)
        return true;
    if (!data)
        return false;
    uint8_t* at = out.GetBuffer() + out.GetPos() / 8;
    // Bytes that were read straight into their place in the frame stay put.
    if (data != at)
        std::memcpy(at, data, n);
    out.SetPos(out.GetPos() + static_cast<int>(n) * 8);
    return true;
}

} // namespace Pryd::Port
