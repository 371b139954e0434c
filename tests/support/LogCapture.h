// The process log's new text since construction, with time stamps removed,
// so tests can compare exact messages. The log keeps only its last
// megabyte: when it was trimmed meanwhile, the new text is found again after
// the text that preceded it at construction (all the kept text when that is
// gone too), so a long test run does not cut a capture short or break it.
#pragma once

#include <cstddef>
#include <string>

namespace TestSupport {

class LogCapture
{
public:
    LogCapture();

    // Out of line: the time stamp pattern would otherwise be compiled into
    // every test source that captures the log.
    std::string Text() const;

private:
    static constexpr std::size_t kBeforeChars = 256;
    std::size_t m_Start = 0;
    std::string m_Before;
};

} // namespace TestSupport
