// The volume law of the music back ends: percent <-> hundredths of a decibel.
//
// p % becomes floor(5000 x log10(p / 100) + 0.5), 0 % becomes -10000 (silent);
// back again as floor(10^(v / 5000) x 100 + 0.5), -10000 and below giving 0.
// Percents above 100 are taken as 100: the outputs cannot amplify, and a
// positive level would be refused by them.
#pragma once

#include <algorithm>
#include <cmath>

namespace Music {

inline constexpr long kSilentHundredthsDb = -10000;

inline long PercentToHundredthsDb(long percent)
{
    if (percent <= 0)
        return kSilentHundredthsDb;
    percent = std::min(percent, 100L);
    auto value = static_cast<long>(std::floor(5000.0 * std::log10(percent / 100.0) + 0.5));
    return std::max(value, kSilentHundredthsDb);
}

inline long HundredthsDbToPercent(long hundredthsDb)
{
    if (hundredthsDb <= kSilentHundredthsDb)
        return 0;
    hundredthsDb = std::min(hundredthsDb, 0L);
    return static_cast<long>(std::floor(std::pow(10.0, hundredthsDb / 5000.0) * 100.0 + 0.5));
}

} // namespace Music
