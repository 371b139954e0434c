/*
 * Parses XML text with pugixml, refuses syntax errors and over-deep nesting, and turns pugixml's
 * byte offsets into a line and column. ParseXml loads the text with fixed options and then runs a
 * DepthCheck walk over the tree. On either failure it fills the error through Position and resets
 * the document, so a caller never holds a partial tree. XmlLineOf uses the same offset-to-line
 * step for nodes of a tree that parsed. XmlElementText looks only at an element's first child.
 */
#include "Utils/XmlReader.h"

#include <algorithm>
#include <string>

namespace {

// Leaving parse_wconv_attribute out of pugixml's defaults is what keeps attribute white space;
// parse_eol turns "\r\n" and a lone "\r" into "\n".
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;

// Line and column (from 1) of a byte offset into text.
void Position(std::string_view text, std::ptrdiff_t offset, int& line, int& column)
{
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    const std::string_view before = text.substr(0, end);
    line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    column = 1 + static_cast<int>(lineStart == std::string_view::npos ? end : end - lineStart - 1);
}

// Stops at the first element deeper than the bound. pugixml's traversal is a
// loop, not a recursion, so the check itself is safe at any depth.
class DepthCheck : public pugi::xml_tree_walker
{
public:
    explicit DepthCheck(int maxDepth) : m_MaxDepth(maxDepth) {}
    // Returning false stops the walk at the first element with depth() >= m_MaxDepth; with 64,
    // depths 0 to 63 (64 levels) pass. Non-element nodes pass at any depth.
    bool for_each(pugi::xml_node& node) override
    {
        // depth() counts from 0 for the document's own children.
        if (node.type() != pugi::node_element || depth() < m_MaxDepth)
            return true;
        m_TooDeep = node;
        return false;
    }
    // Stays a null node when nothing is too deep, which is what ParseXml tests.
    pugi::xml_node m_TooDeep;

private:
    int m_MaxDepth;
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

bool ParseXml(pugi::xml_document& document, std::string_view text, XmlParseError& error, int maxDepth)
{
    // Cleared first, so a success leaves an empty description and a zero line and column.
    error = XmlParseError();
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
    // An empty text also fails here, since pugixml reports no document element.
    if (!result) {
        error.m_Description = result.description();
        Position(text, result.offset, error.m_Line, error.m_Column);
        document.reset();
        return false;
    }
    DepthCheck check(maxDepth);
    document.traverse(check);
    if (check.m_TooDeep) {
        error.m_Description = "elements nested deeper than " + std::to_string(maxDepth) + " levels";
        Position(text, check.m_TooDeep.offset_debug(), error.m_Line, error.m_Column);
        document.reset();
        return false;
    }
    return true;
}

int XmlLineOf(std::string_view text, const pugi::xml_node& node)
{
    const std::ptrdiff_t offset = node.offset_debug();
    // pugixml gives -1 when it has no offset for the node, for example a null node.
    if (offset < 0)
        return 0;
    int line = 0, column = 0;
    Position(text, offset, line, column);
    return line;
}

std::string XmlElementText(const pugi::xml_node& element)
{
    // A null first child, as on an empty element, has type node_null and falls through to "".
    const pugi::xml_node child = element.first_child();
    if (child.type() == pugi::node_cdata)
        return child.value();
    if (child.type() != pugi::node_pcdata)
        return std::string();
    std::string condensed;
    bool space = false;
    // A space is written only before a following non-space, and never while condensed is empty, so
    // "  a \n b  " becomes "a b".
    for (const char* p = child.value(); *p; ++p) {
        if (IsSpace(*p)) {
            space = true;
            continue;
        }
        if (space && !condensed.empty())
            condensed += ' ';
        space = false;
        condensed += *p;
    }
    return condensed;
}
