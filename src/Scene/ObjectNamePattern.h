// The compiled expression an object name query walks with; for the scene and
// the name iterators only.
#pragma once

#include <regex>

struct ObjectNamePattern
{
    std::regex m_Regex;
};
