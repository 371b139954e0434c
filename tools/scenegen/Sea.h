// The sea and the harbour water ("Sea01"), its moonlit foam along the shore
// ("Sea_foam01"), and the lit lantern of the lighthouse.
//
// The sea is an ordinary scene surface whose material belongs to the
// environment-specular group "Silver": it gets the scene's environment and
// specular cubes, a rippled bump map and a mask, so the moon and the town's
// lights glitter on it. The pond's water ("Water01", drawn by the pond
// renderer with its planar passes) keeps the river between its walls; the sea
// leaves the pond's rectangle out and meets it at the river's mouth.
#pragma once

#include "Canvas.h"
#include "GenMath.h"

#include <string>

namespace SceneGen {

class CContent;

// The pond's water rectangle (metres): the river from where it leaves the
// hills to its mouth. The sea covers everything else at the water level.
struct PondArea
{
    float x0, x1, y0, y1;
};
PondArea PondWaterArea();

// The sea's material: its name puts it in an environment-specular group.
constexpr const char* kSeaMaterial = "Silver_sea";

void BuildSea(CContent& content);

// What the water's specular cube holds besides the moon, by direction (world
// space, unit): the lamps and lit windows of the shore as sparse warm points
// in a low band over the land side, and the lighthouse's lamp. The cube is
// seen from everywhere at once, so these are placed as seen from the harbour.
Rgba ShoreGlints(V3 direction, std::uint32_t seed);

// The lighthouse lantern: the glowing lamp on the glow list, the flare
// source "bb_Sun01" at its heart and its light in the big-lamp family.
// `base` is the tower's foot (scene units), `top` the gallery floor (metres
// above the foot).
void BuildLighthouseLantern(CContent& content, V3 base, float top);

} // namespace SceneGen
