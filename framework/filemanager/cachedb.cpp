/*
 * Keeps a map from file name to last use in step with a small XML index. Load merges the file's
 * entries into the map and passes over those it cannot use, while Save writes the map out in name
 * order. Touch and Erase change only the map and set the dirty mark, which a successful Load or
 * Save clears. FindOldest picks the entry that has gone longest without use.
 */
#include "framework/filemanager/cachedb.h"

#include <cstdint>
#include <memory>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "framework/filemanager/util/xmlfile.h"
#include "framework/filesystem/pathpart.h"

namespace Kolm::FileManager {

namespace {

// The index stores whole seconds, so milliseconds are dropped here too. Otherwise an entry would
// compare differently after a save and a load.
wxDateTime NowInSeconds()
{
    wxDateTime now = wxDateTime::Now();
    now.SetMillisecond(0);
    return now;
}

// The root and its entries: at most MaxEntries of them, each well under 1 KiB
// even with every character of its name written as an entity, with a few
// attributes each. Entries beyond MaxEntries are left unread, not refused.
constexpr SXmlBounds kBounds = {CCacheDb::MaxEntries * 1024 + 64 * 1024, 2, 64, SIZE_MAX};

// The whole text must be a decimal number: "2" parses and makes Load return 4, while "1a" or an
// empty text makes it return 5.
bool ParseVersion(const wxXmlNode* root, long* version)
{
    wxString text;
    return root->GetAttribute("version", &text) && !text.empty() && text.ToLong(version, 10);
}

} // namespace

bool CCacheDb::IsPlainFileName(const wxString& name)
{
    return FileSystem::IsSafePathPart(name);
}

int CCacheDb::Load()
{
    // Mutes the toolkit's log messages while in scope, so a missing or broken index shows only in
    // the return code.
    wxLogNull quiet;
    if (!wxFileName::FileExists(m_path))
        return 3;
    wxXmlDocument doc;
    if (!LoadXmlBounded(doc, m_path, kBounds))
        return 1;
    const wxXmlNode* root = doc.GetRoot();
    long version = 0;
    if (root == nullptr || !ParseVersion(root, &version))
        return 5;
    if (version != 1)
        return 4;

    // Counts only names newly added by this load; skipped elements, duplicates and entries held
    // before do not use up the limit.
    size_t taken = 0;
    for (const wxXmlNode* child = root->GetChildren(); child != nullptr && taken < MaxEntries;
         child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        wxString date, time, name;
        if (!child->GetAttribute("date", &date) || !child->GetAttribute("time", &time) ||
            !child->GetAttribute("name", &name))
            continue;
        if (name.length() > MaxNameLength || !IsPureAscii(name) || !IsPlainFileName(name))
            continue;
        wxDateTime when;
        wxString::const_iterator end;
        if (!when.ParseDateTime(date + " " + time, &end))
            continue;
        when.SetMillisecond(0);
        if (m_entries.emplace(name, when).second) // a name read before stays
            ++taken;
    }
    m_dirty = false;
    return 0;
}

int CCacheDb::Save()
{
    wxLogNull quiet;
    auto root = std::make_unique<wxXmlNode>(wxXML_ELEMENT_NODE, "root");
    root->AddAttribute("version", "1");
    wxXmlNode* last = nullptr;
    size_t written = 0;
    for (const auto& [name, when] : m_entries) {
        if (written >= MaxEntries)
            break;
        // Load refuses such names, so writing them would be of no use.
        if (!IsPureAscii(name))
            continue;
        auto* entry = new wxXmlNode(wxXML_ELEMENT_NODE, "entry");
        entry->AddAttribute("date", when.Format("%Y-%m-%d"));
        entry->AddAttribute("time", when.Format("%H:%M:%S"));
        entry->AddAttribute("name", name);
        // Appending after the last child keeps the save linear.
        if (last == nullptr)
            root->AddChild(entry);
        else
            last->SetNext(entry);
        // SetNext links the sibling only, whereas AddChild also sets the parent, so it is set here
        // for both ways.
        entry->SetParent(root.get());
        last = entry;
        ++written;
    }
    wxXmlDocument doc;
    doc.SetRoot(root.release());
    // On failure the dirty mark stays, so the caller can still see that a save is due.
    if (!SaveXmlReplacing(doc, m_path))
        return 2;
    m_dirty = false;
    return 0;
}

void CCacheDb::Touch(const wxString& name)
{
    m_entries[name] = NowInSeconds();
    m_dirty = true;
}

void CCacheDb::Erase(const wxString& name)
{
    m_entries.erase(name);
    m_dirty = true;
}

bool CCacheDb::FindOldest(SCacheEntry* entry) const
{
    auto best = m_entries.end();
    // The comparison is strict, so a later name with an equal time does not displace the first.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (best == m_entries.end() || it->second.IsEarlierThan(best->second))
            best = it;
    }
    if (best == m_entries.end())
        return false;
    entry->name = best->first;
    entry->lastUse = best->second;
    return true;
}

} // namespace Kolm::FileManager
