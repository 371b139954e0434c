// The people of the units package: skeleton, skinned body, clothes texture
// and the key-framed clips. See Units.h for what the engine expects of them.
#include "PeopleLocal.h"

#include "Noise.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

namespace SceneGen {

namespace {

constexpr float kDeg = kPi / 180.0f;

// -- Skeleton ------------------------------------------------------------------

enum Bone
{
    kRoot, kPelvis, kSpine, kNeck, kHead,
    kLClavicle, kLUpperArm, kLForearm, kLHand,
    kRClavicle, kRUpperArm, kRForearm, kRHand,
    kLThigh, kLCalf, kLFoot,
    kRThigh, kRCalf, kRFoot,
    kBoneCount
};

const char* const kBoneSuffix[kBoneCount] = {
    "_Bip01", "_Bip01 Pelvis", "_Bip01 Spine", "_Bip01 Neck", "_Bip01 Head",
    "_Bip01 L Clavicle", "_Bip01 L UpperArm", "_Bip01 L Forearm", "_Bip01 L Hand",
    "_Bip01 R Clavicle", "_Bip01 R UpperArm", "_Bip01 R Forearm", "_Bip01 R Hand",
    "_Bip01 L Thigh", "_Bip01 L Calf", "_Bip01 L Foot",
    "_Bip01 R Thigh", "_Bip01 R Calf", "_Bip01 R Foot",
};

const int kParent[kBoneCount] = {-1, kRoot, kPelvis, kSpine, kNeck,
                                 kNeck, kLClavicle, kLUpperArm, kLForearm,
                                 kNeck, kRClavicle, kRUpperArm, kRForearm,
                                 kPelvis, kLThigh, kLCalf,
                                 kPelvis, kRThigh, kRCalf};

// What sets one person apart from another.
struct Figure
{
    std::string base;
    bool child = false;
    bool woman = false;
    float height = 172.0f;   // scene units (centimetres)
    float girth = 1.0f;
    float headScale = 1.0f;
    float coatLength = 0.55f;   // how far the coat reaches down the legs (0 hip .. 1 ankle)
};

// Joint positions at rest (model space, feet at z = 0, facing -Y; the
// person's right is +X).
std::array<V3, kBoneCount> Joints(const Figure& f)
{
    // Adult proportions at 172 units; children keep a larger head and
    // shorter legs for their size.
    float s = f.height / 172.0f;
    float leg = f.child ? 0.94f : 1.0f;
    std::array<V3, kBoneCount> j{};
    float hip = 93.0f * s * leg;
    j[kRoot] = {0, 0, hip + 2.0f * s};
    j[kPelvis] = j[kRoot];
    j[kSpine] = {0, 0, hip + 12.0f * s};
    float neck = f.height - 29.0f * s * f.headScale;
    j[kNeck] = {0, 0, neck};
    j[kHead] = {0, 0, neck + 8.0f * s * f.headScale};
    float shoulderZ = neck - 3.0f * s;
    float wristZ = hip - 8.0f * s;
    for (int side = 0; side < 2; ++side) {
        float x = side == 0 ? -1.0f : 1.0f;
        int clav = side == 0 ? kLClavicle : kRClavicle;
        j[clav] = {x * 3.0f * s, 0, shoulderZ + 1.0f * s};
        j[clav + 1] = {x * 18.0f * s * f.girth, 0, shoulderZ};
        j[clav + 2] = {x * 20.5f * s * f.girth, 1.0f * s, Lerp(shoulderZ, wristZ, 0.52f)};
        j[clav + 3] = {x * 22.0f * s * f.girth, 0, wristZ};
        int thigh = side == 0 ? kLThigh : kRThigh;
        j[thigh] = {x * 9.0f * s * f.girth, 0, hip};
        j[thigh + 1] = {x * 9.0f * s, 0, hip * 0.53f};
        j[thigh + 2] = {x * 9.0f * s, 1.0f * s, 9.0f * s};
    }
    return j;
}

Figure FigureFor(const std::string& base)
{
    Figure f;
    f.base = base;
    std::uint32_t h = 2166136261u;
    for (char c : base)
        h = (h ^ std::uint8_t(c)) * 16777619u;
    CRandom rnd(h);
    f.child = base.rfind("Unit_k", 0) == 0;
    f.woman = base.rfind("Unit_f", 0) == 0;
    if (f.child) {
        f.height = rnd.Range(112.0f, 134.0f);
        f.headScale = 1.35f;
        f.girth = rnd.Range(1.0f, 1.12f);
        f.coatLength = rnd.Range(0.05f, 0.2f);
        f.woman = rnd.Chance(0.5f);
    } else if (f.woman) {
        f.height = rnd.Range(160.0f, 174.0f);
        f.girth = rnd.Range(0.9f, 1.05f);
        f.coatLength = rnd.Range(0.65f, 0.9f);
    } else {
        f.height = rnd.Range(170.0f, 186.0f);
        f.girth = rnd.Range(0.98f, 1.15f);
        f.coatLength = rnd.Range(0.3f, 0.6f);
    }
    return f;
}

// -- Clips ---------------------------------------------------------------------

struct Pose
{
    std::array<V3, kBoneCount> r{};   // Euler angles (radians) about X, then Y, then Z
    V3 shift;                         // the root's offset from rest
};

float Bump(float t)   // 0 at both ends, 1 in the middle, flat at the ends
{
    float s = std::sin(kPi * std::clamp(t, 0.0f, 1.0f));
    return s * s;
}

float Ramp(float t, float a, float b)   // smooth 0 -> 1 between a and b
{
    return SmoothStep(a, b, t);
}

// In and out over the first and last share of the clip.
float Envelope(float t, float share)
{
    return Ramp(t, 0.0f, share) * (1.0f - Ramp(t, 1.0f - share, 1.0f));
}

// Arms and legs hang down at rest, so a forward swing of a limb is a
// negative turn about X; leaning the upper body forward is a positive one.
// The walking speeds the tuning ships with (scene units a second), which the
// walk is played against: each step covers what the body travels in half a
// cycle, so the planted foot stays put on the ground.
float TunedSpeed(const Figure& f, bool run)
{
    if (run)
        return 300.0f;
    return f.child ? 110.0f : f.base.rfind("Unit_m", 0) == 0 ? 140.0f : 130.0f;
}

// The thigh's swing each way for a step of that length: the foot moves from
// leg * sin(a) in front of the hip to as far behind it while planted.
float StrideAngle(const Figure& f, bool run, float cycleSeconds, float hipHeight)
{
    float step = TunedSpeed(f, run) * cycleSeconds * 0.5f;
    return std::asin(std::clamp(step / (2.0f * hipHeight * 0.97f), 0.0f, 0.9f));
}

void Walk(Pose& p, float phase, bool run, float scale, float thigh)
{
    float s = std::sin(phase), c = std::cos(phase);
    p.r[kLThigh].x = -thigh * s;
    p.r[kRThigh].x = thigh * s;
    // The knee folds while its leg swings through.
    float kneeMax = (run ? 85.0f : 45.0f) * kDeg, kneeBase = (run ? 15.0f : 6.0f) * kDeg;
    p.r[kLCalf].x = kneeBase + kneeMax * std::pow(std::max(0.0f, c), 1.5f);
    p.r[kRCalf].x = kneeBase + kneeMax * std::pow(std::max(0.0f, -c), 1.5f);
    p.r[kLFoot].x = -0.4f * p.r[kLCalf].x - 0.15f * p.r[kLThigh].x;
    p.r[kRFoot].x = -0.4f * p.r[kRCalf].x - 0.15f * p.r[kRThigh].x;
    float arm = (run ? 38.0f : 17.0f) * kDeg;
    p.r[kLUpperArm].x = arm * s;
    p.r[kRUpperArm].x = -arm * s;
    float elbow = (run ? 80.0f : 12.0f) * kDeg;
    p.r[kLForearm].x = -elbow - 8.0f * kDeg * std::max(0.0f, -s);
    p.r[kRForearm].x = -elbow - 8.0f * kDeg * std::max(0.0f, s);
    p.r[kLUpperArm].y = 4.0f * kDeg;
    p.r[kRUpperArm].y = -4.0f * kDeg;
    p.r[kPelvis].z = 5.0f * kDeg * s;
    p.r[kSpine].z = -7.0f * kDeg * s;
    p.r[kSpine].x = (run ? 10.0f : 2.0f) * kDeg;
    p.r[kHead].x = (run ? -6.0f : 0.0f) * kDeg;
    // Body highest as the legs pass each other, lowest at the long stride.
    p.shift.z = (run ? 3.5f : 1.8f) * scale * std::cos(2.0f * phase) - (run ? 3.0f : 0.0f) * scale;
}

Pose PoseAt(int frame, const Figure& f, float hipHeight)
{
    const bool child = IsRunningChild(f.base);
    const float scale = f.height / 172.0f;
    Pose p;
    auto clip = [&](int a, int b) { return float(frame - a) / float(b - a); };
    if (frame <= 36) {
        // Look1: a turn of the head (and a little of the body) to one side.
        float e = Bump(clip(0, 36));
        p.r[kHead].z = 45.0f * kDeg * e;
        p.r[kNeck].z = 12.0f * kDeg * e;
        p.r[kSpine].z = 8.0f * kDeg * e;
        p.r[kHead].x = -8.0f * kDeg * e;
    } else if (frame <= 73) {
        // Look2: looks up and about, first to the other side, then back.
        float t = clip(37, 73), e = Envelope(t, 0.25f);
        p.r[kHead].z = -40.0f * kDeg * std::sin(2.0f * kPi * t * 0.75f) * e;
        p.r[kHead].x = -18.0f * kDeg * e;
        p.r[kNeck].x = -6.0f * kDeg * e;
        p.r[kSpine].z = -6.0f * kDeg * std::sin(2.0f * kPi * t * 0.75f) * e;
    } else if (frame <= 79) {
        // Stand: the rest pose itself.
    } else if (frame <= 150) {
        // Open: reach to the lock with the right hand, turn the key, push.
        float t = clip(80, 150);
        float reach = Ramp(t, 0.0f, 0.2f) * (1.0f - Ramp(t, 0.82f, 1.0f));
        float push = Ramp(t, 0.55f, 0.7f) * (1.0f - Ramp(t, 0.78f, 0.9f));
        float turn = std::sin(std::clamp((t - 0.25f) / 0.28f, 0.0f, 1.0f) * 2.0f * kPi);
        p.r[kRUpperArm].x = -(55.0f + 15.0f * push) * kDeg * reach;
        p.r[kRUpperArm].y = 8.0f * kDeg * reach;
        p.r[kRForearm].x = -(45.0f - 30.0f * push) * kDeg * reach;
        p.r[kRHand].z = 70.0f * kDeg * turn * reach;
        p.r[kSpine].x = (4.0f + 8.0f * push) * kDeg * reach;
        p.r[kHead].x = 10.0f * kDeg * reach;
    } else if (frame <= 201) {
        // Knock: raise the right forearm and rap three times.
        float t = clip(151, 201);
        float raise = Ramp(t, 0.0f, 0.22f) * (1.0f - Ramp(t, 0.8f, 1.0f));
        float knocks = t > 0.3f && t < 0.75f ? std::pow(std::max(0.0f, std::sin((t - 0.3f) / 0.45f * 3.0f * kPi)), 2.0f)
                                             : 0.0f;
        p.r[kRUpperArm].x = -(50.0f - 6.0f * knocks) * kDeg * raise;
        p.r[kRUpperArm].y = 6.0f * kDeg * raise;
        p.r[kRForearm].x = -(95.0f - 22.0f * knocks) * kDeg * raise;
        p.r[kRHand].x = 25.0f * kDeg * raise;
        p.r[kHead].x = 5.0f * kDeg * raise;
    } else if (frame <= 354) {
        // Talk1..3: three ways of talking with the hands.
        int which = frame <= 242 ? 0 : frame <= 293 ? 1 : 2;
        const int starts[3] = {202, 243, 294}, ends[3] = {242, 293, 354};
        float t = clip(starts[which], ends[which]), e = Envelope(t, 0.2f);
        float w = 2.0f * kPi * t;
        if (which == 0) {
            p.r[kRUpperArm].x = -20.0f * kDeg * e;
            p.r[kRForearm].x = -(60.0f + 15.0f * std::sin(2.0f * w)) * kDeg * e;
            p.r[kRHand].z = 30.0f * kDeg * std::sin(w) * e;
            p.r[kHead].x = 6.0f * kDeg * std::sin(3.0f * w) * e;
        } else if (which == 1) {
            for (int side = 0; side < 2; ++side) {
                float k = side == 0 ? 1.0f : -1.0f;
                int upper = side == 0 ? kLUpperArm : kRUpperArm;
                p.r[upper].x = -25.0f * kDeg * e;
                p.r[upper].y = k * 10.0f * kDeg * std::sin(w + float(side)) * e;
                p.r[upper + 1].x = -(70.0f + 10.0f * std::sin(2.0f * w + float(side))) * kDeg * e;
            }
            p.r[kHead].z = 10.0f * kDeg * std::sin(w) * e;
            p.r[kSpine].x = 3.0f * kDeg * e;
        } else {
            p.r[kLUpperArm].x = -15.0f * kDeg * e;
            p.r[kLForearm].x = -(80.0f + 20.0f * std::sin(2.0f * w)) * kDeg * e;
            p.r[kLHand].z = -35.0f * kDeg * std::sin(w) * e;
            p.r[kHead].x = -5.0f * kDeg * e + 5.0f * kDeg * std::sin(2.0f * w) * e;
            p.r[kHead].z = -8.0f * kDeg * std::sin(w) * e;
            p.r[kPelvis].z = 4.0f * kDeg * std::sin(w) * e;
        }
    } else {
        // Walk (and the children's run after theirs).
        int walkEnd = child ? 379 : 391;
        if (frame <= walkEnd)
            Walk(p, 2.0f * kPi * clip(355, walkEnd), false, scale,
                 StrideAngle(f, false, float(walkEnd - 355) / 30.0f, hipHeight));
        else if (child)
            Walk(p, 2.0f * kPi * clip(380, 396), true, scale, StrideAngle(f, true, 16.0f / 30.0f, hipHeight));
        else
            Walk(p, 0.0f, false, scale, StrideAngle(f, false, 36.0f / 30.0f, hipHeight));   // past the walk: its first pose
    }
    return p;
}

Matrix RotY(float angle)   // +Z turns towards +X
{
    float c = std::cos(angle), s = std::sin(angle);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Matrix BoneLocal(const std::array<V3, kBoneCount>& joints, const Pose& p, int bone)
{
    V3 offset = kParent[bone] < 0 ? joints[bone] : joints[bone] - joints[std::size_t(kParent[bone])];
    if (bone == kRoot)
        offset = offset + p.shift;
    const V3& e = p.r[std::size_t(bone)];
    Matrix r = Mul(Mul(RotX(e.x), RotY(e.y)), RotZ(e.z));
    return Mul(r, Move(offset));
}

// -- Skinned body --------------------------------------------------------------

using Influences = std::vector<std::pair<int, float>>;

Influences Blend(int a, int b, float t)   // a at t = 0, b at t = 1
{
    t = std::clamp(t, 0.0f, 1.0f);
    if (t <= 0.001f)
        return {{a, 1.0f}};
    if (t >= 0.999f)
        return {{b, 1.0f}};
    return {{a, 1.0f - t}, {b, t}};
}

// Texture bands, top to bottom, 32 pixels each in the 256 x 256 skin.
enum Band
{
    kBandHead, kBandSkin, kBandCoat, kBandSleeve, kBandScarf, kBandLegs, kBandBoots, kBandGloves, kBandCount
};

V2 BandUv(int band, float u, float v)
{
    const float h = 1.0f / float(kBandCount), margin = 2.0f / 256.0f;
    return {u, float(band) * h + margin + std::clamp(v, 0.0f, 1.0f) * (h - 2.0f * margin)};
}

struct SkinVertexData
{
    V3 p, n, hint;   // hint: a point inside the surface, for the winding
    V2 uv;
    Influences w;
};

class CSkinBuilder
{
public:
    struct Ring
    {
        V3 c;
        float rx, ry;
        float v;   // texture v within the band
        Influences w;
    };

    // A closed tube through horizontal elliptical rings (bottom to top or top
    // to bottom); `weight` may refine the ring's influences per vertex.
    void Loft(const std::vector<Ring>& rings, int segments, int band,
              const std::function<Influences(const Ring&, V3)>& weight = nullptr)
    {
        std::size_t first = m_Vertices.size();
        for (const Ring& ring : rings)
            for (int s = 0; s <= segments; ++s) {
                float a = 2.0f * kPi * float(s) / float(segments);
                // Segment 0 at the back, so the texture seam never shows from the front.
                V3 p = ring.c + V3{ring.rx * std::sin(a), ring.ry * std::cos(a), 0};
                SkinVertexData v{p, {}, ring.c, BandUv(band, float(s) / float(segments), ring.v),
                                 weight ? weight(ring, p) : ring.w};
                m_Vertices.push_back(v);
            }
        for (std::size_t r = 0; r + 1 < rings.size(); ++r)
            for (int s = 0; s < segments; ++s) {
                std::size_t a = first + r * std::size_t(segments + 1) + std::size_t(s);
                std::size_t b = a + 1, c = a + std::size_t(segments + 1), d = c + 1;
                Triangle(a, b, d);
                Triangle(a, d, c);
            }
    }

    // An ellipsoid; v runs over the band from top to bottom.
    void Ellipsoid(V3 centre, V3 radii, int rings, int segments, int band, const Influences& w)
    {
        std::size_t first = m_Vertices.size();
        for (int r = 0; r <= rings; ++r) {
            float lat = kPi * float(r) / float(rings);
            for (int s = 0; s <= segments; ++s) {
                float a = 2.0f * kPi * float(s) / float(segments);
                V3 p = centre + V3{radii.x * std::sin(lat) * std::sin(a), radii.y * std::sin(lat) * std::cos(a),
                                   radii.z * std::cos(lat)};
                m_Vertices.push_back({p, {}, centre, BandUv(band, float(s) / float(segments), float(r) / float(rings)), w});
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                std::size_t a = first + std::size_t(r) * std::size_t(segments + 1) + std::size_t(s);
                std::size_t b = a + 1, c = a + std::size_t(segments + 1), d = c + 1;
                Triangle(a, b, d);
                Triangle(a, d, c);
            }
    }

    // Smooth normals: face normals summed over every vertex at one place, so
    // the texture seams do not show as creases.
    ScenePackWriter::MeshData Finish(const std::string& material) const
    {
        std::map<std::array<int, 3>, V3> sums;
        auto key = [](V3 p) {
            return std::array<int, 3>{int(std::lround(p.x * 20.0f)), int(std::lround(p.y * 20.0f)),
                                      int(std::lround(p.z * 20.0f))};
        };
        for (std::size_t i = 0; i + 2 < m_Indices.size(); i += 3) {
            V3 a = m_Vertices[m_Indices[i]].p, b = m_Vertices[m_Indices[i + 1]].p, c = m_Vertices[m_Indices[i + 2]].p;
            V3 n = Cross(b - a, c - a);
            for (int k = 0; k < 3; ++k)
                sums[key(m_Vertices[m_Indices[i + std::size_t(k)]].p)] =
                    sums[key(m_Vertices[m_Indices[i + std::size_t(k)]].p)] + n;
        }
        ScenePackWriter::MeshData mesh;
        mesh.material = material;
        for (const SkinVertexData& v : m_Vertices) {
            V3 n = sums[key(v.p)];
            if (Length(n) < 1e-9f)
                n = v.p - v.hint;
            n = Normalize(n);
            mesh.positions.push_back({v.p.x, v.p.y, v.p.z});
            mesh.normals.push_back({n.x, n.y, n.z});
            mesh.uv0.push_back({v.uv.x, v.uv.y});
            ScenePackWriter::SkinVertex skin;
            Influences w = v.w;
            std::sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            if (w.size() > 4)
                w.resize(4);
            float total = 0.0f;
            for (const auto& [bone, weight] : w)
                total += weight;
            skin.weights = {0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < w.size(); ++k) {
                skin.bones[k] = std::uint8_t(w[k].first);
                if (k < 3)
                    skin.weights[k] = w[k].second / total;
            }
            mesh.skin.push_back(skin);
        }
        mesh.indices.assign(m_Indices.begin(), m_Indices.end());
        return mesh;
    }

    std::size_t VertexCount() const { return m_Vertices.size(); }

private:
    // Front faces towards cross(b - a, c - a): turned outwards, away from the
    // points the vertices were made around.
    void Triangle(std::size_t a, std::size_t b, std::size_t c)
    {
        const SkinVertexData &va = m_Vertices[a], &vb = m_Vertices[b], &vc = m_Vertices[c];
        V3 n = Cross(vb.p - va.p, vc.p - va.p);
        if (Length(n) < 1e-6f)
            return;   // the tip of a closed tube
        V3 out = (va.p + vb.p + vc.p) * (1.0f / 3.0f) - (va.hint + vb.hint + vc.hint) * (1.0f / 3.0f);
        if (Dot(n, out) < 0.0f)
            std::swap(b, c);
        for (std::size_t i : {a, b, c})
            m_Indices.push_back(std::uint16_t(i));
    }

    std::vector<SkinVertexData> m_Vertices;
    std::vector<std::uint16_t> m_Indices;
};

ScenePackWriter::MeshData BuildBody(const Figure& f, const std::array<V3, kBoneCount>& j)
{
    CSkinBuilder b;
    float s = f.height / 172.0f, g = f.girth;
    using Ring = CSkinBuilder::Ring;

    // Torso in its coat, from the hem up to the collar. The hem hangs from
    // the pelvis and follows each thigh on its own side.
    float hip = j[kPelvis].z, spine = j[kSpine].z, neck = j[kNeck].z;
    float hem = hip - (hip - j[kLCalf].z) * f.coatLength * 1.1f;
    float hipW = (f.woman ? 17.5f : 16.0f) * s * g, waistW = 15.0f * s * g, chestW = 17.5f * s * g;
    float depth = 0.62f;
    float flare = f.woman ? 1.2f : 1.08f;
    std::vector<Ring> coat = {
        {{0, 0, hem}, hipW * flare, hipW * flare * 0.8f, 1.0f, {{kPelvis, 1}}},
        {{0, 0, Lerp(hem, hip, 0.5f)}, hipW * Lerp(flare, 1.0f, 0.5f), hipW * 0.72f, 0.8f, {{kPelvis, 1}}},
        {{0, 0, hip - 6.0f * s}, hipW, hipW * depth, 0.62f, {{kPelvis, 1}}},
        {{0, 0, hip + 4.0f * s}, waistW * 1.02f, waistW * depth, 0.5f, Blend(kPelvis, kSpine, 0.3f)},
        {{0, 0, spine + 6.0f * s}, waistW, waistW * depth, 0.4f, Blend(kPelvis, kSpine, 0.85f)},
        {{0, 0, Lerp(spine, neck, 0.55f)}, chestW, chestW * 0.66f, 0.25f, {{kSpine, 1}}},
        {{0, -0.5f * s, neck - 6.0f * s}, chestW * 0.98f, chestW * 0.6f, 0.12f, {{kSpine, 1}}},
        {{0, 0, neck - 2.5f * s}, chestW * 0.72f, chestW * 0.5f, 0.07f, Blend(kSpine, kNeck, 0.2f)},
        {{0, 0, neck - 0.5f * s}, chestW * 0.45f, chestW * 0.38f, 0.03f, Blend(kSpine, kNeck, 0.4f)},
        {{0, 0, neck}, 5.0f * s, 5.0f * s, 0.0f, Blend(kSpine, kNeck, 0.5f)},
    };
    float hipZ = hip;
    b.Loft(coat, 14, kBandCoat, [&](const Ring& ring, V3 p) {
        if (ring.c.z >= hipZ - 6.5f * s)
            return ring.w;
        // Below the hips the coat goes with the leg on its side.
        float side = std::clamp(p.x / (ring.rx + 1e-3f), -1.0f, 1.0f);
        float down = std::clamp((hipZ - ring.c.z) / (hipZ - hem + 1e-3f), 0.0f, 1.0f);
        float follow = 0.55f * down * std::fabs(side);
        Influences w{{kPelvis, 1.0f - follow}};
        if (follow > 0.001f)
            w.push_back({side < 0.0f ? kLThigh : kRThigh, follow});
        return w;
    });

    // Scarf round the neck and the neck itself.
    b.Loft({{{0, 0, neck - 3.0f * s}, 8.5f * s, 8.0f * s, 1.0f, Blend(kSpine, kNeck, 0.4f)},
            {{0, 0, neck + 1.0f * s}, 8.0f * s, 7.5f * s, 0.5f, Blend(kSpine, kNeck, 0.7f)},
            {{0, 0, neck + 5.0f * s}, 7.0f * s, 6.5f * s, 0.0f, Blend(kNeck, kHead, 0.2f)},
            {{0, 0, neck + 5.5f * s}, 4.5f * s, 4.5f * s, 0.0f, Blend(kNeck, kHead, 0.3f)}},
           12, kBandScarf);
    // A scarf end hanging at the chest.
    b.Loft({{{3.0f * s, -chestW * 0.62f, neck - 20.0f * s}, 2.6f * s, 0.8f * s, 1.0f, {{kSpine, 1}}},
            {{2.5f * s, -chestW * 0.62f, neck - 3.0f * s}, 2.8f * s, 1.0f * s, 0.0f, Blend(kSpine, kNeck, 0.3f)}},
           6, kBandScarf);
    b.Loft({{{0, 0, neck + 4.0f * s}, 4.0f * s, 4.0f * s, 1.0f, Blend(kNeck, kHead, 0.5f)},
            {{0, 0, j[kHead].z + 3.0f * s}, 4.0f * s, 4.0f * s, 0.0f, {{kHead, 1}}}},
           8, kBandSkin);

    // Head: the face looks along -Y, where the texture's front lies.
    float hs = s * f.headScale;
    b.Ellipsoid(j[kHead] + V3{0, -1.0f * hs, 11.0f * hs}, {8.5f * hs, 10.0f * hs, 11.5f * hs}, 9, 14, kBandHead,
                {{kHead, 1}});

    // Arms: sleeve from the shoulder to the cuff, then the glove.
    for (int side = 0; side < 2; ++side) {
        int clav = side == 0 ? kLClavicle : kRClavicle;
        int up = clav + 1, fore = clav + 2, hand = clav + 3;
        V3 sh = j[std::size_t(up)], el = j[std::size_t(fore)], wr = j[std::size_t(hand)];
        float r = 5.2f * s * g;
        // The sleeve's top tucks into the rounded shoulder of the coat.
        V3 in{sh.x * 0.85f, sh.y, sh.z};
        b.Loft({{in + V3{0, 0, 2.0f * s}, 0.5f * s, 0.5f * s, 0.0f, Blend(clav, up, 0.4f)},
                {in + V3{0, 0, 0.5f * s}, r * 0.8f, r * 0.85f, 0.05f, Blend(clav, up, 0.5f)},
                {sh + V3{0, 0, -3.0f * s}, r, r, 0.15f, Blend(clav, up, 0.85f)},
                {LerpV(sh, el, 0.55f), r * 0.9f, r * 0.9f, 0.45f, {{up, 1}}},
                {el, r * 0.82f, r * 0.85f, 0.55f, Blend(up, fore, 0.5f)},
                {LerpV(el, wr, 0.5f), r * 0.78f, r * 0.78f, 0.78f, {{fore, 1}}},
                {wr + V3{0, 0, 2.5f * s}, r * 0.8f, r * 0.8f, 0.95f, Blend(fore, hand, 0.2f)},
                {wr + V3{0, 0, 1.0f * s}, r * 0.3f, r * 0.3f, 1.0f, Blend(fore, hand, 0.5f)}},
               8, kBandSleeve);
        b.Ellipsoid(wr + V3{0, -0.5f * s, -4.5f * s}, {3.0f * s, 4.4f * s, 6.5f * s}, 5, 8, kBandGloves,
                    Blend(fore, hand, 0.85f));
    }

    // Legs: trousers or stockings into the boots.
    for (int side = 0; side < 2; ++side) {
        int thigh = side == 0 ? kLThigh : kRThigh;
        int calf = thigh + 1, foot = thigh + 2;
        V3 hp = j[std::size_t(thigh)], kn = j[std::size_t(calf)], an = j[std::size_t(foot)];
        float r = (f.woman ? 5.5f : 7.0f) * s * g;
        float boot = kn.z * 0.55f;
        b.Loft({{hp + V3{0, 0, 3.0f * s}, r * 0.6f, r * 0.6f, 0.0f, Blend(kPelvis, thigh, 0.3f)},
                {hp + V3{0, 0, -4.0f * s}, r * 1.1f, r * 1.1f, 0.1f, Blend(kPelvis, thigh, 0.8f)},
                {LerpV(hp, kn, 0.5f), r, r, 0.45f, {{thigh, 1}}},
                {kn, r * 0.85f, r * 0.85f, 0.7f, Blend(thigh, calf, 0.5f)},
                {LerpV(kn, an, 0.35f), r * 0.85f, r * 0.85f, 0.9f, {{calf, 1}}},
                {V3{an.x, an.y, boot + 1.0f * s}, r * 0.8f, r * 0.8f, 1.0f, {{calf, 1}}}},
               8, kBandLegs);
        float br = (f.child ? 5.5f : 5.0f) * s * g;
        b.Loft({{V3{an.x, an.y, boot + 2.0f * s}, br * 1.15f, br * 1.15f, 0.0f, {{calf, 1}}},
                {V3{an.x, an.y, Lerp(boot, an.z, 0.5f)}, br, br, 0.4f, {{calf, 1}}},
                {an + V3{0, 0, 2.0f * s}, br * 0.95f, br, 0.7f, Blend(calf, foot, 0.5f)},
                {V3{an.x, an.y, 0.5f * s}, br, br * 1.05f, 0.9f, Blend(calf, foot, 0.8f)},
                {V3{an.x, an.y, 0.0f}, br * 0.3f, br * 0.3f, 1.0f, {{foot, 1}}}},
               8, kBandBoots);
        // The front of the boot.
        b.Ellipsoid(V3{an.x, an.y - 7.0f * s, 3.5f * s}, {br * 0.95f, 10.0f * s, 3.8f * s}, 5, 8, kBandBoots,
                    {{foot, 1}});
    }
    if (b.VertexCount() > 65535)
        throw std::logic_error("person " + f.base + " has too many vertices");
    return b.Finish(f.base + " 01");
}

// -- Clothes texture -----------------------------------------------------------

struct Palette
{
    Rgba skin, hair, coat, coatTrim, scarfA, scarfB, legs, boots, gloves;
    bool longHair = false;
};

Palette MakePalette(const Figure& f, CRandom& rnd)
{
    static const std::uint32_t coats[] = {0x3B4A5E, 0x5A2F2A, 0x2F3D33, 0x4B4038, 0x6A5A45, 0x2E2E38,
                                          0x704235, 0x3F5766, 0x5B4E6B, 0x7A6A52, 0x2A3A4F, 0x6B2E3A};
    static const std::uint32_t scarves[] = {0xB8322B, 0xD9A441, 0x2E6E9E, 0xE6E0D0, 0x4F8A4B, 0x9A3F7A,
                                            0xC66A2A, 0x335A8A};
    static const std::uint32_t skins[] = {0xE8C4A8, 0xD9A882, 0xB98563, 0x8E5E40, 0xF0D2BA};
    static const std::uint32_t hairs[] = {0x2B1E16, 0x5A3A22, 0x8A6A3A, 0xC8A060, 0x6E6A66, 0x1A1412, 0xA0522D};
    static const std::uint32_t trousers[] = {0x2A2A30, 0x3A3A44, 0x4A3E33, 0x243040, 0x55504A};
    auto pick = [&](const auto& list) { return Hex(list[std::size_t(rnd.Int(0, int(std::size(list)) - 1))]); };
    Palette p;
    p.skin = pick(skins);
    p.hair = pick(hairs);
    p.coat = pick(coats);
    p.coatTrim = p.coat * 0.7f;
    p.scarfA = pick(scarves);
    p.scarfB = pick(scarves);
    p.legs = f.woman ? Mix(pick(trousers), Hex(0x30202A), 0.5f) : pick(trousers);
    if (f.child)
        p.legs = Mix(p.legs, pick(scarves), 0.4f);
    p.boots = Mix(Hex(0x2A1E16), Hex(0x4A3526), rnd.Float());
    p.gloves = rnd.Chance(0.5f) ? p.scarfA * 0.85f : Hex(0x3A2A22);
    p.longHair = f.woman || (f.child && rnd.Chance(0.5f));
    return p;
}

CCanvas PaintSkin(const Palette& pal, std::uint32_t seed)
{
    const int size = 256, bandH = size / kBandCount;
    CCanvas canvas(size, size);
    canvas.Fill([&](int x, int y) {
        int band = y / bandH;
        float u = (float(x) + 0.5f) / float(size), v = (float(y % bandH) + 0.5f) / float(bandH);
        float grain = 0.06f * Fbm2(float(x) / 6.0f, float(y) / 6.0f, 3, seed);
        float weave = 0.03f * std::sin(float(x) * 1.7f) * std::sin(float(y) * 1.9f);
        Rgba c;
        switch (band) {
        case kBandHead: {
            // u = 0.5 looks forward (-Y); v runs from the crown to the chin.
            float du = u - 0.5f;
            c = pal.skin * (1.0f + 0.5f * grain);
            bool hair = v < 0.33f || (std::fabs(du) > 0.17f && v < (pal.longHair ? 0.95f : 0.58f)) ||
                        (std::fabs(du) > 0.12f && v < 0.45f);
            if (hair)
                c = pal.hair * (1.0f + 2.0f * grain + 0.1f * std::sin(float(x) * 2.1f));
            // Eyes, brows, nose shadow and mouth.
            for (float side : {-1.0f, 1.0f}) {
                float ex = (du - side * 0.045f) / 0.014f, ey = (v - 0.52f) / 0.05f;
                if (ex * ex + ey * ey < 1.0f)
                    c = Hex(0x1A1614);
                float bx = (du - side * 0.045f) / 0.025f, by = (v - 0.45f) / 0.02f;
                if (bx * bx + by * by < 1.0f)
                    c = pal.hair * 0.8f;
            }
            float mx = du / 0.035f, my = (v - 0.74f) / 0.025f;
            if (mx * mx + my * my < 1.0f)
                c = Mix(pal.skin, Hex(0x8A3A3A), 0.6f);
            float cheek = std::exp(-(std::pow((std::fabs(du) - 0.07f) / 0.03f, 2.0f) + std::pow((v - 0.64f) / 0.06f, 2.0f)));
            if (!hair)
                c = Mix(c, Hex(0xD07A6A), 0.25f * cheek);
            break;
        }
        case kBandSkin:
            c = pal.skin * (0.95f + grain);
            break;
        case kBandCoat: {
            c = pal.coat * (1.0f + grain + weave);
            // Button line and buttons down the front, a belt at the waist.
            if (std::fabs(u - 0.5f) < 0.006f)
                c = pal.coatTrim;
            if (std::fabs(u - 0.515f) < 0.008f && std::fmod(v * 6.0f, 1.0f) < 0.2f && v > 0.12f && v < 0.8f)
                c = Hex(0x1C1A18);
            if (std::fabs(v - 0.55f) < 0.03f)
                c = pal.coatTrim;
            if (v > 0.95f)
                c = pal.coatTrim;
            break;
        }
        case kBandSleeve:
            c = pal.coat * (1.0f + grain + weave);
            if (v > 0.86f)
                c = pal.coatTrim;
            break;
        case kBandScarf: {
            bool stripe = std::fmod(v * 5.0f + u * 0.0f, 1.0f) < 0.5f;
            c = (stripe ? pal.scarfA : pal.scarfB) * (1.0f + grain + 2.0f * weave);
            break;
        }
        case kBandLegs:
            c = pal.legs * (1.0f + grain + 0.5f * weave);
            break;
        case kBandBoots:
            c = pal.boots * (1.0f + grain + 0.25f * (1.0f - v));
            if (v < 0.08f)
                c = pal.boots * 1.4f;   // the boots' turned-down tops
            break;
        default:
            c = pal.gloves * (1.0f + grain + 2.0f * weave);
            break;
        }
        c.a = 1.0f;
        return c;
    });
    return canvas;
}

// -- Hats ---------------------------------------------------------------------

void AddHats(CContent& units)
{
    struct Hat
    {
        const char* name;
        const char* wearer;
        std::uint32_t colour[2];
    };
    // A felt hat with a brim and a knitted one with a bobble.
    const Hat hats[2] = {{"Unit_hat01", "Unit_m01", {0x2E2A26, 0x5A4636}},
                         {"Unit_hat02", "Unit_f02", {0xA8322E, 0x2E5E8A}}};
    for (int h = 0; h < 2; ++h) {
        std::string name = hats[h].name;
        for (int skin = 1; skin <= 2; ++skin) {
            char material[48];
            std::snprintf(material, sizeof material, "%s 0%d", name.c_str(), skin);
            Rgba colour = Hex(hats[h].colour[skin - 1]);
            units.Writer().AddMaterial(material, {colour.r, colour.g, colour.b, 1});
            units.NoteMaterial({material, "", "", colour});
        }
        CMeshBuilder b;
        std::string m = name + " 01";
        if (h == 0) {
            b.Cylinder(m, {0, 0, 0}, 15.0f, 15.0f, 1.2f, 16, 1.0f, 1.0f, true);
            b.Cylinder(m, {0, 0, 1.2f}, 9.6f, 8.4f, 10.0f, 12, 1.0f, 1.0f, true);
        } else {
            b.Sphere(m, {0, 0, 2.0f}, {10.0f, 10.8f, 9.0f}, 6, 12);
            b.Sphere(m, {0, 0, 12.0f}, {3.2f, 3.2f, 3.2f}, 4, 8);
        }
        // On the crown of the wearer's head, moving with it.
        Figure f = FigureFor(hats[h].wearer);
        float hs = f.height / 172.0f * f.headScale;
        V3 crown = V3{0, -1.0f * hs, (h == 0 ? 18.5f : 16.0f) * hs};
        units.AddObject(name, b, Move(crown), hats[h].wearer + std::string(kBoneSuffix[kHead]));
        // The carrier of the hat's second material, hidden by the script.
        CMeshBuilder carrier;
        carrier.Triangle(name + " 02", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {1, 0}, {0, 1});
        units.AddObject(name + "_mat01", carrier, Move({0, 0, -500.0f}), "", true);
    }
}

} // namespace

const std::vector<std::string>& PeopleNames()
{
    static const std::vector<std::string> names = {"Unit_f01", "Unit_f02", "Unit_f03", "Unit_f04",
                                                   "Unit_m01", "Unit_m02", "Unit_m03", "Unit_k01",
                                                   "Unit_k02", "Unit_k03", "Unit_k04"};
    return names;
}

bool IsRunningChild(const std::string& base)
{
    return base.rfind("Unit_k01", 0) == 0 || base.rfind("Unit_k04", 0) == 0;
}

void BuildPerson(CContent& units, const std::string& base)
{
    Figure f = FigureFor(base);
    std::array<V3, kBoneCount> joints = Joints(f);
    CRandom rnd(units.SeedFor("people " + base));
    ScenePackWriter::CScenePackageWriter& w = units.Writer();

    // Skins 01 .. 03: the same cut in three sets of colours.
    for (int skin = 1; skin <= 3; ++skin) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%02d", skin);
        std::string texture = base + "_" + suffix + ".jpg";
        Palette pal = MakePalette(f, rnd);
        units.AddTexture(texture, PaintSkin(pal, units.SeedFor(texture)), 85);
        std::string material = base + " " + suffix;
        ScenePack::Material& m = w.AddMaterial(material);
        w.AddTextureMap(m, "Diffuse", {texture}, 256, 256);
        units.NoteMaterial({material, texture, "", Rgba{1, 1, 1, 1}});
    }

    // Model dummy, mesh and skeleton; the skeleton hangs beside the mesh
    // under the dummy so a clone of the dummy takes both along.
    std::string dummy = base + "_Dummy01";
    // The model stands at the origin: the unit script puts every person on
    // the walk surface as it starts them, and with the mesh's owner at the
    // identity its vertices are at once in the skeleton's space and in the
    // world, whichever of the two a skinning path takes them in.
    units.AddObject(dummy, CMeshBuilder(), ScenePackWriter::Identity());

    units.ClaimName(base);
    ScenePack::GeomObject& body = w.AddGeomObject(base, ScenePackWriter::Identity(), dummy);
    ScenePackWriter::MeshData mesh = BuildBody(f, joints);
    for (int b = 0; b < kBoneCount; ++b)
        mesh.bones.push_back({base + kBoneSuffix[b], b});
    w.AddMesh(body, mesh);
    ObjectRecord record{base, dummy, ScenePackWriter::Identity(), {}, false};
    CMeshBuilder::Part part;
    part.material = mesh.material;
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        part.vertices.push_back({{mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z},
                                 {mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z},
                                 {mesh.uv0[i].x, mesh.uv0[i].y},
                                 {}});
    part.indices = mesh.indices;
    record.parts.push_back(std::move(part));
    units.AddRecordOnly(record);

    // Key every frame of every clip, then drop the keys that the engine's
    // straight blend between their neighbours reproduces closely, keeping
    // each clip's first and last frame so no blend runs across two clips.
    const int lastFrame = 396;
    std::vector<Pose> poses;
    for (int frame = 0; frame <= lastFrame; ++frame)
        poses.push_back(PoseAt(frame, f, joints[kLThigh].z));
    std::vector<int> bounds = {0, 1, 36, 37, 73, 74, 75, 79, 80, 150, 151, 201, 202, 242, 243, 293, 294, 354, 355,
                               379, 380, 391, 392, 396};
    for (int b = 0; b < kBoneCount; ++b) {
        std::vector<Matrix> locals;
        for (const Pose& p : poses)
            locals.push_back(BoneLocal(joints, p, b));
        std::vector<bool> keep(locals.size(), false);
        for (int k : bounds)
            keep[std::size_t(k)] = true;
        // Greedy: extend each span while every frame inside stays close to the line.
        int start = 0;
        while (start < lastFrame) {
            int end = start + 1;
            while (end + 1 <= lastFrame && !keep[std::size_t(end)]) {
                int next = end + 1;
                bool close = true;
                for (int k = start + 1; k < next && close; ++k) {
                    float u = float(k - start) / float(next - start);
                    for (int e = 0; e < 16; ++e) {
                        float lerp = Lerp(locals[std::size_t(start)][std::size_t(e)],
                                          locals[std::size_t(next)][std::size_t(e)], u);
                        float tolerance = e >= 12 ? 0.15f : 0.004f;
                        if (std::fabs(lerp - locals[std::size_t(k)][std::size_t(e)]) > tolerance) {
                            close = false;
                            break;
                        }
                    }
                }
                if (!close)
                    break;
                end = next;
            }
            keep[std::size_t(end)] = true;
            start = end;
        }
        std::string name = base + kBoneSuffix[b];
        std::string parent = kParent[b] < 0 ? dummy : base + kBoneSuffix[kParent[b]];
        ScenePack::GeomObject& bone = w.AddDummy(name, locals[0], parent);
        units.ClaimName(name);
        units.AddRecordOnly(ObjectRecord{name, parent, locals[0], {}, true});
        ScenePack::ObjectProperties& props = *bone.mutable_object();
        props.clear_matrixframe();
        for (int frame = 0; frame <= lastFrame; ++frame)
            if (keep[std::size_t(frame)])
                w.AddMatrixFrame(props, int(std::lround(float(frame) * 1000.0f / 30.0f)), locals[std::size_t(frame)]);
    }

    // The carrier of the two further skins, hidden by the script.
    CMeshBuilder carrier;
    for (const char* suffix : {" 02", " 03"})
        carrier.Triangle(base + suffix, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {1, 0}, {0, 1});
    units.AddObject(base + "_mat01", carrier, Move({0, 0, -500.0f}), "", true);
}

void BuildPeople(CContent& units)
{
    const auto& names = PeopleNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        BuildPerson(units, names[i]);
    AddHats(units);
}

} // namespace SceneGen
