#include "framework/filemanager/util/xmlfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>

#include <wx/stream.h>
#include <wx/xml/xml.h>

namespace Kolm::FileManager {

namespace {

// The document's bytes in a string that grows geometrically: the toolkit's
// memory stream grows by each write's size, which copies a large index over
// and over.
class CStringOutputStream : public wxOutputStream
{
public:
    std::string bytes;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        bytes.append(static_cast<const char*>(buffer), size);
        return size;
    }
};

} // namespace

bool SaveXmlReplacing(const wxXmlDocument& doc, const wxString& path)
{
    const std::string target = path.utf8_string();
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return false;

    CStringOutputStream memory;
    if (!doc.Save(memory, 2))
        return false;
    const std::string& bytes = memory.bytes;

    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            ok = false;
        else
            at += static_cast<size_t>(n);
    }
    // The data must be on disk before the name points at it.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

namespace {

// Position of `what` at or after `from`, or npos.
size_t Find(const char* data, size_t size, size_t from, const char* what)
{
    const size_t n = std::strlen(what);
    for (size_t at = from; at + n <= size; ++at)
        if (std::memcmp(data + at, what, n) == 0)
            return at;
    return std::string::npos;
}

bool StartsWith(const char* data, size_t size, size_t at, const char* what)
{
    const size_t n = std::strlen(what);
    return at + n <= size && std::memcmp(data + at, what, n) == 0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding an XML declaration names, when it names one: the scan below
// reads bytes as ASCII, which holds only for encodings that keep ASCII.
bool DeclaresOtherEncoding(const char* data, size_t size, size_t start)
{
    if (!StartsWith(data, size, start, "<?xml") || start + 5 >= size || !IsSpace(data[start + 5]))
        return false;
    const size_t end = Find(data, size, start, "?>");
    const std::string decl(data + start, end == std::string::npos ? size - start : end - start);
    const size_t key = decl.find("encoding");
    if (key == std::string::npos)
        return false;
    size_t at = key + 8;
    while (at < decl.size() && (IsSpace(decl[at]) || decl[at] == '='))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return true;
    const size_t close = decl.find(decl[at], at + 1);
    if (close == std::string::npos)
        return true;
    std::string name = decl.substr(at + 1, close - at - 1);
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name != "UTF-8" && name != "US-ASCII";
}

} // namespace

bool IsWithinXmlBounds(const char* data, size_t size, int maxDepth)
{
    // Text in another encoding (UTF-16, UTF-32) holds NUL bytes; it is none
    // of the program's files and the byte scan below would not see its tags.
    if (std::memchr(data, 0, size) != nullptr)
        return false;
    size_t at = StartsWith(data, size, 0, "\xEF\xBB\xBF") ? 3 : 0;
    if (DeclaresOtherEncoding(data, size, at))
        return false;
    int depth = 0;
    for (;;) {
        const char* open = static_cast<const char*>(std::memchr(data + at, '<', size - at));
        if (open == nullptr)
            return true;
        at = static_cast<size_t>(open - data);
        size_t end = std::string::npos;
        if (StartsWith(data, size, at, "<!--")) {
            end = Find(data, size, at + 4, "-->");
            if (end != std::string::npos)
                end += 3;
        } else if (StartsWith(data, size, at, "<![CDATA[")) {
            end = Find(data, size, at + 9, "]]>");
            if (end != std::string::npos)
                end += 3;
        } else if (StartsWith(data, size, at, "<!")) {
            return false; // a document type, and with it entities
        } else if (StartsWith(data, size, at, "<?")) {
            end = Find(data, size, at + 2, "?>");
            if (end != std::string::npos)
                end += 2;
        } else if (StartsWith(data, size, at, "</")) {
            end = Find(data, size, at + 2, ">");
            if (end != std::string::npos)
                end += 1;
            --depth;
        } else {
            // A start tag; quoted attribute values may hold '>' and '/'.
            char quote = 0;
            size_t i = at + 1;
            for (; i < size; ++i) {
                const char c = data[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= size)
                return false;
            end = i + 1;
            if (depth + 1 > maxDepth)
                return false;
            if (data[i - 1] != '/')
                ++depth;
        }
        if (end == std::string::npos)
            return false;
        at = end;
    }
}

namespace {

bool IsWhiteOnly(const std::string& text)
{
    for (char c : text)
        if (!IsSpace(c))
            return false;
    return true;
}

// Builds the element tree from the parser's events with each node's last
// child and last attribute at hand, so that every node and attribute is
// linked in constant time. Nodes outside the root (comments, processing
// instructions) are not kept; no reader looks at them.
class CTreeBuilder
{
public:
    explicit CTreeBuilder(const SXmlBounds& bounds) : m_bounds(bounds) {}

    // The root element, or none when the bytes are not well-formed or out
    // of bounds.
    std::unique_ptr<wxXmlNode> Parse(const std::string& bytes)
    {
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
        if (!parser)
            return nullptr;
        m_parser = parser.get();
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &CTreeBuilder::OnStart, &CTreeBuilder::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &CTreeBuilder::OnText);
        XML_SetCommentHandler(m_parser, &CTreeBuilder::OnComment);
        XML_SetProcessingInstructionHandler(m_parser, &CTreeBuilder::OnInstruction);
        XML_SetCdataSectionHandler(m_parser, &CTreeBuilder::OnCdataStart, &CTreeBuilder::OnCdataEnd);
        const bool parsed =
            XML_Parse(m_parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        if (!parsed || m_refused || !m_open.empty())
            return nullptr;
        return std::move(m_root);
    }

private:
    struct SOpen
    {
        wxXmlNode* node;
        wxXmlNode* lastChild;
    };

    static wxString Text(const char* utf8) { return wxString::FromUTF8(utf8); }

    void Refuse()
    {
        m_refused = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Appends a node to the open element; a node outside the root is
    // dropped.
    void Attach(wxXmlNode* node)
    {
        if (m_open.empty()) {
            delete node;
            return;
        }
        SOpen& parent = m_open.back();
        if (parent.lastChild)
            parent.node->InsertChildAfter(node, parent.lastChild);
        else
            parent.node->AddChild(node);
        parent.lastChild = node;
    }

    // Text that has gathered since the last node becomes a node of its own,
    // unless it is only white space (indentation).
    void FlushText()
    {
        if (!m_text.empty() && !IsWhiteOnly(m_text))
            Attach(new wxXmlNode(wxXML_TEXT_NODE, wxT("text"), wxString::FromUTF8(m_text.data(), m_text.size())));
        m_text.clear();
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.FlushText();
        if (++self.m_elements > self.m_bounds.maxElements ||
            static_cast<int>(self.m_open.size()) >= self.m_bounds.maxDepth) {
            self.Refuse();
            return;
        }
        auto node = std::make_unique<wxXmlNode>(wxXML_ELEMENT_NODE, Text(name));
        wxXmlAttribute* last = nullptr;
        size_t count = 0;
        for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
            if (++count > self.m_bounds.maxAttributes) {
                self.Refuse();
                return;
            }
            wxXmlAttribute* attribute = new wxXmlAttribute(Text(at[0]), Text(at[1]));
            if (last)
                last->SetNext(attribute);
            else
                node->SetAttributes(attribute);
            last = attribute;
        }
        wxXmlNode* element = node.release();
        if (self.m_open.empty())
            self.m_root.reset(element);
        else
            self.Attach(element);
        self.m_open.push_back({element, nullptr});
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.FlushText();
        if (!self.m_open.empty())
            self.m_open.pop_back();
    }

    static void XMLCALL OnText(void* data, const XML_Char* text, int length)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.m_text.append(text, static_cast<size_t>(length));
    }

    static void XMLCALL OnComment(void* data, const XML_Char* text)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.FlushText();
        self.Attach(new wxXmlNode(wxXML_COMMENT_NODE, wxT("comment"), Text(text)));
    }

    static void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char* text)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.FlushText();
        self.Attach(new wxXmlNode(wxXML_PI_NODE, Text(target), Text(text)));
    }

    static void XMLCALL OnCdataStart(void* data) { static_cast<CTreeBuilder*>(data)->FlushText(); }

    // A CDATA section is a node of its own even when it holds only white
    // space.
    static void XMLCALL OnCdataEnd(void* data)
    {
        CTreeBuilder& self = *static_cast<CTreeBuilder*>(data);
        self.Attach(new wxXmlNode(wxXML_CDATA_SECTION_NODE, wxT("cdata"),
                                  wxString::FromUTF8(self.m_text.data(), self.m_text.size())));
        self.m_text.clear();
    }

    const SXmlBounds m_bounds;
    XML_Parser m_parser = nullptr;
    std::unique_ptr<wxXmlNode> m_root;
    std::vector<SOpen> m_open;
    std::string m_text;
    size_t m_elements = 0;
    bool m_refused = false;
};

} // namespace

bool LoadXmlBounded(wxXmlDocument& doc, const wxString& path, const SXmlBounds& bounds)
{
    const std::string name = path.utf8_string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= bounds.maxBytes;
    std::string bytes;
    if (ok) {
        // One byte more than the size tells a file that grew since fstat.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        ok = ok && got <= bounds.maxBytes;
    }
    ::close(fd);
    if (!ok || !IsWithinXmlBounds(bytes.data(), bytes.size(), bounds.maxDepth))
        return false;
    std::unique_ptr<wxXmlNode> root = CTreeBuilder(bounds).Parse(bytes);
    if (!root)
        return false;
    doc.SetRoot(root.release());
    return true;
}

bool IsPureAscii(const wxString& text)
{
    for (wxUniChar c : text) {
        if (c.GetValue() > 0x7F)
            return false;
    }
    return true;
}

} // namespace Kolm::FileManager
