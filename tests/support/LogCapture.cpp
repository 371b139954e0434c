#include "support/LogCapture.h"

#include "Platform/RegularExpression.h"
#include "Utils/Log.h"

#include <algorithm>

namespace TestSupport {

LogCapture::LogCapture()
{
    const std::string text = g_Log.GetText();
    m_Start = text.size();
    m_Before = text.substr(m_Start - std::min<std::size_t>(m_Start, kBeforeChars));
}

std::string LogCapture::Text() const
{
    static const CRegularExpression stamp(R"(\d\d:\d\d:\d\d:\d\d\d\d - )");
    const std::string text = g_Log.GetText();
    const std::size_t at = m_Start - m_Before.size();
    std::size_t start = m_Start;
    if (text.size() < m_Start || text.compare(at, m_Before.size(), m_Before) != 0) {
        // Trimmed from the front: the text before moved towards the start.
        const std::size_t found = at > 0 ? text.rfind(m_Before, at - 1) : std::string::npos;
        start = found == std::string::npos || m_Before.empty() ? 0 : found + m_Before.size();
    }
    return stamp.Replace(text.substr(start), "");
}

} // namespace TestSupport
