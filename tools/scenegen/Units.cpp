// The units package: walk surface, points of interest and the people (People.cpp).
#include "Cameras.h"
#include "Layout.h"
#include "Noise.h"
#include "PeopleLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>

namespace SceneGen {

namespace {

// The walk surface's height above the ground: enough to lie over the road
// and pavement surfaces, so people's feet meet them.
constexpr float kLift = 0.15f;
// Its cells: as many as the walk grid has, over the area first tried
// (metres). The engine lays its grid over the surface's bounding box, so
// when the surface fills its area to every edge, every grid point is a cell
// corner and no narrow way slips between two grid points.
constexpr int kCells = 200;
constexpr float kAreaX0 = -236.0f, kAreaX1 = 236.0f, kAreaY0 = -182.0f, kAreaY1 = 234.0f;
// People are sent to places picked at random over the surface, so the
// surface is wide only where the street and square shots look: where one of
// them sees a person from this near (metres), in a wide picture as most
// monitors draw it, for this share of its flight or more, the surface takes
// the squares, the quay, the streets with their pavements and the verges
// beside them this far (metres) past the carriageway's edge. Elsewhere each
// street keeps a narrow way of this half-width (metres) down its middle,
// so every corner of the town and every door stays within reach but holds
// little of the surface.
constexpr float kWatchedWithin = 30.0f;
constexpr float kWatchedFor = 0.15f;
constexpr float kVerge = 7.5f;
constexpr float kNarrowHalfWidth = 1.4f;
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
    CWalkPlan(const CContent& town, const CStreetWatch& watch, V2 lo, V2 hi)
        : m_Town(town), m_Watch(watch), m_Decks(BridgeDecks(town)), m_Doors(DoorPaths(town)), m_Lo(lo), m_Hi(hi)
    {
        m_Cols = kCells;
        m_Rows = kCells;
        m_CellX = (hi.x - lo.x) / float(kCells);
        m_CellY = (hi.y - lo.y) / float(kCells);
        m_Walk.assign(std::size_t(m_Cols * m_Rows), 0);
        for (int r = 0; r < m_Rows; ++r)
            for (int c = 0; c < m_Cols; ++c)
                m_Walk[Index(r, c)] = Walkable(CornerX(float(c) + 0.5f), CornerY(float(r) + 0.5f));
        // Streets that a building stands across leave pieces cut off from
        // the rest; a path round the building joins each sizeable piece on.
        for (int pass = 0; pass < 64 && JoinCutOffPieces(); ++pass) {
        }
        KeepLargestRegion();
    }

    int Rows() const { return m_Rows; }
    // Metres of a (fractional) column or row edge.
    float CornerX(float c) const { return m_Lo.x + c * m_CellX; }
    float CornerY(float r) const { return m_Lo.y + r * m_CellY; }
    int ColumnOf(float x) const { return int(std::floor((x - m_Lo.x) / m_CellX)); }
    int RowOf(float y) const { return int(std::floor((y - m_Lo.y) / m_CellY)); }
    // The walkable cells' bounding box (metres).
    void Bounds(V2& lo, V2& hi) const
    {
        int r0 = m_Rows, r1 = -1, c0 = m_Cols, c1 = -1;
        for (int r = 0; r < m_Rows; ++r)
            for (int c = 0; c < m_Cols; ++c)
                if (At(r, c)) {
                    r0 = std::min(r0, r);
                    r1 = std::max(r1, r);
                    c0 = std::min(c0, c);
                    c1 = std::max(c1, c);
                }
        if (r1 < 0)
            throw std::logic_error("the walk surface is empty");
        lo = {CornerX(float(c0)), CornerY(float(r0))};
        hi = {CornerX(float(c1 + 1)), CornerY(float(r1 + 1))};
    }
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
            if (SegmentDistance2({x, y}, d.door, d.street) < 2.2f || Length2(V2{x, y} - d.door) < 2.6f)
                doorway = true;
        if (m_Town.Occupied(x * kM, y * kM, (doorway ? 0.05f : 0.4f) * kM))
            return false;
        if (!deck && (InRiver(x, y) || GroundHeight(x, y) < 0.8f))
            return false;   // the river and the sea
        if (deck || doorway)
            return true;
        if (Length2(V2{x, y} - kFountain) < 5.6f)
            return false;   // the fountain's basin
        const bool watched = m_Watch.LongestWatch(x, y) >= kWatchedFor;
        if (watched)
            for (const Plaza& p : TownLayout().plazas)
                if (x > p.lo.x && x < p.hi.x && y > p.lo.y && y < p.hi.y)
                    return true;
        float hw = 0.0f;
        float d = StreetDistance(x, y, &hw);
        if (d < (watched ? hw + kVerge : std::min(hw, kNarrowHalfWidth)))
            return true;   // carriageway, pavements and verges; the narrow ways
        // The harbour quay between the road and the edge.
        if (watched && x > kQuayX0 + 1.0f && x < kQuayX1 - 1.0f && y > 95.0f && y < kQuayY - 1.0f)
            return true;
        return false;
    }

    bool Passable(int r, int c) const
    {
        float x = CornerX(float(c) + 0.5f), y = CornerY(float(r) + 0.5f);
        if (m_Town.Occupied(x * kM, y * kM, 0.3f * kM))
            return false;
        return OnDeck(x, y) || (!InRiver(x, y) && GroundHeight(x, y) >= 0.8f);
    }

    // Labels the walkable cells by connected piece (4-neighbours); returns
    // the labels and each piece's size.
    std::vector<int> Label(std::vector<std::size_t>& sizes) const
    {
        std::vector<int> label(m_Walk.size(), -1);
        sizes.clear();
        for (int r = 0; r < m_Rows; ++r)
            for (int c = 0; c < m_Cols; ++c) {
                if (!m_Walk[Index(r, c)] || label[Index(r, c)] >= 0)
                    continue;
                int id = int(sizes.size());
                std::size_t size = 0;
                std::deque<std::pair<int, int>> queue{{r, c}};
                label[Index(r, c)] = id;
                while (!queue.empty()) {
                    auto [qr, qc] = queue.front();
                    queue.pop_front();
                    ++size;
                    const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
                    for (int k = 0; k < 4; ++k) {
                        int nr = qr + dr[k], nc = qc + dc[k];
                        if (At(nr, nc) && label[Index(nr, nc)] < 0) {
                            label[Index(nr, nc)] = id;
                            queue.push_back({nr, nc});
                        }
                    }
                }
                sizes.push_back(size);
            }
        return label;
    }

    // Finds, for the largest cut-off piece of some size, the shortest way
    // over open ground to the main piece and lays it (two cells wide).
    // False when there is nothing left to join.
    bool JoinCutOffPieces()
    {
        std::vector<std::size_t> sizes;
        std::vector<int> label = Label(sizes);
        if (sizes.size() < 2)
            return false;
        int main = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        int piece = -1;
        for (int i = 0; i < int(sizes.size()); ++i)
            if (i != main && sizes[std::size_t(i)] >= 4 && (piece < 0 || sizes[std::size_t(i)] > sizes[std::size_t(piece)]))
                piece = i;
        if (piece < 0)
            return false;
        std::vector<int> from(m_Walk.size(), -2);
        std::deque<std::size_t> queue;
        for (std::size_t i = 0; i < m_Walk.size(); ++i)
            if (label[i] == piece) {
                from[i] = -1;
                queue.push_back(i);
            }
        while (!queue.empty()) {
            std::size_t i = queue.front();
            queue.pop_front();
            int r = int(i / std::size_t(m_Cols)), c = int(i % std::size_t(m_Cols));
            if (label[i] == main) {
                for (std::size_t k = i; from[k] >= 0; k = std::size_t(from[k])) {
                    int kr = int(k / std::size_t(m_Cols)), kc = int(k % std::size_t(m_Cols));
                    m_Walk[k] = 1;
                    if (kc + 1 < m_Cols && Passable(kr, kc + 1))
                        m_Walk[Index(kr, kc + 1)] = 1;
                    if (kr + 1 < m_Rows && Passable(kr + 1, kc))
                        m_Walk[Index(kr + 1, kc)] = 1;
                }
                return true;
            }
            const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                int nr = r + dr[k], nc = c + dc[k];
                if (nr < 0 || nc < 0 || nr >= m_Rows || nc >= m_Cols || from[Index(nr, nc)] != -2)
                    continue;
                if (!m_Walk[Index(nr, nc)] && !Passable(nr, nc))
                    continue;
                from[Index(nr, nc)] = int(i);
                queue.push_back(Index(nr, nc));
            }
        }
        // No way round: leave the piece out for good.
        for (std::size_t i = 0; i < m_Walk.size(); ++i)
            if (label[i] == piece)
                m_Walk[i] = 0;
        return true;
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
    const CStreetWatch& m_Watch;
    std::vector<Triangle2> m_Decks;
    std::vector<DoorPath> m_Doors;
    V2 m_Lo, m_Hi;
    int m_Rows = 0, m_Cols = 0;
    float m_CellX = 1.0f, m_CellY = 1.0f;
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
                plan.Height(plan.CornerX(float(c)), plan.CornerY(float(r)));
    auto at = [&](int r, int c) {
        float x = plan.CornerX(float(c)), y = plan.CornerY(float(r));
        return V3{x * kM, y * kM, corner[std::size_t(r) * std::size_t(plan.Cols() + 1) + std::size_t(c)] * kM};
    };
    CMeshBuilder b;
    for (int r = 0; r < plan.Rows(); ++r)
        for (int c = 0; c < plan.Cols(); ++c) {
            if (!plan.At(r, c))
                continue;
            const char* m = c < plan.Cols() / 2 ? "Unit_walk01 01" : "Unit_walk01 02";
            // Each quad reaches a few centimetres past its cell, so a grid
            // point on a cell's corner lies inside the surface rather than
            // on its very edge, where rounding could let the cast miss.
            const float out = 3.0f;
            V3 p0 = at(r, c) + V3{-out, -out, 0}, p1 = at(r, c + 1) + V3{out, -out, 0};
            V3 p2 = at(r + 1, c + 1) + V3{out, out, 0}, p3 = at(r + 1, c) + V3{-out, out, 0};
            b.Quad(m, p0, p1, p2, p3, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0, 1});
        }
    units.AddObject("Unit_walk01", b, ScenePackWriter::Identity(), "", true);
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
    // Shrink the area to what the surface covers until it fills it edge to edge.
    V2 lo{kAreaX0, kAreaY0}, hi{kAreaX1, kAreaY1};
    const CStreetWatch watch(kWatchedWithin, 16.0f / 9.0f);
    std::unique_ptr<CWalkPlan> plan = std::make_unique<CWalkPlan>(town, watch, lo, hi);
    for (int pass = 0; pass < 6; ++pass) {
        V2 blo, bhi;
        plan->Bounds(blo, bhi);
        const float slack = 1e-3f;
        if (std::fabs(blo.x - lo.x) < slack && std::fabs(blo.y - lo.y) < slack && std::fabs(bhi.x - hi.x) < slack &&
            std::fabs(bhi.y - hi.y) < slack)
            break;
        lo = blo;
        hi = bhi;
        plan = std::make_unique<CWalkPlan>(town, watch, lo, hi);
    }
    BuildWalkSurface(units, *plan);
    AddLookAtPoints(units);
    BuildPeople(units);
}

} // namespace SceneGen
