// The units package: walk surface, points of interest and the people (People.cpp).
#include "Layout.h"
#include "Noise.h"
#include "PeopleLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <stdexcept>

namespace SceneGen {

namespace {

// The walk surface's cells (metres) and its height above the ground: enough
// to lie over the road and pavement surfaces, so people's feet meet them.
constexpr float kCell = 2.0f;
constexpr float kLift = 0.15f;
constexpr float kX0 = -236.0f, kX1 = 236.0f, kY0 = -182.0f, kY1 = 234.0f;
const V2 kFountain{50.0f, -3.0f};

struct Triangle2
{
    V3 a, b, c;
};

// Topmost height of the triangles under (x, y) (metres), or NaN.
float HeightOnTriangles(const std::vector<Triangle2>& tris, float x, float y)
{
    float best = std::numeric_limits<float>::quiet_NaN();
    for (const Triangle2& t : tris) {
        float d = (t.b.y - t.c.y) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.y - t.c.y);
        if (std::fabs(d) < 1e-9f)
            continue;
        float l0 = ((t.b.y - t.c.y) * (x - t.c.x) + (t.c.x - t.b.x) * (y - t.c.y)) / d;
        float l1 = ((t.c.y - t.a.y) * (x - t.c.x) + (t.a.x - t.c.x) * (y - t.c.y)) / d;
        float l2 = 1.0f - l0 - l1;
        if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f)
            continue;
        float z = l0 * t.a.z + l1 * t.b.z + l2 * t.c.z;
        if (std::isnan(best) || z > best)
            best = z;
    }
    return best;
}

// The road surfaces of the two stone bridges, in world metres, so the walk
// surface follows their decks over the river instead of dropping into it.
std::vector<Triangle2> BridgeDecks(const CContent& town)
{
    std::vector<Triangle2> tris;
    for (const char* name : {"Bridge01", "Bridge02"}) {
        const ObjectRecord* o = town.FindObject(name);
        if (!o)
            continue;
        Matrix world = town.WorldOf(name);
        for (const CMeshBuilder::Part& part : o->parts) {
            if (part.material != "Ground_cobble")
                continue;
            for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                Triangle2 t;
                V3* corners[3] = {&t.a, &t.b, &t.c};
                for (int k = 0; k < 3; ++k)
                    *corners[k] = TransformPoint(world, part.vertices[part.indices[i + std::size_t(k)]].p) * (1.0f / kM);
                tris.push_back(t);
            }
        }
    }
    return tris;
}

struct DoorPath
{
    V2 door, street;
};

// Each door's outer dummy and the nearest point of the street network, so
// the people can reach every door they are sent to.
std::vector<DoorPath> DoorPaths(const CContent& town)
{
    std::vector<DoorPath> paths;
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Out_Dummy%02d", i);
        if (!town.FindObject(name))
            break;
        V3 p = TransformPoint(town.WorldOf(name), {0, 0, 0}) * (1.0f / kM);
        V2 door{p.x, p.y}, best = door;
        float bestD = 1e9f;
        for (float r = 0.5f; r < 40.0f && bestD > 1e8f; r += 0.5f)
            for (int a = 0; a < 32; ++a) {
                V2 q = door + V2{std::cos(float(a) * kPi / 16.0f), std::sin(float(a) * kPi / 16.0f)} * r;
                float hw = 0.0f;
                if (StreetDistance(q.x, q.y, &hw) < hw + 1.0f && r < bestD) {
                    bestD = r;
                    best = q;
                }
            }
        paths.push_back({door, best});
    }
    return paths;
}

float SegmentDistance2(V2 p, V2 a, V2 b)
{
    V2 ab = b - a, ap = p - a;
    float len = ab.x * ab.x + ab.y * ab.y;
    float t = len > 0.0f ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len, 0.0f, 1.0f) : 0.0f;
    return Length2(p - (a + ab * t));
}

class CWalkPlan
{
public:
    CWalkPlan(const CContent& town) : m_Town(town), m_Decks(BridgeDecks(town)), m_Doors(DoorPaths(town))
    {
        m_Cols = int(std::lround((kX1 - kX0) / kCell));
        m_Rows = int(std::lround((kY1 - kY0) / kCell));
        m_Walk.assign(std::size_t(m_Cols * m_Rows), 0);
        for (int r = 0; r < m_Rows; ++r)
            for (int c = 0; c < m_Cols; ++c)
                m_Walk[Index(r, c)] = Walkable(kX0 + (float(c) + 0.5f) * kCell, kY0 + (float(r) + 0.5f) * kCell);
        KeepLargestRegion();
    }

    int Rows() const { return m_Rows; }
    int Cols() const { return m_Cols; }
    bool At(int r, int c) const { return r >= 0 && c >= 0 && r < m_Rows && c < m_Cols && m_Walk[Index(r, c)]; }

    // The surface height (metres) at a cell corner.
    float Height(float x, float y) const
    {
        float deck = HeightOnTriangles(m_Decks, x, y);
        float ground = GroundHeight(x, y);
        return (std::isnan(deck) ? ground : std::max(deck, ground)) + kLift;
    }

private:
    std::size_t Index(int r, int c) const { return std::size_t(r) * std::size_t(m_Cols) + std::size_t(c); }

    bool OnDeck(float x, float y) const { return !std::isnan(HeightOnTriangles(m_Decks, x, y)); }

    bool Walkable(float x, float y) const
    {
        bool deck = OnDeck(x, y);
        bool doorway = false;
        for (const DoorPath& d : m_Doors)
            if (SegmentDistance2({x, y}, d.door, d.street) < 1.6f)
                doorway = true;
        if (m_Town.Occupied(x * kM, y * kM, (doorway ? 0.05f : 0.4f) * kM))
            return false;
        if (!deck && (InRiver(x, y) || GroundHeight(x, y) < 0.8f))
            return false;   // the river and the sea
        if (deck || doorway)
            return true;
        if (Length2(V2{x, y} - kFountain) < 5.6f)
            return false;   // the fountain's basin
        for (const Plaza& p : TownLayout().plazas)
            if (x > p.lo.x && x < p.hi.x && y > p.lo.y && y < p.hi.y)
                return true;
        float hw = 0.0f;
        float d = StreetDistance(x, y, &hw);
        if (d < hw + 2.2f)
            return true;   // carriageway and pavements
        // The harbour quay between the road and the edge.
        if (x > kQuayX0 + 1.0f && x < kQuayX1 - 1.0f && y > 95.0f && y < kQuayY - 1.0f)
            return true;
        return false;
    }

    // People sent to a random place must be able to reach it, so only the
    // largest connected part of the surface is kept.
    void KeepLargestRegion()
    {
        std::vector<int> label(m_Walk.size(), -1);
        int best = -1;
        std::size_t bestSize = 0;
        int next = 0;
        for (int r = 0; r < m_Rows; ++r)
            for (int c = 0; c < m_Cols; ++c) {
                if (!m_Walk[Index(r, c)] || label[Index(r, c)] >= 0)
                    continue;
                std::size_t size = 0;
                std::deque<std::pair<int, int>> queue{{r, c}};
                label[Index(r, c)] = next;
                while (!queue.empty()) {
                    auto [qr, qc] = queue.front();
                    queue.pop_front();
                    ++size;
                    const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
                    for (int k = 0; k < 4; ++k) {
                        int nr = qr + dr[k], nc = qc + dc[k];
                        if (At(nr, nc) && label[Index(nr, nc)] < 0) {
                            label[Index(nr, nc)] = next;
                            queue.push_back({nr, nc});
                        }
                    }
                }
                if (size > bestSize) {
                    bestSize = size;
                    best = next;
                }
                ++next;
            }
        for (std::size_t i = 0; i < m_Walk.size(); ++i)
            m_Walk[i] = label[i] == best ? 1 : 0;
    }

    const CContent& m_Town;
    std::vector<Triangle2> m_Decks;
    std::vector<DoorPath> m_Doors;
    int m_Rows = 0, m_Cols = 0;
    std::vector<std::uint8_t> m_Walk;
};

// The surface as quads over the walkable cells, corners shared so it is
// one continuous sheet; west and east halves are separate meshes, which
// also gives the object the two meshes its grid file's zero hash stands for.
void BuildWalkSurface(CContent& units, const CWalkPlan& plan)
{
    for (const char* m : {"Unit_walk01 01", "Unit_walk01 02"}) {
        units.Writer().AddMaterial(m, {0.3f, 0.8f, 0.3f, 1.0f});
        units.NoteMaterial({m, "", "", Rgba{0.3f, 0.8f, 0.3f, 1.0f}});
    }
    std::vector<float> corner(std::size_t((plan.Rows() + 1) * (plan.Cols() + 1)), 0.0f);
    for (int r = 0; r <= plan.Rows(); ++r)
        for (int c = 0; c <= plan.Cols(); ++c)
            corner[std::size_t(r) * std::size_t(plan.Cols() + 1) + std::size_t(c)] =
                plan.Height(kX0 + float(c) * kCell, kY0 + float(r) * kCell);
    auto at = [&](int r, int c) {
        float x = kX0 + float(c) * kCell, y = kY0 + float(r) * kCell;
        return V3{x * kM, y * kM, corner[std::size_t(r) * std::size_t(plan.Cols() + 1) + std::size_t(c)] * kM};
    };
    CMeshBuilder b;
    for (int r = 0; r < plan.Rows(); ++r)
        for (int c = 0; c < plan.Cols(); ++c) {
            if (!plan.At(r, c))
                continue;
            const char* m = c < plan.Cols() / 2 ? "Unit_walk01 01" : "Unit_walk01 02";
            b.Quad(m, at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c), {0, 0}, {1, 0}, {1, 1}, {0, 1},
                   {0, 0, 1});
        }
    units.AddObject("Unit_walk01", b, ScenePackWriter::Identity(), "", true);
}

// Where the eleven people stand when the package loads: spread over the
// surface round the central square (the script moves them on at once).
std::vector<Matrix> Placements(const CWalkPlan& plan, CRandom rnd)
{
    std::vector<Matrix> out;
    for (int tries = 0; tries < 100000 && out.size() < PeopleNames().size(); ++tries) {
        float x = kFountain.x + rnd.Range(-60.0f, 60.0f), y = kFountain.y + rnd.Range(-40.0f, 40.0f);
        int c = int(std::floor((x - kX0) / kCell)), r = int(std::floor((y - kY0) / kCell));
        if (!plan.At(r, c))
            continue;
        out.push_back(Move(V3{x * kM, y * kM, plan.Height(x, y) * kM}));
    }
    if (out.empty())
        throw std::logic_error("no walkable place for the people");
    return out;
}

void AddLookAtPoints(CContent& units)
{
    struct Spot
    {
        const char* name;
        V3 at;   // metres above the ground under it
    };
    // The fountain, the church tower, the lighthouse lamp and the boats in the harbour.
    const Spot spots[4] = {{"LookAtDummy_01", {kFountain.x, kFountain.y, 2.5f}},
                           {"LookAtDummy_02", {-100.0f, -46.0f, 24.0f}},
                           {"LookAtDummy_03", {kLighthouse.x, kLighthouse.y, 18.0f}},
                           {"LookAtDummy_04", {80.0f, 134.0f, 1.5f}}};
    for (const Spot& s : spots) {
        float ground = std::max(0.0f, GroundHeight(s.at.x, s.at.y));
        units.AddObject(s.name, CMeshBuilder(), Move(V3{s.at.x * kM, s.at.y * kM, (ground + s.at.z) * kM}));
    }
}

} // namespace

const std::array<LookAtPoint, 4>& LookAtPoints()
{
    static const std::array<LookAtPoint, 4> points = {LookAtPoint{"LookAtDummy_01", 10000.0f},
                                                      LookAtPoint{"LookAtDummy_02", 65000.0f},
                                                      LookAtPoint{"LookAtDummy_03", 17000.0f},
                                                      LookAtPoint{"LookAtDummy_04", 12000.0f}};
    return points;
}

void BuildUnits(const CContent& town, CContent& units)
{
    CWalkPlan plan(town);
    BuildWalkSurface(units, plan);
    AddLookAtPoints(units);
    BuildPeople(units, Placements(plan, units.Random("placements")));
}

} // namespace SceneGen
