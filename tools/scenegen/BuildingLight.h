// The buildings' baked light map: moonlight, the cool sky and the warm light
// of the lamps, fires and lit windows on every house's walls and roofs, read
// through the second texture set like the ground's light map.
//
// Each house gets regions ("charts") of one shared picture: one per facade
// (the wall seen square-on, plinth to chimney top) and one for the roof seen
// from above. Every triangle of the house takes the chart that fits it (roof
// slopes the roof chart, walls and whatever stands on them the facade they
// lie on, anything else a plain moonlit patch), and its material becomes the
// light-mapped twin ("Plaster_cream" -> "Plaster_cream_lit"). The picture is
// baked after the lights are placed.
#pragma once

#include "GenMath.h"

#include <string>

namespace SceneGen {

class CContent;
class CMeshBuilder;

inline constexpr const char* kBuildingLightmap = "Lightmap_buildings.jpg";
inline constexpr int kBuildingLightmapSize = 2048;

// A facade: the frame of one wall, in metres. Points along the wall are
// origin + along * a; out is the outward normal.
struct Facade
{
    V3 origin, along, out;
    float length;
};

// The shape of a house in its own space (metres): ground plan w x d centred
// on the origin, the front towards -Y, eaves at height H, the plinth's foot
// at zMin; world is the house's world matrix (scene units).
struct HouseShape
{
    Matrix world;
    float w = 0.0f, d = 0.0f, H = 0.0f, zMin = 0.0f;
};

// Gives the house's triangles light-map coordinates in new charts and
// switches their materials to the light-mapped twins.
void MapHouseLightmap(CContent& content, CMeshBuilder& house, const HouseShape& shape);

// For walls out of the moon's and the lamps' reach (a tunnel): the map
// coordinates of a strip that fades from a plain moonlit wall (depth 0) to
// darkness (depth 1), and the light-mapped twin of a material.
V2 FadeToDarkUv(CContent& content, float depth);
std::string LitMaterial(CContent& content, const std::string& material);

// Bakes and embeds the picture (after every light is placed).
void BakeBuildingLightmap(CContent& content);

} // namespace SceneGen
