// Shared between the units package's parts (Units.cpp, People.cpp).
#pragma once

#include "Units.h"

namespace SceneGen {

// Adds the eleven people (each model dummy at one of the placements, taken
// in turn), their skins and material carriers, and the two hats.
void BuildPeople(CContent& units, const std::vector<Matrix>& placements);

} // namespace SceneGen
