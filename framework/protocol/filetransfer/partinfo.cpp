#include "framework/protocol/filetransfer/partinfo.h"

#include "framework/protocol/filetransfer/texthelpers.h"

namespace Kolm {
namespace Protocol {
namespace FileTransfer {

SBankSlot::SBankSlot() : m_name("Undefined"), m_label("Undefined") {}

void SBankSlot::SetName(const wxString& text)
{
    m_label = text;
    m_name = text;
    SanitizeName(m_name);
}

SPartInfo::SPartInfo() : name("Undefined") {}

} // namespace FileTransfer
} // namespace Protocol
} // namespace Kolm
