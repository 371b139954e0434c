// The shore's lights mirrored in the sea: for every lamp, lit window and the
// lighthouse's lantern that looks out over open water near it, a streak of
// rippled light on the water in front of it ("bb_Sea_glint01", ...).
//
// Real reflections of a light on rippled water form a column that runs from
// below the light towards whoever looks, so each streak is a flat billboard:
// it lies on the water, and the engine turns it about the vertical through
// the light's foot to point its length at the camera; it begins as far from
// the foot as the water does. A cube map seen from one point cannot do this:
// its glints sit at fixed directions, not under the lamps, and the lowest
// quality draws no cube at all. The streaks draw with every quality.
//
// A light high over the water (the lighthouse's) is seen from far out at sea,
// where its mirror image lies far from its foot, and from close round its
// rock, over its mirror image: it gets a column reaching the mirror image of
// the farthest shot that sees it, broader towards the light, and a broad,
// short sheen about its foot.
//
// The program draws them additively and fades them with the fog, and slides
// their ripple texture along them, so the light moves on the water.
#pragma once

#include "Canvas.h"
#include "GenMath.h"

#include <string>
#include <vector>

namespace SceneGen {

class CContent;

// The object name of the streaks, and the pattern the program finds them by.
constexpr const char* kSeaGlintStem = "bb_Sea_glint";

// A light of the shore seen over the sea, and the water in front of it
// (metres, water level 0).
struct ShoreLight
{
    V3 at;              // the light (a lamp's glass, a window pane's centre)
    V2 water;           // the nearest open water that the light looks over
    Rgba colour;
    std::string source; // the object it belongs to
};

// The lights of the shore that look over open sea water within `reach`
// metres, as the town stands now (lamps, windows and the lighthouse).
std::vector<ShoreLight> ShoreLightsOverTheSea(const CContent& content, float reach);

// Whether the sea (not the river's pond, not land) lies at (x, y), metres.
bool IsOpenSea(float x, float y);

// Adds the streaks; call once the buildings, props and lighthouse stand.
void BuildSeaGlints(CContent& content);

} // namespace SceneGen
