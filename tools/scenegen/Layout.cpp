#include "Layout.h"

#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SceneGen {

namespace {

Layout MakeLayout()
{
    Layout l;
    auto street = [&](std::vector<V2> pts, float width, bool cobbled, bool sidewalks) {
        l.streets.push_back(Street{std::move(pts), width, cobbled, sidewalks});
    };
    // The harbour road along the shore, over the lower bridge.
    street({{-235, 95}, {-140, 104}, {-60, 100}, {20, 98}, {140, 100}, {235, 90}}, 7.0f, false, true);
    // Main street through the square and over the upper bridge.
    street({{-235, 2}, {-130, 2}, {-60, 0}, {20, 0}}, 7.0f, false, true);
    street({{80, 0}, {150, 0}, {240, -6}}, 7.0f, false, true);
    // From the square down to the harbour.
    street({{50, 34}, {50, 98}}, 6.0f, true, true);
    // To the school and up the hill to the water tower. The hill street leaves
    // the schoolyard at its east corner and climbs past the school's east
    // gable, clear of the building (x 107..137, y -103..-89).
    street({{120, 0}, {120, -58}}, 6.0f, false, true);
    street({{142, -82}, {147, -106}, {160, -132}, {168, -178}}, 5.0f, true, false);
    // East street past the fire hall.
    street({{135, 0}, {135, 97}}, 6.0f, false, true);
    // West road from the church to the shore.
    street({{-130, 2}, {-134, 60}, {-140, 102}}, 5.0f, true, false);
    // The path out to the rocky point.
    street({{-140, 104}, {-149, 150}, {-152, 200}, {kPointTip.x, kPointTip.y - 2}}, 3.2f, true, false);
    // Up along the river to the mast on the hill.
    street({{-48, -2}, {-52, -60}, {-58, -120}, {-66, -160}}, 4.0f, true, false);

    l.plazas.push_back(Plaza{"Square_central01", {20, -30}, {80, 24}, "Ground_cobble"});
    l.plazas.push_back(Plaza{"Square_central02", {20, 24}, {80, 34}, "Ground_paving"});
    l.plazas.push_back(Plaza{"Square_church01", {-126, -34}, {-74, -5}, "Ground_paving"});
    l.plazas.push_back(Plaza{"Square_school01", {98, -84}, {146, -60}, "Ground_asphalt"});
    for (const Plaza& p : l.plazas)
        l.keepClear.push_back({p.lo, p.hi});
    return l;
}

float SegmentDistance(V2 p, V2 a, V2 b)
{
    V2 ab = b - a, ap = p - a;
    float t = std::clamp((ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0f, 1.0f);
    return Length2(p - (a + ab * t));
}

} // namespace

const Layout& TownLayout()
{
    static const Layout layout = MakeLayout();
    return layout;
}

float CoastY(float x)
{
    float y = 152.0f + 9.0f * std::sin(x / 47.0f) + 5.0f * std::sin(x / 19.0f + 1.3f);
    float harbour = SmoothStep(kQuayX0 - 25.0f, kQuayX0, x) * SmoothStep(kQuayX1 + 25.0f, kQuayX1, x);
    y = Lerp(y, kQuayY, harbour);
    // The rocky point reaches out towards the lighthouse.
    y += 82.0f * std::exp(-std::pow((x + 152.0f) / 30.0f, 2.0f));
    return y;
}

float RiverX(float y)
{
    return -30.0f + 8.0f * std::sin((y + 50.0f) / 60.0f);
}

float RiverMouthY()
{
    // The shore crosses the river's line near y = 145.
    static const float y = CoastY(RiverX(145.0f)) + 2.0f;
    return y;
}

bool InRiver(float x, float y)
{
    return y > kRiverTop && y < RiverMouthY() && std::fabs(x - RiverX(y)) < kRiverHalfWidth;
}

float StreetDistance(float x, float y, float* halfWidth)
{
    float best = 1e9f, hw = 0.0f;
    for (const Street& s : TownLayout().streets)
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            float d = SegmentDistance({x, y}, s.points[i], s.points[i + 1]);
            if (d < best) {
                best = d;
                hw = s.width * 0.5f;
            }
        }
    if (halfWidth)
        *halfWidth = hw;
    return best;
}

float NaturalHeight(float x, float y)
{
    const std::uint32_t seed = 0x51A7E;
    float h = 3.2f + 0.02f * std::max(0.0f, 40.0f - y);
    float hills = y < -130.0f ? 55.0f * SmoothStep(0.0f, 420.0f, -130.0f - y) : 0.0f;
    // The river has cut its valley into the northern hills.
    float valley = SmoothStep(kRiverHalfWidth + 40.0f, kRiverHalfWidth + 4.0f, std::fabs(x - RiverX(y)));
    h += hills * (1.0f - 0.85f * valley);
    float ax = std::fabs(x - 10.0f);
    if (ax > 210.0f)
        h += 40.0f * SmoothStep(0.0f, 380.0f, ax - 210.0f);
    // The town itself lies on gentle ground; the land outside it rolls.
    float r = Length2(V2{x - 10.0f, (y + 20.0f) * 1.2f});
    float rough = (0.25f + 7.0f * SmoothStep(150.0f, 380.0f, r)) * (1.0f - 0.8f * valley);
    h += rough * Fbm2(x / 90.0f, y / 90.0f, 4, seed);
    // The rocky point rises a little above the shore.
    float e = -(std::pow((x + 150.0f) / 28.0f, 2.0f) + std::pow((y - 200.0f) / 40.0f, 2.0f));
    if (e < -104.0f) {
        // Far from it the rise is exactly zero (the least float is
        // e^-103.3), and so is what its ridges add: no need to work them out.
        h += 0.0f;
    } else {
        float point = std::exp(e);
        h += 5.0f * point + 2.0f * point * Ridged2(x / 12.0f, y / 12.0f, 3, seed + 1);
    }

    // Down to the sea: a short bank, then the sea bed shelving away.
    float d = y - CoastY(x);
    float harbour = SmoothStep(kQuayX0 - 6.0f, kQuayX0, x) * SmoothStep(kQuayX1 + 6.0f, kQuayX1, x);
    if (harbour > 0.5f) {
        // The quay drops straight into deep water.
        if (d > 0.0f)
            h = -5.0f - 0.03f * d;
        else
            h = std::max(h, kQuayHeight);
    } else {
        float bank = SmoothStep(-14.0f, 5.0f, d);
        float sea = -1.0f - std::min(14.0f, 0.07f * std::max(0.0f, d));
        h = Lerp(h, sea, bank);
    }
    // The lighthouse rock.
    float li = Length2(V2{x, y} - kLighthouse);
    if (li < 24.0f) {
        float rock = 7.5f - std::pow(li / 15.0f, 2.0f) * 8.0f + 1.2f * Ridged2(x / 5.0f, y / 5.0f, 3, seed + 2);
        h = std::max(h, rock);
    }
    return h;
}

float GroundHeight(float x, float y)
{
    // Squares are level: each takes the height at its centre, blended in
    // over a few metres round its edge. The centres' heights are worked out
    // once: the ground is asked for millions of times.
    static const std::vector<float> levels = [] {
        std::vector<float> out;
        for (const Plaza& p : TownLayout().plazas)
            out.push_back(NaturalHeight((p.lo.x + p.hi.x) * 0.5f, (p.lo.y + p.hi.y) * 0.5f));
        return out;
    }();
    float h = NaturalHeight(x, y);
    const std::vector<Plaza>& plazas = TownLayout().plazas;
    for (std::size_t i = 0; i < plazas.size(); ++i) {
        const Plaza& p = plazas[i];
        float dx = std::max({p.lo.x - x, 0.0f, x - p.hi.x});
        float dy = std::max({p.lo.y - y, 0.0f, y - p.hi.y});
        float d = std::sqrt(dx * dx + dy * dy);
        if (d < 6.0f)
            h = Lerp(levels[i], h, SmoothStep(0.0f, 6.0f, d));
    }
    if (InRiver(x, y))
        h = -2.5f;
    return h;
}

} // namespace SceneGen
