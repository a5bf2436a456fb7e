#pragma once

#include <string>

#include "framework/filemanager/view/librariandroptarget.h"

namespace OrvanneTest {

// A drop target whose fetch hands over prepared bytes instead of asking a
// real drag, which the display server cannot run reliably.
class CFedDropTarget : public Kolm::FileManager::View::CLibrarianDropTarget
{
public:
    using Kolm::FileManager::View::CLibrarianDropTarget::CLibrarianDropTarget;

    void Feed(const wxDataFormat& format, const std::string& bytes)
    {
        m_format = format;
        m_bytes = bytes;
        m_fed = true;
    }
    bool GetData() override
    {
        if (!m_fed)
            return false;
        m_fed = false;
        return GetDataObject()->SetData(m_format, m_bytes.size(), m_bytes.data());
    }

private:
    wxDataFormat m_format;
    std::string m_bytes;
    bool m_fed = false;
};

} // namespace OrvanneTest
