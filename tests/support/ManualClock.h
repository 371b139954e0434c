// A timer whose time the test sets by hand, for code that follows a parent
// timer (local timers, paced updates).
#pragma once

#include "Utils/Timer.h"

namespace TestSupport {

class CManualClock : public CTimer
{
public:
    double GetTime() override { return m_Time; }
    double m_Time = 0.0;  // seconds
};

} // namespace TestSupport
