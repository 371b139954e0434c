// GrassController: set-up from the tuned values, the surface grids, the
// shared shaders and declaration, the bound settings and the frame step.
#include "SpecialEffects/GrassController.h"

#include "Graphics/DebugInfo.h"
#include "SpecialEffects/GrassArea.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/ShaderFile.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/NetSurface.h"
#include "Units/RegularNet.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

// The text goes through "%s", so any % in a file name or message is printed rather than read as a
// format.
void LogGrassText(const std::string& text)
{
    LogPrintf(&g_Log, "%s", text.c_str());
}

// Position, then one three-float texture coordinate, from the same stream: 24 bytes a vertex.
const D3DVERTEXELEMENT9 kGrassDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// The bounds keep one area's load near a second and its memory near a
// hundred MiB whatever the tuned values say (bench_grassarea measures it).
// A grid that no file matches is cast from the surface, one ray per grid
// point; 128 x 128 cells cost about 0.6 s of rays on the town's meadow.
constexpr int kMaxCellsPerAxis = 128;
// Every sub-area is an object and a draw of its own each frame.
constexpr int kMaxSubAreasPerAxis = 64;
// Blades of one area: each is about 160 bytes while the area grows (its
// vertices, indices and place) and again in the buffers, and up to ten
// attempts to place it.
constexpr int kMaxBladesPerArea = 1 << 18;
// Keeps the cell bound within RegularNet's file limit, so raising kMaxCellsPerAxis past it fails
// to build.
static_assert(kMaxCellsPerAxis <= RegularNet::kMaxFileCells);

// A tuned count read as an int (by truncation) within low..high. A float
// outside int has no defined conversion, and a huge grid asks for more
// objects than memory holds: either is bounded, with a line.
int BoundedCount(const std::string& path, float value, int low, int high)
{
    // Truncation happens before the range test. 3.7 gives 3 with no line; -0.5 gives 0 with no
    // line; 200 with a top of 128 gives 128 and a line; NaN gives the low bound and a line;
    // infinity gives the high bound.
    const float whole = std::trunc(value);
    if (whole >= float(low) && whole <= float(high))
        return int(whole);
    const int used = std::isnan(value) ? low : int(std::clamp(whole, float(low), float(high)));
    LogPrintf(&g_Log, "GRASS: '%s' is %g, outside %i to %i; %i is used\n", path.c_str(), double(value), low, high,
              used);
    return used;
}

} // namespace

//--- Construction ---------------------------------------------------------------------------

GrassController::GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& prefix,
                                 int quality, const std::string& ambientPath)
    : m_pTuning(tuning), m_Quality(quality), m_Prefix(prefix), m_AmbientPath(ambientPath), m_pScene(scene),
      m_pCaps(caps)
{
    // Setup runs before RegisterParameters, so the areas already exist when the callbacks are
    // added.
    Setup(quality);
    RegisterParameters();
}

// Builds nothing: no setup and no bindings. A later Setup without tuning reads every default, and
// the default 0 for each surface and sample pair makes no area.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps) : m_pScene(scene), m_pCaps(caps) {}

GrassController::~GrassController()
{
    // The bound setters reach the areas through this object. Only its own
    // bindings go: others may listen to the same "Grass." paths.
    if (m_pTuning)
        for (const std::shared_ptr<const void>& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    // Bindings go before the areas, then the areas before the grids and before the objects taken
    // from the scene.
    DeleteAreas();
    DeleteGrids();
    // Only objects taken out of the scene are deleted; surfaces left visible stay with the scene.
    for (GeomObject* object : m_TakenObjects)
        delete object;
    m_TakenObjects.clear();
    ReleaseShaders();
    if (m_pDeclaration)
        m_pDeclaration->Release();
    m_pDeclaration = nullptr;
}

void GrassController::DeleteAreas()
{
    for (GrassArea* area : m_Areas)
        delete area;
    m_Areas.clear();
}

void GrassController::DeleteGrids()
{
    // The controller owns each grid; the map's keys are scene objects, which are not deleted here.
    for (auto& [object, entry] : m_SurfaceGrids)
        delete entry.m_pSurface;
    m_SurfaceGrids.clear();
}

// Without tuning, every read returns its default.
float GrassController::Read(const std::string& path, float defaultValue)
{
    return m_pTuning ? m_pTuning->GetValueOrDefault(defaultValue, path) : defaultValue;
}

std::string GrassController::QualityRoot(int quality, const std::string& areaName) const
{
    // Prefix "Grass", quality 2 and area "Grass_Surface01_02" give
    // "Grass.Generation.Quality2.Grass_Surface01_02"; callers append ".GrassPerCell" and the like.
    return m_Prefix + FormatString(".Generation.Quality%i.", quality) + areaName;
}

//--- Set-up ----------------------------------------------------------------------------------

void GrassController::Setup(int quality)
{
    m_Quality = quality;
    if (!m_pScene)
        return;
    // Looks names up from 1 upward and stops at the first missing one, so a gap in the numbering
    // hides every later object.
    auto collect = [&](const char* format, std::vector<GeomObject*>& list) {
        for (int n = 1;; ++n) {
            GeomObject* object = m_pScene->GetGeomObject(FormatString(format, n));
            if (!object)
                break;
            list.push_back(object);
        }
    };
    // The lists are filled only once; ApplyParameters keeps them, because the objects have already
    // been taken out of the scene.
    if (m_Surfaces.empty()) {
        collect("Grass_Surface%02i", m_Surfaces);
        for (GeomObject* surface : m_Surfaces) {
            // A surface stays in the scene only when its ShowSurface value is 0.5 or more. Hidden
            // surfaces become the controller's to delete.
            if (Read(m_Prefix + ".Generation." + surface->GetName() + ".ShowSurface", 0.0f) < 0.5f) {
                m_pScene->RemoveObject(surface);
                surface->SetVisible(false, true);
                m_TakenObjects.push_back(surface);
            }
        }
    }
    if (m_Samples.empty()) {
        collect("Grass_Sample%02i", m_Samples);
        // Samples stay the controller's templates, out of the scene's drawing.
        for (GeomObject* sample : m_Samples) {
            m_pScene->RemoveObject(sample);
            m_TakenObjects.push_back(sample);
        }
    }
    // One area is made for each surface and sample pair whose switch is above 0.5; the sample
    // index j + 1 names the area, as in Grass_Surface01_02.
    for (std::size_t m = 0; m < m_Surfaces.size(); ++m) {
        GeomObject* surface = m_Surfaces[m];
        for (std::size_t j = 0; j < m_Samples.size(); ++j) {
            GeomObject* sample = m_Samples[j];
            if (!(Read(m_Prefix + ".Generation." + surface->GetName() + "." + sample->GetName(), 0.0f) > 0.5f))
                continue;
            InitQualityDefaults(surface->GetName() + FormatString("_%02i", int(j + 1)));
            // Surface 1 with sample 2 looks for Grass_Surface01_02.jpg. The file is opened only to
            // test that it exists; when it doesn't, the surface's first map,
            // Grass_Surface01_01.jpg, is used.
            std::string heightMap = FormatString("Grass_Surface%02i_%02i.jpg", int(m + 1), int(j + 1));
            Storage::CMainStorage* storage = Storage::GetMainStorage();
            Storage::IStorageFile* file = storage ? storage->Open(heightMap.c_str()) : nullptr;
            if (file)
                storage->Close(file);
            else
                heightMap = FormatString("Grass_Surface%02i_01.jpg", int(m + 1));
            CreateArea(surface, sample, int(j + 1), heightMap, quality);
        }
    }
}

// The values read here are discarded: each call only seeds the path with its default in the tuning
// store, for every quality from 0 to 4.
void GrassController::InitQualityDefaults(const std::string& areaName)
{
    for (int q = 0; q <= 4; ++q) {
        const std::string root = QualityRoot(q, areaName);
        Read(root + ".GrassPerCell", 1.0f);
        Read(root + ".MinHeight", 10.0f);
        Read(root + ".TotalScale", 100.0f);
        Read(root + ".MaxScaleDelta", 10.0f);
        Read(root + ".UseSoftGrass", 0.0f);
    }
}

void GrassController::CreateArea(GeomObject* surface, GeomObject* sample, int sampleIndex,
                                 const std::string& heightMapName, int quality)
{
    // Quality runs from 0 to 4; anything above makes no area.
    if (quality > 4 || !surface || !sample)
        return;
    const std::string areaName = surface->GetName() + FormatString("_%02i", sampleIndex);
    const std::string root = QualityRoot(quality, areaName);
    // Cell and sub-area counts are per surface and shared by all its samples and qualities, while
    // density, height and scale are per area and quality.
    const std::string subdivisions = m_Prefix + ".Generation." + surface->GetName() + ".Subdivisions";
    auto count = [&](const std::string& path, float defaultValue, int low, int high) {
        return BoundedCount(path, Read(path, defaultValue), low, high);
    };
    // Scales are read as percentages and turned into fractions below: 100 becomes 1.0 and 20
    // becomes 0.2.
    const float maxScaleDelta = Read(root + ".MaxScaleDelta", 20.0f);
    const float totalScale = Read(root + ".TotalScale", 100.0f);
    const int minHeight = count(root + ".MinHeight", 30.0f, 0, 255);
    // At least one sub-area an axis, which is what the area makes of less.
    const int heightSubAreas = count(subdivisions + ".HeightSubAreas", 3.0f, 1, kMaxSubAreasPerAxis);
    const int widthSubAreas = count(subdivisions + ".WidthSubAreas", 3.0f, 1, kMaxSubAreasPerAxis);
    float grassPerCell = Read(root + ".GrassPerCell", 3.0f);
    const int heightCells = count(subdivisions + ".HeightCells", 10.0f, 0, kMaxCellsPerAxis);
    const int widthCells = count(subdivisions + ".WidthCells", 10.0f, 0, kMaxCellsPerAxis);
    // The density is bounded by the blades it asks for over the whole grid;
    // a value that is no count at all is left to the validation's message.
    if (widthCells > 0 && heightCells > 0) {
        // The cap divides the blade bound by the cell count: 128 by 128 cells allow 262144 / 16384
        // = 16 blades a cell, and 10 by 10 cells allow 2621.44.
        const float most = float(kMaxBladesPerArea) / (float(widthCells) * float(heightCells));
        if (grassPerCell > most) {
            LogPrintf(&g_Log,
                      "GRASS: '%s.GrassPerCell' is %g, more than %i x %i cells take (%i blades at most); %g is used\n",
                      root.c_str(), double(grassPerCell), widthCells, heightCells, kMaxBladesPerArea, double(most));
            grassPerCell = most;
        }
    }

    GrassGenerationParams params(sample, surface, heightMapName, widthCells, heightCells, grassPerCell,
                                 widthSubAreas, heightSubAreas, minHeight, totalScale * 0.01f, maxScaleDelta * 0.01f);
    // A failed generation leaves no area, and the soft-grass flag is set only on an area that was
    // made.
    GrassArea* area = AddArea(params);
    if (area)
        area->SetUseSoftGrass(Read(root + ".UseSoftGrass", 0.0f) > 0.5f);
}

// The area joins m_Areas only once Generate succeeds; a failure deletes it here and returns null.
GrassArea* GrassController::AddArea(const GrassGenerationParams& params)
{
    GrassArea* area = new GrassArea(this, m_pScene, m_pCaps);
    if (!area->Generate(params)) {
        delete area;
        return nullptr;
    }
    m_Areas.push_back(area);
    return area;
}

void GrassController::ApplyParameters(int quality)
{
    // Everything built from the tuned values is dropped and rebuilt for the new quality; the
    // surface and sample lists stay.
    DeleteAreas();
    DeleteGrids();
    Setup(quality);
    if (!m_pTuning)
        return;
    // The broadcast setters reach only areas that exist, so each bound path is notified again to
    // hand its current value to the new areas.
    for (const std::string& path : BoundPaths())
        m_pTuning->NotifyPath(path);
}

// Must list the same 30 paths that RegisterParameters binds: 3 wave distortions, 5 vectors of 4, 4
// settings and 3 ambient channels.
std::vector<std::string> GrassController::BoundPaths() const
{
    std::vector<std::string> paths;
    for (const char* axis : {".X", ".Y", ".Z"})
        paths.push_back(m_Prefix + ".WaveDistort" + axis);
    for (const char* vector : {".WaveDirX", ".WaveDirY", ".WaveSpeed", ".LightingWaveScale", ".LightingScaleBias"})
        for (const char* axis : {".X", ".Y", ".Z", ".W"})
            paths.push_back(m_Prefix + vector + axis);
    for (const char* flag : {".MaxDrawDistance", ".UseFrustumCulling", ".UseProjectionShadows", ".UseDoublePassRendering"})
        paths.push_back(m_Prefix + flag);
    for (const char* channel : {".R", ".G", ".B"})
        paths.push_back(m_AmbientPath + channel);
    return paths;
}

void GrassController::RegisterParameters()
{
    if (!m_pTuning)
        return;
    TuningControl& t = *m_pTuning;
    const std::string p = m_Prefix;
    // Seeds each part with its value, pairing them in order; both lists must be the same length.
    auto defaults = [&](const std::string& path, std::initializer_list<const char*> parts,
                        std::initializer_list<float> values) {
        auto value = values.begin();
        for (const char* part : parts)
            t.GetValueOrDefault(*value++, path + part);
    };
    defaults(p + ".WaveDistort", {".X", ".Y", ".Z"}, {1.0f, 1.0f, 1.0f});
    // Each distortion is one tuned scalar spread over all four components.
    m_Bindings.push_back(t.RegisterCallback3(p + ".WaveDistort.X", p + ".WaveDistort.Y", p + ".WaveDistort.Z",
                        [this](float x, float y, float z) {
                            SetWaveDistortX(D3DXVECTOR4(x, x, x, x));
                            SetWaveDistortY(D3DXVECTOR4(y, y, y, y));
                            SetWaveDistortZ(D3DXVECTOR4(z, z, z, z));
                        }));
    // Binds four tuned scalars to one vector setter through a member pointer, after seeding them.
    auto link4 = [&](const char* name, std::initializer_list<float> values,
                     void (GrassController::*setter)(const D3DXVECTOR4&)) {
        const std::string path = p + name;
        defaults(path, {".X", ".Y", ".Z", ".W"}, values);
        m_Bindings.push_back(t.RegisterCallback4(path + ".X", path + ".Y", path + ".Z", path + ".W",
                            [this, setter](float x, float y, float z, float w) {
                                (this->*setter)(D3DXVECTOR4(x, y, z, w));
                            }));
    };
    link4(".WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &GrassController::SetWaveDirX);
    link4(".WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &GrassController::SetWaveDirY);
    link4(".WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &GrassController::SetWaveSpeed);
    link4(".LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &GrassController::SetLightingWaveScale);
    link4(".LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &GrassController::SetLightingScaleBias);
    defaults(m_AmbientPath, {".R", ".G", ".B"}, {0.25f, 0.25f, 0.25f});
    m_Bindings.push_back(t.RegisterCallback3(m_AmbientPath + ".R", m_AmbientPath + ".G", m_AmbientPath + ".B",
                        [this](float r, float g, float b) { SetAmbient(D3DXVECTOR4(r, g, b, 1.0f)); }));
    // Only the draw distance gets a seeded default; the three switches are bound without one. Each
    // switch's float becomes a bool, so any non-zero value turns it on, unlike the 0.5 threshold
    // used for the generation switches.
    t.GetValueOrDefault(1000.0f, p + ".MaxDrawDistance");
    m_Bindings.push_back(t.RegisterCallback(p + ".MaxDrawDistance", [this](float v) { SetMaxDrawDistance(v); }));
    m_Bindings.push_back(t.RegisterCallback(p + ".UseFrustumCulling", [this](float v) { SetUseFrustumCulling(v); }));
    m_Bindings.push_back(
        t.RegisterCallback(p + ".UseProjectionShadows", [this](float v) { SetUseProjectionShadows(v); }));
    m_Bindings.push_back(
        t.RegisterCallback(p + ".UseDoublePassRendering", [this](float v) { SetUseDoublePassRendering(v); }));
}

// Fills qualities 1 to 3 from qualities 0 and 4. Density moves a quarter of the way per step, and
// every other value is copied from quality 0: with 1 at quality 0 and 5 at quality 4, qualities 1,
// 2 and 3 get 2, 3 and 4.
void GrassController::InterpolateQualitySettings(const std::string& areaName)
{
    if (!m_pTuning)
        return;
    const std::string root0 = QualityRoot(0, areaName), root4 = QualityRoot(4, areaName);
    for (int q = 1; q <= 3; ++q) {
        const std::string root = QualityRoot(q, areaName);
        const float a = Read(root0 + ".GrassPerCell", 1.0f), b = Read(root4 + ".GrassPerCell", 1.0f);
        // GetValueOrDefault hands back the stored value, so assigning to it writes the tuned
        // setting.
        m_pTuning->GetValueOrDefault(0.0f, root + ".GrassPerCell") = a + (b - a) * 0.25f * float(q);
        for (const char* name : {".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
            m_pTuning->GetValueOrDefault(0.0f, root + name) = m_pTuning->GetValueOrDefault(0.0f, root0 + name);
    }
}

void GrassController::InterpolateAllQualitySettings()
{
    // Walks the same surface and sample pairs as Setup, so only pairs that are switched on are
    // filled.
    for (std::size_t m = 0; m < m_Surfaces.size(); ++m)
        for (std::size_t j = 0; j < m_Samples.size(); ++j)
            if (Read(m_Prefix + ".Generation." + m_Surfaces[m]->GetName() + "." + m_Samples[j]->GetName(), 0.0f) > 0.5f)
                InterpolateQualitySettings(m_Surfaces[m]->GetName() + FormatString("_%02i", int(j + 1)));
}

NetSurface* GrassController::GetSurface(GeomObject* surface, int widthCells, int heightCells)
{
    if (!surface)
        return nullptr;
    // Grids are cached per surface object; a later call with other cell counts gets the grid made
    // first, at its first size.
    auto it = m_SurfaceGrids.find(surface);
    if (it != m_SurfaceGrids.end())
        return it->second.m_pSurface;
    NetSurface* grid = new NetSurface();
    const std::string fileName = surface->GetName() + ".bin";
    // A grid file is tried first; when it fails, the grid is cast from the surface, and only when
    // both fail is there no grid.
    if (!grid->Load(fileName, surface, widthCells, heightCells)) {
        LogGrassText(FormatString("Error loading grass surface %s at GrassController::GetSurface.\n", fileName.c_str()));
        if (!grid->Generate(surface, widthCells, heightCells)) {
            LogPrintf(&g_Log,
                      "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            delete grid;
            return nullptr;
        }
    }
    // A grid is cached only after a load or a generation has succeeded, so a failed surface is
    // tried again at the next call.
    m_SurfaceGrids[surface] = SurfaceGridEntry{grid, widthCells, heightCells};
    return grid;
}

//--- Areas -----------------------------------------------------------------------------------

GrassArea* GrassController::GetArea(int index) const
{
    // Any index outside the list gives null.
    if (index < 0 || index >= int(m_Areas.size()))
        return nullptr;
    return m_Areas[std::size_t(index)];
}

GrassArea* GrassController::FindArea(const std::string& surfaceName) const
{
    // The first area whose surface name matches wins.
    for (GrassArea* area : m_Areas)
        if (area->GetSurfaceName() == surfaceName)
            return area;
    return nullptr;
}

//--- Fog and frame ----------------------------------------------------------------------------

void GrassController::SetFog(const DXUtil::FogRecord& fog)
{
    // A new fog mode needs other shader files, so the loaded shaders are released here and loaded
    // again for the new mode on their next request.
    if (fog.mode != m_Fog.mode)
        ReleaseShaders();
    m_Fog = fog;
}

void GrassController::RenderAll()
{
    // Without a scene or a camera, the areas are measured from the origin.
    Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    RenderFrom(camera ? *camera->GetPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

void GrassController::RenderFrom(const D3DXVECTOR3& viewer)
{
    for (GrassArea* area : m_Areas)
        area->SetViewerPosition(viewer);
    // Farthest first, so nearer areas are drawn over farther ones; std::sort leaves equal
    // distances in no set order.
    std::sort(m_Areas.begin(), m_Areas.end(),
              [](const GrassArea* a, const GrassArea* b) { return a->GetDistance() > b->GetDistance(); });
    for (GrassArea* area : m_Areas)
        area->Render();
}

void GrassController::RenderDebug()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // One text line per area, 20 pixels apart starting at y 100; the step is taken even when the
    // debug instance is missing.
    unsigned y = 100;
    for (GrassArea* area : m_Areas) {
        area->RenderDebug();
        if (debug)
            debug->AddText(400, y,
                           FormatString("%s Rendered sub areas: %d", area->GetSurfaceName().c_str(),
                                        area->GetRenderedSubAreas()),
                           D3DXCOLOR(255.0f, 255.0f, 255.0f, 255.0f), false);
        y += 20;
    }
}

void GrassController::SortTriangles(const D3DXVECTOR3& eye, bool farFirst)
{
    for (GrassArea* area : m_Areas)
        area->SortTriangles(eye, farFirst);
}

//--- Shaders ----------------------------------------------------------------------------------

const char* GrassController::VertexShaderFile(DWORD fogMode)
{
    // D3DFOG_EXP is 1 and D3DFOG_EXP2 is 2; no fog and linear fog both use the linear shader.
    switch (fogMode) {
    case 1:
        return "GrassFogExp.vsh";
    case 2:
        return "GrassFogExp2.vsh";
    default:
        return "GrassFogLinear.vsh";
    }
}

const char* GrassController::ProjectionVertexShaderFile(DWORD fogMode)
{
    // The same choice by fog mode as VertexShaderFile, for the projection shaders.
    switch (fogMode) {
    case 1:
        return "GrassProjShadowsFogExp.vsh";
    case 2:
        return "GrassProjShadowsFogExp2.vsh";
    default:
        return "GrassProjShadowsFogLinear.vsh";
    }
}

IDirect3DVertexShader9* GrassController::LoadShader(const char* file)
{
    // A missing or broken file is tried again at every request, but its
    // failure is logged once: the screensaver may run for days.
    const bool firstTry = m_FailedShaderFiles.count(file) == 0;
    IDirect3DVertexShader9* shader = LoadGrassVertexShader(file, firstTry);
    // A later success does not clear the entry, so a file that failed once stays silent
    // afterwards.
    if (!shader)
        m_FailedShaderFiles.insert(file);
    return shader;
}

IDirect3DVertexShader9* GrassController::GetVertexShader()
{
    // Loaded on first request and kept until ReleaseShaders; a failed load leaves null and is
    // retried on the next call.
    if (!m_pVertexShader)
        m_pVertexShader = LoadShader(VertexShaderFile(m_Fog.mode));
    return m_pVertexShader;
}

IDirect3DVertexShader9* GrassController::GetProjectionVertexShader()
{
    if (!m_pProjectionVertexShader)
        m_pProjectionVertexShader = LoadShader(ProjectionVertexShaderFile(m_Fog.mode));
    return m_pProjectionVertexShader;
}

IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration()
{
    if (m_pDeclaration)
        return m_pDeclaration;
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device)
        return nullptr;
    // Built once from kGrassDeclaration on the resource manager's device, then shared by every
    // area.
    const HRESULT hr = device->CreateVertexDeclaration(kGrassDeclaration, &m_pDeclaration);
    if (FAILED(hr) || !m_pDeclaration) {
        m_pDeclaration = nullptr;
        // The failure set doubles as a once-only log for the declaration, under its own entry.
        if (m_FailedShaderFiles.insert("<declaration>").second)
            LogGrassText(FormatString("FAILED to create grass vertex declaration: 0x%08X\n", unsigned(hr)));
    }
    return m_pDeclaration;
}

void GrassController::ReleaseShaders()
{
    if (m_pVertexShader)
        m_pVertexShader->Release();
    if (m_pProjectionVertexShader)
        m_pProjectionVertexShader->Release();
    // Nulled so that the next Get loads the files again.
    m_pVertexShader = nullptr;
    m_pProjectionVertexShader = nullptr;
}

IDirect3DVertexShader9* LoadGrassVertexShader(const char* fileName)
{
    // The one-argument form always logs failures.
    return LoadGrassVertexShader(fileName, true);
}

IDirect3DVertexShader9* LoadGrassVertexShader(const char* fileName, bool log)
{
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device || !fileName)
        return nullptr;
    D3DCAPS9 caps{};
    // A device without vertex shader 1.1 support gets no shader, and nothing is logged for it.
    if (FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;
    std::string text;
    if (!ReadShaderFile(fileName, text)) {
        if (log)
            LogGrassText(FormatString("Error while generating grass. Failed to open file with shader \"%s\". \n", fileName));
        return nullptr;
    }
    std::vector<DWORD> code;
    std::string errors;
    // The text is assembled at run time, then the shader is created on the device from the
    // assembled code.
    if (!AssembleShaderText(text, code, errors)) {
        if (log)
            LogGrassText(FormatString("Error while generating grass. Failed to assemble shader from file \"%s\": %s\n",
                                 fileName, errors.c_str()));
        return nullptr;
    }
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(device->CreateVertexShader(code.data(), &shader)) || !shader) {
        if (log)
            LogGrassText(FormatString("Error while generating grass. Failed to create vertex shader \"%s\".\n", fileName));
        return nullptr;
    }
    return shader;
}

//--- Broadcast setters --------------------------------------------------------------------------

template <typename F> void GrassController::ForEachArea(F f)
{
    // Forwards to the areas that exist now; the controller itself keeps none of these values.
    for (GrassArea* area : m_Areas)
        f(*area);
}

void GrassController::SetWaveDistortX(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveDistortX(v); }); }
void GrassController::SetWaveDistortY(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveDistortY(v); }); }
void GrassController::SetWaveDistortZ(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveDistortZ(v); }); }
void GrassController::SetWaveDirX(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveDirX(v); }); }
void GrassController::SetWaveDirY(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveDirY(v); }); }
void GrassController::SetWaveSpeed(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetWaveSpeed(v); }); }
void GrassController::SetLightingWaveScale(const D3DXVECTOR4& v)
{
    ForEachArea([&](GrassArea& a) { a.SetLightingWaveScale(v); });
}
void GrassController::SetLightingScaleBias(const D3DXVECTOR4& v)
{
    ForEachArea([&](GrassArea& a) { a.SetLightingScaleBias(v); });
}
void GrassController::SetAmbient(const D3DXVECTOR4& v) { ForEachArea([&](GrassArea& a) { a.SetAmbient(v); }); }
void GrassController::SetMaxDrawDistance(float d) { ForEachArea([&](GrassArea& a) { a.SetMaxDrawDistance(d); }); }
void GrassController::SetUseFrustumCulling(bool on) { ForEachArea([&](GrassArea& a) { a.SetUseFrustumCulling(on); }); }
void GrassController::SetUseProjectionShadows(bool on)
{
    ForEachArea([&](GrassArea& a) { a.SetUseProjectionShadows(on); });
}
void GrassController::SetUseDoublePassRendering(bool on)
{
    ForEachArea([&](GrassArea& a) { a.SetUseDoublePassRendering(on); });
}
// Soft grass is not among the bound paths; CreateArea sets it per area from each quality's
// UseSoftGrass.
void GrassController::SetUseSoftGrass(bool on) { ForEachArea([&](GrassArea& a) { a.SetUseSoftGrass(on); }); }
