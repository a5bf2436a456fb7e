/*
 * Starts names as "Undefined" and fills a slot's two texts from one.
 */
#include "framework/protocol/filetransfer/partinfo.h"

#include "framework/protocol/filetransfer/texthelpers.h"

namespace Kolm::Protocol::FileTransfer {

SBankSlot::SBankSlot() : m_name("Undefined"), m_label("Undefined") {}

void SBankSlot::SetName(const wxString& text)
{
    m_label = text;
    m_name = text;
    // Edits only the copy: "A/B" gives "A_B", the label keeps "A/B".
    SanitizeName(m_name);
}

SPartInfo::SPartInfo() : name("Undefined") {}

} // namespace Kolm::Protocol::FileTransfer
