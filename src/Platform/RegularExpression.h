// CRegularExpression: a compiled ECMAScript regular expression (std::regex)
// behind a header that does not include <regex>. Every source that compiled
// and matched a std::regex itself generated the whole regex compiler and
// matcher again, seconds per source; they are generated once, in
// RegularExpression.cpp.
//
// Errors are std::regex's own: a pattern that does not compile, or a match
// too complex to finish, throws std::regex_error. Callers that do not include
// <regex> catch it as the std::runtime_error it derives from.
//
// Copies share the compiled expression, which never changes. Thread: any; a
// compiled expression may be matched from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CRegularExpression
{
public:
    // Matches nothing, like a default std::regex.
    CRegularExpression();
    explicit CRegularExpression(const std::string& pattern, bool ignoreCase = false);

    // The whole text matches; groups (when given) receives the whole match
    // and then each sub-match, an unmatched one as "".
    bool Matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // Some part of the text matches; groups as for Matches.
    bool Finds(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // The whole text matches; formatted receives format with $& and $1 etc.
    // replaced by the match's groups (std::match_results::format).
    bool MatchesFormatted(const std::string& text, const std::string& format, std::string* formatted) const;
    // The text of every non-overlapping match, left to right.
    std::vector<std::string> FindAll(const std::string& text) const;
    // Every match replaced by format ($& and $1 etc. name the groups).
    std::string Replace(const std::string& text, const std::string& format) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_pCompiled;
};
