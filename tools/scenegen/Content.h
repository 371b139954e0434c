// The content being generated: the main scene package under construction,
// the textures and standalone files made so far, the material table, the
// ground height, and a record of every object for the checks and previews.
//
// Every part of the town goes through one CContent: it refuses duplicate
// object names (the engine would drop the second object), keeps insertion
// order (so the output is the same on every run) and hands each topic its own
// random stream, so a change in one topic leaves the others' content as it was.
#pragma once

#include "Canvas.h"
#include "MeshBuilder.h"
#include "Noise.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SceneGen {

// How a material draws, for the previews and the checks (the engine learns
// it from the maps themselves).
enum class EDraw
{
    Opaque,
    AlphaTest,   // DiffuseAlpha with hard edges (leaves, railings)
    Blend,       // alpha-blended (ghosts, smoke)
    Additive,    // flames, sun, glows
};

struct MaterialInfo
{
    std::string name;
    std::string diffuse;     // texture name of the Diffuse / DiffuseAlpha map ("" for none)
    std::string lightmap;    // texture name of the Light map ("" for none)
    Rgba colour;             // the material's diffuse colour
    float emissive = 0.0f;   // preview: how much the texture glows by itself (0..1)
    EDraw draw = EDraw::Opaque;
};

// One generated object, as the previews and checks see it.
struct ObjectRecord
{
    std::string name;
    std::string parent;
    Matrix local = ScenePackWriter::Identity();
    std::vector<CMeshBuilder::Part> parts;   // in the object's local space
    bool hidden = false;                     // hidden by the engine at load or never drawn as scenery
};

struct LightRecord
{
    std::string name;
    V3 position;
    Rgba colour;     // preview colour (0..1)
    float range = 0.0f;
};

// A building's ground plan: centre and half sizes (scene units), turned by
// yaw about Z. Trees and lamps keep clear of them; the light map darkens the
// ground round them.
struct Footprint
{
    V3 centre;
    float halfX = 0.0f, halfY = 0.0f, yaw = 0.0f;
};

// A region of the buildings' light map and the piece of a house it covers.
// Facades map texel (i, j) to origin + u * i + v * j (house-local metres,
// one texel per step) and face `normal`; a roof chart is seen from above and
// finds its slope among `roof` (house-local metres).
struct LightChart
{
    int x = 0, y = 0, w = 0, h = 0;   // texels in the map, padding included
    Matrix world = ScenePackWriter::Identity();   // the house's world matrix (units)
    V3 origin, u, v, normal;
    bool isRoof = false;
    bool neutral = false;             // a plain moonlit wall, for parts that fit no chart
    bool fade = false;                // from the neutral wall's light at u = 0 to darkness at the far end
    std::vector<std::array<V3, 3>> roof;
};

class CContent
{
public:
    explicit CContent(std::uint32_t seed);

    std::uint32_t Seed() const { return m_Seed; }
    ScenePackWriter::CScenePackageWriter& Writer() { return m_Writer; }
    // A random stream of its own for a topic ("trees", "townhouses"...).
    CRandom Random(const std::string& topic) const;
    std::uint32_t SeedFor(const std::string& topic) const;

    // -- Textures ---------------------------------------------------------
    // Embeds an image in the main package under name (once; a second call
    // with the same name is ignored) and, when asked, keeps the picture for
    // previews.
    void AddTexture(const std::string& name, CCanvas canvas, int jpegQuality = 86);
    // Kept for the whole run, the pictures would hold some hundreds of MiB
    // that only the previews look at.
    void KeepPictures(bool keep) { m_KeepPictures = keep; }
    // Embeds already encoded bytes (DDS).
    void AddTextureBytes(const std::string& name, std::string bytes);
    bool HasTexture(const std::string& name) const { return m_TextureNames.count(name) != 0; }
    const CCanvas* Picture(const std::string& name) const;
    // A file written next to the packages (name lists, standalone textures).
    void AddFile(const std::string& name, std::string bytes);
    const std::vector<std::pair<std::string, std::string>>& Files() const { return m_Files; }

    // -- Materials --------------------------------------------------------
    // Registers the material's preview information; the package material is
    // made by the caller with Writer().AddMaterial.
    void NoteMaterial(const MaterialInfo& info) { m_Materials[info.name] = info; }
    const MaterialInfo* Material(const std::string& name) const;
    bool HasMaterial(const std::string& name) const { return m_Materials.count(name) != 0; }

    // -- Objects ----------------------------------------------------------
    // Adds a geometry object with the builder's meshes (none for a dummy),
    // identical vertices merged unless weld is false.
    ScenePack::GeomObject& AddObject(const std::string& name, const CMeshBuilder& builder,
                                     const Matrix& local = ScenePackWriter::Identity(),
                                     const std::string& parent = std::string(), bool hidden = false,
                                     bool weld = true);
    // Records an object written straight through Writer() (name already claimed).
    void AddRecordOnly(const ObjectRecord& record);
    // Claims a name for a light or camera (they are not geometry objects).
    void ClaimName(const std::string& name);
    bool HasName(const std::string& name) const { return m_Names.count(name) != 0; }
    const std::vector<ObjectRecord>& Objects() const { return m_Objects; }
    const ObjectRecord* FindObject(const std::string& name) const;
    // The world matrix of a recorded object (through its parents).
    Matrix WorldOf(const std::string& name) const;
    // Calls fn(centre, out) for every pane of the lit windows ("W_glow..."
    // quads standing upright): its centre in metres and its outward normal.
    void ForEachLitPane(const std::function<void(const V3& centre, const V3& out)>& fn) const;

    // 1, 2, 3 ... per key: running numbers for names.
    int NextNumber(const std::string& key) { return ++m_Counters[key]; }

    void AddLightRecord(const LightRecord& light) { m_Lights.push_back(light); }
    const std::vector<LightRecord>& Lights() const { return m_Lights; }

    // Ground plans of the buildings placed so far.
    std::vector<Footprint> footprints;
    // The buildings' light map, filled row by row as houses are made.
    std::vector<LightChart> lightCharts;
    int chartX = 0, chartY = 0, chartRow = 0;
    // True when (x, y) (scene units) lies within margin of a ground plan.
    bool Occupied(float x, float y, float margin) const;

    // -- Ground -----------------------------------------------------------
    // Ground height in scene units at (x, y); set by the terrain.
    std::function<float(float x, float y)> ground;
    float Ground(float x, float y) const { return ground ? ground(x, y) : 0.0f; }

private:
    std::uint32_t m_Seed;
    ScenePackWriter::CScenePackageWriter m_Writer;
    std::set<std::string> m_TextureNames;
    bool m_KeepPictures = false;
    std::map<std::string, std::shared_ptr<CCanvas>> m_Pictures;
    std::vector<std::pair<std::string, std::string>> m_Files;
    std::map<std::string, MaterialInfo> m_Materials;
    std::set<std::string> m_Names;
    std::vector<ObjectRecord> m_Objects;
    std::map<std::string, std::size_t> m_ObjectIndex;
    std::vector<LightRecord> m_Lights;
    std::map<std::string, int> m_Counters;
};

} // namespace SceneGen
