#include "Town.h"

#include "Content.h"
#include "Layout.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace SceneGen {

// A street laid through a house reads as a road running into a wall, and the
// walkers (who keep to the streets but not inside houses) would lose their
// way there; the layout and the houses are hand placed, so a change to either
// is checked against the other every time the town is made.
void CheckStreetsClearOfBuildings(const CContent& content)
{
    const std::vector<Street>& streets = TownLayout().streets;
    for (std::size_t si = 0; si < streets.size(); ++si) {
        const Street& s = streets[si];
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            V2 a = s.points[i], b = s.points[i + 1];
            V2 along = b - a;
            float length = Length2(along);
            V2 across = V2{-along.y, along.x} * (1.0f / length);
            for (float t = 0.0f; t <= length; t += 0.5f)
                for (float side : {-0.45f, 0.0f, 0.45f}) {
                    V2 p = a + along * (t / length) + across * (side * s.width);
                    if (content.Occupied(p.x * kM, p.y * kM, 0.0f)) {
                        char what[160];
                        std::snprintf(what, sizeof what, "street %zu runs through a building at (%.1f, %.1f)", si,
                                      double(p.x), double(p.y));
                        throw std::runtime_error(what);
                    }
                }
        }
    }
}

void BuildTown(CContent& content)
{
    BuildStructures(content);
    BuildBuildings(content);
    BuildProps(content);
    CheckStreetsClearOfBuildings(content);
    BuildVegetation(content);
}

} // namespace SceneGen
