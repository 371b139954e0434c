#include "support/TextPattern.h"

#include <regex>

namespace TestSupport {

struct TextPattern::Compiled
{
    std::regex m_Regex;
};

namespace {

void CopyGroups(const std::smatch& match, std::vector<std::string>* groups)
{
    if (groups == nullptr)
        return;
    groups->clear();
    for (const auto& group : match)
        groups->push_back(group.matched ? group.str() : std::string());
}

} // namespace

TextPattern::TextPattern(const std::string& pattern, bool ignoreCase)
    : m_pCompiled(std::make_unique<Compiled>(Compiled{
          std::regex(pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript)}))
{
}

TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;
TextPattern::~TextPattern() = default;

bool TextPattern::Matches(const std::string& text, std::vector<std::string>* groups) const
{
    std::smatch match;
    const bool matched = std::regex_match(text, match, m_pCompiled->m_Regex);
    if (matched)
        CopyGroups(match, groups);
    return matched;
}

bool TextPattern::Finds(const std::string& text, std::vector<std::string>* groups) const
{
    std::smatch match;
    const bool found = std::regex_search(text, match, m_pCompiled->m_Regex);
    if (found)
        CopyGroups(match, groups);
    return found;
}

std::vector<std::string> TextPattern::FindAll(const std::string& text) const
{
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), m_pCompiled->m_Regex); it != std::sregex_iterator();
         ++it)
        found.push_back(it->str());
    return found;
}

std::string TextPattern::Replace(const std::string& text, const std::string& replacement) const
{
    return std::regex_replace(text, m_pCompiled->m_Regex, replacement);
}

} // namespace TestSupport
