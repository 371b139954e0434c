// Shared between the units package's parts (Units.cpp, People.cpp).
#pragma once

#include "Units.h"

namespace SceneGen {

// Adds the eleven people, their skins and material carriers, and the two hats.
void BuildPeople(CContent& units);

} // namespace SceneGen
