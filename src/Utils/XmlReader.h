// The one XML reader for documents the program takes from outside (the
// language document, effect files and their fragments).
//
// pugixml builds and frees its tree without recursion, but every walk of a
// document written here assumes the shallow shapes of our formats. A document
// nested deeper than kMaxXmlDepth elements is refused like a syntax error, so
// no walk ever meets one.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

// No format the program reads nests its elements deeper than a handful of
// levels; this leaves ample room for hand-written files.
constexpr int kMaxXmlDepth = 64;

// Why and where a text did not parse; line and column count from 1.
struct XmlParseError
{
    std::string m_Description;
    int m_Line = 0;
    int m_Column = 0;
};

// Parses text into document: UTF-8 (a byte-order mark is skipped), or any
// other encoding its byte-order mark or declaration names. Character and entity
// references are replaced, CDATA sections kept, line ends read as "\n";
// attribute values keep their white space. False with error filled, and
// document empty, on a syntax error, an empty text, or elements nested deeper
// than maxDepth.
bool ParseXml(pugi::xml_document& document, std::string_view text, XmlParseError& error,
              int maxDepth = kMaxXmlDepth);

// The line (from 1) of a node in the text it was parsed from; 0 when unknown.
int XmlLineOf(std::string_view text, const pugi::xml_node& node);

// The text an element holds in its first child: a CDATA section verbatim;
// character data with its white space condensed (ends trimmed, every run one
// space); "" when the first child is neither.
std::string XmlElementText(const pugi::xml_node& element);

// An attribute's value, or nullptr when the element has no such attribute.
inline const char* XmlAttribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? attribute.value() : nullptr;
}
