// A compiled ECMAScript regular expression for tests: the engine's own
// expression under the name the tests use, so that no test source compiles
// the matching code of <regex> (seconds each).
#pragma once

#include "Platform/RegularExpression.h"

#include <string>
#include <vector>

namespace TestSupport {

class TextPattern
{
public:
    // Throws std::regex_error for a pattern that does not compile.
    explicit TextPattern(const std::string& pattern, bool ignoreCase = false);

    // The whole text matches; groups (when given) receives the whole match
    // and then each sub-match, an unmatched one as "".
    bool Matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // Some part of the text matches; groups as for Matches.
    bool Finds(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // The text of every non-overlapping match, left to right.
    std::vector<std::string> FindAll(const std::string& text) const;
    // Every match replaced by replacement ($1 etc. name sub-matches).
    std::string Replace(const std::string& text, const std::string& replacement) const;

private:
    CRegularExpression m_Expression;
};

} // namespace TestSupport
