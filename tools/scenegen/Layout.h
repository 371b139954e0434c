// The plan of the town: coast, river, streets, squares and building plots,
// in metres (x east, y south; the sea lies south), and the ground height
// that follows from them. Every other part places its things through this
// plan, so the town hangs together: houses stand on the ground, streets run
// between them, bridges cross the river where the streets do.
#pragma once

#include "GenMath.h"

#include <string>
#include <vector>

namespace SceneGen {

struct Street
{
    std::vector<V2> points;   // centre line, metres
    float width = 6.0f;       // metres, kerb to kerb
    bool cobbled = false;
    bool sidewalks = true;
};

struct Plaza
{
    std::string object;       // the scene object it becomes
    V2 lo, hi;                // rectangle, metres
    std::string material;
};

struct Layout
{
    std::vector<Street> streets;
    std::vector<Plaza> plazas;
    // Areas kept clear of trees and free buildings (plazas, plots, streets).
    std::vector<std::pair<V2, V2>> keepClear;
};

// The plan, made once.
const Layout& TownLayout();

// Water level is 0. Heights in metres.
float CoastY(float x);              // the shore line: land north of it (smaller y)
float RiverX(float y);              // the river's centre line
constexpr float kRiverHalfWidth = 8.0f;
constexpr float kRiverTop = -240.0f;   // where the river comes out of the hills (y)
constexpr float kQuayHeight = 2.6f;     // top of the quay and river walls above water
// The harbour's quay line (y) between its two ends (x).
constexpr float kQuayY = 118.0f;
constexpr float kQuayX0 = 22.0f, kQuayX1 = 138.0f;
// The lighthouse island and the footbridge to it.
const V2 kLighthouse{-168.0f, 272.0f};
const V2 kPointTip{-152.0f, 232.0f};

// Natural ground height (metres) before streets and squares are levelled in.
float NaturalHeight(float x, float y);
// Ground height where people walk: the natural height, levelled under
// streets and squares, cut down into the river bed and the sea.
float GroundHeight(float x, float y);
// Where the river's walls end (y): just past the shore line, where the
// banks have come down to the sea.
float RiverMouthY();
// True inside the river channel (between its walls).
bool InRiver(float x, float y);
// Distance (metres) from a point to the nearest street centre line, and that street's half width.
float StreetDistance(float x, float y, float* halfWidth = nullptr);

// Scene-unit versions for the other parts.
inline float GroundZ(float xUnits, float yUnits) { return GroundHeight(xUnits / kM, yUnits / kM) * kM; }

} // namespace SceneGen
