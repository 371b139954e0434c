#include "Platform/RegularExpression.h"

#include <regex>

struct CRegularExpression::Compiled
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

CRegularExpression::CRegularExpression() = default;

CRegularExpression::CRegularExpression(const std::string& pattern, bool ignoreCase)
    : m_pCompiled(std::make_shared<const Compiled>(Compiled{
          std::regex(pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript)}))
{
}

bool CRegularExpression::Matches(const std::string& text, std::vector<std::string>* groups) const
{
    if (!m_pCompiled)
        return false;
    std::smatch match;
    const bool matched = std::regex_match(text, match, m_pCompiled->m_Regex);
    if (matched)
        CopyGroups(match, groups);
    return matched;
}

bool CRegularExpression::Finds(const std::string& text, std::vector<std::string>* groups) const
{
    if (!m_pCompiled)
        return false;
    std::smatch match;
    const bool found = std::regex_search(text, match, m_pCompiled->m_Regex);
    if (found)
        CopyGroups(match, groups);
    return found;
}

bool CRegularExpression::MatchesFormatted(const std::string& text, const std::string& format,
                                          std::string* formatted) const
{
    if (!m_pCompiled)
        return false;
    std::smatch match;
    if (!std::regex_match(text, match, m_pCompiled->m_Regex))
        return false;
    if (formatted != nullptr)
        *formatted = match.format(format);
    return true;
}

std::vector<std::string> CRegularExpression::FindAll(const std::string& text) const
{
    std::vector<std::string> found;
    if (!m_pCompiled)
        return found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), m_pCompiled->m_Regex); it != std::sregex_iterator();
         ++it)
        found.push_back(it->str());
    return found;
}

std::string CRegularExpression::Replace(const std::string& text, const std::string& format) const
{
    if (!m_pCompiled)
        return text;
    return std::regex_replace(text, m_pCompiled->m_Regex, format);
}
