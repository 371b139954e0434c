// The music back ends' side of the volume law of every audio volume
// (PercentToDecibels / DecibelsToPercent in SoundObject.h): percent <->
// hundredths of a decibel, -10000 being silence. Percents outside 0 to 100
// are held at the ends: the outputs cannot amplify, and a positive level
// would be refused by them.
#pragma once

#include "Sound/SoundObject.h"

#include <algorithm>

namespace Music {

inline constexpr long kSilentHundredthsDb = DSBVOLUME_MIN;

inline long PercentToHundredthsDb(long percent)
{
    return PercentToDecibels(static_cast<unsigned>(std::clamp(percent, 0L, 100L)));
}

inline long HundredthsDbToPercent(long hundredthsDb)
{
    return static_cast<long>(DecibelsToPercent(static_cast<LONG>(std::clamp(hundredthsDb, -10000L, 0L))));
}

} // namespace Music
