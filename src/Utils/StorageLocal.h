// Internals shared by the storages of this folder; not for other folders.
#pragma once

#include "Platform/RegularExpression.h"

#include <optional>
#include <string>
#include <vector>

namespace Storage {

// A Find pattern: ECMAScript regular expression, case-insensitive, matched
// against whole names. A pattern that does not compile is logged once here
// and matches nothing.
class CNamePattern
{
public:
    explicit CNamePattern(const char* pattern);

    bool IsValid() const { return m_Regex.has_value(); }
    // False for an invalid pattern, and (logged) when the matcher gives up.
    bool Matches(const std::string& name) const;

    // Matches nameOf(item) for every item in order. With a null list returns
    // true at the first match; with a list appends every matching name and
    // returns whether any matched.
    template <class Range, class NameOf>
    bool Collect(const Range& items, NameOf nameOf, std::vector<std::string>* list) const
    {
        bool any = false;
        for (const auto& item : items) {
            const std::string& name = nameOf(item);
            if (!Matches(name))
                continue;
            any = true;
            if (!list)
                return true;
            list->push_back(name);
        }
        return any;
    }

private:
    std::string m_Text;
    std::optional<CRegularExpression> m_Regex;
};

} // namespace Storage
