#include "framework/filemanager/util/knownnametable.h"

#include <cstdint>
#include <utility>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "framework/application/appexit.h"
#include "framework/filemanager/util/xmlfile.h"
#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/stringhash.h"

namespace Kolm::FileManager {

namespace {

const char* const kFactoryPianos[] = {
    "Concert Grand", "Studio Grand", "Bright Grand",   "Mellow Grand", "Upright",
    "Tine Piano",    "Reed Piano",   "Electric Grand", "Honky Tonk",   "Chamber Grand",
};

const char* const kFactorySamples[] = {
    "Factory Strings", "Factory Choir", "Factory Brass",   "Factory Pads",   "Factory Organs",
    "Factory Bass",    "Factory Winds", "Factory Guitars", "Factory Voices", "Factory Percussion",
};

KnownNameTable* g_table = nullptr;

// The root and its entries: at most MaxEntries of them, each well under 1 KiB
// even with every character of its name written as an entity, with a few
// attributes each. Entries beyond MaxEntries are left unread, not refused.
constexpr SXmlBounds kBounds = {KnownNameTable::MaxEntries * 1024 + 64 * 1024, 2, 64, SIZE_MAX};

// Saves the table at exit and frees it.
class CNamesExitHook : public Kolm::CAppExit
{
public:
    void OnAppExit() override
    {
        if (g_table == nullptr)
            return;
        g_table->Save();
        delete g_table;
        g_table = nullptr;
    }
};

bool ParseDecimal(const wxString& text, long* value)
{
    return !text.empty() && text.ToLong(value, 10);
}

} // namespace

KnownNameTable* KnownNameTable::GetInstance()
{
    if (g_table != nullptr)
        return g_table;
    static CNamesExitHook* hook = nullptr;
    if (hook == nullptr)
        hook = new CNamesExitHook; // kept until the process ends
    g_table = new KnownNameTable(GetDefaultPath());
    g_table->Load();
    return g_table;
}

bool KnownNameTable::GetMapIndex(const wxString& partitionName, int* index)
{
    if (partitionName == "Piano") {
        *index = 0;
        return true;
    }
    if (partitionName == "Samp Lib") {
        *index = 1;
        return true;
    }
    return false;
}

wxString KnownNameTable::GetDefaultPath()
{
    return Kolm::FileSystem::CAppPaths::Get().GetUserDataDir() + "/sniffed_names.xml";
}

KnownNameTable::KnownNameTable(const wxString& path) : m_path(path)
{
    // Stored first, so factory names win every collision.
    for (const char* name : kFactoryPianos)
        m_maps[0].emplace(Kolm::FileSystem::StringHash(name), name);
    for (const char* name : kFactorySamples)
        m_maps[1].emplace(Kolm::FileSystem::StringHash(name), name);
}

bool KnownNameTable::Learn(int index, std::string name)
{
    const uint32_t hash = Kolm::FileSystem::StringHash(name.c_str());
    // One search for both the question and the place: a listing of many new
    // names asks for each.
    if (!m_maps[index].try_emplace(hash, std::move(name)).second)
        return false;
    m_learned.emplace_back(index, hash);
    return true;
}

bool KnownNameTable::AddName(int index, const wxString& name)
{
    if (index != 0 && index != 1)
        return false;
    // A listing hands over every name of its partition, most of them known
    // already: a plain ASCII name (the same in the code page) is hashed from
    // one kept text, and copied only when it is learned.
    m_scratch.clear();
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar::value_type ch = (*it).GetValue();
        if (ch == 0 || ch >= 0x80) {
            Learn(index, Kolm::FileSystem::ToCP1252(name));
            return true;
        }
        m_scratch.push_back(char(ch));
    }
    if (m_maps[index].count(Kolm::FileSystem::StringHash(m_scratch.c_str())) == 0)
        Learn(index, m_scratch);
    return true;
}

bool KnownNameTable::Contains(int index, const std::string& name) const
{
    if (index != 0 && index != 1)
        return false;
    return m_maps[index].count(Kolm::FileSystem::StringHash(name.c_str())) != 0;
}

std::string KnownNameTable::GetName(int index, uint32_t hash) const
{
    if (index != 0 && index != 1)
        return std::string();
    const auto it = m_maps[index].find(hash);
    return it != m_maps[index].end() ? it->second : std::string();
}

void KnownNameTable::Load()
{
    wxLogNull quiet;
    Kolm::FileSystem::CreateDirRecursive(wxFileName(m_path).GetPath());
    if (!wxFileName::FileExists(m_path))
        return;
    wxXmlDocument doc;
    if (!LoadXmlBounded(doc, m_path, kBounds))
        return;
    const wxXmlNode* root = doc.GetRoot();
    long version = 0;
    if (root == nullptr || !ParseDecimal(root->GetAttribute("version"), &version) || version != 1)
        return;

    size_t taken = 0;
    for (const wxXmlNode* child = root->GetChildren(); child != nullptr && taken < MaxEntries;
         child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        long map = -1;
        wxString name;
        // The first bad entry ends the reading.
        if (!ParseDecimal(child->GetAttribute("map"), &map) || (map != 0 && map != 1) ||
            !child->GetAttribute("name", &name) || name.length() > MaxNameLength || !IsPureAscii(name))
            break;
        Learn(static_cast<int>(map), Kolm::FileSystem::ToCP1252(name));
        ++taken;
    }
}

void KnownNameTable::Save() const
{
    wxLogNull quiet;
    Kolm::FileSystem::CreateDirRecursive(wxFileName(m_path).GetPath());
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "root");
    wxXmlDocument doc;
    doc.SetRoot(root);
    root->AddAttribute("version", "1");
    wxXmlNode* last = nullptr;
    size_t written = 0;
    // Newest first.
    for (auto it = m_learned.rbegin(); it != m_learned.rend() && written < MaxEntries; ++it) {
        const std::string& learned = m_maps[it->first].at(it->second);
        const wxString name = Kolm::FileSystem::FromCP1252(learned);
        // A name Load would refuse is not written: it would end every later
        // reading at its place.
        if (!IsPureAscii(name) || name.length() > MaxNameLength)
            continue;
        const uint32_t hash = it->second;
        int map = -1;
        if (m_maps[0].count(hash) != 0)
            map = 0;
        else if (m_maps[1].count(hash) != 0)
            map = 1;
        else
            continue;
        auto* entry = new wxXmlNode(wxXML_ELEMENT_NODE, "entry");
        entry->AddAttribute("map", wxString::Format("%d", map));
        entry->AddAttribute("name", name);
        if (last == nullptr)
            root->AddChild(entry);
        else
            last->SetNext(entry);
        entry->SetParent(root);
        last = entry;
        ++written;
    }
    SaveXmlReplacing(doc, m_path);
}

} // namespace Kolm::FileManager
