// Collects the triangles of one scene object, sorted by material, and turns
// them into package meshes of at most 65535 vertices each.
//
// Winding: the engine culls faces that are counter-clockwise on screen, and
// in its left-handed space that makes a triangle (a, b, c) front-facing
// towards cross(b - a, c - a). Every Add* call takes the side the face should
// show (its outward normal) and orders the corners to match, so callers never
// think about winding.
//
// Texture coordinates: set 0 is the material's tiling coordinates; set 1 (the
// light-map set) is written only when the builder was made with light-map
// coordinates on, and then comes from the LightmapUv function given.
// A transform (row-vector matrix) applies to every point added after it is set.
#pragma once

#include "GenMath.h"

#include <functional>
#include <string>
#include <vector>

namespace SceneGen {

struct Vertex
{
    V3 p, n;
    V2 uv, uv1;
};

class CMeshBuilder
{
public:
    using LightmapUv = std::function<V2(V3 worldPoint, V3 worldNormal)>;

    CMeshBuilder() = default;
    // Light-map coordinates from the world position and normal of each vertex.
    explicit CMeshBuilder(LightmapUv lightmap) : m_Lightmap(std::move(lightmap)) {}

    void SetTransform(const Matrix& m) { m_Transform = m; }
    const Matrix& Transform() const { return m_Transform; }

    // One triangle shown towards `front` (flat normal = front).
    void Triangle(const std::string& material, V3 a, V3 b, V3 c, V2 ta, V2 tb, V2 tc);
    // Corners with their own normals (smooth shading); shown towards the
    // mean of the normals.
    void TriangleSmooth(const std::string& material, const Vertex& a, const Vertex& b, const Vertex& c);
    // Four corners in order round the quad; shown towards `front` (flat).
    void Quad(const std::string& material, V3 p0, V3 p1, V3 p2, V3 p3, V2 t0, V2 t1, V2 t2, V2 t3, V3 front);
    // A wall rectangle: bottom edge from a to b, height h, shown towards
    // `front`; texture u runs along the wall in metres / uScale, v down from
    // the top in metres / vScale, offset by (u0, v0).
    void Wall(const std::string& material, V3 a, V3 b, float h, V3 front, float uScale, float vScale,
              float u0 = 0.0f, float v0 = 0.0f);
    // An axis-aligned box from lo to hi (local space) with all six faces
    // outward; texture in metres / texScale.
    void Box(const std::string& material, V3 lo, V3 hi, float texScale, bool top = true, bool bottom = false);
    // An oriented box: centre, half sizes along the local axes rotated by yaw.
    void BoxYaw(const std::string& material, V3 centre, V3 half, float yaw, float texScale);
    // A cylinder (or cone when r1 != r0) from base centre along +Z.
    void Cylinder(const std::string& material, V3 base, float r0, float r1, float h, int sides, float uRepeat,
                  float vScale, bool cap = true);
    // A tube between two points (branches, poles, ropes).
    void Tube(const std::string& material, V3 a, V3 b, float ra, float rb, int sides, float vScale);
    // A latitude-longitude sphere (or ellipsoid with radii r).
    void Sphere(const std::string& material, V3 centre, V3 r, int rings, int segments);
    // Appends raw vertices and triangles (indices into `vertices`), which are
    // transformed like everything else; front faces must already be ordered.
    void Raw(const std::string& material, const std::vector<Vertex>& vertices, const std::vector<int>& indices);

    // Light-map coordinates chosen per triangle: `map` gets a triangle's
    // corners and writes their set-1 coordinates. A corner that two
    // triangles map differently is split, so no triangle ever straddles two
    // regions of the map. From then on the builder writes the second set.
    using TriangleLightmap = std::function<void(const std::string& material, const Vertex (&corners)[3], V2 (&uv)[3])>;
    void MapLightmap(const TriangleLightmap& map);
    // Renames the material of every part (for the light-mapped twins).
    void RenameMaterials(const std::function<std::string(const std::string&)>& rename);

    // Merges identical vertices within each part (done by the content before
    // emitting; the triangles stay as they are).
    void Weld();

    bool Empty() const { return m_Parts.empty(); }
    std::size_t TriangleCount() const;
    // Writes the collected meshes into the object (one or more per material,
    // in order of first use).
    void Emit(ScenePackWriter::CScenePackageWriter& writer, ScenePack::GeomObject& object) const;
    // The same into a further mesh frame (vertex animation).
    void Emit(ScenePackWriter::CScenePackageWriter& writer, ScenePack::MeshFrame& frame) const;

    struct Part
    {
        std::string material;
        std::vector<Vertex> vertices;
        std::vector<std::uint16_t> indices;
    };
    const std::vector<Part>& Parts() const { return m_Parts; }

private:
    static Part Welded(const Part& part);
    ScenePackWriter::MeshData ToMeshData(const Part& part) const;
    Part& PartFor(const std::string& material, std::size_t extraVertices);
    Vertex Finish(Vertex v) const;

    Matrix m_Transform = ScenePackWriter::Identity();
    LightmapUv m_Lightmap;
    bool m_SecondSet = false;   // set-1 coordinates were given by MapLightmap
    std::vector<Part> m_Parts;
};

} // namespace SceneGen
