// Everything that stands on the ground: bridges, quays and the lighthouse
// (Structures.cpp), the town's buildings (Buildings.cpp, Architecture.cpp),
// street furniture and the autumn-night props (Props.cpp), trees and firs
// (Vegetation.cpp); and the light map baked from the lights they carry
// (Lighting.cpp).
#pragma once

#include "GenMath.h"

#include <vector>

namespace SceneGen {

class CContent;

void BuildStructures(CContent& content);
void BuildBuildings(CContent& content);
void BuildProps(CContent& content);
void BuildVegetation(CContent& content);

// Throws std::runtime_error when a street's carriageway crosses the footprint
// of anything built so far (call it once the buildings and props stand).
void CheckStreetsClearOfBuildings(const CContent& content);

// All four, in that order, with the street check after the props.
void BuildTown(CContent& content);

// Bakes the ground light map from the lights placed so far and embeds it.
void BakeTownLightmap(CContent& content);

} // namespace SceneGen
