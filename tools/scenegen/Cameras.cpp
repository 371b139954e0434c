/*
 * Describes the town's camera flights as control points in metres, writes them into the content as
 * per-frame camera animations, and measures how the flights see the geometry and the walkways.
 * TownCameraShots builds the named, sorted list. SampleShot turns a flight and a time in [0, 1]
 * into a world eye and target: it eases the time, runs a Catmull-Rom spline over each point list
 * and lifts heights over the ground. BuildCameras and each analysis rebuild the list and sample
 * it. The analyses share one view-pyramid test against the camera axes read from CameraMatrix, and
 * ParallelRows gives each shot one call that writes only that shot's slot.
 */
#include "Cameras.h"

#include "Content.h"
#include "Layout.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace SceneGen {

namespace {

// Step between animation keys in milliseconds; flight lengths are rounded down to a whole number
// of these steps.
constexpr int kFrameMs = 33;
// Clip range in scene units, shared by the projections and by the depth tests below; kAspect turns
// each view's vertical half-extent into its horizontal one.
constexpr float kNear = 300.0f, kFar = 686000.0f, kAspect = 4.0f / 3.0f;

// Angles are evenly spaced from fromDeg to toDeg inclusive, counted from +x towards +y: 60 to 150
// with 7 points gives steps of 15 degrees. Needs at least two points, since the step divides by
// points - 1. The height is above the ground, which Place adds later.
std::vector<V3> Orbit(V2 centre, float radius, float height, float fromDeg, float toDeg, int points = 7)
{
    std::vector<V3> out;
    for (int i = 0; i < points; ++i) {
        float a = (fromDeg + (toDeg - fromDeg) * float(i) / float(points - 1)) * kPi / 180.0f;
        out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), height});
    }
    return out;
}

// Uniform Catmull-Rom spline through every point, with t spread over the p.size() - 1 segments and
// the ends repeated by clamping neighbour indices. With three points and t = 0.75, s = 1.5 gives
// segment i = 1 at u = 0.5, with p3 clamped to the last point. Clamping i to size - 2 makes t = 1
// land on u = 1 of the last segment, the last point. A single point is returned as is, so
// one-point targets stay fixed; the list must not be empty.
V3 CatmullRom(const std::vector<V3>& p, float t)
{
    if (p.size() == 1)
        return p[0];
    float s = t * float(p.size() - 1);
    int i = std::min(int(s), int(p.size()) - 2);
    float u = s - float(i);
    V3 p0 = p[std::max(0, i - 1)], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(int(p.size()) - 1, i + 2)];
    float u2 = u * u, u3 = u2 * u;
    return (p1 * 2.0f + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * u3) *
           0.5f;
}

// Control points give z above the ground; ground below zero is clamped, so over water the height
// counts from the water surface. kM scales the result into scene units.
V3 Place(V3 p)
{
    float ground = std::max(GroundHeight(p.x, p.y), 0.0f);
    return {p.x * kM, p.y * kM, (ground + p.z) * kM};
}

} // namespace

std::vector<CameraShot> TownCameraShots()
{
    std::vector<CameraShot> s;
    // Group 5 shots are street shots by construction; others become street shots only through
    // street() called right after their add.
    auto add = [&](int group, int seconds, std::vector<V3> eye, std::vector<V3> target, float fov = 0.74f) {
        s.push_back(CameraShot{"", group, seconds, fov, std::move(eye), std::move(target), group == 5});
    };
    // A shot over a square or along a street outside the central square's group.
    auto street = [&] { s.back().street = true; };
    // 1: showpiece flights.
    add(1, 31, Orbit({20, 20}, 270, 110, 60, 150), {{20, 20, 0}});
    add(1, 27, {{60, 430, 45}, {65, 300, 32}, {70, 200, 25}}, {{60, 40, 6}, {58, 0, 6}});
    add(1, 35, {{-60, 340, 30}, {-150, 350, 32}, {-235, 300, 35}}, {{-168, 272, 14}});
    add(1, 24, {{-24, 190, 22}, {-25, 110, 18}, {-25, 40, 15}}, {{-28, -160, 4}});
    // 2: the harbour and the sea.
    add(2, 28, {{32, 110, 5}, {80, 110, 5.5f}, {128, 110, 6}}, {{100, 150, 1}, {40, 170, 1}});
    add(2, 33, {{118, 172, 9}, {108, 174, 10}, {96, 172, 11}}, {{60, 60, 8}});
    add(2, 25, {{20, 172, 4}, {-20, 182, 4}, {-60, 192, 4}}, {{-168, 272, 10}});
    add(2, 36, {{40, 99, 9.5f}, {75, 99.5f, 9.5f}, {112, 100, 9.5f}}, {{70, 112, 4}, {80, 112, 4}});
    street();
    add(2, 22, {{142, 152, 6}, {115, 154, 6}, {90, 152, 6}}, {{60, 146, 1}});
    add(2, 30, {{0, 142, 8}, {20, 146, 8}, {40, 146, 8}}, {{-370, 930, 160}});
    // 3: the church and the graveyard.
    add(3, 30, {{-100, 22, 5}, {-100, 6, 5}, {-100, -8, 5.5f}}, {{-100, -42, 18}});
    street();
    add(3, 26, {{-143, -30, 9}, {-145, -50, 9.5f}, {-147, -64, 10}}, {{-140, -60, 1}, {-142, -76, 1}});
    add(3, 34, Orbit({-100, -52}, 62, 26, 40, 140), {{-100, -52, 12}});
    add(3, 23, {{-128, -16, 4}, {-126, -24, 4}, {-124, -32, 4}}, {{-146, -44, 1}});
    add(3, 38, {{-84, -4, 7}, {-70, -3, 8}, {-56, -2, 9}}, {{40, -10, 8}});
    street();
    // 4: the river and its bridges.
    add(4, 29, {{RiverX(-150), -150, 7}, {RiverX(-50), -50, 6}, {RiverX(60), 60, 6}},
        {{RiverX(-110), -110, 2}, {RiverX(0), 0, 2}, {RiverX(100), 100, 2}});
    // As on the flight above, each point takes its x from RiverX at its own y, so eye and target
    // follow that curve.
    add(4, 31, {{RiverX(42), 42, 4}, {RiverX(32), 32, 4}, {RiverX(22), 22, 4}}, {{RiverX(0), 0, 2.5f}});
    add(4, 24, {{-18, 152, 4}, {-25, 138, 4.5f}, {-30, 126, 5}}, {{RiverX(100), 100, 2.5f}});
    add(4, 37, {{RiverX(-90) - 3, -90, 12}, {RiverX(-20) - 3, -20, 12}, {RiverX(50) - 3, 50, 12}},
        {{RiverX(-40), -40, 2}, {RiverX(30), 30, 2}, {RiverX(100), 100, 2}});
    add(4, 21, {{-10, 80, 30}, {-15, 20, 35}, {-20, -40, 40}}, {{-40, -250, 10}});
    // 5: the central square and its streets.
    add(5, 32, {{25, 22, 8}, {50, 24, 8.5f}, {75, 22, 9}}, {{50, -3, 2}});
    add(5, 27, {{50, 22, 5}, {50, 6, 5.5f}, {50, -10, 6}}, {{50, -45, 5}});
    add(5, 35, {{85, 3, 6}, {112, 3, 6}, {140, 3, 6}}, {{200, -4, 5}, {240, -6, 5}});
    add(5, 22, {{50, 40, 6}, {50, 65, 5.5f}, {50, 90, 5}}, {{50, 160, 2}});
    // A tight 19 m orbit round the square's centre from 20 to 140 degrees, with the wider 0.9
    // radian field.
    add(5, 30, Orbit({50, -3}, 19, 6, 20, 140), {{50, -3, 2}}, 0.9f);
    // The eye rises from 5 m to 45 m over the ground while the target stays put.
    add(5, 39, {{60, 26, 5}, {60, 32, 20}, {60, 40, 45}}, {{40, -30, 5}});
    // 6: the lighthouse, the hills and the outskirts.
    // Low enough to see the water by the footbridge, where the lamp's light
    // lies on the waves in front of the rock.
    add(6, 28, {{-140, 212, 6}, {-146, 226, 6.5f}, {-152, 240, 7}}, {{-168, 272, 4}}, 0.9f);
    // Wide and looking down enough that the water in front of the rock, where
    // the lamp's mirror image lies, is in the picture below the lantern.
    add(6, 33, Orbit(kLighthouse, 60, 24, 200, 330), {{kLighthouse.x, kLighthouse.y, 1}}, 0.9f);
    add(6, 25, {{140, -150, 8}, {146, -164, 9}, {150, -176, 10}}, {{168, -192, 15}});
    add(6, 36, {{-80, -150, 15}, {-60, -146, 16}, {-40, -140, 18}}, {{30, 40, 0}});
    add(6, 24, {{108, -48, 6}, {122, -50, 6}, {136, -48, 6}}, {{122, -95, 6}});
    street();
    // The fire hall seen across the east street, where people pass in front of it.
    add(6, 31, {{121, 20, 7}, {121, 40, 7}, {121, 60, 7}}, {{152, 34, 4}, {152, 46, 4}});
    street();
    // Up the west road towards the church square.
    add(6, 21, {{-139, 92, 5}, {-135, 58, 5.5f}, {-132, 28, 6}}, {{-133, 30, 2}, {-112, -22, 4}});
    street();

    // Names are Camera<group>_<seconds> with two digits each, so group 1 and 31 s give
    // Camera01_31; a repeated name gets _a, then _b and so on, so every name is unique.
    std::set<std::string> used;
    for (CameraShot& shot : s) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera%02d_%02d", shot.group, shot.seconds);
        std::string n = name;
        for (char tail = 'a'; used.count(n); ++tail)
            n = std::string(name) + "_" + tail;
        used.insert(n);
        shot.name = n;
    }
    // Zero-padded numbers make name order group order, then length order; the analyses report per
    // shot in this order.
    std::sort(s.begin(), s.end(), [](const CameraShot& a, const CameraShot& b) { return a.name < b.name; });
    return s;
}

void SampleShot(const CameraShot& shot, float t, V3& eye, V3& target)
{
    // Ease in and out so every flight starts and ends gently.
    float e = t * t * (3.0f - 2.0f * t);
    // The same eased parameter drives eye and target, so they move in step. The smoothstep e is
    // flat at t = 0 and 1 (t = 0.25 gives 0.15625); it and t both run from 0 to 1, and Lerp mixes
    // them.
    float k = Lerp(t, e, 0.6f);
    eye = Place(CatmullRom(shot.eye, k));
    target = Place(CatmullRom(shot.target, k));
}

void BuildCameras(CContent& content)
{
    for (const CameraShot& shot : TownCameraShots()) {
        // The flight is rounded down to whole frames: 31 s gives 31000 / 33 = 939 frames, so 30987
        // ms, and the last key then samples t = 1 exactly.
        int lastMs = shot.seconds * 1000 / kFrameMs * kFrameMs;
        V3 eye, target;
        SampleShot(shot, 0.0f, eye, target);
        content.ClaimName(shot.name);
        ScenePack::Camera& cam = content.Writer().AddCamera(
            shot.name, CameraMatrix(eye, target), ScenePackWriter::PerspectiveFovLH(shot.fov, kAspect, kNear, kFar));
        ScenePack::ObjectProperties& object = *cam.mutable_object();
        // Keys start one frame in; the pose at time 0 is the one given to AddCamera.
        for (int ms = kFrameMs; ms <= lastMs; ms += kFrameMs) {
            SampleShot(shot, float(ms) / float(lastMs), eye, target);
            content.Writer().AddMatrixFrame(object, ms, CameraMatrix(eye, target));
        }
        object.set_animtimestart(0);
        object.set_animtimeend(lastMs);
    }

    // The light camera of the projected shadows: high above the square and
    // its streets, looking almost straight down.
    V3 eye{55 * kM, 20 * kM, 150 * kM}, target{55 * kM, 14 * kM, 0};
    // These points are in scene units with absolute heights and skip Place, so the ground does not
    // lift them; the projection has its own field and aspect.
    content.ClaimName("Cam_shadow01");
    content.Writer().AddCamera("Cam_shadow01", CameraMatrix(eye, target),
                               ScenePackWriter::PerspectiveFovLH(0.9499993324f, 0.6f, kNear, kFar));
}

// Transforms every triangle of each visible object into world space once. For each shot it then
// samples five moments and counts triangles with a corner in the view pyramid between kNear and
// kFar. The result is the largest count over all moments of all shots.
std::size_t MostTrianglesInView(const CContent& content)
{
    // Every visible object's corners in world space, once.
    struct Tri
    {
        V3 p[3];
    };
    std::vector<Tri> tris;
    for (const ObjectRecord& o : content.Objects()) {
        if (o.hidden)
            continue;
        Matrix world = content.WorldOf(o.name);
        for (const CMeshBuilder::Part& part : o.parts)
            for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3)
                tris.push_back({{TransformPoint(world, part.vertices[part.indices[i]].p),
                                 TransformPoint(world, part.vertices[part.indices[i + 1]].p),
                                 TransformPoint(world, part.vertices[part.indices[i + 2]].p)}});
    }
    std::vector<CameraShot> shots = TownCameraShots();
    std::vector<std::size_t> most(shots.size(), 0);
    ParallelRows(int(shots.size()), [&](int s) {
        const CameraShot& shot = shots[std::size_t(s)];
        float ty = std::tan(shot.fov * 0.5f), tx = ty * kAspect;
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            V3 eye, target;
            SampleShot(shot, t, eye, target);
            Matrix cam = CameraMatrix(eye, target);
            // Camera axes from CameraMatrix: elements 0 to 2 as right, 4 to 6 as up, and 8 to 10
            // negated as the view direction.
            V3 right{cam[0], cam[1], cam[2]}, up{cam[4], cam[5], cam[6]}, fwd{-cam[8], -cam[9], -cam[10]};
            std::size_t n = 0;
            for (const Tri& tri : tris)
                for (const V3& p : tri.p) {
                    V3 d = p - eye;
                    float z = Dot(d, fwd);
                    if (z < kNear || z > kFar)
                        continue;
                    // A corner is in view when its offsets are within z times the half-extents. A
                    // fov of 0.74 gives ty of about 0.388 and tx of about 0.517, so at depth 100
                    // that is 38.8 up or down and 51.7 sideways. The break counts a triangle once
                    // however many of its corners are inside.
                    if (std::fabs(Dot(d, right)) <= z * tx && std::fabs(Dot(d, up)) <= z * ty) {
                        ++n;
                        break;
                    }
                }
            most[std::size_t(s)] = std::max(most[std::size_t(s)], n);
        }
    });
    return *std::max_element(most.begin(), most.end());
}

// Buckets the world corners of visible objects into 4 m cells, then samples each shot at 61
// moments (t = k / 60) and tests only the corners in the 3 by 3 cells round the eye. Every corner
// within 4 m horizontally of the eye lies in those cells. The distance kept is depth along the
// view in metres, not straight-line distance.
std::vector<std::pair<std::string, float>> CloseCalls(const CContent& content, float metres)
{
    // Visible corners bucketed in 4 m cells.
    const float cell = 4.0f * kM;
    std::map<std::pair<int, int>, std::vector<V3>> grid;
    for (const ObjectRecord& o : content.Objects()) {
        if (o.hidden)
            continue;
        Matrix world = content.WorldOf(o.name);
        for (const CMeshBuilder::Part& part : o.parts)
            for (const Vertex& v : part.vertices) {
                V3 p = TransformPoint(world, v.p);
                grid[{int(std::floor(p.x / cell)), int(std::floor(p.y / cell))}].push_back(p);
            }
    }
    std::vector<CameraShot> shots = TownCameraShots();
    // 1e9 stands for nothing seen, which keeps such shots out of the result for any ordinary
    // metres.
    std::vector<float> closest(shots.size(), 1e9f);
    ParallelRows(int(shots.size()), [&](int s) {
        const CameraShot& shot = shots[std::size_t(s)];
        for (int k = 0; k <= 60; ++k) {
            V3 eye, target;
            SampleShot(shot, float(k) / 60.0f, eye, target);
            Matrix cam = CameraMatrix(eye, target);
            V3 right{cam[0], cam[1], cam[2]}, up{cam[4], cam[5], cam[6]}, fwd{-cam[8], -cam[9], -cam[10]};
            float ty = std::tan(shot.fov * 0.5f), tx = ty * kAspect;
            int cx = int(std::floor(eye.x / cell)), cy = int(std::floor(eye.y / cell));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    auto it = grid.find({cx + dx, cy + dy});
                    if (it == grid.end())
                        continue;
                    for (const V3& p : it->second) {
                        // Only what the picture would show: in the view's
                        // pyramid, measured along the view as the near plane is.
                        V3 d = p - eye;
                        float z = Dot(d, fwd);
                        if (z > 0.0f && std::fabs(Dot(d, right)) < z * tx && std::fabs(Dot(d, up)) < z * ty)
                            closest[std::size_t(s)] = std::min(closest[std::size_t(s)], z / kM);
                    }
                }
        }
    });
    std::vector<std::pair<std::string, float>> out;
    // Only shots nearer than metres are reported, in name order, each with its smallest depth.
    for (std::size_t i = 0; i < shots.size(); ++i)
        if (closest[i] < metres)
            out.emplace_back(shots[i].name, closest[i]);
    return out;
}

// Precomputes 13 moments for each street shot at t = k / 12, both ends included, each holding what
// the view test needs. m.shot counts street shots only, from 0 to m_Shots - 1, and the moments of
// one shot are stored together.
CStreetWatch::CStreetWatch(float metres, float aspect) : m_Reach(metres * kM)
{
    const int moments = 13;
    m_PerShot = moments;
    for (const CameraShot& shot : TownCameraShots()) {
        if (!shot.street)
            continue;
        for (int k = 0; k < moments; ++k) {
            V3 eye, target;
            SampleShot(shot, float(k) / float(moments - 1), eye, target);
            Matrix cam = CameraMatrix(eye, target);
            Moment m;
            m.eye = eye;
            m.right = {cam[0], cam[1], cam[2]};
            m.up = {cam[4], cam[5], cam[6]};
            m.ahead = {-cam[8], -cam[9], -cam[10]};
            m.ty = std::tan(shot.fov * 0.5f);
            m.tx = m.ty * aspect;
            m.shot = m_Shots;
            m_Moments.push_back(m);
        }
        ++m_Shots;
    }
}

V3 CStreetWatch::PersonAt(float x, float y)
{
    // Ground below zero is clamped, so over water the point is 0.9 m above the surface, the same
    // middle height WalkShareInView adds.
    return {x * kM, y * kM, (std::max(GroundHeight(x, y), 0.0f) + 0.9f) * kM};
}

// Depth is measured along the view, not as straight-line distance, and every bound is strict, so a
// point exactly on an edge or at kNear is not seen.
bool CStreetWatch::SeenAt(const Moment& m, const V3& p) const
{
    V3 d = p - m.eye;
    float z = Dot(d, m.ahead);
    return z > kNear && z < m_Reach && std::fabs(Dot(d, m.right)) < z * m.tx && std::fabs(Dot(d, m.up)) < z * m.ty;
}

// True as soon as any moment of any street shot sees the point; false when there are no street
// shots.
bool CStreetWatch::Sees(float x, float y) const
{
    const V3 p = PersonAt(x, y);
    for (const Moment& m : m_Moments)
        if (SeenAt(m, p))
            return true;
    return false;
}

// Counts, for each street shot, the moments that see the point and divides the largest count by
// 13. The moments need not be consecutive: 6 of one shot's 13 gives about 0.46. With no street
// shots the result is 0.
float CStreetWatch::LongestWatch(float x, float y) const
{
    // The ground under the point is the same for every moment, and costs far
    // more than the view tests.
    const V3 p = PersonAt(x, y);
    std::vector<int> seen(std::size_t(m_Shots), 0);
    for (const Moment& m : m_Moments)
        if (SeenAt(m, p))
            ++seen[std::size_t(m.shot)];
    const int most = seen.empty() ? 0 : *std::max_element(seen.begin(), seen.end());
    return m_PerShot ? float(most) / float(m_PerShot) : 0.0f;
}

// Samples nine moments per shot at (k + 0.5) / 9, so neither end of the flight is sampled, and
// counts surface points in view between kNear and metres. The share is hits over points times
// moments: 1000 points and 1800 hits give 0.2. A missing surface leaves no points, so every shot
// gets 0. The views use kAspect.
std::vector<std::pair<std::string, float>> WalkShareInView(const CContent& units, const std::string& surface,
                                                          float metres)
{
    // The middle of every triangle of the surface (two to a cell).
    std::vector<V3> cells;
    if (const ObjectRecord* o = units.FindObject(surface)) {
        Matrix world = units.WorldOf(surface);
        for (const CMeshBuilder::Part& part : o->parts)
            for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                V3 c = (part.vertices[part.indices[i]].p + part.vertices[part.indices[i + 1]].p +
                        part.vertices[part.indices[i + 2]].p) *
                       (1.0f / 3.0f);
                // A person's middle, not their feet.
                cells.push_back(TransformPoint(world, c) + V3{0, 0, 0.9f * kM});
            }
    }
    std::vector<CameraShot> shots = TownCameraShots();
    std::vector<float> share(shots.size(), 0.0f);
    const int moments = 9;
    ParallelRows(int(shots.size()), [&](int s) {
        const CameraShot& shot = shots[std::size_t(s)];
        float ty = std::tan(shot.fov * 0.5f), tx = ty * kAspect;
        std::size_t seen = 0;
        for (int k = 0; k < moments; ++k) {
            V3 eye, target;
            SampleShot(shot, (float(k) + 0.5f) / float(moments), eye, target);
            Matrix cam = CameraMatrix(eye, target);
            V3 right{cam[0], cam[1], cam[2]}, up{cam[4], cam[5], cam[6]}, fwd{-cam[8], -cam[9], -cam[10]};
            for (const V3& p : cells) {
                V3 d = p - eye;
                float z = Dot(d, fwd);
                if (z > kNear && z < metres * kM && std::fabs(Dot(d, right)) < z * tx && std::fabs(Dot(d, up)) < z * ty)
                    ++seen;
            }
        }
        share[std::size_t(s)] = cells.empty() ? 0.0f : float(seen) / float(cells.size() * moments);
    });
    std::vector<std::pair<std::string, float>> out;
    for (std::size_t i = 0; i < shots.size(); ++i)
        out.emplace_back(shots[i].name, share[i]);
    return out;
}

} // namespace SceneGen
