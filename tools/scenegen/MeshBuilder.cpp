#include "MeshBuilder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace SceneGen {

CMeshBuilder::Part& CMeshBuilder::PartFor(const std::string& material, std::size_t extraVertices)
{
    // The newest part of the material takes the triangles until it would pass
    // the 16-bit index limit; then a new part of the same material starts.
    for (auto it = m_Parts.rbegin(); it != m_Parts.rend(); ++it)
        if (it->material == material) {
            if (it->vertices.size() + extraVertices <= 65535)
                return *it;
            break;
        }
    m_Parts.push_back(Part{material, {}, {}});
    return m_Parts.back();
}

Vertex CMeshBuilder::Finish(Vertex v) const
{
    v.p = TransformPoint(m_Transform, v.p);
    v.n = Normalize(TransformDir(m_Transform, v.n));
    if (m_Lightmap)
        v.uv1 = m_Lightmap(v.p, v.n);
    return v;
}

void CMeshBuilder::TriangleSmooth(const std::string& material, const Vertex& a, const Vertex& b, const Vertex& c)
{
    Vertex va = Finish(a), vb = Finish(b), vc = Finish(c);
    V3 front = va.n + vb.n + vc.n;
    Part& part = PartFor(material, 3);
    auto base = std::uint16_t(part.vertices.size());
    bool flip = Dot(Cross(vb.p - va.p, vc.p - va.p), front) < 0.0f;
    part.vertices.push_back(va);
    part.vertices.push_back(vb);
    part.vertices.push_back(vc);
    part.indices.push_back(base);
    part.indices.push_back(std::uint16_t(base + (flip ? 2 : 1)));
    part.indices.push_back(std::uint16_t(base + (flip ? 1 : 2)));
}

void CMeshBuilder::Triangle(const std::string& material, V3 a, V3 b, V3 c, V2 ta, V2 tb, V2 tc)
{
    V3 n = Normalize(Cross(b - a, c - a));
    TriangleSmooth(material, Vertex{a, n, ta, {}}, Vertex{b, n, tb, {}}, Vertex{c, n, tc, {}});
}

void CMeshBuilder::Quad(const std::string& material, V3 p0, V3 p1, V3 p2, V3 p3, V2 t0, V2 t1, V2 t2, V2 t3,
                        V3 front)
{
    V3 n = Normalize(front);
    Vertex v[4] = {Finish({p0, n, t0, {}}), Finish({p1, n, t1, {}}), Finish({p2, n, t2, {}}), Finish({p3, n, t3, {}})};
    V3 wn = v[0].n;
    V3 c = Cross(v[1].p - v[0].p, v[2].p - v[0].p) + Cross(v[2].p - v[0].p, v[3].p - v[0].p);
    bool flip = Dot(c, wn) < 0.0f;
    Part& part = PartFor(material, 4);
    auto base = std::uint16_t(part.vertices.size());
    for (const Vertex& q : v)
        part.vertices.push_back(q);
    const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    for (int i : order[flip ? 1 : 0])
        part.indices.push_back(std::uint16_t(base + i));
}

void CMeshBuilder::Wall(const std::string& material, V3 a, V3 b, float h, V3 front, float uScale, float vScale,
                        float u0, float v0)
{
    float len = Length(b - a) / kM;
    float hm = h / kM;
    V3 up{0, 0, h};
    Quad(material, a, b, b + up, a + up, {u0, v0 + hm / vScale}, {u0 + len / uScale, v0 + hm / vScale},
         {u0 + len / uScale, v0}, {u0, v0}, front);
}

void CMeshBuilder::Box(const std::string& material, V3 lo, V3 hi, float texScale, bool top, bool bottom)
{
    float s = 1.0f / (texScale * kM);
    V3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    // Sides: texture u along the face, v down from the top.
    auto side = [&](int a, int b, V3 n, float along0, float along1) {
        V3 pa = c[a], pb = c[b];
        V3 ta = pa, tb = pb;
        ta.z = hi.z;
        tb.z = hi.z;
        float v0 = -hi.z * s, v1 = -lo.z * s;
        Quad(material, pa, pb, tb, ta, {along0 * s, v1}, {along1 * s, v1}, {along1 * s, v0}, {along0 * s, v0}, n);
    };
    side(0, 1, {0, -1, 0}, lo.x, hi.x);
    side(3, 2, {0, 1, 0}, -hi.x, -lo.x);
    side(2, 0, {-1, 0, 0}, -hi.y, -lo.y);
    side(1, 3, {1, 0, 0}, lo.y, hi.y);
    if (top)
        Quad(material, c[4], c[5], c[7], c[6], {lo.x * s, lo.y * s}, {hi.x * s, lo.y * s}, {hi.x * s, hi.y * s},
             {lo.x * s, hi.y * s}, {0, 0, 1});
    if (bottom)
        Quad(material, c[0], c[1], c[3], c[2], {lo.x * s, lo.y * s}, {hi.x * s, lo.y * s}, {hi.x * s, hi.y * s},
             {lo.x * s, hi.y * s}, {0, 0, -1});
}

void CMeshBuilder::BoxYaw(const std::string& material, V3 centre, V3 half, float yaw, float texScale)
{
    Matrix saved = m_Transform;
    m_Transform = Mul(Mul(RotZ(yaw), Move(centre)), saved);
    Box(material, {-half.x, -half.y, -half.z}, half, texScale, true, true);
    m_Transform = saved;
}

void CMeshBuilder::Cylinder(const std::string& material, V3 base, float r0, float r1, float h, int sides,
                            float uRepeat, float vScale, bool cap)
{
    float slope = (r0 - r1) / h;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2 * kPi * float(i) / float(sides), a1 = 2 * kPi * float(i + 1) / float(sides);
        V3 d0{std::cos(a0), std::sin(a0), 0}, d1{std::cos(a1), std::sin(a1), 0};
        V3 n0 = Normalize(d0 + V3{0, 0, slope}), n1 = Normalize(d1 + V3{0, 0, slope});
        float u0 = uRepeat * float(i) / float(sides), u1 = uRepeat * float(i + 1) / float(sides);
        float vb = h / (vScale * kM);
        Vertex b0{base + d0 * r0, n0, {u0, vb}, {}}, b1{base + d1 * r0, n1, {u1, vb}, {}};
        Vertex t0{base + d0 * r1 + V3{0, 0, h}, n0, {u0, 0}, {}}, t1{base + d1 * r1 + V3{0, 0, h}, n1, {u1, 0}, {}};
        TriangleSmooth(material, b0, b1, t1);
        if (r1 > 1e-3f)
            TriangleSmooth(material, b0, t1, t0);
        if (cap && r1 > 1e-3f) {
            V3 up{0, 0, 1};
            Vertex c{base + V3{0, 0, h}, up, {0.5f, 0.5f}, {}};
            Vertex e0{t0.p, up, {0.5f + 0.5f * d0.x, 0.5f + 0.5f * d0.y}, {}};
            Vertex e1{t1.p, up, {0.5f + 0.5f * d1.x, 0.5f + 0.5f * d1.y}, {}};
            TriangleSmooth(material, c, e0, e1);
        }
    }
}

void CMeshBuilder::Tube(const std::string& material, V3 a, V3 b, float ra, float rb, int sides, float vScale)
{
    V3 axis = b - a;
    float len = Length(axis);
    if (len < 1e-3f)
        return;
    V3 z = axis * (1.0f / len);
    V3 ref = std::fabs(z.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 x = Normalize(Cross(ref, z));
    V3 y = Cross(z, x);
    Matrix saved = m_Transform;
    Matrix frame = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, a.x, a.y, a.z, 1};
    m_Transform = Mul(frame, saved);
    Cylinder(material, {0, 0, 0}, ra, rb, len, sides, 1.0f, vScale, false);
    m_Transform = saved;
}

void CMeshBuilder::Sphere(const std::string& material, V3 centre, V3 r, int rings, int segments)
{
    auto at = [&](int ring, int seg) {
        float th = kPi * float(ring) / float(rings), ph = 2 * kPi * float(seg) / float(segments);
        V3 d{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
        V3 n = Normalize({d.x / r.x, d.y / r.y, d.z / r.z});
        return Vertex{centre + V3{d.x * r.x, d.y * r.y, d.z * r.z}, n,
                      {float(seg) / float(segments), float(ring) / float(rings)}, {}};
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            Vertex a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
            if (i > 0)
                TriangleSmooth(material, a, b, c);
            if (i < rings - 1)
                TriangleSmooth(material, a, c, d);
        }
}

void CMeshBuilder::Raw(const std::string& material, const std::vector<Vertex>& vertices,
                       const std::vector<int>& indices)
{
    // Split into parts that fit 16-bit indices, remapping the vertices each
    // triangle uses.
    std::vector<int> remap(vertices.size(), -1);
    Part* part = nullptr;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (!part || part->vertices.size() + 3 > 65535) {
            part = &PartFor(material, 65535);
            if (part->vertices.size() + 3 > 65535) {
                m_Parts.push_back(Part{material, {}, {}});
                part = &m_Parts.back();
            }
            std::fill(remap.begin(), remap.end(), -1);
        }
        for (int k = 0; k < 3; ++k) {
            int i = indices[t + k];
            if (remap[i] < 0) {
                remap[i] = int(part->vertices.size());
                part->vertices.push_back(Finish(vertices[i]));
            }
            part->indices.push_back(std::uint16_t(remap[i]));
        }
    }
}

std::size_t CMeshBuilder::TriangleCount() const
{
    std::size_t n = 0;
    for (const Part& p : m_Parts)
        n += p.indices.size() / 3;
    return n;
}

CMeshBuilder::Part CMeshBuilder::Welded(const Part& part)
{
    // Corners are added per triangle; identical ones (every attribute the
    // same bit for bit) become one vertex.
    struct Key
    {
        std::array<float, 10> f;
        bool operator==(const Key& o) const { return std::memcmp(f.data(), o.f.data(), sizeof(float) * 10) == 0; }
    };
    struct Hash
    {
        std::size_t operator()(const Key& k) const
        {
            std::size_t h = 1469598103934665603ull;
            const unsigned char* b = reinterpret_cast<const unsigned char*>(k.f.data());
            for (std::size_t i = 0; i < sizeof(float) * 10; ++i)
                h = (h ^ b[i]) * 1099511628211ull;
            return h;
        }
    };
    Part out{part.material, {}, {}};
    std::unordered_map<Key, std::uint16_t, Hash> seen;
    for (std::uint16_t i : part.indices) {
        const Vertex& v = part.vertices[i];
        Key k{{v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.uv.x, v.uv.y, v.uv1.x, v.uv1.y}};
        auto [it, added] = seen.emplace(k, std::uint16_t(out.vertices.size()));
        if (added)
            out.vertices.push_back(v);
        out.indices.push_back(it->second);
    }
    return out;
}

void CMeshBuilder::MapLightmap(const TriangleLightmap& map)
{
    for (Part& part : m_Parts) {
        std::vector<bool> given(part.vertices.size(), false);
        for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            Vertex corners[3] = {part.vertices[part.indices[t]], part.vertices[part.indices[t + 1]],
                                 part.vertices[part.indices[t + 2]]};
            V2 uv[3];
            map(part.material, corners, uv);
            for (int k = 0; k < 3; ++k) {
                std::uint16_t i = part.indices[t + std::size_t(k)];
                if (!given[i]) {
                    part.vertices[i].uv1 = uv[k];
                    given[i] = true;
                } else if (part.vertices[i].uv1.x != uv[k].x || part.vertices[i].uv1.y != uv[k].y) {
                    if (part.vertices.size() >= 65535)
                        throw std::logic_error("light-map split passes the 16-bit vertex limit in " + part.material);
                    Vertex copy = part.vertices[i];
                    copy.uv1 = uv[k];
                    part.indices[t + std::size_t(k)] = std::uint16_t(part.vertices.size());
                    part.vertices.push_back(copy);
                    given.push_back(true);
                }
            }
        }
    }
    m_SecondSet = true;
}

void CMeshBuilder::RenameMaterials(const std::function<std::string(const std::string&)>& rename)
{
    for (Part& part : m_Parts)
        part.material = rename(part.material);
}

void CMeshBuilder::Weld()
{
    for (Part& p : m_Parts)
        p = Welded(p);
}

ScenePackWriter::MeshData CMeshBuilder::ToMeshData(const Part& p) const
{
    ScenePackWriter::MeshData mesh;
    mesh.material = p.material;
    mesh.indices = p.indices;
    for (const Vertex& v : p.vertices) {
        mesh.positions.push_back({v.p.x, v.p.y, v.p.z});
        mesh.normals.push_back({v.n.x, v.n.y, v.n.z});
        mesh.uv0.push_back({v.uv.x, v.uv.y});
        if (m_Lightmap || m_SecondSet)
            mesh.uv1.push_back({v.uv1.x, v.uv1.y});
    }
    return mesh;
}

void CMeshBuilder::Emit(ScenePackWriter::CScenePackageWriter& writer, ScenePack::GeomObject& object) const
{
    for (const Part& p : m_Parts)
        writer.AddMesh(object, ToMeshData(p));
}

void CMeshBuilder::Emit(ScenePackWriter::CScenePackageWriter& writer, ScenePack::MeshFrame& frame) const
{
    for (const Part& p : m_Parts)
        writer.AddMesh(frame, ToMeshData(p));
}

} // namespace SceneGen
