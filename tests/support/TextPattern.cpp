#include "support/TextPattern.h"

namespace TestSupport {

TextPattern::TextPattern(const std::string& pattern, bool ignoreCase) : m_Expression(pattern, ignoreCase)
{
}

bool TextPattern::Matches(const std::string& text, std::vector<std::string>* groups) const
{
    return m_Expression.Matches(text, groups);
}

bool TextPattern::Finds(const std::string& text, std::vector<std::string>* groups) const
{
    return m_Expression.Finds(text, groups);
}

std::vector<std::string> TextPattern::FindAll(const std::string& text) const
{
    return m_Expression.FindAll(text);
}

std::string TextPattern::Replace(const std::string& text, const std::string& replacement) const
{
    return m_Expression.Replace(text, replacement);
}

} // namespace TestSupport
