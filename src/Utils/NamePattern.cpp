#include "Utils/StorageLocal.h"

#include "Utils/Log.h"

#include <stdexcept>

namespace Storage {

CNamePattern::CNamePattern(const char* pattern) : m_Text(pattern ? pattern : "")
{
    if (!pattern) {
        LogPrintf(&g_Log, "STORAGE: Missing file name pattern.\n");
        return;
    }
    // Patterns come from code and content alike; a bad one must fail the
    // search, not unwind through the caller.
    try {
        m_Regex.emplace(m_Text, true);
    } catch (const std::runtime_error& e) {  // std::regex_error
        LogPrintf(&g_Log, "STORAGE: Invalid file name pattern \"%s\": %s\n", m_Text.c_str(), e.what());
    }
}

bool CNamePattern::Matches(const std::string& name) const
{
    if (!m_Regex)
        return false;
    // The matcher itself can throw (complexity or stack limits) on hostile
    // patterns; such a name simply does not match.
    try {
        return m_Regex->Matches(name);
    } catch (const std::runtime_error& e) {  // std::regex_error
        LogPrintf(&g_Log, "STORAGE: Pattern \"%s\" could not be matched against \"%s\": %s\n",
                  m_Text.c_str(), name.c_str(), e.what());
        return false;
    }
}

} // namespace Storage
