// The compiled expression an object name query walks with; for the scene and
// the name iterators only.
#pragma once

#include "Platform/RegularExpression.h"

struct ObjectNamePattern
{
    CRegularExpression m_Regex;
};
