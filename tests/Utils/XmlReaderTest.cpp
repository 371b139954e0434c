/*
 * Checks ParseXml, which parses text into a pugi document and on failure fills an XmlParseError
 * with a description, line and column, along with the helpers XmlElementText, XmlAttribute and
 * XmlLineOf. Nested builds depth opening "<a>" tags followed by as many closing tags, all on one
 * line, to probe the nesting bound.
 */
#include "Utils/XmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace xml_reader_test {

namespace {

std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

} // namespace

TEST(XmlReader, NestingBeyondTheBoundIsRefusedWithItsPlace)
{
    struct Case
    {
        int depth;
        bool accepted;
    };
    // Nesting exactly kMaxXmlDepth deep is accepted, and anything deeper is refused.
    const Case cases[] = {{kMaxXmlDepth, true}, {kMaxXmlDepth + 1, false}, {50000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        pugi::xml_document document;
        XmlParseError error;
        EXPECT_EQ(ParseXml(document, Nested(c.depth), error), c.accepted);
        if (c.accepted)
            continue;
        EXPECT_NE(error.m_Description.find("nested deeper than 64"), std::string::npos) << error.m_Description;
        EXPECT_EQ(error.m_Line, 1);
        // Each "<a>" takes three columns, so the first tag past the bound starts at column
        // 3*kMaxXmlDepth+1 and its name one column later. The document stays empty.
        EXPECT_EQ(error.m_Column, 3 * kMaxXmlDepth + 2);  // the name of the first element too deep
        EXPECT_FALSE(document.first_child());
    }
}

TEST(XmlReader, BrokenTextsAreRefusedWithLineAndColumn)
{
    struct Case
    {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"", 1},
        {"<Root>\n  <Language Name=\"\xD0", 2},                       // ends inside a UTF-8 sequence
        {"<Root>\n  <Language Name=\"x\"/>\n<String Text=\"\xE2\x82", 3},
        {"<Root>\n<A>\n</B>\n</Root>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pugi::xml_document document;
        XmlParseError error;
        EXPECT_FALSE(ParseXml(document, c.text, error));
        EXPECT_FALSE(error.m_Description.empty());
        EXPECT_EQ(error.m_Line, c.line);
        EXPECT_GE(error.m_Column, 1);
    }
}

TEST(XmlReader, TextIsCondensedCdataVerbatimAttributesKept)
{
    pugi::xml_document document;
    XmlParseError error;
    ASSERT_TRUE(ParseXml(document,
                         "\xEF\xBB\xBF<R>\n<N>  Water \t\r\n Depth </N><C><![CDATA[ a\n  b ]]></C><E><x/>t</E>"
                         "<V Tag=\"a&#10;b  c\"/></R>",
                         error))
        << error.m_Description;
    const pugi::xml_node root = document.child("R");
    // The byte-order mark is skipped. Element text trims and collapses whitespace runs, CDATA
    // stays verbatim, and text after a child element is not read. &#10; in an attribute becomes a
    // newline while its double space is kept. A missing attribute gives nullptr, and XmlLineOf
    // counts lines from the start of the given text.
    EXPECT_EQ(XmlElementText(root.child("N")), "Water Depth");
    EXPECT_EQ(XmlElementText(root.child("C")), " a\n  b ");
    EXPECT_EQ(XmlElementText(root.child("E")), "");
    EXPECT_STREQ(XmlAttribute(root.child("V"), "Tag"), "a\nb  c");
    EXPECT_EQ(XmlAttribute(root.child("V"), "Lang"), nullptr);
    EXPECT_EQ(XmlLineOf("\xEF\xBB\xBF<R>\n<N>", root.child("N")), 2);
}

} // namespace xml_reader_test
