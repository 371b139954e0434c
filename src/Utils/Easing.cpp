#include "Utils/Easing.h"

#include <cmath>

float EaseCosine(float t)
{
    return 0.5f - 0.5f * std::cos(3.1415927f * t);
}
