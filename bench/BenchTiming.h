// Wall-clock laps and the process's peak memory, as every benchmark here
// reports them.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace BenchTiming {

class CStopwatch
{
public:
    // Milliseconds since construction or the previous lap.
    double Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_Start).count();
        m_Start = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

inline double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

} // namespace BenchTiming
