// A compiled ECMAScript regular expression for tests. The matching code of
// <regex> is compiled once here instead of in every test source that checks
// a name or a log line against a pattern, where it cost seconds each.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class TextPattern
{
public:
    // Throws std::regex_error for a pattern that does not compile.
    explicit TextPattern(const std::string& pattern, bool ignoreCase = false);
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;
    ~TextPattern();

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
    struct Compiled;
    std::unique_ptr<Compiled> m_pCompiled;
};

} // namespace TestSupport
